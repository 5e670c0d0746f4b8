// The test's display as a desktop: a window manager (openbox) that stacks, minimises and keeps
// windows on top, and other programs run beside the one under test. Include it last: Xlib's macros
// clash with names declared before it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "program/startup.h"
#include "shots/picture.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "window/desktop.h"

// Last: Xlib's macros would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// Where the window's inside lies on the screen.
inline std::optional<std::array<int, 2>> on_screen(std::uint64_t window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  int x = 0, y = 0;
  Window child = 0;
  const bool ok = XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  XCloseDisplay(display);
  if (!ok) return std::nullopt;
  return std::array<int, 2>{x, y};
}

// The size of the window's inside on the X server; none when it can't be read.
inline std::optional<std::array<int, 2>> x_size(std::uint64_t window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  XWindowAttributes attributes{};
  const bool ok = XGetWindowAttributes(display, window, &attributes) != 0;
  XCloseDisplay(display);
  if (!ok) return std::nullopt;
  return std::array<int, 2>{attributes.width, attributes.height};
}

// What the screen shows over a rectangle of the window's inside (the whole of it when no size is
// given), as RGB, once the window is viewable; none before. Read from the root window, which is
// always there, so that a window going away is no X error, and which shows what the pilot sees.
inline std::optional<picture::Image> on_screen_area(std::uint64_t window, int x = 0, int y = 0, int width = 0,
                                                    int height = 0) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return std::nullopt;
  std::optional<picture::Image> area;
  XWindowAttributes attributes{};
  int left = 0, top = 0;
  Window child = 0;
  const Window root = DefaultRootWindow(display);
  if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
      XTranslateCoordinates(display, window, root, x, y, &left, &top, &child)) {
    if (width <= 0) width = attributes.width - x;
    if (height <= 0) height = attributes.height - y;
    if (XImage* image = XGetImage(display, root, left, top, width, height, AllPlanes, ZPixmap)) {
      area.emplace();
      area->width = static_cast<std::uint32_t>(width);
      area->height = static_cast<std::uint32_t>(height);
      area->pixels.reserve(static_cast<std::size_t>(width) * height * 3);
      for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
          const unsigned long value = XGetPixel(image, column, row);
          for (const int shift : {16, 8, 0})
            area->pixels.push_back(static_cast<std::uint8_t>((value >> shift) & 0xff));
        }
      }
      XDestroyImage(image);
    }
  }
  XCloseDisplay(display);
  return area;
}

// Whether the window manager has put `state` (as "_NET_WM_STATE_ABOVE") in the window's
// _NET_WM_STATE.
inline bool has_net_wm_state(std::uint64_t window, const char* state) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const Atom wanted = XInternAtom(display, state, False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == wanted;
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return found;
}

// xdotool run beside the program with these arguments: whether it did it.
inline bool xdotool(std::vector<std::string> args, const Folders& folders) {
  args.insert(args.begin(), TBN_XDOTOOL);
  return run_beside(args, folders);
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
