/*
 * Owns dlopen handles through a move-only type, and derives two folders from the running
 * executable's path. A moved-from object holds null, which the destructor and move assignment
 * skip, so each handle has one owner to close it.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <system_error>
#include <utility>

#include "build_settings.h"

namespace tbn::platform {
namespace {

// dlerror clears the pending error as it returns it, so call this once per failure.
std::string last_loader_error() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown loader error";
}

}  // namespace

std::optional<SharedLibrary> SharedLibrary::open(const std::filesystem::path& path, std::string& error) {
  ::dlerror();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = last_loader_error();
    return std::nullopt;
  }
  return SharedLibrary(handle);
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  // A self-move would otherwise close the handle and then keep it.
  if (this != &other) {
    if (handle_ != nullptr) ::dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name, std::string& error) const {
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) error = last_loader_error();
  return address;
}

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !self.has_parent_path()) return std::nullopt;
  return self.parent_path();
}

std::optional<std::filesystem::path> resource_dir() {
  auto bin = executable_dir();
  if (!bin) return std::nullopt;
  // The parent of the executable's folder is the prefix: /usr/bin leads to /usr/share plus the
  // application id.
  return bin->parent_path() / "share" / build::app_id;
}

}  // namespace tbn::platform
