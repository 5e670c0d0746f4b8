/*
 * Checks where the panel window goes, what size it takes and what is remembered of it, first on
 * the plain placement functions and then on a headless shell with an app. Sizes and places are
 * kept in physical pixels while limits such as 44 and 420 are logical, so many tests run at scale
 * 1.5 to tell the two apart. Window changes come back as events that update the kept state, so
 * run_pending goes between a change and a look at that state. The state is saved as panel.json
 * under a temporary data folder.
 */
#include "desktop/panel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform/headless_shell.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace tbn::panel {
namespace {

namespace fs = std::filesystem;
using platform::HeadlessShell;
using platform::LogicalSize;
using platform::Monitor;
using platform::PhysicalPoint;
using platform::PhysicalSize;

using Size = std::array<std::uint32_t, 2>;
using At = std::array<std::int32_t, 2>;

// A monitor whose work area leaves a 40 px bar along the bottom.
Monitor screen(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  return {{x, y}, {width, height}, {x, y}, {width, height - 40}, 1};
}

// The rows pin the test point at 60 px right of and 16 px below the saved corner, with left and
// top edges counted in and right and bottom edges counted out. For (1859, 0) it is (1919, 16), the
// first monitor's last column; for (3139, 807) it is (3199, 823), which is on the second monitor
// though under its work area, so the whole monitor counts.
TEST(PanelPlace, TheTestPointDecidesWhetherASavedPlaceIsOnAMonitor) {
  const std::vector<Monitor> monitors = {screen(0, 0, 1920, 1080), screen(1920, -200, 1280, 1024)};
  const std::pair<At, bool> cases[] = {
      {{100, 100}, true},  {{-60, -16}, true},   {{-61, 0}, false},     {{0, -17}, false},
      {{1859, 0}, true},   {{1860, -100}, true}, {{1860, -217}, false}, {{1860, 1063}, false},
      {{3139, 807}, true}, {{3140, 0}, false},   {{5000, 5000}, false},
  };
  for (const auto& [at, on] : cases) EXPECT_EQ(on_some_monitor(at, monitors), on) << at[0] << "," << at[1];
  EXPECT_FALSE(on_some_monitor({0, 0}, {}));
}

// The width is taken in each case; the height is taken just when the panel is unfolded and at
// least `least` high. So 419 against 420 keeps the earlier 800. The last row has no earlier size
// to fall back on, so its 300 stands although it is under 630.
TEST(PanelPlace, APlaceTakenKeepsTheUnfoldedHeightWhenFoldedOrTooShort) {
  PanelState unfolded;
  unfolded.size = Size{470, 800};
  PanelState folded = unfolded;
  folded.folded = true;
  const struct {
    PanelState before;
    PhysicalSize size;
    std::uint32_t least;
    Size kept;
  } cases[] = {
      {unfolded, {500, 700}, 420, {500, 700}},
      {unfolded, {500, 419}, 420, {500, 800}},
      {folded, {620, 44}, 420, {620, 800}},
      {PanelState{}, {500, 300}, 630, {500, 300}},
  };
  for (const auto& c : cases) {
    const PanelState taken = taken_place(c.before, {-5, 12}, c.size, c.least);
    EXPECT_EQ(taken.at, (At{-5, 12}));
    EXPECT_EQ(taken.size, c.kept) << c.size.width << "x" << c.size.height;
  }
}

// The temporary home is the first member and so is removed last, after the shell and app that may
// use it. The data folder is named through the environment, which the whole process shares, so the
// destructor takes it out again.
class PanelTest : public ::testing::Test {
 protected:
  PanelTest() {
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    shell.open_window("main");
    shell.set_event_sink([this](const HeadlessShell::Event& event) {
      if (event.event == "panel-out") told.push_back(event.window + "=" + event.payload);
    });
    // Without this handler the panel code would hear of no move, resize or close, and the kept
    // state would not follow the window.
    shell.set_window_event_handler([this](platform::WindowEvent& e) { on_panel_window_event(app, e); });
  }
  ~PanelTest() override {
    // The window's show-fallback sleeps on the runtime: it goes before the shell.
    runtime.stop();
    ::unsetenv("XDG_DATA_HOME");
  }

  fs::path file() { return *platform::data_dir() / "panel.json"; }
  std::string saved() {
    std::ifstream in(file());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void write(const std::string& text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << text;
  }
  // The panel out at scale 1.5, 470 x 800 logical, at (100, 100) on a screen it fits on.
  void out_at_one_and_a_half() {
    // Scale and monitors are set before the panel opens, because its first physical size comes
    // from them: 470 x 800 at 1.5 gives 705 x 1200.
    shell.set_scale(1.5);
    shell.set_monitors(std::vector<Monitor>{screen(0, 0, 2560, 1600)});
    setup_panel(app);
    ASSERT_TRUE(open_panel(app).ok());
    ASSERT_FALSE(shell.set_outer_position("panel", {100, 100}));
    shell.run_pending();
  }
  PhysicalSize inner() { return *shell.inner_size("panel"); }

  testing::TempDir home;
  log::Capture capture;
  HeadlessShell shell;
  FakeClock clock;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  std::vector<std::string> told;
};

TEST_F(PanelTest, FoldingAtOneAndAHalfKeepsTheUnfoldedHeightAndUnfoldingRestoresIt) {
  out_at_one_and_a_half();
  EXPECT_EQ(inner(), (PhysicalSize{705, 1200}));
  ASSERT_TRUE(set_panel_folded(app, true).ok());
  shell.run_pending();
  // The folded bar is 44 logical high, 66 at 1.5. Equal least and greatest heights lock it there
  // while the width stays free.
  EXPECT_EQ(inner(), (PhysicalSize{705, 66}));
  EXPECT_EQ(shell.look("panel")->min_size, (LogicalSize{340, 44}));
  EXPECT_EQ(shell.look("panel")->max_size, (LogicalSize{100000, 44}));
  EXPECT_EQ(panel_state(app).size, (Size{705, 1200}));

  // Widening the folded window keeps the unfolded height.
  ASSERT_FALSE(shell.set_inner_size("panel", {900, 66}));
  shell.run_pending();
  EXPECT_EQ(panel_state(app).size, (Size{900, 1200}));

  ASSERT_TRUE(set_panel_folded(app, false).ok());
  shell.run_pending();
  EXPECT_EQ(inner(), (PhysicalSize{900, 1200}));
  EXPECT_EQ(shell.look("panel")->min_size, (LogicalSize{340, 420}));
  EXPECT_EQ(shell.look("panel")->max_size, std::nullopt);
  EXPECT_EQ(saved(), R"({"out":true,"pinned":false,"folded":false,"at":[100,100],"size":[900,1200]})");
}

// The saved 600 x 500 is physical. Unfolding needs at least 420 x 1.5 = 630, so the height falls
// back to 800 x 1.5 = 1200 while the width of 600 is kept.
TEST_F(PanelTest, UnfoldingWithoutAHeightWorthKeepingGivesEightHundredLogical) {
  write(R"({"out":false,"folded":true,"size":[600,500]})");
  shell.set_scale(1.5);
  setup_panel(app);
  ASSERT_TRUE(open_panel_window(app).ok());
  shell.run_pending();
  EXPECT_EQ(inner(), (PhysicalSize{600, 66}));
  ASSERT_TRUE(fold_panel_window(app, false).ok());
  EXPECT_EQ(inner(), (PhysicalSize{600, 1200})) << "500 is under 420 x 1.5";
}

// Both work areas end at y 1040. A panel that would reach past that is moved up, with x and size
// left alone. For the height of 1500, 1040 - 1500 is -460, so the top of the work area, 0, is used
// instead.
TEST_F(PanelTest, UnfoldingNearTheFootMovesUpOnlyAndNeverAboveTheWorkArea) {
  shell.set_monitors(std::vector<Monitor>{screen(0, 0, 1920, 1080), screen(1920, 0, 1920, 1080)});
  setup_panel(app);
  ASSERT_TRUE(open_panel(app).ok());
  const struct {
    PhysicalPoint at;
    PhysicalSize size;
    PhysicalPoint after;
  } cases[] = {
      {{1950, 900}, {470, 800}, {1950, 240}},  // 1040 - 800
      {{300, 100}, {470, 800}, {300, 100}},    // fits where it is
      {{300, 600}, {470, 1500}, {300, 0}},     // taller than the work area: its top
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(shell.set_inner_size("panel", c.size));
    ASSERT_FALSE(shell.set_outer_position("panel", c.at));
    // The size and place have to reach the kept state before the fold, since unfolding takes its
    // height from there.
    shell.run_pending();
    ASSERT_TRUE(set_panel_folded(app, true).ok());
    ASSERT_TRUE(set_panel_folded(app, false).ok());
    EXPECT_EQ(*shell.outer_position("panel"), c.after) << c.at.x << "," << c.at.y;
    EXPECT_EQ(inner(), c.size);
  }
}

// The kept state must match the window, so a refused fold or pin leaves the flag as it was and
// hands the shell's sentence back to the caller.
TEST_F(PanelTest, AFoldTheWindowRefusedIsNotKeptNorSavedAtExit) {
  out_at_one_and_a_half();
  shell.fail_window_changes("the window is going");
  EXPECT_EQ(set_panel_folded(app, true).sentence(), "the window is going");
  EXPECT_FALSE(panel_state(app).folded);
  EXPECT_EQ(panel_state(app).size, (Size{705, 1200}));
  save_panel_state(app);
  EXPECT_EQ(saved(), R"({"out":true,"pinned":false,"folded":false,"at":[100,100],"size":[705,1200]})");

  EXPECT_EQ(set_panel_pinned(app, true).sentence(), "the window is going");
  EXPECT_FALSE(panel_state(app).pinned);
}

// Windows parks minimised windows at -32000; if that were kept, the panel would next open off
// every screen.
TEST_F(PanelTest, AMinimisedWindowsPlaceIsNotTaken) {
  out_at_one_and_a_half();
  shell.request("panel", platform::WindowRequest::minimise);
  shell.run_pending();
  ASSERT_FALSE(shell.set_outer_position("panel", {-32000, -32000}));
  shell.run_pending();
  EXPECT_EQ(panel_state(app).at, (At{100, 100}));
}

// Each panel-out notice goes to both windows while the panel is there. The main window is
// minimised first to show that closing the panel restores it and makes it active, not merely
// visible.
TEST_F(PanelTest, ClosedFromTheDesktopItGoesBackAndTheMainWindowComesForward) {
  out_at_one_and_a_half();
  EXPECT_EQ(told, (std::vector<std::string>{"main=true", "panel=true"}));
  shell.request("main", platform::WindowRequest::minimise);
  platform::WindowEvent close{};
  close.window = "panel";
  close.kind = platform::WindowEventKind::close_requested;
  shell.window_event(close);
  shell.run_pending();
  EXPECT_FALSE(shell.has_window("panel"));
  EXPECT_EQ(told.back(), "main=false");
  EXPECT_EQ(shell.is_minimised("main"), false);
  EXPECT_EQ(shell.is_active("main"), true);
  EXPECT_EQ(saved(), R"({"out":false,"pinned":false,"folded":false,"at":[100,100],"size":[705,1200]})");
}

// Here the window goes without a close request, so the kept state still says out. The status looks
// at the window as well and answers in.
TEST_F(PanelTest, StatusSaysInWhenTheWindowWentAnotherWay) {
  out_at_one_and_a_half();
  EXPECT_TRUE(panel_status(app).out);
  shell.close_window("panel");
  EXPECT_FALSE(panel_status(app).out);
  EXPECT_TRUE(panel_state(app).out);
}

TEST_F(PanelTest, OpeningAnOpenPanelOnlyBringsItForward) {
  out_at_one_and_a_half();
  ASSERT_TRUE(set_panel_folded(app, true).ok());
  // The file is removed so that any save by the second open would show up as a new one.
  fs::remove(file());
  ASSERT_TRUE(open_panel(app).ok());
  shell.run_pending();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(panel_state(app).folded);
  EXPECT_EQ(inner(), (PhysicalSize{705, 66}));
  EXPECT_EQ(shell.visible("panel"), true);
}

}  // namespace
}  // namespace tbn::panel
