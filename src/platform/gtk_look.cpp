// The desktop shell's windows as the program changes them after they're made: theme, background,
// size limits, size and place in physical pixels, the monitors, the web view's own keys, and the
// maximise button laid over the page.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop_settings.h"
#include "platform/gtk_shell_impl.h"

namespace tbn::platform {
namespace {

using Done = Shell::Done;

// Done is empty on success and holds the reason on failure, so returning this text is itself a
// failed result.
constexpr const char* kNoWindow = "the window isn't there";

// Runs `change` on the window on the GUI thread and waits for it.
template <class Change>
Done change_window(GtkShell::Impl& impl, std::string_view label, Change change) {
  // Two optionals are nested here: the outer one says whether the change ran, the inner one is its
  // result. The lambda's return type is spelled out so that a success, itself an empty Done,
  // arrives wrapped in a filled outer optional and isn't mistaken for a missing window.
  auto done =
      read_window<Done>(impl, label, [change](ShellWindow& w) -> std::optional<Done> { return change(w); });
  if (!done) return kNoWindow;
  return *done;
}

// Rounds towards zero: 1001 at scale 2 becomes 500 and -101 becomes -50. A scale under 1 counts as
// 1, so there is no division by zero.
int logical(std::int64_t physical, int scale) {
  return static_cast<int>(physical / std::max(scale, 1));
}

// GTK replaces all the hints on each call, so both limits are sent together from the window's
// record; sending only the one that changed would drop the other. With neither set, the mask is 0
// and the window is free again.
void apply_limits(ShellWindow& w) {
  GdkGeometry limits{};
  int hints = 0;
  if (w.min_size) {
    limits.min_width = static_cast<int>(w.min_size->width);
    limits.min_height = static_cast<int>(w.min_size->height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (w.max_size) {
    // Capped at 32,767, the most a 16-bit window size can hold. The comparison is made in double,
    // before the cast, so a huge limit can't overflow the int.
    limits.max_width = static_cast<int>(std::min<double>(w.max_size->width, G_MAXSHORT));
    limits.max_height = static_cast<int>(std::min<double>(w.max_size->height, G_MAXSHORT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &limits, static_cast<GdkWindowHints>(hints));
}

// GDK measures monitors in logical pixels, so places and sizes are both multiplied: 1920 by 1080
// at scale 2 is reported as 3840 by 2160. The work area is the part left free by panels and docks.
// A negative size becomes 0 before it is made unsigned.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle whole{}, work{};
  gdk_monitor_get_geometry(monitor, &whole);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  const auto point = [scale](int x, int y) { return PhysicalPoint{x * scale, y * scale}; };
  const auto size = [scale](int width, int height) {
    return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                        static_cast<std::uint32_t>(std::max(height, 0) * scale)};
  };
  // The values are matched to Monitor's fields by order alone: whole place, whole size, work
  // place, work size, scale.
  return {point(whole.x, whole.y), size(whole.width, whole.height), point(work.x, work.y),
          size(work.width, work.height), static_cast<double>(scale)};
}

// TRUE tells WebKit that the menu has been dealt with, so none opens.
gboolean no_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;
}

// The listener hears changes only, so two enters in a row are told once. The record is updated
// first, and a listener that asks for it sees the new state.
void set_hovered(ShellWindow& w, bool hovered) {
  if (w.hovered == hovered) return;
  w.hovered = hovered;
  if (w.on_hover) w.on_hover(hovered);
}

gboolean on_button_enter(GtkWidget*, GdkEventCrossing*, ShellWindow* w) {
  set_hovered(*w, true);
  return FALSE;
}

gboolean on_button_leave(GtkWidget*, GdkEventCrossing* crossing, ShellWindow* w) {
  // Leaving for a child of the button's own window isn't leaving it.
  if (crossing->detail != GDK_NOTIFY_INFERIOR) set_hovered(*w, false);
  return FALSE;
}

// Arms the button for on_button_release. Only the left button arms it, and a press of another
// button disarms it. TRUE ends the event here, so the page below doesn't act on the same press.
gboolean on_button_press(GtkWidget*, GdkEventButton* press, ShellWindow* w) {
  // A second click soon after the first comes as a press and then a double-press of its own; the
  // double-press mustn't undo the press, or the click that restores a just-maximised window is lost.
  if (press->type == GDK_BUTTON_PRESS) w->pressed_on_button = press->button == 1;
  return TRUE;
}

gboolean on_button_release(GtkWidget* button, GdkEventButton* release, ShellWindow* w) {
  // Cleared on each release, whatever comes of it, so an old press can't make a later release
  // count as a click.
  const bool pressed = std::exchange(w->pressed_on_button, false);
  if (!pressed || release->button != 1) return TRUE;
  // A press dragged off the button and let go elsewhere does nothing.
  GtkAllocation area{};
  gtk_widget_get_allocation(button, &area);
  // While a button is held, GTK keeps sending the pointer's events here even from outside, so the
  // place has to be checked. The far edges are outside: with a width of 46, x = 45.5 counts and x
  // = 46 doesn't.
  if (release->x < 0 || release->y < 0 || release->x >= area.width || release->y >= area.height) return TRUE;
  if (w->maximized()) {
    gtk_window_unmaximize(GTK_WINDOW(w->window));
  } else {
    gtk_window_maximize(GTK_WINDOW(w->window));
  }
  return TRUE;
}

// The signal handlers get the window record's address, so the record must stay where it is for as
// long as the button exists.
GtkWidget* make_max_button(ShellWindow& w) {
  GtkWidget* button = gtk_event_box_new();
  // Input only: it draws nothing, so the page's own button is what shows.
  gtk_event_box_set_visible_window(GTK_EVENT_BOX(button), FALSE);
  // Aligned to the start both ways, the button sits in the overlay's corner, and its margins then
  // act as its x and y on the page.
  gtk_widget_set_halign(button, GTK_ALIGN_START);
  gtk_widget_set_valign(button, GTK_ALIGN_START);
  // Without these the event box's own window wouldn't be sent the crossings and clicks that the
  // handlers wait for.
  gtk_widget_add_events(button, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK |
                                    GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(button, "enter-notify-event", G_CALLBACK(&on_button_enter), &w);
  g_signal_connect(button, "leave-notify-event", G_CALLBACK(&on_button_leave), &w);
  g_signal_connect(button, "button-press-event", G_CALLBACK(&on_button_press), &w);
  g_signal_connect(button, "button-release-event", G_CALLBACK(&on_button_release), &w);
  gtk_overlay_add_overlay(GTK_OVERLAY(w.overlay), button);
  gtk_widget_show(button);
  return button;
}

}  // namespace

void set_window_background(ShellWindow& w, const GdkRGBA& colour) {
  webkit_web_view_set_background_color(w.view, &colour);
  // The window shows it too until the web view has drawn its first frame.
  if (w.background == nullptr) {
    // Made once per window and loaded anew on each later change; adding another provider each time
    // would pile up rules.
    w.background = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(w.window), GTK_STYLE_PROVIDER(w.background),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // CSS wants the colours from 0 to 255 but alpha from 0 to 1, so only the colours are scaled: a
  // red of 0.2 becomes 51. fmt writes the alpha with a point in any locale, where a decimal comma
  // would break the rule.
  const std::string rule =
      fmt::format("window {{ background-color: rgba({}, {}, {}, {}); }}", std::lround(colour.red * 255),
                  std::lround(colour.green * 255), std::lround(colour.blue * 255), colour.alpha);
  gtk_css_provider_load_from_data(w.background, rule.c_str(), -1, nullptr);
}

void GtkShell::Impl::apply_theme(ThemeKind theme) {
  // Only the system theme asks the desktop, and a desktop that gives no preference counts as
  // light. The result is kept because the page's "window|theme" call answers from it.
  dark = theme == ThemeKind::dark || (theme == ThemeKind::system && desktop_prefers_dark().value_or(false));
  // A setting of the whole process: all its GTK windows follow it.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

// The label only has to name a window that exists; the theme then changes for the whole shell, not
// for that window alone.
Shell::Done GtkShell::set_theme(std::string_view label, ThemeKind theme) {
  return change_window(*impl_, label, [theme](ShellWindow& w) -> Done {
    w.shell->apply_theme(theme);
    return std::nullopt;
  });
}

Shell::Done GtkShell::set_background(std::string_view label, Rgba colour) {
  return change_window(*impl_, label, [colour](ShellWindow& w) -> Done {
    // From bytes to GDK's range of 0 to 1: 51 becomes 0.2 and 255 becomes 1.
    const GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
    set_window_background(w, rgba);
    return std::nullopt;
  });
}

Shell::Done GtkShell::set_always_on_top(std::string_view label, bool on) {
  return change_window(*impl_, label, [on](ShellWindow& w) -> Done {
    gtk_window_set_keep_above(GTK_WINDOW(w.window), on);
    // The page's isAlwaysOnTop reads the window's own settings: keep them in step.
    w.spec.always_on_top = on;
    return std::nullopt;
  });
}

// No size lifts the limit. The value is kept in the window's record, so that a later change of the
// largest size can send it again.
Shell::Done GtkShell::set_min_inner_size(std::string_view label, std::optional<LogicalSize> size) {
  return change_window(*impl_, label, [size](ShellWindow& w) -> Done {
    w.min_size = size;
    apply_limits(w);
    return std::nullopt;
  });
}

Shell::Done GtkShell::set_max_inner_size(std::string_view label, std::optional<LogicalSize> size) {
  return change_window(*impl_, label, [size](ShellWindow& w) -> Done {
    w.max_size = size;
    apply_limits(w);
    return std::nullopt;
  });
}

Shell::Done GtkShell::set_inner_size(std::string_view label, PhysicalSize size) {
  return change_window(*impl_, label, [size](ShellWindow& w) -> Done {
    const int scale = w.scale();
    // GTK refuses a size of 0, which a small physical size can round down to: 1 at scale 2 gives 0
    // and is raised to 1.
    gtk_window_resize(GTK_WINDOW(w.window), std::max(1, logical(size.width, scale)),
                      std::max(1, logical(size.height, scale)));
    return std::nullopt;
  });
}

Shell::Done GtkShell::set_outer_position(std::string_view label, PhysicalPoint at) {
  return change_window(*impl_, label, [at](ShellWindow& w) -> Done {
    const int scale = w.scale();
    gtk_window_move(GTK_WINDOW(w.window), logical(at.x, scale), logical(at.y, scale));
    return std::nullopt;
  });
}

// Reads the same GTK size that set_inner_size sets, but the rounding there shows: 1601 at scale 2
// is set as 800 and read back as 1600.
std::optional<PhysicalSize> GtkShell::inner_size(std::string_view label) {
  return read_window<PhysicalSize>(*impl_, label, [](ShellWindow& w) {
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    const int scale = w.scale();
    return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                        static_cast<std::uint32_t>(std::max(height, 0) * scale)};
  });
}

std::optional<PhysicalPoint> GtkShell::outer_position(std::string_view label) {
  return read_window<PhysicalPoint>(*impl_, label, [](ShellWindow& w) {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
    const int scale = w.scale();
    return PhysicalPoint{x * scale, y * scale};
  });
}

std::optional<double> GtkShell::scale_factor(std::string_view label) {
  return read_window<double>(*impl_, label, [](ShellWindow& w) { return static_cast<double>(w.scale()); });
}

std::optional<std::vector<Monitor>> GtkShell::monitors() {
  // No display gives no list at all, while a display without monitors gives an empty list; the
  // emplace below makes that difference.
  auto list = [] {
    std::optional<std::vector<Monitor>> found;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return found;
    found.emplace();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
      if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) found->push_back(monitor_of(monitor));
    return found;
  };
  // On the GUI thread the list is made at once: waiting there for a posted task would block the
  // very loop that has to run it.
  if (impl_->on_gui_thread()) return list();
  // Shared with the posted task, which may still run after the wait below has given up and this
  // function has returned; it then sets a promise that is still alive.
  auto promise = std::make_shared<std::promise<std::optional<std::vector<Monitor>>>>();
  auto future = promise->get_future();
  impl_->post([promise, list] { promise->set_value(list()); });
  if (future.wait_for(kReadWait) != std::future_status::ready) return std::nullopt;
  return future.get();
}

std::optional<Monitor> GtkShell::current_monitor(std::string_view label) {
  return read_window<Monitor>(*impl_, label, [](ShellWindow& w) -> std::optional<Monitor> {
    // Null until the window has been realised, and then there is no monitor to name yet.
    GdkWindow* window = gtk_widget_get_window(w.window);
    GdkDisplay* display = gdk_display_get_default();
    if (window == nullptr || display == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, window);
    if (monitor == nullptr) return std::nullopt;
    return monitor_of(monitor);
  });
}

Shell::Done GtkShell::browser_keys_off(std::string_view label) {
  return change_window(*impl_, label, [](ShellWindow& w) -> Done {
    // The handler is connected on the first call only; later calls succeed without connecting it
    // again. Nothing here turns the keys back on.
    if (std::exchange(w.keys_off, true)) return std::nullopt;
    g_signal_connect(w.view, "context-menu", G_CALLBACK(&no_context_menu), nullptr);
    // With the developer extras off, WebKit's inspector can't be opened from the view.
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(w.view), FALSE);
    return std::nullopt;
  });
}

Shell::Done GtkShell::place_max_button(std::string_view label, PageRect rect, HoverListener on_hover) {
  return change_window(*impl_, label, [rect, on_hover = std::move(on_hover)](ShellWindow& w) -> Done {
    if (w.overlay == nullptr) return "the window has no room for the button";
    // Made at the first placing and only moved after that. The handlers read w.on_hover at each
    // event, so a new listener takes over without reconnecting them.
    if (w.max_button == nullptr) w.max_button = make_max_button(w);
    w.on_hover = on_hover;
    // Margins can't be negative; a button partly off the page keeps the part on it.
    const int left = std::max(rect.x, 0), top = std::max(rect.y, 0);
    gtk_widget_set_margin_start(w.max_button, left);
    gtk_widget_set_margin_top(w.max_button, top);
    // What was cut off at the left or top is taken from the size: x = -10 with a width of 46 gives
    // a margin of 0 and a width of 36. A button wholly off that side ends with a size of 0 and not
    // a negative one.
    gtk_widget_set_size_request(w.max_button, std::max(rect.width - (left - rect.x), 0),
                                std::max(rect.height - (top - rect.y), 0));
    return std::nullopt;
  });
}

}  // namespace tbn::platform
