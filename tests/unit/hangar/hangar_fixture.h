// An App over a temporary data folder with a fake clock, for the hangar's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/app.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "hangar/hangar.h"
#include "support/temp_dir.h"

namespace tbn::hangar::testing {

// The quarter second is exact in binary, so a time taken from the clock can be compared with plain
// equality.
inline constexpr double kNow = 1'700'000'000.25;

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened reads as an empty string, just like an empty file.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_all(const std::filesystem::path& path, const std::string& bytes) {
  // The unnamed stream is closed at the end of this statement, so the bytes are in the file before
  // the caller goes on to start the hangar.
  std::ofstream(path, std::ios::binary) << bytes;
}

inline Hangar with_aircraft(std::size_t count) {
  Hangar hangar;
  for (std::size_t i = 0; i < count; ++i)
    hangar.aircraft.push_back(
        Kept{"N" + std::to_string(10000 + i), std::nullopt, std::nullopt, std::nullopt, 1.0});
  return hangar;
}

class HangarFixture {
 public:
  Hangars& start() { return manage_hangars(app, dir.path()); }
  // A hangar whose file can never be written: its folder is a file.
  Hangars& start_unwritable(Hangar hangar = {}) {
    write_all(dir.path() / "blocker", "");
    return app.manage<Hangars>(std::move(hangar), dir.path() / "blocker" / "hangar.json");
  }
  std::filesystem::path file() const { return dir.path() / "hangar.json"; }
  std::size_t events() const { return shell.payloads("hangar").size(); }

  // Order matters here: app is built from shell, runtime and clock, so it comes after them and is
  // destroyed before them.
  tbn::testing::TempDir dir;
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  FakeClock clock{kNow};
  app::App app{shell, runtime, clock};
};

}  // namespace tbn::hangar::testing
