// An App with the whiteboard over a temporary data folder, and its commands called as the pages do.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/commands.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "shots/whiteboard.h"
#include "support/answer_box.h"
#include "support/temp_dir.h"
#include "unit/shots/shots_fixture.h"

namespace tbn::whiteboard::testing {

using shots::testing::read_all;
using shots::testing::write_all;

class WhiteboardFixture {
 public:
  WhiteboardFixture() { register_whiteboard_commands(commands); }

  // Hands the board its folder, or nullopt for a board kept in memory. Start-up reads what is on
  // disk at that moment, so a test puts index.json and its pictures in place first. Calling it
  // again goes through start-up over the files the last run left.
  Board& start(bool with_folder = true) {
    return manage_board(app, with_folder ? std::optional(dir.path()) : std::nullopt);
  }
  std::filesystem::path folder() const { return dir.path() / "whiteboard"; }
  std::filesystem::path images() const { return folder() / "images"; }
  std::filesystem::path index_file() const { return folder() / "index.json"; }

  // Both failures come back as a plain refusal with a text of their own: a command nobody took
  // gives "not dispatched", an empty wait "no answer". A test that compares the text shows which
  // one happened.
  tbn::testing::Answered call(const std::string& command,
                              const nlohmann::json& args = nlohmann::json::object()) {
    platform::Call c{"main", command, args.dump(), std::nullopt, {}};
    tbn::testing::AnswerBox box;
    if (!app::dispatch_command(app, commands, c, box.answer())) return {false, "not dispatched"};
    return box.wait().value_or(tbn::testing::Answered{false, "no answer"});
  }

  tbn::testing::TempDir dir;
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 2};
  FakeClock clock{1'700'000'000.0};
  // Declared after the three objects it is built from, so they exist before it and are destroyed
  // after it.
  app::App app{shell, runtime, clock};
  app::Commands commands;
};

}  // namespace tbn::whiteboard::testing
