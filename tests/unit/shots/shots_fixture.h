// An App with a Store and the screenshots state over a temporary data folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "shots/shots.h"
#include "support/temp_dir.h"

namespace tbn::shots::testing {

// A file that can't be opened gives an empty string, not an error.
inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. The stream is a temporary, so it is closed and its bytes
// written out by the end of the statement.
inline void write_all(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The file name follows from the id; a test that needs another extension sets file afterwards.
inline Shot shot(std::string id, double t, Source source = Source::import) {
  Shot s;
  s.id = id;
  s.t = t;
  s.source = source;
  s.file = id + ".png";
  s.width = 1920;
  s.height = 1080;
  return s;
}

class ShotsFixture {
 public:
  explicit ShotsFixture(bool with_folder = true) {
    app.manage<state::Store>(state::no_aircraft_lookups());
    if (with_folder) data = dir.path();
  }

  // data is read here and not in the constructor, so a test can still reset it, or write settings
  // and an index into the folder, before calling this.
  Shots& start(std::vector<std::string> suggested = {}) {
    return manage_shots(app, data, std::move(suggested));
  }
  std::filesystem::path folder() const { return dir.path() / "screenshots"; }
  std::filesystem::path index_file() const { return folder() / "index.json"; }

  // Order matters from here down: app is built from shell, runtime and clock, so it comes after
  // them and is destroyed first, while the temporary folder still exists.
  tbn::testing::TempDir dir;
  std::optional<std::filesystem::path> data;
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  FakeClock clock{1'700'000'000.0};
  app::App app{shell, runtime, clock};
};

}  // namespace tbn::shots::testing
