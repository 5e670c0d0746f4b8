#include "platform/sound.h"

#include <canberra.h>
#include <dlfcn.h>

#include <mutex>

namespace tbn::platform {
namespace {

// Bound at run time so that a machine without libcanberra still runs, silently.
using Create = int (*)(ca_context**);
using Play = int (*)(ca_context*, uint32_t, ...);

class CanberraPlayer final : public SoundPlayer {
 public:
  std::optional<std::string> unavailable() override {
    std::call_once(loaded_, [this] { load(); });
    return failure_;
  }

  bool play(const std::filesystem::path& wav) override {
    if (unavailable()) return false;
    const std::lock_guard lock(mutex_);
    return play_(context_, 0, CA_PROP_MEDIA_FILENAME, wav.c_str(), CA_PROP_CANBERRA_CACHE_CONTROL, "volatile",
                 nullptr) == CA_SUCCESS;
  }

 private:
  void load() {
    void* library = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* error = ::dlerror();
      failure_ = error != nullptr ? error : "libcanberra can't be loaded";
      return;
    }
    auto create = reinterpret_cast<Create>(::dlsym(library, "ca_context_create"));
    play_ = reinterpret_cast<Play>(::dlsym(library, "ca_context_play"));
    if (create == nullptr || play_ == nullptr) {
      failure_ = "libcanberra lacks ca_context_create or ca_context_play";
      return;
    }
    if (create(&context_) != CA_SUCCESS || context_ == nullptr) failure_ = "no sound context";
  }

  std::once_flag loaded_;
  std::optional<std::string> failure_;
  std::mutex mutex_;  // a context is not to be used from two threads at once
  ca_context* context_ = nullptr;
  Play play_ = nullptr;
};

}  // namespace

SoundPlayer& system_sound() {
  // Never destroyed: a chime may still be playing while the process ends.
  static auto* player = new CanberraPlayer();
  return *player;
}

}  // namespace tbn::platform
