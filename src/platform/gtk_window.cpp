// The desktop shell's windows: each a GTK window holding one web view, where it goes on the screen,
// and what its signals tell the shell.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "core/log.h"
#include "platform/assets.h"
#include "platform/bridge_script.h"
#include "platform/gtk_shell_impl.h"

namespace tbn::platform {
namespace {

using Json = nlohmann::json;

constexpr const char* kMessageHandler = "tailbeacon";
constexpr const char* kResizeEvent = "tailbeacon://resize";
// Presses this close to the edge of a window without a frame resize it.
constexpr double kResizeBorder = 5;

// The window's first size: as asked, but no larger than the screen's work area less the margin,
// and no smaller than its least size.
std::pair<int, int> fitted_size(const WindowSpec& spec) {
  int width = static_cast<int>(spec.width);
  int height = static_cast<int>(spec.height);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
  if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!spec.kept_on_screen || monitor == nullptr) return {width, height};
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  width = std::min(width, area.width - spec.screen_margin_x / scale);
  height = std::min(height, area.height - spec.screen_margin_y / scale);
  return {std::max(width, static_cast<int>(spec.min_width)),
          std::max(height, static_cast<int>(spec.min_height))};
}

std::optional<MonitorArea> area_of(GdkMonitor* monitor) {
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle r{};
  gdk_monitor_get_geometry(monitor, &r);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return MonitorArea{static_cast<double>(r.x) * scale, static_cast<double>(r.y) * scale,
                     static_cast<double>(r.width) * scale, static_cast<double>(r.height) * scale,
                     static_cast<double>(scale)};
}

// Centred across the top of the monitor under the pointer, else the primary one.
LogicalPoint place_below_top(double width, double gap) {
  std::optional<MonitorArea> under_pointer, primary;
  if (GdkDisplay* display = gdk_display_get_default()) {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      under_pointer = area_of(gdk_display_get_monitor_at_point(display, x, y));
    }
    primary = area_of(gdk_display_get_primary_monitor(display));
  }
  return top_centre_place(under_pointer, primary, width, gap);
}

// Edge of a window of `width` by `height` that a press at (x, y) falls on, if any.
std::optional<GdkWindowEdge> edge_at(double x, double y, int width, int height) {
  const bool left = x < kResizeBorder, right = x >= width - kResizeBorder;
  const bool top = y < kResizeBorder, bottom = y >= height - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

void files_dropped(ShellWindow& w) {
  w.dropped = w.data_of = nullptr;
  WindowEvent event{};
  event.window = w.spec.label;
  event.kind = WindowEventKind::files_dropped;
  event.paths = std::exchange(w.dragged_paths, {});
  event.scale = w.scale();
  event.x = w.drop_x * event.scale;
  event.y = w.drop_y * event.scale;
  if (!event.paths.empty()) w.shell->window_event(event);
}

gboolean on_delete(GtkWidget*, GdkEvent*, ShellWindow* w) {
  w->shell->close_window(*w);
  return TRUE;
}

void on_destroy(GtkWidget*, ShellWindow* w) {
  GtkShell::Impl* self = w->shell;
  const std::string label = w->spec.label;
  auto it = self->windows.find(label);
  if (it == self->windows.end() || it->second.get() != w) return;
  auto gone = std::move(it->second);
  self->windows.erase(it);
  // Nothing that GTK or WebKit still emits on the way out may reach the window's record.
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  g_signal_handlers_disconnect_by_data(w->window, w);
  if (w->max_button != nullptr) g_signal_handlers_disconnect_by_data(w->max_button, w);
  if (w->background != nullptr) g_object_unref(w->background);
  {
    // The label may have been closed and opened again meanwhile: that opening keeps it.
    const std::lock_guard lock(self->mutex);
    if (auto at = self->labels.find(label); at != self->labels.end() && at->second == w->generation)
      self->labels.erase(at);
  }
  WindowEvent event{};
  event.window = label;
  event.kind = WindowEventKind::destroyed;
  self->window_event(event);
}

gboolean on_focus(GtkWidget*, GdkEventFocus* focus, ShellWindow* w) {
  WindowEvent event{};
  event.window = w->spec.label;
  event.kind = WindowEventKind::focus;
  event.focused = focus->in != 0;
  w->shell->window_event(event);
  return FALSE;
}

void resized(ShellWindow& w) {
  WindowEvent event{};
  event.window = w.spec.label;
  event.kind = WindowEventKind::resized;
  event.width = w.width * w.scale();
  event.height = w.height * w.scale();
  event.minimised = (w.state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  w.shell->window_event(event);
}

gboolean on_state(GtkWidget*, GdkEventWindowState* change, ShellWindow* w) {
  w->state = change->new_window_state;
  // A minimised window keeps its size on X11, so the change of state stands in for the resize.
  if ((change->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0) resized(*w);
  return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* configure, ShellWindow* w) {
  if (configure->x != w->x || configure->y != w->y) {
    w->x = configure->x;
    w->y = configure->y;
    WindowEvent event{};
    event.window = w->spec.label;
    event.kind = WindowEventKind::moved;
    event.x_at = configure->x * w->scale();
    event.y_at = configure->y * w->scale();
    w->shell->window_event(event);
  }
  if (configure->width == w->width && configure->height == w->height) return FALSE;
  w->width = configure->width;
  w->height = configure->height;
  resized(*w);
  const int scale = w->scale();
  w->shell->deliver(*w, kResizeEvent,
                    Json{{"width", configure->width * scale}, {"height", configure->height * scale}}.dump());
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          ShellWindow* w) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto& guard = w->shell->options.navigation_guard;
  const bool allowed = !guard || guard(uri != nullptr ? uri : "");
  // Pages open no windows of their own: the native side does.
  if (allowed && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open(): the page gets no window of its own, and an address elsewhere is logged as refused.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, ShellWindow* w) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (const auto& guard = w->shell->options.navigation_guard) guard(uri != nullptr ? uri : "");
  return nullptr;
}

gboolean on_press(GtkWidget*, GdkEventButton* press, ShellWindow* w) {
  w->press_button = press->button;
  w->press_x = press->x_root;
  w->press_y = press->y_root;
  w->press_time = press->time;
  if (w->spec.decorations || !w->spec.resizable || w->maximized() || press->button != 1 ||
      press->type != GDK_BUTTON_PRESS) {
    return FALSE;
  }
  const auto edge = edge_at(press->x, press->y, gtk_widget_get_allocated_width(GTK_WIDGET(w->view)),
                            gtk_widget_get_allocated_height(GTK_WIDGET(w->view)));
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(GTK_WINDOW(w->window), *edge, static_cast<gint>(press->button),
                               static_cast<gint>(press->x_root), static_cast<gint>(press->y_root),
                               press->time);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, ShellWindow* w) {
  // A new document has none of the old one's listeners or held answers.
  if (load == WEBKIT_LOAD_COMMITTED) w->new_document();
  if (load == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    log::info("shell", "shell: {} shows {}", w->spec.label, uri != nullptr ? uri : "nothing");
  }
}

void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, ShellWindow* w) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  log::warn("shell", "shell: the page of {} {}; loading it again", w->spec.label,
            reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory");
  w->new_document();
  webkit_web_view_reload(view);
}

// The data of a drag usually comes in while it moves over the window, before the drop; when it
// comes after, the drop waits for it. Drags are told apart by their contexts, only compared.
void on_drag_data(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint, guint,
                  ShellWindow* w) {
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris == nullptr) return;
  w->dragged_paths.clear();
  for (gchar** uri = uris; *uri != nullptr; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      w->dragged_paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  w->data_of = drag;
  if (w->dropped == drag) files_dropped(*w);
}

gboolean on_drop(GtkWidget*, GdkDragContext* drag, gint x, gint y, guint, ShellWindow* w) {
  if (!w->spec.file_drops) return FALSE;
  w->drop_x = x;
  w->drop_y = y;
  w->dropped = drag;
  if (w->data_of == drag) files_dropped(*w);
  return FALSE;
}

// The web view of a window, with the page's global object and the handler of its calls.
WebKitWebView* make_view(ShellWindow* w, WebKitWebContext* context, const std::string& bridge) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
  g_signal_connect(content, "script-message-with-reply-received::tailbeacon", G_CALLBACK(&on_page_message),
                   w);
  if (!bridge.empty()) {
    const std::string script = bridge_script(bridge, w->spec.label);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }

  // Opening windows stays allowed so that every attempt meets the navigation guard.
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      "javascript-can-open-windows-automatically", TRUE, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  return view;
}

// Title, size, place on the screen, size limits and how the window manager treats it.
void shape(ShellWindow& w) {
  const WindowSpec& spec = w.spec;
  GtkWindow* window = GTK_WINDOW(w.window);
  gtk_window_set_title(window, spec.title.c_str());
  const auto [width, height] = fitted_size(spec);
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_resizable(window, spec.resizable);
  // A window that can't be resized takes its content's size, so the content asks for it.
  if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.view), width, height);
  gtk_window_set_decorated(window, spec.decorations);
  if (spec.below_top) {
    const LogicalPoint at = place_below_top(width, *spec.below_top);
    gtk_window_move(window, static_cast<int>(std::lround(at.x)), static_cast<int>(std::lround(at.y)));
  } else if (spec.centered) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, !spec.in_taskbar);
  gtk_window_set_focus_on_map(window, spec.focused);
  GdkGeometry limits{};
  int hints = 0;
  if (spec.min_width > 0 || spec.min_height > 0) {
    limits.min_width = static_cast<int>(spec.min_width);
    limits.min_height = static_cast<int>(spec.min_height);
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (spec.max_width || spec.max_height) {
    limits.max_width = spec.max_width ? static_cast<int>(*spec.max_width) : G_MAXSHORT;
    limits.max_height = spec.max_height ? static_cast<int>(*spec.max_height) : G_MAXSHORT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(hints));
  if (spec.min_width > 0 || spec.min_height > 0) w.min_size = LogicalSize{spec.min_width, spec.min_height};
  if (spec.max_width || spec.max_height)
    w.max_size = LogicalSize{spec.max_width.value_or(G_MAXSHORT), spec.max_height.value_or(G_MAXSHORT)};
}

// What shows behind the page and until it paints.
void paint_background(ShellWindow& w) {
  const WindowSpec& spec = w.spec;
  GdkRGBA background{};
  if (spec.transparent) {
    // Without an alpha channel (no compositor) the clear parts show black, and the card still works.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window)))
      gtk_widget_set_visual(w.window, visual);
    gtk_widget_set_app_paintable(w.window, TRUE);
    webkit_web_view_set_background_color(w.view, &background);
  } else if (!spec.background.empty() && gdk_rgba_parse(&background, spec.background.c_str())) {
    background.alpha = 1;
    set_window_background(w, background);
  }
}

void connect_signals(ShellWindow* w) {
  g_signal_connect(w->window, "delete-event", G_CALLBACK(&on_delete), w);
  g_signal_connect(w->window, "destroy", G_CALLBACK(&on_destroy), w);
  g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&on_focus), w);
  g_signal_connect(w->window, "focus-out-event", G_CALLBACK(&on_focus), w);
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(&on_state), w);
  g_signal_connect(w->window, "configure-event", G_CALLBACK(&on_configure), w);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(&on_decide_policy), w);
  g_signal_connect(w->view, "create", G_CALLBACK(&on_create), w);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(&on_press), w);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(&on_load_changed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&on_web_process_ended), w);
  g_signal_connect(w->view, "drag-data-received", G_CALLBACK(&on_drag_data), w);
  g_signal_connect(w->view, "drag-drop", G_CALLBACK(&on_drop), w);
}

}  // namespace

void GtkShell::Impl::create_window(const WindowSpec& spec, std::uint64_t generation) {
  // A window closed under this label a moment ago may still be here if its close came in late.
  if (ShellWindow* old = find(spec.label)) gtk_widget_destroy(old->window);
  auto owned = std::make_unique<ShellWindow>();
  ShellWindow* w = owned.get();
  w->shell = this;
  w->spec = spec;
  w->generation = generation;
  windows.emplace(spec.label, std::move(owned));

  w->view = make_view(w, context, bridge);
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (spec.theme) apply_theme(*spec.theme);
  shape(*w);
  paint_background(*w);
  w->overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(w->overlay), GTK_WIDGET(w->view));
  gtk_container_add(GTK_CONTAINER(w->window), w->overlay);
  gtk_widget_show(w->overlay);
  connect_signals(w);

  const std::string uri = std::string(page_origin) + "/" + spec.page;
  webkit_web_view_load_uri(w->view, uri.c_str());
  gtk_widget_show(GTK_WIDGET(w->view));
  if (spec.visible) {
    gtk_widget_show(w->window);
    if (spec.focused) gtk_window_present(GTK_WINDOW(w->window));
  }
}

void GtkShell::Impl::close_window(ShellWindow& w) {
  WindowEvent event{};
  event.window = w.spec.label;
  event.kind = WindowEventKind::close_requested;
  window_event(event);
  if (!event.keep_open) gtk_widget_destroy(w.window);
}

}  // namespace tbn::platform
