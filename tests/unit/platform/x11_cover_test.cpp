/*
 * Checks the decision whether another program's window hides the main window completely. The
 * helpers build a situation that counts as covered, and each table row changes a single property
 * of it, so a wrong answer points at one rule. decide_cover() works on these plain records alone,
 * so no X server is needed. Its result pairs whether our window is up with whether it is covered.
 */
#include "platform/x11_cover.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tbn::platform {
namespace {

constexpr std::uint32_t kOurPid = 4242;

// A plain window of another program over the whole main window below.
WindowRecord over_all() {
  WindowRecord w;
  w.frame = {0, 0, 1920, 1080};
  w.pid = 777;
  w.desktop = 1;
  return w;
}

CoverFacts facts_with(std::vector<WindowRecord> above) {
  CoverFacts facts;
  // Frames are left, top, right and bottom, not a width and height: this one is 1200 wide and 800
  // high.
  facts.own.frame = {100, 100, 1300, 900};
  facts.own.desktop = 1;
  facts.current_desktop = 1;
  facts.our_pid = kOurPid;
  facts.above = std::move(above);
  return facts;
}

TEST(DecideCover, OnlyAPlainWindowOfAnotherProgramOverTheWholeFrameCovers) {
  struct Case {
    const char* what;
    std::function<void(WindowRecord&)> change;
    bool covered;
  };
  // Missing facts count towards covering: a window that names no desktop or process is still taken
  // as a plain one of another program. All bits set means every desktop, or fully opaque; an
  // opacity one step lower already lets the window below through. A left edge at 101 leaves the
  // column at 100 in sight.
  const std::vector<Case> cases = {
      {"plain, full screen", [](WindowRecord&) {}, true},
      {"exactly the frame",
       [](WindowRecord& w) {
         w.frame = {100, 100, 1300, 900};
       },
       true},
      {"every desktop", [](WindowRecord& w) { w.desktop = 0xFFFFFFFF; }, true},
      {"no desktop said", [](WindowRecord& w) { w.desktop.reset(); }, true},
      {"fully opaque", [](WindowRecord& w) { w.opacity = 0xFFFFFFFF; }, true},
      {"no pid said", [](WindowRecord& w) { w.pid.reset(); }, true},
      {"one pixel short",
       [](WindowRecord& w) {
         w.frame = {101, 100, 1300, 900};
       },
       false},
      {"unmapped", [](WindowRecord& w) { w.mapped = false; }, false},
      {"minimised", [](WindowRecord& w) { w.hidden = true; }, false},
      {"on another desktop (cloaked)", [](WindowRecord& w) { w.desktop = 2; }, false},
      {"kept above (topmost)", [](WindowRecord& w) { w.above = true; }, false},
      {"a utility or dock (tool)", [](WindowRecord& w) { w.tool = true; }, false},
      {"click-through", [](WindowRecord& w) { w.click_through = true; }, false},
      {"translucent (layered)", [](WindowRecord& w) { w.opacity = 0xFFFFFFFE; }, false},
      {"our own (the panel)", [](WindowRecord& w) { w.pid = kOurPid; }, false},
  };
  for (const Case& c : cases) {
    WindowRecord w = over_all();
    c.change(w);
    EXPECT_EQ(decide_cover(facts_with({w})), (CoverState{true, c.covered})) << c.what;
  }
}

TEST(DecideCover, TwoHalvesDontCoverButOneWholeAmongOthersDoes) {
  // Together the halves leave no gap, as one ends at 700 where the other begins, yet each window
  // is judged alone and neither spans 100 to 1300.
  WindowRecord left = over_all(), right = over_all();
  left.frame = {0, 0, 700, 1080};
  right.frame = {700, 0, 1920, 1080};
  EXPECT_FALSE(decide_cover(facts_with({left, right})).covered);

  WindowRecord excluded = over_all();
  excluded.above = true;
  // A window that doesn't qualify is passed over and doesn't end the search, so the third one is
  // still found.
  EXPECT_TRUE(decide_cover(facts_with({left, excluded, over_all(), right})).covered);
}

TEST(DecideCover, AWindowNotUpOrWithoutAFrameIsNeverCovered) {
  struct Case {
    const char* what;
    std::function<void(WindowRecord&)> change;
    CoverState expected;
  };
  // The window above would cover in every row, so only our own state decides. The inside-out frame
  // needs its own check: each of its edges lies within 0 to 1920 and 0 to 1080, so comparing edges
  // alone would call it covered.
  const std::vector<Case> cases = {
      {"unmapped (in the tray)", [](WindowRecord& w) { w.mapped = false; }, {false, false}},
      {"minimised", [](WindowRecord& w) { w.hidden = true; }, {false, false}},
      {"an empty frame",
       [](WindowRecord& w) {
         w.frame = {100, 100, 100, 900};
       },
       {true, false}},
      {"an inside-out frame",
       [](WindowRecord& w) {
         w.frame = {100, 900, 1300, 100};
       },
       {true, false}},
  };
  for (const Case& c : cases) {
    CoverFacts facts = facts_with({over_all()});
    c.change(facts.own);
    EXPECT_EQ(decide_cover(facts), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tbn::platform
