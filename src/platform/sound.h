// Short sounds played in the background through the desktop's event-sound service (libcanberra,
// loaded when first needed). Machines without a sound service or card just stay silent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tbn::platform {

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Why no sound can ever be played (the service couldn't be loaded), or none.
  virtual std::optional<std::string> unavailable() = 0;
  // Starts playing the WAVE file and returns at once; false when it couldn't start.
  virtual bool play(const std::filesystem::path& wav) = 0;
};

// The process's player, loaded on its first use and kept to the end.
SoundPlayer& system_sound();

}  // namespace tbn::platform
