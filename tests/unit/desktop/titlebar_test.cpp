/*
 * Checks how a page's placement figures become the native maximise button, using a headless shell
 * in place of a real desktop. The first test covers the rounding on its own. The fixture's tests
 * place the button through place_max_button, then read its rectangle back from the shell or drive
 * it with simulated hovers and clicks. Captured log records show whether a placement failed.
 */
#include "desktop/titlebar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform/headless_shell.h"

namespace tbn::titlebar {
namespace {

using platform::HeadlessShell;
using platform::PageRect;

TEST(WholePixels, RoundsHalvesAwayFromZeroAndHoldsTheRange) {
  // Covers ties (45.5 gives 46, -45.5 gives -46), values beyond 32 bits, which stop at the nearest
  // limit, and NaN, which becomes 0.
  const std::pair<double, std::int32_t> cases[] = {
      {1000, 1000},         {45.5, 46},        {-45.5, -46},
      {31.49, 31},          {-0.4, 0},         {3e10, 2147483647},
      {-3e10, -2147483648}, {std::nan(""), 0}, {INFINITY, 2147483647},
  };
  for (const auto& [value, whole] : cases) EXPECT_EQ(whole_pixels(value), whole) << value;
}

class MaxButtonTest : public ::testing::Test {
 protected:
  MaxButtonTest() {
    shell.open_window("main");
    shell.open_window("panel");
    // Joins window and payload into one string, so a hover sent to the wrong window fails the
    // comparison too.
    shell.set_event_sink([this](const HeadlessShell::Event& event) {
      if (event.event == "max-hover") hovers.push_back(event.window + "=" + event.payload);
    });
  }

  log::Capture capture;
  HeadlessShell shell;
  FakeClock clock;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  std::vector<std::string> hovers;
};

TEST_F(MaxButtonTest, APlacementMovesTheOneButtonThatTellsTheMainPageOfTheHoverAndMaximises) {
  place_max_button(app, {"main"}, 1000.4, 0, 45.5, 32);
  EXPECT_EQ(shell.look("main")->max_button, (PageRect{1000, 0, 46, 32}));
  // The second placement replaces the first rectangle rather than adding a button.
  place_max_button(app, {"main"}, 900, 2, 46, 32);
  EXPECT_EQ(shell.look("main")->max_button, (PageRect{900, 2, 46, 32}));

  shell.hover_max_button("main", true);
  shell.hover_max_button("main", false);
  shell.click_max_button("main");
  shell.run_pending();
  EXPECT_EQ(hovers, (std::vector<std::string>{"main=true", "main=false"}));
  EXPECT_TRUE(shell.look("main")->maximised);
  EXPECT_FALSE(capture.contains("titlebar:"));
}

TEST_F(MaxButtonTest, AButtonThatCantBeMadeIsWarnedOfAndTriedAgainAtTheNextPlacement) {
  shell.fail_window_changes("no room");
  place_max_button(app, {"main"}, 10, 0, 46, 32);
  // The same placement is repeated on purpose: a failure must not be remembered as done, so two
  // attempts give two warnings.
  place_max_button(app, {"main"}, 10, 0, 46, 32);
  std::size_t warnings = 0;
  for (const auto& record : capture.records())
    if (record.text.find("titlebar: couldn't make the maximise button; there's no snap menu, and the page's "
                         "button does the maximising") != std::string::npos)
      ++warnings;
  EXPECT_EQ(warnings, 2u);

  shell.fail_window_changes(std::nullopt);
  // With the failure lifted, an unchanged rectangle still has to produce the button.
  place_max_button(app, {"main"}, 10, 0, 46, 32);
  EXPECT_EQ(shell.look("main")->max_button, (PageRect{10, 0, 46, 32}));
}

}  // namespace
}  // namespace tbn::titlebar
