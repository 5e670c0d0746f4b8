/*
 * Finds out whether an X11 window is up and whether a single other window hides it entirely.
 * check() has read() gather the facts over the object's own connection: the window's record, the
 * current desktop and the records of windows stacked above. decide_cover() then judges them
 * without asking the X server. Windows can vanish between two requests, so a process-wide error
 * handler drops the errors of the connections opened here, and record() gives none for a window
 * that has gone.
 */
#include "platform/x11_cover.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace tbn::platform {

namespace {

constexpr std::uint32_t kEveryDesktop = 0xFFFFFFFF;
constexpr std::uint32_t kOpaque = 0xFFFFFFFF;

bool holds(const Frame& outer, const Frame& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// When either desktop is unknown the window counts as present, and so does one marked as being on
// every desktop.
bool cloaked(const WindowRecord& w, const std::optional<std::uint32_t>& current) {
  return w.desktop && current && *w.desktop != kEveryDesktop && *w.desktop != *current;
}

// A missing opacity counts as opaque and a missing pid as another program's. An opacity of
// 0x7FFFFFFF is below kOpaque, so that window can't cover ours.
bool excluded(const WindowRecord& w, std::uint32_t our_pid) {
  return w.above || w.tool || w.click_through || (w.opacity && *w.opacity < kOpaque) ||
         (w.pid && *w.pid == our_pid);
}

// Errors on our connections (a window gone between two requests) are expected and dropped; the
// rest go to whoever handled them before (GDK ignores those of connections it didn't open).
std::mutex connections_mutex;
std::vector<Display*> connections;
XErrorHandler earlier_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* error) {
  {
    const std::lock_guard lock(connections_mutex);
    if (std::find(connections.begin(), connections.end(), display) != connections.end()) return 0;
  }
  return earlier_handler != nullptr ? earlier_handler(display, error) : 0;
}

}  // namespace

CoverState decide_cover(const CoverFacts& facts) {
  const WindowRecord& own = facts.own;
  CoverState state;
  state.up = own.mapped && !own.hidden;
  const Frame& f = own.frame;
  if (!state.up || f.left >= f.right || f.top >= f.bottom) return state;
  // One window must hold the whole frame, though edges may coincide. If ours spans 0 to 800
  // across, a window of the same frame covers it, but two that span 0 to 400 and 400 to 800 don't.
  state.covered = std::any_of(facts.above.begin(), facts.above.end(), [&](const WindowRecord& w) {
    return w.mapped && !w.hidden && !cloaked(w, facts.current_desktop) && !excluded(w, facts.our_pid) &&
           holds(w.frame, f);
  });
  return state;
}

struct X11Cover::Atoms {
  Atom stacking, extents, state, hidden, above, desktop, current_desktop, type, opacity, pid;
  std::array<Atom, 7> tool_types;
  bool shape = false;
};

namespace {

using Atoms = X11Cover::Atoms;

// At most `most` 32-bit items of the property, when it has the type and format asked for.
std::vector<unsigned long> items(Display* d, Window w, Atom property, Atom type, long most) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(d, w, property, 0, most, False, type, &actual_type, &format, &count, &after,
                         &data) != Success)
    return out;
  // Xlib hands out 32-bit items as longs, 8 bytes each on 64-bit Linux, hence the unsigned long.
  // The request also succeeds for an absent property or another type, so both are tested here.
  if (data != nullptr && actual_type == type && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + std::min<unsigned long>(count, static_cast<unsigned long>(most)));
  }
  if (data != nullptr) XFree(data);
  return out;
}

std::optional<std::uint32_t> one(Display* d, Window w, Atom property, Atom type) {
  auto values = items(d, w, property, type, 1);
  if (values.empty()) return std::nullopt;
  // The cast drops any sign extension in the long, so 0xFFFFFFFF still equals kEveryDesktop.
  return static_cast<std::uint32_t>(values[0]);
}

bool has(const std::vector<unsigned long>& list, Atom atom) {
  return std::find(list.begin(), list.end(), atom) != list.end();
}

// The window's record, or none when it is gone.
std::optional<WindowRecord> record(Display* d, Window root, Window w, const Atoms& a) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(d, w, &attributes) == 0) return std::nullopt;
  int x = 0, y = 0;
  Window child = None;
  // The attributes give a position relative to the parent, which may be a window manager's frame,
  // so the origin is translated to root coordinates.
  if (XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child) == 0) return std::nullopt;
  WindowRecord r;
  r.mapped = attributes.map_state == IsViewable;
  const auto extents = items(d, w, a.extents, XA_CARDINAL, 4);
  const auto edge = [&](std::size_t i) { return extents.size() == 4 ? static_cast<long>(extents[i]) : 0L; };
  // The extents come as left, right, top, bottom. A window at (100, 80) of 800 by 600 with extents
  // 4, 4, 30, 4 gets a frame from (96, 50) to (904, 684). Without four values the edges count as
  // 0.
  r.frame = {x - edge(0), y - edge(2), x + attributes.width + edge(1), y + attributes.height + edge(3)};
  const auto state = items(d, w, a.state, XA_ATOM, 32);
  r.hidden = has(state, a.hidden);
  r.above = has(state, a.above);
  r.desktop = one(d, w, a.desktop, XA_CARDINAL);
  const auto types = items(d, w, a.type, XA_ATOM, 16);
  r.tool = std::any_of(a.tool_types.begin(), a.tool_types.end(), [&](Atom t) { return has(types, t); });
  r.opacity = one(d, w, a.opacity, XA_CARDINAL);
  r.pid = one(d, w, a.pid, XA_CARDINAL);
  if (a.shape) {
    int count = 0, ordering = 0;
    if (XRectangle* input = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering)) XFree(input);
    // With an empty input region, clicks pass to whatever lies below.
    r.click_through = count == 0;
  }
  return r;
}

}  // namespace

std::unique_ptr<X11Cover> X11Cover::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  static std::once_flag handler_set;
  // Xlib keeps one error handler per process; setting ours twice would make it its own earlier
  // handler and recurse without end.
  std::call_once(handler_set, [] { earlier_handler = XSetErrorHandler(&on_x_error); });
  {
    const std::lock_guard lock(connections_mutex);
    connections.push_back(display);
  }
  std::unique_ptr<X11Cover> cover(new X11Cover());
  cover->display_ = display;
  auto atoms = std::make_unique<Atoms>();
  const auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
  atoms->stacking = atom("_NET_CLIENT_LIST_STACKING");
  atoms->extents = atom("_NET_FRAME_EXTENTS");
  atoms->state = atom("_NET_WM_STATE");
  atoms->hidden = atom("_NET_WM_STATE_HIDDEN");
  atoms->above = atom("_NET_WM_STATE_ABOVE");
  atoms->desktop = atom("_NET_WM_DESKTOP");
  atoms->current_desktop = atom("_NET_CURRENT_DESKTOP");
  atoms->type = atom("_NET_WM_WINDOW_TYPE");
  atoms->opacity = atom("_NET_WM_WINDOW_OPACITY");
  atoms->pid = atom("_NET_WM_PID");
  atoms->tool_types = {atom("_NET_WM_WINDOW_TYPE_UTILITY"),     atom("_NET_WM_WINDOW_TYPE_DOCK"),
                       atom("_NET_WM_WINDOW_TYPE_MENU"),        atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"),
                       atom("_NET_WM_WINDOW_TYPE_POPUP_MENU"),  atom("_NET_WM_WINDOW_TYPE_TOOLTIP"),
                       atom("_NET_WM_WINDOW_TYPE_NOTIFICATION")};
  int event_base = 0, error_base = 0;
  atoms->shape = XShapeQueryExtension(display, &event_base, &error_base) != 0;
  cover->atoms_ = std::move(atoms);
  return cover;
}

X11Cover::~X11Cover() {
  auto* display = static_cast<Display*>(display_);
  // Closing can still deliver errors, and on_x_error locks the mutex. So the display stays listed
  // until it is closed, and the lock is taken only afterwards.
  XCloseDisplay(display);
  const std::lock_guard lock(connections_mutex);
  std::erase(connections, display);
}

std::optional<CoverFacts> X11Cover::read(std::uint64_t window) {
  auto* d = static_cast<Display*>(display_);
  const Atoms& a = *atoms_;
  const Window root = DefaultRootWindow(d);
  const Window own = static_cast<Window>(window);
  auto own_record = record(d, root, own, a);
  if (!own_record) return std::nullopt;
  CoverFacts facts;
  facts.own = *own_record;
  facts.our_pid = static_cast<std::uint32_t>(::getpid());
  facts.current_desktop = one(d, root, a.current_desktop, XA_CARDINAL);
  // decide_cover() doesn't look at the windows above in this case, so their requests are saved.
  if (!facts.own.mapped || facts.own.hidden) return facts;
  // Bottom to top; a list this long is already far past anything a desktop shows.
  const auto stacking = items(d, root, a.stacking, XA_WINDOW, 1 << 16);
  auto at = std::find(stacking.begin(), stacking.end(), own);
  if (at == stacking.end()) return facts;
  // Each record takes several round trips to the server, so kMostAbove bounds the list; windows
  // that are gone, unmapped or hidden don't count towards it.
  for (auto it = std::next(at); it != stacking.end() && facts.above.size() < kMostAbove; ++it) {
    auto r = record(d, root, static_cast<Window>(*it), a);
    if (r && r->mapped && !r->hidden) facts.above.push_back(*r);
  }
  return facts;
}

CoverState X11Cover::check(std::uint64_t window) {
  auto facts = read(window);
  return facts ? decide_cover(*facts) : CoverState{};
}

}  // namespace tbn::platform
