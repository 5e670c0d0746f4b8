// Whether the main window is in sight, on a desktop with a window manager: minimised and restored
// by another program, covered by another program's full-screen window, or under one kept on top.
// The main window's page runs on the desktop shell with the program's commands and window events;
// the once-a-second check is made by the tests themselves, so that they count the checks.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "desktop/idle.h"
#include "platform/x11_cover.h"
#include "program/startup.h"
#include "support/temp_dir.h"
#include "window/desktop.h"

// Last: Xlib's macros would clash with the names above.
#include "support/build_paths.h"
#include "window/x_desktop.h"

namespace {

using namespace tbn;
using namespace tbn::testing;

platform::GtkShell* the_shell = nullptr;
app::App* the_app = nullptr;
// For the programs the tests start beside the one under test.
Folders* the_folders = nullptr;

idle::Idle& idle_state() {
  return idle::idle_of(*the_app);
}

// The real check's reader and decision on the main window, as the idle task reads it.
class Visibility : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html"));
    main_window_ = the_shell->x11_window("main");
    ASSERT_TRUE(main_window_);
    cover_ = idle::desktop_cover_test(*the_app);
    reader_ = platform::X11Cover::open().release();
    ASSERT_NE(reader_, nullptr);
    ASSERT_TRUE(eventually([] { return reader_->check(*main_window_).up; })) << "the main window is up";
  }
  static void TearDownTestSuite() { delete reader_; }

  static platform::CoverState seen() { return reader_->check(*main_window_); }
  static std::string window_id() { return std::to_string(*main_window_); }

  // One pass of the idle task's check.
  static void check() { idle::check_main_window(*the_app, cover_); }

  // The page's own sense of sight (idle.js) and its document's.
  static bool page_sees(bool out_of_sight, const std::string& visibility) {
    return wait_for_page(*the_shell, "main",
                         "const idle = await import('./idle.js'); return idle.outOfSight() === " +
                             std::string(out_of_sight ? "true" : "false") +
                             " && document.visibilityState === '" + visibility + "';");
  }

  static inline std::optional<std::uint64_t> main_window_;
  static inline platform::X11Cover* reader_ = nullptr;
  static inline idle::CoverTest cover_;
};

// Another program's full-screen window, up while this lives.
class CoverWindow {
 public:
  explicit CoverWindow(const std::string& kind)
      : process_({cover_window_path(), kind}, *the_folders, desktop_environment()) {
    up_ = process_.line_with("up ");
  }
  ~CoverWindow() { close(); }
  bool up() const { return up_; }
  // Gone once it has ended.
  bool close() {
    process_.close_input();
    return process_.wait() == 0;
  }

 private:
  Process process_;
  bool up_ = false;
};

TEST_F(Visibility, MinimisingAndRestoringHideAndShowThePage) {
  check();
  ASSERT_FALSE(idle_state().hidden);
  ASSERT_TRUE(page_sees(false, "visible"));
  log::Capture log;

  ASSERT_TRUE(run_beside({TBN_XDOTOOL, "windowminimize", window_id()}, *the_folders));
  ASSERT_TRUE(eventually([&] { return log.contains("idle: the main window's page hidden (minimised)"); }));
  EXPECT_TRUE(idle_state().hidden);
  EXPECT_FALSE(idle_state().kept);
  // GTK may hear of the change before the window manager has finished it on the server.
  EXPECT_TRUE(eventually([] { return !seen().up; }));
  EXPECT_TRUE(page_sees(true, "hidden"));
  check();
  EXPECT_TRUE(idle_state().hidden) << "the check finds it not up";

  ASSERT_TRUE(run_beside({TBN_XDOTOOL, "windowactivate", window_id()}, *the_folders));
  ASSERT_TRUE(eventually([&] { return log.contains("idle: the main window's page shown (restored)"); }));
  EXPECT_FALSE(idle_state().hidden);
  EXPECT_TRUE(eventually([] { return seen().up; }));
  EXPECT_TRUE(page_sees(false, "visible"));
}

TEST_F(Visibility, AnotherProgramsFullScreenWindowCoversThePageAtTheSecondCheck) {
  check();
  ASSERT_FALSE(idle_state().hidden);
  log::Capture log;
  {
    CoverWindow sim("plain");
    ASSERT_TRUE(sim.up());
    ASSERT_TRUE(eventually([] { return seen().covered; }));
    check();
    EXPECT_FALSE(idle_state().hidden) << "one covered check is forgiven";
    EXPECT_FALSE(log.contains("idle: the main window's page"));
    check();
    EXPECT_TRUE(log.contains("idle: the main window's page hidden, kept drawn (covered)"));
    EXPECT_TRUE(idle_state().hidden);
    EXPECT_TRUE(idle_state().kept);
    EXPECT_TRUE(page_sees(true, "visible")) << "\"page-covered\" true; the page is still drawn";
    check();
    EXPECT_TRUE(idle_state().kept) << "nothing changes while it stays covered";
    ASSERT_TRUE(sim.close());
  }
  ASSERT_TRUE(eventually([] { return !seen().covered; }));
  check();
  EXPECT_FALSE(idle_state().hidden);
  EXPECT_FALSE(idle_state().kept);
  EXPECT_TRUE(page_sees(false, "visible")) << "\"page-covered\" false";
}

TEST_F(Visibility, AWindowKeptOnTopCoversNothing) {
  check();
  ASSERT_FALSE(idle_state().hidden);
  log::Capture log;
  CoverWindow on_top("above");
  ASSERT_TRUE(on_top.up());
  // Up above the main window and holding all of it, but kept on top.
  ASSERT_TRUE(eventually([] {
    const auto facts = reader_->read(*main_window_);
    if (!facts) return false;
    const platform::Frame& f = facts->own.frame;
    for (const auto& w : facts->above) {
      if (w.above && w.frame.left <= f.left && w.frame.top <= f.top && w.frame.right >= f.right &&
          w.frame.bottom >= f.bottom)
        return true;
    }
    return false;
  }));
  EXPECT_FALSE(seen().covered);
  check();
  check();
  check();
  EXPECT_FALSE(idle_state().hidden);
  EXPECT_FALSE(idle_state().kept);
  EXPECT_FALSE(log.contains("idle: the main window's page"));
  EXPECT_TRUE(page_sees(false, "visible"));
}

}  // namespace

int main(int argc, char** argv) {
  // No start steps: the idle task's check is the tests' to make.
  return run_tests_on_desktop(argc, argv, [](DesktopProgram program) {
    the_shell = &program.shell;
    the_app = &program.app;
    the_folders = &program.beside;
  });
}
