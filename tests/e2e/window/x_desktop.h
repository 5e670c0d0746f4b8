// The test's display as a desktop: a window manager (openbox) that stacks, minimises and keeps
// windows on top, and other programs run beside the one under test. Include it last: Xlib's macros
// clash with names declared before it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "window/desktop.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tbn::testing {

// Asks `done` every 20 ms until it holds; false when it never does.
inline bool eventually(const std::function<bool()>& done) {
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up_at) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// What the programs started beside the one under test need of its environment.
inline std::vector<std::string> desktop_environment() {
  std::vector<std::string> env;
  for (const char* name : {"DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

// A program beside the one under test, run to its end: whether it ended well.
inline bool run_beside(const std::vector<std::string>& args, const Folders& folders) {
  Process tool(args, folders, desktop_environment());
  return tool.wait() == 0;
}

// Openbox on the test's display, for as long as this lives.
class WindowManager {
 public:
  // The display is held open from before openbox starts: a display whose last client leaves
  // resets, and a client connecting meanwhile is dropped.
  explicit WindowManager(const Folders& folders)
      : display_(XOpenDisplay(nullptr)),
        folders_(folders),
        openbox_({TBN_OPENBOX}, folders, desktop_environment()) {}
  ~WindowManager() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Waits until it manages the display (its check window is on the root window); says why not
  // when it never does.
  bool ready() {
    if (display_ != nullptr && eventually([this] { return managing(); })) return true;
    std::fprintf(stderr, "openbox never managed the display:\n%s\n", read_file(folders_.errors()).c_str());
    return false;
  }

 private:
  bool managing() {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found =
        XGetWindowProperty(display_, DefaultRootWindow(display_),
                           XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        count == 1;
    if (data != nullptr) XFree(data);
    return found;
  }

  Display* display_;
  const Folders& folders_;
  Process openbox_;
};

// What the tests on a desktop with a window manager reach: the shell, the App, and the folders of
// the programs they run beside the one under test.
struct DesktopProgram {
  platform::GtkShell& shell;
  app::App& app;
  Folders& beside;
};

// The main window with the program's commands and window events on the desktop shell, in a home of
// its own, beside openbox on the test's display; no start step runs but what `ready` does once the
// loop has started. `started` gets the program before the tests run on a driver thread of their
// own. Gives the tests' exit code.
inline int run_tests_on_desktop(int argc, char** argv, const std::function<void(DesktopProgram)>& started,
                                const std::function<void(app::App&)>& ready = {}) {
  ::testing::InitGoogleTest(&argc, argv);
  TempDir home;
  use_own_home(home.path());
  Folders beside;
  WindowManager window_manager(beside);
  if (!window_manager.ready()) return 1;

  const app::Context context = app::build_context();
  platform::GtkShell shell(desktop_options(context));
  shell.open_window(window_spec(context.main_window));
  Runtime runtime;
  app::App app(shell, runtime, real_clock());
  app.manage<state::Store>();
  app::Commands commands;
  app::register_commands(commands);
  app::install(app, commands);
  shell.set_run_event_handler([&app, &ready](platform::RunEvent event) {
    if (event == platform::RunEvent::ready && ready) ready(app);
  });
  started({shell, app, beside});

  int code = 1;
  std::thread driver([&] {
    code = RUN_ALL_TESTS();
    shell.exit(0);
  });
  shell.run();
  program_ended = true;
  driver.join();
  runtime.finish();
  return code;
}

}  // namespace tbn::testing
