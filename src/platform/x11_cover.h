// Whether the pilot can see a window on an X11 desktop: the windows stacked above it, as the
// window manager lists them, read on an Xlib connection of the caller's own (GDK's belongs to the
// GUI thread), and a decision over what was read that needs no display.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tbn::platform {

struct CoverState {
  bool up = false;  // mapped and not minimised
  bool covered = false;
  friend bool operator==(const CoverState&, const CoverState&) = default;
};

// Root coordinates, right and bottom exclusive, the window manager's frame included.
struct Frame {
  long left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// What one window says of itself. Every property may be missing: other programs write them.
struct WindowRecord {
  Frame frame;
  bool mapped = true;
  bool hidden = false;                   // _NET_WM_STATE_HIDDEN: minimised
  std::optional<std::uint32_t> desktop;  // _NET_WM_DESKTOP; 0xFFFFFFFF is every desktop
  bool above = false;                    // _NET_WM_STATE_ABOVE: kept on top
  bool tool = false;                     // a utility, dock, menu, tooltip or notification
  bool click_through = false;            // an empty input shape
  std::optional<std::uint32_t> opacity;  // _NET_WM_WINDOW_OPACITY; 0xFFFFFFFF is opaque
  std::optional<std::uint32_t> pid;      // _NET_WM_PID
};

struct CoverFacts {
  WindowRecord own;
  std::vector<WindowRecord> above;  // bottom to top
  std::optional<std::uint32_t> current_desktop;
  std::uint32_t our_pid = 0;
};

// The most windows above that the reader keeps.
inline constexpr std::size_t kMostAbove = 400;

// Covered when a plain window of another program, up and on this desktop, holds the whole of the
// window's frame; several windows that cover it only together don't count.
CoverState decide_cover(const CoverFacts& facts);

// An Xlib connection to the display the program shows on. Use it from one thread at a time.
class X11Cover {
 public:
  // None when the display can't be opened (no X11 display: Wayland never counts as covered).
  static std::unique_ptr<X11Cover> open();
  ~X11Cover();
  X11Cover(const X11Cover&) = delete;
  X11Cover& operator=(const X11Cover&) = delete;

  // The facts about the client window `window`, or none when it is gone or unreadable.
  std::optional<CoverFacts> read(std::uint64_t window);
  CoverState check(std::uint64_t window);

  struct Atoms;

 private:
  X11Cover() = default;
  void* display_ = nullptr;
  std::unique_ptr<Atoms> atoms_;
};

}  // namespace tbn::platform
