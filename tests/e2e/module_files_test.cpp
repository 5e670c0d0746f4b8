// What the modules do about their files as a whole program: a file that can't be read at the start
// keeps no module from starting.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
  Process harness({TBN_HARNESS}, folders);
  ASSERT_TRUE(state_of(harness));
  for (const auto& c : cases) expect_answered(harness, c.asked, std::string("a folder at ") + c.file);
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
  const std::string log = read_file(folders.errors());
  EXPECT_EQ(log.find(" failed: "), std::string::npos) << log;
}

}  // namespace
