// Another program's full-screen window, as the simulator's would be: "cover_window plain" or
// "cover_window above" (kept on top as well). It says "up <window id>" once its window is mapped
// and ends when its standard input closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
  const std::string_view kind = argc > 1 ? argv[1] : "";
  if (kind != "plain" && kind != "above") {
    std::fputs("usage: cover_window plain|above\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("cover_window: no display\n", stderr);
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, DisplayWidth(display, screen),
                          DisplayHeight(display, screen), 0, 0, BlackPixel(display, screen));
  XStoreName(display, window, "cover");
  const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(display, window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // Asked for before mapping, the window manager takes the states as the window comes up.
  std::vector<Atom> states = {atom("_NET_WM_STATE_FULLSCREEN")};
  if (kind == "above") states.push_back(atom("_NET_WM_STATE_ABOVE"));
  XChangeProperty(display, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent event; XNextEvent(display, &event) == 0 && event.type != MapNotify;) {
  }
  std::printf("up %lu\n", window);
  std::fflush(stdout);
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  XCloseDisplay(display);
  return 0;
}
