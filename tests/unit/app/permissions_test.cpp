/*
 * Pins down which window may call which command. Every question goes through allowed, which takes
 * a window label and a command key and answers yes or no; shell keys have the form
 * "plugin:part|command", the application's own are bare names. One test spells out single grants,
 * another runs the complete shell and command tables through each window and counts the grants,
 * and the last covers keys that no window may use.
 */
#include "app/permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/commands.h"

namespace tbn::app {
namespace {

// The count is fixed on purpose: adding or removing a shell command fails here until someone has
// decided which windows should have it.
TEST(Permissions, TablesHaveEveryCommandOnce) {
  auto shell = shell_commands();
  EXPECT_EQ(shell.size(), 98u);
  EXPECT_TRUE(std::is_sorted(shell.begin(), shell.end()));
  for (auto key : shell) EXPECT_TRUE(key.starts_with("plugin:")) << key;
}

// Refusals matter as much as grants. The summary may listen to events but not emit them, and may
// call internal_toggle_maximize but not toggle_maximize, so a match on part of a key would show up
// here.
TEST(Permissions, EachWindowGetsItsGrant) {
  const struct {
    std::string_view window;
    std::string_view command;
    bool allowed;
  } cases[] = {
      {"main", "get_state", true},
      {"main", "quit_app", true},
      {"main", "plugin:window|start_dragging", true},
      {"main", "plugin:event|emit_to", true},
      {"panel", "quit_app", true},
      {"panel", "open_summary", true},
      {"panel", "plugin:window|show", true},
      {"summary", "get_state", false},
      {"summary", "flight", true},
      {"summary", "summary_flight", true},
      {"summary", "save_summary", true},
      {"summary", "show_saved", true},
      {"summary", "ignore_clipboard", true},
      {"summary", "export_logbook", true},
      {"summary", "delete_flight", false},
      {"summary", "plugin:event|listen", true},
      {"summary", "plugin:event|unlisten", true},
      {"summary", "plugin:event|emit", false},
      {"summary", "plugin:event|emit_to", false},
      {"summary", "plugin:window|internal_toggle_maximize", true},
      {"summary", "plugin:window|is_maximized", true},
      {"summary", "plugin:window|toggle_maximize", false},
      {"summary", "plugin:window|close", false},
      {"summary", "plugin:window|start_dragging", false},
      {"summary", "plugin:window|minimize", false},
      {"summary", "plugin:window|set_focus", false},
      {"summary", "plugin:window|show", false},
      {"pause", "pause_card", true},
      {"pause", "hide_pause_card", true},
      {"pause", "resume_sim", true},
      {"pause", "get_state", false},
      {"pause", "flight", false},
      {"pause", "plugin:event|listen", false},
      {"pause", "plugin:window|close", false},
      {"pause", "plugin:window|is_maximized", false},
      // Labels are matched whole and as written.
      {"Main", "get_state", false},
      {"main2", "get_state", false},
      {"", "get_state", false},
      {"settings", "plugin:event|listen", false},
      // Keys are matched whole and as written.
      {"main", "no_such_command", false},
      {"main", "GET_STATE", false},
      {"main", "get-state", false},
      {"main", "", false},
      {"main", "window|close", false},
      {"main", "plugin:core:window|close", false},
  };
  // All rows share this one line, so the window and command are printed to tell which one failed.
  for (const auto& c : cases)
    EXPECT_EQ(allowed(c.window, c.command), c.allowed) << c.window << " " << c.command;
}

TEST(Permissions, MainAndPanelMayCallEverythingTheSummaryNinetyShellFacilities) {
  std::size_t summary_shell = 0;
  for (auto key : shell_commands()) {
    EXPECT_TRUE(allowed("main", key)) << key;
    EXPECT_TRUE(allowed("panel", key)) << key;
    EXPECT_FALSE(allowed("pause", key)) << key;
    // A bool adds 0 or 1, so this counts grants. The total of 90 out of 98 means eight shell
    // commands are refused to the summary.
    summary_shell += allowed("summary", key);
  }
  EXPECT_EQ(summary_shell, 90u);
  std::size_t summary_own = 0, pause_own = 0;
  for (const auto& command : command_table()) {
    const auto name = command.name;
    EXPECT_TRUE(allowed("main", name)) << name;
    EXPECT_TRUE(allowed("panel", name)) << name;
    summary_own += allowed("summary", name);
    pause_own += allowed("pause", name);
  }
  // Six and three are also the numbers of own commands granted to the summary and pause windows in
  // the case table above, so a grant added without a row there changes a total here.
  EXPECT_EQ(summary_own, 6u);
  EXPECT_EQ(pause_own, 3u);
}

// Main and panel are refused as well. Since both may call everything in shell_commands, it follows
// that none of these keys is in that table; listing one there would contradict this test.
TEST(Permissions, NoWindowReachesTheDialogLogOrUpdaterParts) {
  for (std::string window : {"main", "panel", "summary", "pause"}) {
    for (std::string key : {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message",
                            "plugin:log|log", "plugin:updater|check", "plugin:updater|download",
                            "plugin:updater|install", "plugin:updater|download_and_install"}) {
      EXPECT_FALSE(allowed(window, key)) << window << " " << key;
    }
  }
}

}  // namespace
}  // namespace tbn::app
