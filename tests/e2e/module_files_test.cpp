// What the modules do about their files as a whole program: a file that can't be read at the start
// keeps no module from starting, and a module saving its file still answers the pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

struct Asked {
  std::string command;
  Json args = Json::object();
};

// Whether the module answered at all: a module that never started answers "state not managed".
void expect_answered(Process& harness, const Asked& asked, const std::string& why) {
  harness.send(Json{{"window", "main"}, {"invoke", asked.command}, {"args", asked.args}}.dump());
  const auto answer = harness.answer_to(asked.command);
  ASSERT_TRUE(answer) << asked.command << " (" << why << ")";
  EXPECT_EQ(answer->dump().find("not managed"), std::string::npos) << why << ": " << answer->dump();
}

// Each module's file with a folder in its place, all at once, and a command of the module's.
TEST(ModuleFiles, AFolderInPlaceOfAnyFileKeepsNoModuleFromStarting) {
  const struct {
    const char* file;
    Asked asked;
  } cases[] = {
      {"streamer.json", {"set_streamer", {{"on", false}}}},
      {"volanta.json", {"set_volanta", {{"on", false}}}},
      {"plan.json", {"clear_plan"}},
      {"dismissed.json", {"clear_plan"}},
      {"hangar.json", {"hangar"}},
      {"simbrief.json", {"set_simbrief", {{"pilot", "123"}}}},
      {"descent.json", {"set_descent_reminder", {{"on", true}}}},
      {"discord.json", {"set_discord", {{"on", false}}}},
      {"pilots.json", {"set_pilots_shown", {{"who", "friends"}}}},
      {"link.json", {"set_sharing", {{"on", true}}}},
      {"monitor.json", {"monitor_qr"}},
      {"logbook.json", {"set_auto_log", {{"on", true}}}},
      {"current.json", {"logbook_entries"}},
      {"unsaved.json", {"logbook_entries"}},
      {"upcoming.json", {"logbook_entries"}},
      {"flights/index.json", {"logbook_entries"}},
      {"flights/imports.json", {"imports"}},
      {"account.json", {"sign_out"}},
      {"logbook-accounts.json", {"sign_out"}},
      {"theme.json", {"set_window_theme", {{"choice", "light"}, {"background", "#ffffff"}}}},
      {"panel.json", {"panel_status"}},
      {"tray.json", {"hide_to_tray"}},
      {"icon.json", {"app_icon_claims", {{"known", Json::array()}}}},
      {"icon-claims.json", {"app_icon_claims", {{"known", Json::array()}}}},
      {"screenshots.json", {"shots"}},
      {"screenshots/index.json", {"shots"}},
      {"whiteboard/index.json", {"whiteboard"}},
      {"diagnostics.json", {"diagnostics_page", {{"look", "dark"}, {"perf", Json::object()}}}},
      {"diagnostics.key", {"diagnostics_key"}},
  };
  Folders folders;
  for (const auto& c : cases) fs::create_directories(folders.data() / c.file / "inside");
  Process harness({harness_path()}, folders);
  ASSERT_TRUE(state_of(harness));
  for (const auto& c : cases) expect_answered(harness, c.asked, std::string("a folder at ") + c.file);
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
  const std::string log = read_file(folders.errors());
  EXPECT_EQ(log.find(" failed: "), std::string::npos) << log;
}

// The module's writer is held at its file: the synchronous command that reads the module answers all
// the same, and the command that saved once its file is written.
TEST(ModuleFiles, AModuleSavingItsFileStillAnswers) {
  const struct {
    const char* file;
    Asked saving;
    Asked reading;
  } cases[] = {
      {"whiteboard/index.json", {"save_whiteboard", {{"items", Json::array()}}}, {"whiteboard"}},
      {"screenshots/index.json", {"review_all", {{"keep", false}}}, {"shots"}},
      {"hangar.json", {"keep_aircraft", {{"registration", "D-EFGH"}}}, {"hangar"}},
      {"diagnostics.json",
       {"diagnostics_asked", {{"answer", false}}},
       {"diagnostics_page", {{"look", "dark"}, {"perf", Json::object()}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Folders folders;
    const fs::path file = folders.data() / c.file;
    Process harness({harness_path(), "--hold-writes"}, folders);
    ASSERT_TRUE(state_of(harness));
    harness.send(Json{{"window", "main"}, {"invoke", c.saving.command}, {"args", c.saving.args}}.dump());
    ASSERT_TRUE(harness.json_line([&](const Json& l) { return l.value("file", "") == file.string(); }));

    harness.send(Json{{"window", "main"}, {"invoke", c.reading.command}, {"args", c.reading.args}}.dump());
    const auto first = harness.json_line([](const Json& l) { return l.contains("invoke"); });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->at("invoke"), c.reading.command) << "answered while the file is being written";
    EXPECT_TRUE(first->contains("answer")) << first->dump();
    EXPECT_FALSE(fs::exists(file));

    harness.send(R"({"release_writes":true})");
    const auto saved = harness.answer_to(c.saving.command);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->contains("answer")) << saved->dump();
    EXPECT_TRUE(fs::exists(file));
    harness.send(R"({"quit":true})");
    EXPECT_EQ(harness.wait(), 0);
  }
}

}  // namespace
