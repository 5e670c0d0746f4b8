// Where the build put the fake SimConnect client libraries, and a handle on the simulator of one.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fakes/simconnect_fake/fake_simulator.h"
#include "platform/library.h"
#include "support/build_paths.h"

namespace tbn::testing {

// "full", "no_packet_ids" (no SimConnect_GetLastSentPacketID) or "no_transmit" (no
// SimConnect_TransmitClientEvent).
inline std::filesystem::path fake_simconnect_path(std::string_view variant = "full") {
  return simconnect_fake_dir() / variant / "libSimConnect.so";
}

// Keeps the fake library loaded and gives its simulator, reset to its start.
class FakeSimConnect {
 public:
  explicit FakeSimConnect(std::string_view variant = "full") : library_(load(variant)) {
    std::string error;
    auto* find = reinterpret_cast<FakeSimulator* (*)()>(library_.symbol("fake_simconnect_simulator", error));
    if (find == nullptr) throw std::runtime_error(error);
    sim_ = find();
    sim_->reset();
  }

  FakeSimulator& sim() const { return *sim_; }

 private:
  static platform::SharedLibrary load(std::string_view variant) {
    std::string error;
    auto library = platform::SharedLibrary::open(fake_simconnect_path(variant), error);
    if (!library) throw std::runtime_error(error);
    return std::move(*library);
  }

  platform::SharedLibrary library_;
  FakeSimulator* sim_ = nullptr;
};

}  // namespace tbn::testing
