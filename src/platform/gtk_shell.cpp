#include "platform/gtk_shell.h"

#include <cairo.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "platform/assets.h"
#include "platform/gtk_dialogs.h"

namespace tbn::platform {
namespace {

using Json = nlohmann::json;

constexpr const char* kMessageHandler = "tailbeacon";
constexpr std::string_view kFacilityPrefix = "plugin:";
constexpr const char* kResizeEvent = "tailbeacon://resize";
// Presses this close to the edge of a window without a frame resize it.
constexpr double kResizeBorder = 5;
// Queued tasks run in batches of this many, so that drawing and input get their turn.
constexpr int kBatch = 64;

// The global object, put into every page before its scripts run. `label` is set before it.
constexpr std::string_view kBridge = R"JS(
  if (window.__TAILBEACON__) return;
  const handler = window.webkit.messageHandlers.tailbeacon;
  const isBytes = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);

  function invoke(command, args, options) {
    command = String(command);
    if (isBytes(args)) {
      const headers = (options && options.headers) || {};
      return fetch("ipc://localhost/" + encodeURIComponent(command), { method: "POST", body: args, headers })
        .then((response) => response.text().then((text) => {
          if (!response.ok) throw text;
          return JSON.parse(text);
        }));
    }
    let text;
    try {
      text = JSON.stringify(args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return handler.postMessage([command, text]).then((reply) => {
      if (reply.charAt(0) === "1") return JSON.parse(reply.slice(1));
      throw reply.slice(1);
    });
  }

  // Handlers are kept here; the native side learns which events this page wants, and sends no other.
  const handlers = new Map();
  let nextId = 1;

  function listen(event, handler) {
    event = String(event);
    const id = nextId++;
    handlers.set(id, { event, handler });
    return invoke("plugin:event|listen", { event, eventId: id }).then(
      () => () => {
        if (handlers.delete(id)) invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
      },
      (error) => {
        handlers.delete(id);
        throw error;
      });
  }

  function once(event, handler) {
    let fired = false;
    let stop = () => {};
    return listen(event, (e) => {
      if (fired) return;
      fired = true;
      stop();
      handler(e);
    }).then((unlisten) => {
      stop = unlisten;
      if (fired) unlisten();
      return unlisten;
    });
  }

  function deliver(event, payload) {
    for (const [id, entry] of Array.from(handlers)) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, id, payload });
      } catch (error) {
        (window.reportError || console.error)(error);
      }
    }
  }

  const nothing = () => {};
  const emit = (event, payload) =>
    invoke("plugin:event|emit", { event: String(event), payload: payload === undefined ? null : payload })
      .then(nothing);
  const emitTo = (target, event, payload) =>
    invoke("plugin:event|emit_to", {
      target: String(target), event: String(event), payload: payload === undefined ? null : payload,
    }).then(nothing);

  const current = { label };
  const windowCalls = {
    minimize: "minimize", toggleMaximize: "toggle_maximize", internalToggleMaximize: "internal_toggle_maximize",
    close: "close", show: "show", setFocus: "set_focus", startDragging: "start_dragging",
    isMaximized: "is_maximized", isMinimized: "is_minimized", isFocused: "is_focused", isVisible: "is_visible",
    isFullscreen: "is_fullscreen", isDecorated: "is_decorated", isResizable: "is_resizable",
    innerSize: "inner_size", outerSize: "outer_size", innerPosition: "inner_position",
    outerPosition: "outer_position", scaleFactor: "scale_factor", title: "title", theme: "theme",
  };
  for (const [method, name] of Object.entries(windowCalls)) {
    current[method] = () => invoke("plugin:window|" + name);
  }
  current.onResized = (handler) => listen("tailbeacon://resize", handler);
  Object.freeze(current);

  const api = {
    core: Object.freeze({ invoke }),
    event: Object.freeze({ listen, once, emit, emitTo }),
    window: Object.freeze({ getCurrentWindow: () => current }),
    app: Object.freeze({
      getName: () => invoke("plugin:app|name"),
      getVersion: () => invoke("plugin:app|version"),
      getIdentifier: () => invoke("plugin:app|identifier"),
    }),
  };
  Object.defineProperty(api, "__deliver", { value: deliver });
  Object.defineProperty(window, "__TAILBEACON__", { value: Object.freeze(api) });

  const dragRegion = "data-tailbeacon-drag-region";
  window.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(dragRegion)) return;
    e.preventDefault();
    const name = e.detail === 2 ? "internal_toggle_maximize" : "start_dragging";
    invoke("plugin:window|" + name).catch(nothing);
  }, true);
)JS";

std::string bridge_script(std::string_view label) {
  std::string script =
      "(() => {\n  \"use strict\";\n  const label = " + Json(std::string(label)).dump() + ";";
  script += kBridge;
  script += "})();\n";
  return script;
}

std::string refused(std::string_view command, std::string_view window) {
  std::string text = "Command ";
  text += command;
  text += " isn't allowed in the window ";
  text += window;
  return text;
}

std::map<std::string, std::string> header_map(SoupMessageHeaders* headers) {
  std::map<std::string, std::string> out;
  if (headers == nullptr) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<std::map<std::string, std::string>*>(data)->insert_or_assign(name, value);
      },
      &out);
  return out;
}

std::string read_all(GInputStream* stream) {
  std::string out;
  if (stream == nullptr) return out;
  char chunk[64 * 1024];
  for (;;) {
    gsize got = 0;
    GError* error = nullptr;
    const bool ok = g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, &error);
    out.append(chunk, got);
    if (!ok) {
      log::warn("shell", "shell: a request's body couldn't be read: {}", error->message);
      g_error_free(error);
      break;
    }
    if (got < sizeof chunk) break;
  }
  return out;
}

void finish(WebKitURISchemeRequest* request, SchemeResponse response) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  // WebKit wants the bare MIME type here; the charset goes with the header.
  const std::string& type = response.content_type;
  if (!type.empty()) {
    webkit_uri_scheme_response_set_content_type(answer, type.substr(0, type.find(';')).c_str());
    response.headers.emplace("Content-Type", type);
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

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

}  // namespace

struct SchemeResponder::Slot {
  explicit Slot(Deliver d) : deliver(std::move(d)) {}
  ~Slot() {
    if (!used.exchange(true)) deliver(SchemeResponse{500, "text/plain", "no answer", {}});
  }
  Deliver deliver;
  std::atomic<bool> used{false};
};

SchemeResponder::SchemeResponder(Deliver deliver) : slot_(std::make_shared<Slot>(std::move(deliver))) {}

void SchemeResponder::respond(SchemeResponse response) const {
  if (slot_->used.exchange(true)) return;
  slot_->deliver(std::move(response));
}

struct ShellWindow {
  GtkShell::Impl* shell = nullptr;
  WindowSpec spec;
  std::uint64_t generation = 0;  // which opening of the label this window is
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::map<std::uint64_t, std::string> listening;  // the page's listener ids, with their events
  guint press_button = 0;
  double press_x = 0, press_y = 0;  // root coordinates
  guint32 press_time = 0;
  std::vector<std::string> dragged_paths;
  const GdkDragContext* data_of = nullptr;  // the drag that dragged_paths came with
  const GdkDragContext* dropped = nullptr;  // a drop still waiting for its data
  int drop_x = 0, drop_y = 0;
  GdkWindowState state{};
  int width = 0, height = 0;

  bool listens(std::string_view event) const {
    return std::any_of(listening.begin(), listening.end(),
                       [&](const auto& entry) { return entry.second == event; });
  }
  int scale() const { return gtk_widget_get_scale_factor(window); }
  bool maximized() const { return gtk_window_is_maximized(GTK_WINDOW(window)); }
};

struct GtkShell::Impl {
  explicit Impl(GtkShellOptions o) : options(std::move(o)), loop(g_main_loop_new(nullptr, FALSE)) {
    assets = options.assets != nullptr ? options.assets : &AssetTable::embedded();
  }
  ~Impl() {
    if (serving != nullptr) g_thread_pool_free(serving, FALSE, TRUE);
    if (context != nullptr) g_object_unref(context);
    g_main_loop_unref(loop);
  }

  GtkShellOptions options;
  const AssetTable* assets = nullptr;
  GMainLoop* loop;

  // Shared with every thread.
  mutable std::mutex mutex;
  std::deque<std::function<void()>> queue;
  bool drain_scheduled = false;
  bool exit_asked = false;
  int exit_code = 0;
  // The labels that count as windows, each with the opening it belongs to.
  std::map<std::string, std::uint64_t, std::less<>> labels;
  std::uint64_t openings = 0;
  std::atomic<std::thread::id> gui_thread{};

  GThreadPool* serving = nullptr;  // decompresses the assets the pages ask for

  // The GUI thread's alone.
  WebKitWebContext* context = nullptr;
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows;
  std::multimap<std::string, EventListener, std::less<>> listeners;
  CallHandler call_handler;
  PermissionCheck permission_check;
  WindowEventHandler window_event_handler;
  RunEventHandler run_event_handler;
  SchemeHandler shot_handler;
  bool tearing_down = false;

  bool on_gui_thread() const { return std::this_thread::get_id() == gui_thread.load(); }

  void post(std::function<void()> fn) {
    const std::lock_guard lock(mutex);
    queue.push_back(std::move(fn));
    if (drain_scheduled) return;
    drain_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &Impl::drain, this, nullptr);
  }

  // Runs fn now on the GUI thread, else queues it there.
  void on_gui(std::function<void()> fn) {
    if (on_gui_thread()) {
      fn();
    } else {
      post(std::move(fn));
    }
  }

  bool pop(std::function<void()>& task) {
    const std::lock_guard lock(mutex);
    if (exit_asked || queue.empty()) {
      drain_scheduled = false;
      return false;
    }
    task = std::move(queue.front());
    queue.pop_front();
    return true;
  }

  static gboolean drain(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    for (int i = 0; i < kBatch; ++i) {
      std::function<void()> task;
      if (!self->pop(task)) return G_SOURCE_REMOVE;
      task();
    }
    return G_SOURCE_CONTINUE;
  }

  void run_queued_now() {
    std::deque<std::function<void()>> now;
    {
      const std::lock_guard lock(mutex);
      now.swap(queue);
    }
    for (auto& task : now) task();
  }

  ShellWindow* find(std::string_view label) {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  ShellWindow* find(WebKitWebView* view) {
    for (auto& [label, window] : windows) {
      if (window->view == view) return window.get();
    }
    return nullptr;
  }

  // Only the program's own pages may call anything.
  static bool at_page_origin(const ShellWindow& w) {
    const char* uri = webkit_web_view_get_uri(w.view);
    if (uri == nullptr) return false;
    const std::string_view at(uri);
    return at.starts_with(page_origin) && at.size() > page_origin.size() && at[page_origin.size()] == '/';
  }

  void window_event(WindowEvent& event) {
    if (window_event_handler && !tearing_down) window_event_handler(event);
  }

  // ---- the web context and the windows

  void make_context() {
    WebKitWebsiteDataManager* data = nullptr;
    if (options.data_dir) {
      const auto cache = *options.data_dir / "cache";
      data = webkit_website_data_manager_new("base-data-directory", options.data_dir->c_str(),
                                             "base-cache-directory", cache.c_str(), nullptr);
    } else {
      data = webkit_website_data_manager_new_ephemeral();
    }
    serving = g_thread_pool_new(&Impl::serve_page, nullptr, 2, FALSE, nullptr);
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // Every page comes from the table; caching them gains nothing.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    const std::pair<std::string_view, WebKitURISchemeRequestCallback> schemes[] = {
        {page_scheme, &Impl::on_page_request},
        {ipc_scheme, &Impl::on_ipc_request},
        {shot_scheme, &Impl::on_shot_request}};
    for (const auto& [scheme, callback] : schemes) {
      const std::string name(scheme);
      webkit_web_context_register_uri_scheme(context, name.c_str(), callback, this, nullptr);
      webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
  }

  void create_window(const WindowSpec& spec, std::uint64_t generation) {
    // A window closed under this label a moment ago may still be here if its close came in late.
    if (ShellWindow* old = find(spec.label)) gtk_widget_destroy(old->window);
    auto owned = std::make_unique<ShellWindow>();
    ShellWindow* w = owned.get();
    w->shell = this;
    w->spec = spec;
    w->generation = generation;
    windows.emplace(spec.label, std::move(owned));

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::tailbeacon", G_CALLBACK(&Impl::on_message),
                     w);
    const std::string script = bridge_script(spec.label);
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    // Opening windows stays allowed so that every attempt meets the navigation guard.
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "enable-back-forward-navigation-gestures", FALSE,
        "javascript-can-open-windows-automatically", TRUE, nullptr);
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "user-content-manager", content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(w->window);
    gtk_window_set_title(window, spec.title.c_str());
    const auto [width, height] = fitted_size(spec);
    gtk_window_set_default_size(window, width, height);
    gtk_window_set_resizable(window, spec.resizable);
    // A window that can't be resized takes its content's size, so the content asks for it.
    if (!spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), width, height);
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
    if (hints != 0)
      gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(hints));
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", spec.dark ? TRUE : FALSE,
                 nullptr);
    GdkRGBA background{};
    if (spec.transparent) {
      // Without an alpha channel (no compositor) the clear parts show black, and the card still works.
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window)))
        gtk_widget_set_visual(w->window, visual);
      gtk_widget_set_app_paintable(w->window, TRUE);
      webkit_web_view_set_background_color(w->view, &background);
    } else if (!spec.background.empty() && gdk_rgba_parse(&background, spec.background.c_str())) {
      background.alpha = 1;
      webkit_web_view_set_background_color(w->view, &background);
      // The window shows it too until the web view has drawn its first frame.
      GtkCssProvider* css = gtk_css_provider_new();
      const std::string rule = "window { background-color: " + spec.background + "; }";
      gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(css);
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

    g_signal_connect(w->window, "delete-event", G_CALLBACK(&Impl::on_delete), w);
    g_signal_connect(w->window, "destroy", G_CALLBACK(&Impl::on_destroy), w);
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(&Impl::on_focus), w);
    g_signal_connect(w->window, "focus-out-event", G_CALLBACK(&Impl::on_focus), w);
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(&Impl::on_state), w);
    g_signal_connect(w->window, "configure-event", G_CALLBACK(&Impl::on_configure), w);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), w);
    g_signal_connect(w->view, "create", G_CALLBACK(&Impl::on_create), w);
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(&Impl::on_press), w);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(&Impl::on_load_changed), w);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_ended), w);
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data), w);
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(&Impl::on_drop), w);

    const std::string uri = std::string(page_origin) + "/" + spec.page;
    webkit_web_view_load_uri(w->view, uri.c_str());
    gtk_widget_show(GTK_WIDGET(w->view));
    if (spec.visible) {
      gtk_widget_show(w->window);
      if (spec.focused) gtk_window_present(window);
    }
  }

  void close_window(ShellWindow& w) {
    WindowEvent event{};
    event.window = w.spec.label;
    event.kind = WindowEventKind::close_requested;
    window_event(event);
    if (!event.keep_open) gtk_widget_destroy(w.window);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, ShellWindow* w) {
    w->shell->close_window(*w);
    return TRUE;
  }

  static void on_destroy(GtkWidget*, ShellWindow* w) {
    Impl* self = w->shell;
    const std::string label = w->spec.label;
    auto it = self->windows.find(label);
    if (it == self->windows.end() || it->second.get() != w) return;
    auto gone = std::move(it->second);
    self->windows.erase(it);
    // Nothing that GTK or WebKit still emits on the way out may reach the window's record.
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(w->view), w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    g_signal_handlers_disconnect_by_data(w->window, w);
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

  static gboolean on_focus(GtkWidget*, GdkEventFocus* focus, ShellWindow* w) {
    WindowEvent event{};
    event.window = w->spec.label;
    event.kind = WindowEventKind::focus;
    event.focused = focus->in != 0;
    w->shell->window_event(event);
    return FALSE;
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* change, ShellWindow* w) {
    w->state = change->new_window_state;
    return FALSE;
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* configure, ShellWindow* w) {
    if (configure->width == w->width && configure->height == w->height) return FALSE;
    w->width = configure->width;
    w->height = configure->height;
    const int scale = w->scale();
    w->shell->deliver(
        *w, kResizeEvent,
        Json{{"width", configure->width * scale}, {"height", configure->height * scale}}.dump());
    return FALSE;
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, ShellWindow* w) {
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
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, ShellWindow* w) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (const auto& guard = w->shell->options.navigation_guard) guard(uri != nullptr ? uri : "");
    return nullptr;
  }

  static gboolean on_press(GtkWidget*, GdkEventButton* press, ShellWindow* w) {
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

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent load, ShellWindow* w) {
    // A new document has none of the old one's listeners.
    if (load == WEBKIT_LOAD_COMMITTED) w->listening.clear();
    if (load == WEBKIT_LOAD_FINISHED) {
      const char* uri = webkit_web_view_get_uri(view);
      log::info("shell", "shell: {} shows {}", w->spec.label, uri != nullptr ? uri : "nothing");
    }
  }

  static void on_web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   ShellWindow* w) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    log::warn("shell", "shell: the page of {} {}; loading it again", w->spec.label,
              reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory");
    w->listening.clear();
    webkit_web_view_reload(view);
  }

  // The data of a drag usually comes in while it moves over the window, before the drop; when it
  // comes after, the drop waits for it. Drags are told apart by their contexts, only compared.
  static void on_drag_data(GtkWidget*, GdkDragContext* drag, gint, gint, GtkSelectionData* data, guint, guint,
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
    if (w->dropped == drag) w->shell->files_dropped(*w);
  }

  static gboolean on_drop(GtkWidget*, GdkDragContext* drag, gint x, gint y, guint, ShellWindow* w) {
    if (!w->spec.file_drops) return FALSE;
    w->drop_x = x;
    w->drop_y = y;
    w->dropped = drag;
    if (w->data_of == drag) w->shell->files_dropped(*w);
    return FALSE;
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
    if (!event.paths.empty()) window_event(event);
  }

  // ---- events to the pages

  void deliver(ShellWindow& w, std::string_view event, const std::string& payload) {
    if (!w.listens(event)) return;
    std::string script = "window.__TAILBEACON__&&window.__TAILBEACON__.__deliver(";
    script += Json(std::string(event)).dump();
    script += ',';
    script += payload.empty() ? "null" : payload;
    script += ");";
    webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }

  void page_emitted(const std::string& from, const std::string& event, const std::string& payload) {
    auto [first, last] = listeners.equal_range(event);
    for (auto it = first; it != last; ++it) it->second(from, payload);
  }

  // ---- calls from the pages

  void route(ShellWindow& w, Call& call, const Answer& answer) {
    if (!at_page_origin(w) || (permission_check && !permission_check(w.spec.label, call.command))) {
      answer.reject(refused(call.command, w.spec.label));
      return;
    }
    if (call.command.starts_with(kFacilityPrefix)) {
      facility(w, call, answer);
      return;
    }
    if (!call_handler || !call_handler(call, answer)) answer.reject(unknown_command_refusal(call.command));
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             ShellWindow* w) {
    std::string command;
    std::string args = "{}";
    if (jsc_value_is_array(message)) {
      JSCValue* first = jsc_value_object_get_property_at_index(message, 0);
      JSCValue* second = jsc_value_object_get_property_at_index(message, 1);
      if (jsc_value_is_string(first)) {
        gchar* text = jsc_value_to_string(first);
        command = text;
        g_free(text);
      }
      if (jsc_value_is_string(second)) {
        gchar* text = jsc_value_to_string(second);
        args = text;
        g_free(text);
      }
      g_object_unref(first);
      g_object_unref(second);
    }
    webkit_script_message_reply_ref(reply);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    Impl* self = w->shell;
    Answer answer([self, reply, js](bool ok, std::string text) {
      self->on_gui([reply, js, text = (ok ? "1" : "0") + std::move(text)] {
        JSCValue* value = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        g_object_unref(js);
        webkit_script_message_reply_unref(reply);
      });
    });
    Call call{w->spec.label, std::move(command), std::move(args), std::nullopt, {}};
    self->route(*w, call, answer);
    return TRUE;
  }

  static void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const std::string method = webkit_uri_scheme_request_get_http_method(request);
    auto headers = header_map(webkit_uri_scheme_request_get_http_headers(request));
    const std::map<std::string, std::string> cors = {
        {"Access-Control-Allow-Origin", std::string(page_origin)}};
    if (method == "OPTIONS") {
      SchemeResponse allow{204, "", "", cors};
      allow.headers.emplace("Access-Control-Allow-Methods", "POST");
      if (auto it = headers.find("Access-Control-Request-Headers"); it != headers.end()) {
        allow.headers.emplace("Access-Control-Allow-Headers", it->second);
      }
      allow.headers.emplace("Access-Control-Max-Age", "600");
      finish(request, std::move(allow));
      return;
    }
    const char* asked = webkit_uri_scheme_request_get_path(request);
    const std::string path = text::percent_decode(asked != nullptr ? asked : "");
    ShellWindow* w = self->find(webkit_uri_scheme_request_get_web_view(request));
    if (w == nullptr || method != "POST") {
      finish(request, {403, "text/plain", "Only the program's pages may call it", cors});
      return;
    }
    Call call{w->spec.label, path.substr(path.starts_with('/') ? 1 : 0), "{}",
              read_all(webkit_uri_scheme_request_get_http_body(request)), std::move(headers)};
    g_object_ref(request);
    Answer answer([self, request, cors](bool ok, std::string text) {
      self->on_gui([request, cors, ok, text = std::move(text)]() mutable {
        finish(request, {ok ? 200 : 400, ok ? "application/json" : "text/plain; charset=utf-8",
                         std::move(text), cors});
        g_object_unref(request);
      });
    });
    self->route(*w, call, answer);
  }

  // Assets are decompressed away from the GUI thread; the answer comes back through the queue.
  struct PageRequest {
    Impl* shell;
    WebKitURISchemeRequest* request;
    std::string path;
  };

  static void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    g_object_ref(request);
    g_thread_pool_push(self->serving, new PageRequest{self, request, path != nullptr ? path : ""}, nullptr);
  }

  static void serve_page(gpointer data, gpointer) {
    std::unique_ptr<PageRequest> asked(static_cast<PageRequest*>(data));
    Impl* self = asked->shell;
    std::optional<SchemeResponse> response;
    if (auto served = serve(*self->assets, asked->path)) {
      response = SchemeResponse{200, std::string(served->content_type), std::move(served->body), {}};
      if (served->key.ends_with(".html") && self->options.page_policy) {
        response->headers.emplace("Content-Security-Policy", self->options.page_policy(served->key));
      }
      response->headers.emplace("Cache-Control", "no-store");
    }
    self->post([request = asked->request, response = std::move(response)]() mutable {
      if (response) {
        finish(request, std::move(*response));
      } else {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
      }
      g_object_unref(request);
    });
  }

  static void on_shot_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->shot_handler) {
      finish(request, {404, "text/plain", "no pictures here", {}});
      return;
    }
    SchemeRequest asked;
    if (ShellWindow* w = self->find(webkit_uri_scheme_request_get_web_view(request)))
      asked.window = w->spec.label;
    asked.uri = webkit_uri_scheme_request_get_uri(request);
    asked.path = webkit_uri_scheme_request_get_path(request);
    asked.method = webkit_uri_scheme_request_get_http_method(request);
    asked.headers = header_map(webkit_uri_scheme_request_get_http_headers(request));
    g_object_ref(request);
    SchemeResponder responder([self, request](SchemeResponse response) {
      // The pages fetch pictures as well as show them.
      response.headers.emplace("Access-Control-Allow-Origin", std::string(page_origin));
      self->on_gui([request, response = std::move(response)]() mutable {
        finish(request, std::move(response));
        g_object_unref(request);
      });
    });
    self->shot_handler(std::move(asked), std::move(responder));
  }

  // ---- the shell's own facilities

  void facility(ShellWindow& w, Call& call, const Answer& answer) {
    Json args = Json::parse(call.args, nullptr, false);
    if (!args.is_object()) args = Json::object();
    const std::string_view name = std::string_view(call.command).substr(kFacilityPrefix.size());
    GtkWindow* window = GTK_WINDOW(w.window);
    const auto done = [&answer](const Json& value = nullptr) { answer.resolve(value.dump()); };
    const auto size = [&](bool outer) {
      int width = 0, height = 0;
      if (outer) {
        gtk_window_get_size(window, &width, &height);
      } else {
        width = gtk_widget_get_allocated_width(GTK_WIDGET(w.view));
        height = gtk_widget_get_allocated_height(GTK_WIDGET(w.view));
      }
      return Json{{"width", width * w.scale()}, {"height", height * w.scale()}};
    };
    const auto position = [&] {
      int x = 0, y = 0;
      gtk_window_get_position(window, &x, &y);
      return Json{{"x", x * w.scale()}, {"y", y * w.scale()}};
    };
    const auto toggle_maximize = [&] {
      if (!w.spec.resizable) return;
      if (w.maximized()) {
        gtk_window_unmaximize(window);
      } else {
        gtk_window_maximize(window);
      }
    };

    if (name == "app|version") return done(options.app_version);
    if (name == "app|name") return done(options.app_name);
    if (name == "app|identifier") return done(options.app_identifier);
    if (name == "app|shell_version") {
      return done(std::to_string(webkit_get_major_version()) + "." +
                  std::to_string(webkit_get_minor_version()) + "." +
                  std::to_string(webkit_get_micro_version()));
    }
    if (name == "event|listen" || name == "event|unlisten") {
      const auto event = args.find("event");
      const auto id = args.find("eventId");
      if (event == args.end() || !event->is_string() || id == args.end() || !id->is_number_unsigned()) {
        return answer.reject("An event listener needs an event name and an id");
      }
      if (name == "event|listen") {
        w.listening.insert_or_assign(id->get<std::uint64_t>(), event->get<std::string>());
      } else {
        w.listening.erase(id->get<std::uint64_t>());
      }
      return done(*id);
    }
    if (name == "event|emit" || name == "event|emit_to") {
      const auto event = args.find("event");
      if (event == args.end() || !event->is_string()) return answer.reject("An event needs a name");
      const std::string payload = args.value("payload", Json()).dump();
      const std::string from = w.spec.label;
      const std::string event_name = event->get<std::string>();
      if (name == "event|emit") {
        for (auto& [label, other] : windows) deliver(*other, event_name, payload);
      } else if (ShellWindow* target = find(args.value("target", ""))) {
        deliver(*target, event_name, payload);
      }
      page_emitted(from, event_name, payload);
      return done();
    }
    if (name == "window|minimize") {
      gtk_window_iconify(window);
      return done();
    }
    if (name == "window|toggle_maximize" || name == "window|internal_toggle_maximize") {
      toggle_maximize();
      return done();
    }
    if (name == "window|close") {
      // Answered first: the page may be gone once the close is done.
      done();
      return close_window(w);
    }
    if (name == "window|show") {
      gtk_widget_show(w.window);
      return done();
    }
    if (name == "window|set_focus") {
      gtk_window_present(window);
      return done();
    }
    if (name == "window|start_dragging") {
      if (w.press_button == 0)
        return answer.reject("The window can only be dragged while a button is pressed");
      gtk_window_begin_move_drag(window, static_cast<gint>(w.press_button), static_cast<gint>(w.press_x),
                                 static_cast<gint>(w.press_y), w.press_time);
      return done();
    }
    if (name == "window|is_maximized") return done(w.maximized());
    if (name == "window|is_minimized") return done((w.state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (name == "window|is_fullscreen") return done((w.state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (name == "window|is_focused") return done(gtk_window_is_active(window) != 0);
    if (name == "window|is_visible") return done(gtk_widget_get_visible(w.window) != 0);
    if (name == "window|is_decorated") return done(gtk_window_get_decorated(window) != 0);
    if (name == "window|is_resizable") return done(gtk_window_get_resizable(window) != 0);
    if (name == "window|is_maximizable" || name == "window|is_minimizable" || name == "window|is_closable" ||
        name == "window|is_enabled") {
      return done(true);
    }
    if (name == "window|is_always_on_top") return done(w.spec.always_on_top);
    if (name == "window|inner_size") return done(size(false));
    if (name == "window|outer_size") return done(size(true));
    if (name == "window|inner_position" || name == "window|outer_position") return done(position());
    if (name == "window|scale_factor") return done(w.scale());
    if (name == "window|title") {
      const char* title = gtk_window_get_title(window);
      return done(std::string(title != nullptr ? title : ""));
    }
    if (name == "window|theme") return done(w.spec.dark ? "dark" : "light");
    if (name == "window|get_all_windows" || name == "webview|get_all_webviews") {
      Json labels = Json::array();
      for (const auto& [label, other] : windows) labels.push_back(label);
      return done(labels);
    }
    answer.reject(unknown_command_refusal(call.command));
  }
};

GtkShell::GtkShell(GtkShellOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

GtkShell::~GtkShell() = default;

bool GtkShell::emit_to(std::string_view window, std::string_view event, std::string payload_json) {
  if (!has_window(window)) return false;
  impl_->post([impl = impl_.get(), window = std::string(window), event = std::string(event),
               payload = std::move(payload_json)] {
    // The window may have closed while the event waited.
    if (ShellWindow* w = impl->find(window)) impl->deliver(*w, event, payload);
  });
  return true;
}

void GtkShell::emit_all(std::string_view event, std::string payload_json) {
  impl_->post([impl = impl_.get(), event = std::string(event), payload = std::move(payload_json)] {
    for (auto& [label, w] : impl->windows) impl->deliver(*w, event, payload);
  });
}

std::vector<std::string> GtkShell::windows() const {
  const std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  out.reserve(impl_->labels.size());
  for (const auto& [label, generation] : impl_->labels) out.push_back(label);
  return out;
}

bool GtkShell::has_window(std::string_view label) const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->labels.contains(label);
}

void GtkShell::show_window(std::string_view label) {
  impl_->on_gui([impl = impl_.get(), label = std::string(label)] {
    ShellWindow* w = impl->find(label);
    if (w == nullptr) return;
    gtk_widget_show(w->window);
    gtk_window_deiconify(GTK_WINDOW(w->window));
    gtk_window_present(GTK_WINDOW(w->window));
    gtk_window_set_urgency_hint(GTK_WINDOW(w->window), FALSE);
  });
}

bool GtkShell::request_attention(std::string_view label) {
  if (!has_window(label)) return false;
  impl_->on_gui([impl = impl_.get(), label = std::string(label)] {
    ShellWindow* w = impl->find(label);
    // The window manager marks the window urgent until the pilot comes to it.
    if (w != nullptr && !gtk_window_is_active(GTK_WINDOW(w->window)))
      gtk_window_set_urgency_hint(GTK_WINDOW(w->window), TRUE);
  });
  return true;
}

void GtkShell::listen(std::string event, EventListener listener) {
  impl_->listeners.emplace(std::move(event), std::move(listener));
}

void GtkShell::set_call_handler(CallHandler handler) {
  impl_->call_handler = std::move(handler);
}

void GtkShell::set_permission_check(PermissionCheck check) {
  impl_->permission_check = std::move(check);
}

void GtkShell::set_window_event_handler(WindowEventHandler handler) {
  impl_->window_event_handler = std::move(handler);
}

void GtkShell::set_run_event_handler(RunEventHandler handler) {
  impl_->run_event_handler = std::move(handler);
}

void GtkShell::set_shot_handler(SchemeHandler handler) {
  impl_->shot_handler = std::move(handler);
}

void GtkShell::post(std::function<void()> fn) {
  impl_->post(std::move(fn));
}

bool GtkShell::open_window(WindowSpec spec) {
  std::uint64_t generation = 0;
  {
    const std::lock_guard lock(impl_->mutex);
    generation = ++impl_->openings;
    if (!impl_->labels.try_emplace(spec.label, generation).second) return false;
  }
  impl_->on_gui(
      [impl = impl_.get(), spec = std::move(spec), generation] { impl->create_window(spec, generation); });
  return true;
}

bool GtkShell::close_window(std::string_view label) {
  std::uint64_t generation = 0;
  {
    const std::lock_guard lock(impl_->mutex);
    auto at = impl_->labels.find(label);
    if (at == impl_->labels.end()) return false;
    generation = at->second;
    impl_->labels.erase(at);
  }
  // Queued even on the GUI thread: the window's own page may be asking, and gets its answer first.
  impl_->post([impl = impl_.get(), label = std::string(label), generation] {
    ShellWindow* w = impl->find(label);
    if (w != nullptr && w->generation == generation) gtk_widget_destroy(w->window);
  });
  return true;
}

std::shared_ptr<Dialogs> GtkShell::dialogs() {
  return std::make_shared<GtkDialogs>(*this);
}

void GtkShell::with_native_window(std::string_view label, std::function<void(void* window)> fn) {
  impl_->on_gui([impl = impl_.get(), label = std::string(label), fn = std::move(fn)] {
    ShellWindow* w = impl->find(label);
    fn(w != nullptr ? static_cast<void*>(w->window) : nullptr);
  });
}

int GtkShell::run() {
  Impl& impl = *impl_;
  impl.gui_thread = std::this_thread::get_id();
  if (!gtk_init_check(nullptr, nullptr)) {
    log::error("shell", "shell: the display can't be opened");
    return 1;
  }
  impl.make_context();
  // The windows asked for before the loop, then the start.
  impl.run_queued_now();
  if (impl.run_event_handler) impl.run_event_handler(RunEvent::ready);
  bool asked = false;
  {
    const std::lock_guard lock(impl.mutex);
    asked = impl.exit_asked;
  }
  if (!asked) g_main_loop_run(impl.loop);
  // What was queued before the exit still goes out (the answer to quit_app among it).
  impl.run_queued_now();
  if (impl.run_event_handler) impl.run_event_handler(RunEvent::exit);
  impl.tearing_down = true;
  std::vector<GtkWidget*> open;
  for (auto& [label, w] : impl.windows) open.push_back(w->window);
  for (GtkWidget* window : open) gtk_widget_destroy(window);
  const std::lock_guard lock(impl.mutex);
  return impl.exit_code;
}

void GtkShell::exit(int code) {
  {
    const std::lock_guard lock(impl_->mutex);
    if (impl_->exit_asked) return;
    impl_->exit_asked = true;
    impl_->exit_code = code;
  }
  // An idle source, so that an exit asked before the loop runs still ends it.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      g_main_loop_ref(impl_->loop), [](gpointer loop) { g_main_loop_unref(static_cast<GMainLoop*>(loop)); });
}

void GtkShell::exit_on_stop_signals() {
  const auto stop = [](gpointer data) -> gboolean {
    log::info("shell", "shell: asked to stop, so the program ends");
    static_cast<GtkShell*>(data)->exit(0);
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGINT, stop, this);
  g_unix_signal_add(SIGTERM, stop, this);
}

void GtkShell::evaluate(std::string_view window, std::string body, Evaluated done) {
  impl_->on_gui([impl = impl_.get(), window = std::string(window), body = std::move(body),
                 done = std::move(done)]() mutable {
    ShellWindow* w = impl->find(window);
    if (w == nullptr) return done(false, "There's no window " + window);
    auto* pending = new Evaluated(std::move(done));
    webkit_web_view_call_async_javascript_function(
        w->view, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Evaluated> done(static_cast<Evaluated*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (value == nullptr) {
            std::string message = error != nullptr ? error->message : "no result";
            if (error != nullptr) g_error_free(error);
            return (*done)(false, std::move(message));
          }
          gchar* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          std::string text = json != nullptr ? json : "null";
          g_free(json);
          g_object_unref(value);
          (*done)(true, std::move(text));
        },
        pending);
  });
}

void GtkShell::snapshot(std::string_view window, std::filesystem::path png,
                        std::function<void(bool ok)> done) {
  impl_->on_gui([impl = impl_.get(), window = std::string(window), png = std::move(png),
                 done = std::move(done)]() mutable {
    ShellWindow* w = impl->find(window);
    if (w == nullptr) return done(false);
    struct Pending {
      std::filesystem::path png;
      std::function<void(bool)> done;
    };
    webkit_web_view_get_snapshot(
        w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          GError* error = nullptr;
          cairo_surface_t* surface =
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
          if (surface == nullptr) {
            log::warn("shell", "shell: no snapshot: {}", error != nullptr ? error->message : "no picture");
            if (error != nullptr) g_error_free(error);
            return pending->done(false);
          }
          const bool ok = cairo_surface_write_to_png(surface, pending->png.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
          pending->done(ok);
        },
        new Pending{std::move(png), std::move(done)});
  });
}

}  // namespace tbn::platform
