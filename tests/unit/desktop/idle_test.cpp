/*
 * Checks when the main window's page counts as hidden and when it is still kept drawn, using a
 * headless shell, a fake clock and captured log lines. Findings reach the code three ways: a
 * periodic check that is handed a reader, a direct set_main_shown, and window events. The tests
 * judge the result by the log lines, the page-covered events and the told flag. Work is queued on
 * the shell, so run_pending has to come before the results are read.
 */
#include "desktop/idle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform/headless_shell.h"

namespace tbn::idle {
namespace {

using namespace std::chrono_literals;
using platform::CoverFacts;
using platform::CoverState;
using platform::HeadlessShell;
using platform::WindowEvent;
using platform::WindowEventKind;
using platform::WindowRecord;

const std::string kShownLine = "idle: the main window's page shown (";

// The main window at (100, 100), 1200 by 800, and what stands above it.
CoverFacts main_under(std::vector<WindowRecord> above) {
  // The pid set here differs from the 777 in full_screen, so that window stands for another
  // program's, and its frame takes in the whole of this one.
  CoverFacts facts;
  facts.own.frame = {100, 100, 1300, 900};
  facts.above = std::move(above);
  facts.our_pid = 4242;
  return facts;
}

WindowRecord full_screen() {
  WindowRecord w;
  w.frame = {0, 0, 1920, 1080};
  w.pid = 777;
  return w;
}

// The log capture is the first member, so it is already listening when the shell, runtime and app
// are built. The sink keeps just the page-covered payloads, in the order they were sent.
class IdleTest : public ::testing::Test {
 protected:
  IdleTest() {
    shell.open_window("main");
    shell.set_event_sink([this](const HeadlessShell::Event& event) {
      if (event.event == "page-covered") covered_events.push_back(event.payload);
    });
    app.manage<state::Store>();
  }

  // One check over the records, as the X11 reader would give them.
  void check(const CoverFacts& facts) {
    check_main_window(app, [&] { return std::optional<CoverState>(platform::decide_cover(facts)); });
    shell.run_pending();
  }
  // Skips decide_cover and hands in a finished finding that is never covered, for tests that care
  // just about the window being up or not.
  void check_up(bool up) {
    check_main_window(app, [up] { return std::optional<CoverState>(CoverState{up, false}); });
    shell.run_pending();
  }
  std::vector<std::string> page_lines() const {
    std::vector<std::string> lines;
    for (const auto& record : capture.records())
      if (record.text.starts_with("idle: the main window's page ")) lines.push_back(record.text);
    return lines;
  }
  bool told() { return idle_of(app).told; }

  log::Capture capture;
  HeadlessShell shell;
  FakeClock clock;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  std::vector<std::string> covered_events;
};

// The third covered check in a row adds neither a line nor an event: both follow a change, not
// each check.
TEST_F(IdleTest, ACoveringWindowIsForgivenOnceThenTheSecondCheckKeepsThePageDrawn) {
  const auto covered = main_under({full_screen()});
  check(covered);
  EXPECT_TRUE(page_lines().empty()) << "the first covered check still counts as in view";
  EXPECT_FALSE(main_hidden(app));

  check(covered);
  check(covered);
  EXPECT_EQ(page_lines(),
            std::vector<std::string>{"idle: the main window's page hidden, kept drawn (covered)"});
  EXPECT_EQ(covered_events, std::vector<std::string>{"true"});
  EXPECT_TRUE(main_hidden(app));
  EXPECT_TRUE(told()) << "a covered page stays drawn";

  check(main_under({}));
  EXPECT_EQ(page_lines().back(), "idle: the main window's page shown (in view)");
  EXPECT_EQ(covered_events, (std::vector<std::string>{"true", "false"}));
  EXPECT_FALSE(main_hidden(app));

  // One covered check after a clear one is forgiven again, so the two lines from before stay the
  // last.
  check(covered);
  EXPECT_EQ(page_lines().size(), 2u) << "the streak starts again after a check in view";
}

// The reader runs in the middle of the check. Bumping the generation inside it makes the check's
// own finding, not up, out of date, so the tray's change stands and no third line appears.
TEST_F(IdleTest, ACheckDropsItsFindingWhenAnotherChangeCameMeanwhile) {
  bump_generation(app);
  set_main_shown(app, false, false, "to the tray");
  check_main_window(app, [this] {
    // The tray shows the window while the check reads it as not up.
    bump_generation(app);
    set_main_shown(app, true, false, "the tray");
    return std::optional<CoverState>(CoverState{false, false});
  });
  shell.run_pending();
  EXPECT_EQ(page_lines(), (std::vector<std::string>{"idle: the main window's page hidden (to the tray)",
                                                    "idle: the main window's page shown (the tray)"}));
  EXPECT_FALSE(main_hidden(app));

  // Nothing bumps the generation during this check, so the same finding now takes effect.
  check_up(false);
  EXPECT_EQ(page_lines().back(), "idle: the main window's page hidden (not up)") << "the next check counts";
}

// A claim keeps a hidden page drawn until it is given back or until more than 30 s have passed
// since the latest claim.
TEST_F(IdleTest, ClaimsKeepAHiddenPageDrawnAndLapseAfterThirtySeconds) {
  set_main_shown(app, false, false, "to the tray");
  shell.run_pending();
  EXPECT_FALSE(told());

  page_needed(app, true);
  shell.run_pending();
  EXPECT_TRUE(told());
  page_needed(app, false);
  shell.run_pending();
  EXPECT_FALSE(told()) << "the claim given back";

  // Giving back a claim that isn't held must leave the count at 0; below that, an unsigned count
  // would wrap to a huge number.
  page_needed(app, false);
  EXPECT_EQ(idle_of(app).claims.count, 0u) << "never below none";

  page_needed(app, true);
  clock.advance(20s);
  // The second claim restarts the 30 s, and one of the two is given back, leaving one. At the
  // check below, 50 s have passed since the first claim but exactly 30 s since the second, so it
  // still holds.
  page_needed(app, true);
  page_needed(app, false);
  clock.advance(30s);
  check_up(false);
  EXPECT_TRUE(told()) << "30 s after the latest claim still holds";
  clock.advance(1ms);
  // Moving the clock drops nothing by itself: the lapse is found by a check, which then clears
  // both the count and the start time.
  check_up(false);
  EXPECT_FALSE(told()) << "lapsed at the first check after";
  EXPECT_EQ(idle_of(app).claims.count, 0u);
  EXPECT_FALSE(idle_of(app).claims.since.has_value());
}

TEST_F(IdleTest, WindowEventsOfTheMainWindowMinimiseRestoreAndFocus) {
  struct Step {
    const char* what;
    WindowEvent event;
    std::optional<std::string> line;  // the line it adds, if any
  };
  // Size and state vary apart, since either a size of 0 by 0 or the minimised flag is enough to
  // hide the page.
  const auto resized = [](double width, double height, bool minimised) {
    WindowEvent e{};
    e.window = "main";
    e.kind = WindowEventKind::resized;
    e.width = width;
    e.height = height;
    e.minimised = minimised;
    return e;
  };
  const auto focus = [](std::string window) {
    WindowEvent e{};
    e.window = std::move(window);
    e.kind = WindowEventKind::focus;
    e.focused = true;
    return e;
  };
  const std::vector<Step> steps = {
      {"a size of nothing", resized(0, 0, false), "idle: the main window's page hidden (minimised)"},
      {"restored", resized(1200, 800, false), "idle: the main window's page shown (restored)"},
      {"minimised by state", resized(1200, 800, true), "idle: the main window's page hidden (minimised)"},
      {"another window's focus", focus("panel"), std::nullopt},
  };
  for (const Step& step : steps) {
    const auto before = page_lines().size();
    note_main_window_event(app, step.event);
    shell.run_pending();
    const auto lines = page_lines();
    if (step.line) {
      ASSERT_EQ(lines.size(), before + 1) << step.what;
      EXPECT_EQ(lines.back(), *step.line) << step.what;
    } else {
      EXPECT_EQ(lines.size(), before) << step.what;
    }
  }

  // Focus changes nothing while the window is minimised, hidden or in the background.
  const auto hidden = page_lines().size();
  // The order matters: unminimise is there so that hide starts from a normal window, and it gets
  // no focus event because that one would rightly show the page.
  for (const auto request : {platform::WindowRequest::minimise, platform::WindowRequest::unminimise,
                             platform::WindowRequest::hide, platform::WindowRequest::show_inactive}) {
    shell.request("main", request);
    shell.run_pending();
    if (request != platform::WindowRequest::unminimise) note_main_window_event(app, focus("main"));
  }
  EXPECT_EQ(page_lines().size(), hidden);

  shell.request("main", platform::WindowRequest::focus);
  shell.run_pending();
  // The page was still hidden from the minimised step above, so this focus on an active window is
  // what brings the shown line.
  note_main_window_event(app, focus("main"));
  EXPECT_EQ(page_lines().back(), "idle: the main window's page shown (focused)");
}

// With no main window, neither a direct change nor a claim leaves a trace, and main_hidden answers
// false.
TEST_F(IdleTest, NothingChangesWithoutAMainWindow) {
  shell.close_window("main");
  shell.run_pending();
  set_main_shown(app, false, false, "to the tray");
  page_needed(app, true);
  EXPECT_FALSE(main_hidden(app));
  EXPECT_TRUE(page_lines().empty());
}

}  // namespace
}  // namespace tbn::idle
