/*
 * Runs the GTK main loop on one thread and gives other threads a way in: work on a window is
 * wrapped in a closure, put in a queue under a mutex, and run by an idle source on the GUI thread.
 * Two records of the windows exist side by side: the labels, guarded by the mutex and readable
 * from any thread, and the window objects, which belong to the GUI thread. A closure therefore
 * carries a label and looks the window up again when it runs, as the window may have gone
 * meanwhile. run() must set up the display, the clipboard and the web context before it runs the
 * tasks queued earlier, and it empties the queue once more after the loop ends.
 */
#include "platform/gtk_shell.h"

#include <cairo.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "core/log.h"
#include "platform/assets.h"
#include "platform/bridge_script.h"
#include "platform/gtk_clipboard.h"
#include "platform/gtk_dialogs.h"
#include "platform/gtk_shell_impl.h"

namespace tbn::platform {
namespace {

// Queued tasks run in batches of this many, so that drawing and input get their turn.
constexpr int kBatch = 64;

// How often the web process weighs its own memory (see make_context).
constexpr double kMemoryCheckSeconds = 300;

// Clears drain_scheduled under the same lock that finds the queue empty. A concurrent post() thus
// either adds its task before this check, and the task is seen, or finds the flag cleared and
// starts a new source; no task is stranded between the two. Once an exit is asked, what is left
// stays in the queue for run() to finish.
bool pop(GtkShell::Impl& impl, std::function<void()>& task) {
  const std::lock_guard lock(impl.mutex);
  if (impl.exit_asked || impl.queue.empty()) {
    impl.drain_scheduled = false;
    return false;
  }
  task = std::move(impl.queue.front());
  impl.queue.pop_front();
  return true;
}

// Staying installed after a full batch is what carries long queues over: with 150 tasks the first
// two turns run 64 each, and the third runs 22, finds nothing more and removes the source. With
// exactly 64, a second turn is needed just to see the empty queue.
gboolean drain(gpointer data) {
  auto& impl = *static_cast<GtkShell::Impl*>(data);
  for (int i = 0; i < kBatch; ++i) {
    // Declared inside the loop so that each closure, with all it captured, is destroyed before the
    // next one is taken.
    std::function<void()> task;
    if (!pop(impl, task)) return G_SOURCE_REMOVE;
    // Runs without the mutex held, so a task may itself post, open or close windows without
    // deadlock.
    task();
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

// One match is enough: a page with several listener ids for the same event still gets a single
// delivery from deliver().
bool ShellWindow::listens(std::string_view event) const {
  return std::any_of(listening.begin(), listening.end(),
                     [&](const auto& entry) { return entry.second == event; });
}

GtkShell::Impl::Impl(GtkShellOptions o) : options(std::move(o)), loop(g_main_loop_new(nullptr, FALSE)) {
  // Reads the member, since the parameter has been moved from by now.
  assets = options.assets != nullptr ? options.assets : &AssetTable::embedded();
}

GtkShell::Impl::~Impl() {
  // Lets the work already handed to the pool finish and waits for it, before the context and the
  // loop are released.
  if (serving != nullptr) g_thread_pool_free(serving, FALSE, TRUE);
  if (context != nullptr) g_object_unref(context);
  g_main_loop_unref(loop);
}

// Keeps at most one drain source at a time: the first task of a burst installs it and the others
// just join the queue.
void GtkShell::Impl::post(std::function<void()> fn) {
  const std::lock_guard lock(mutex);
  queue.push_back(std::move(fn));
  if (drain_scheduled) return;
  drain_scheduled = true;
  // An idle source would by default run at a lower priority, behind GTK's drawing; this one
  // competes with ordinary events, which is why drain() limits its batches.
  g_idle_add_full(G_PRIORITY_DEFAULT, &drain, this, nullptr);
}

// Before run() has recorded its thread, no thread counts as the GUI thread, so everything is
// queued. On the GUI thread fn runs at once, ahead of tasks already waiting; use post() where the
// order matters.
void GtkShell::Impl::on_gui(std::function<void()> fn) {
  if (on_gui_thread()) {
    fn();
  } else {
    post(std::move(fn));
  }
}

// Takes the whole queue in one swap and runs it unlocked. What these tasks post goes into the new
// queue and isn't part of this pass. Unlike pop(), it pays no heed to exit_asked, so it can finish
// the queue after an exit.
void GtkShell::Impl::run_queued_now() {
  std::deque<std::function<void()>> now;
  {
    const std::lock_guard lock(mutex);
    now.swap(queue);
  }
  for (auto& task : now) task();
}

void GtkShell::Impl::make_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (options.data_dir) {
    const auto cache = *options.data_dir / "cache";
    data = webkit_website_data_manager_new("base-data-directory", options.data_dir->c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  // The web process measures its own memory against these thresholds by reading its whole
  // /proc/self/smaps, which costs it tens of milliseconds of CPU each time; at WebKit's default of
  // every 30 s that was a third of what the page cost at rest. The page keeps well under the first
  // threshold (1 GB), and the system's own memory pressure still reaches it within a second.
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kMemoryCheckSeconds);
  context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                            "memory-pressure-settings", memory, nullptr));
  // The context has its own copy of the settings and its own reference to the data manager, so
  // both are given up here.
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(data);
  // The document viewer's model turns WebKit's memory cache off, and with it the use of what a
  // page's preloads fetched: each stylesheet, script and picture of the main page was asked for two
  // or three times as it started. The browser's model keeps them for the page; the web views' HTTP
  // answers (the map's tiles) go in a disk cache WebKit holds to some tens of MB.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  register_schemes();
  // A missing script is logged but doesn't stop the start: windows still open, with an empty
  // bridge.
  if (auto script = assets->get(bridge_asset)) {
    bridge = std::move(*script);
  } else {
    log::error("shell", "shell: the asset table has no {}, so no page can call anything", bridge_asset);
  }
}

// GUI thread only, as is the pointer it returns. Don't keep that pointer in a queued task; keep
// the label and call this again.
ShellWindow* GtkShell::Impl::find(std::string_view label) {
  auto it = windows.find(label);
  return it == windows.end() ? nullptr : it->second.get();
}

ShellWindow* GtkShell::Impl::find(WebKitWebView* view) {
  for (auto& [label, window] : windows) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

// Silent once run() has begun to destroy the windows, so the handler hears nothing of that
// teardown.
void GtkShell::Impl::window_event(WindowEvent& event) {
  if (window_event_handler && !tearing_down) window_event_handler(event);
}

// One function body for every event, its name and payload given as arguments: the page compiles
// it once, where a script of its own for each event would be compiled every time.
constexpr std::string_view kDeliverBody =
    "window.__TAILBEACON__ && window.__TAILBEACON__.__deliver(event, payload === '' ? null : "
    "JSON.parse(payload));";

// Sends nothing to a page that has no listener for the event, which spares the web process a
// script call.
void GtkShell::Impl::deliver(ShellWindow& w, std::string_view event, const std::string& payload) {
  if (!w.listens(event)) return;
  // The view needn't end in a null byte, and g_variant_new_string needs a C string.
  const std::string name(event);
  // GVariant strings must be valid UTF-8. With a length given, the check also fails on a null byte
  // inside the text, which would otherwise cut the payload short at c_str().
  if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr) ||
      !g_utf8_validate(payload.data(), static_cast<gssize>(payload.size()), nullptr)) {
    log::error("shell", "shell: the {} event for {} isn't UTF-8; not sent", name, w.spec.label);
    return;
  }
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "event", g_variant_new_string(name.c_str()));
  g_variant_dict_insert_value(&arguments, "payload", g_variant_new_string(payload.c_str()));
  // Nobody waits for the outcome: without a callback, an error thrown in the page isn't reported
  // here. The call takes over the floating variant, so there is nothing to release.
  webkit_web_view_call_async_javascript_function(
      w.view, kDeliverBody.data(), static_cast<gssize>(kDeliverBody.size()), g_variant_dict_end(&arguments),
      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Listeners of the same event run in the order they were added, directly on the calling thread,
// with the payload still as JSON text.
void GtkShell::Impl::page_emitted(const std::string& from, const std::string& event,
                                  const std::string& payload) {
  auto [first, last] = listeners.equal_range(event);
  for (auto it = first; it != last; ++it) it->second(from, payload);
}

GtkShell::GtkShell(GtkShellOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// Defined here because unique_ptr can destroy Impl only where its full type is known.
GtkShell::~GtkShell() = default;

// True means that the label counted as a window at the time of the call, not that the page
// received the event. It is queued even from the GUI thread, so events keep the order in which
// they were emitted.
bool GtkShell::emit_to(std::string_view window, std::string_view event, std::string payload_json) {
  if (!has_window(window)) return false;
  impl_->post([impl = impl_.get(), window = std::string(window), event = std::string(event),
               payload = std::move(payload_json)] {
    // The window may have closed while the event waited.
    if (ShellWindow* w = impl->find(window)) impl->deliver(*w, event, payload);
  });
  return true;
}

// The windows are walked when the task runs, so one created after this call but before that turn
// is included.
void GtkShell::emit_all(std::string_view event, std::string payload_json) {
  impl_->post([impl = impl_.get(), event = std::string(event), payload = std::move(payload_json)] {
    for (auto& [label, w] : impl->windows) impl->deliver(*w, event, payload);
  });
}

// Answers from the labels, so it may be called from any thread. A window asked for but not yet
// created is in the list, and one whose closing is still queued is not.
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
    // The user has been brought to the window, so a mark left by request_attention() is withdrawn.
    gtk_window_set_urgency_hint(GTK_WINDOW(w->window), FALSE);
  });
}

// Queued even on the GUI thread, so that a hide followed by a show is carried out in that order.
void GtkShell::request(std::string_view label, WindowRequest request) {
  impl_->post([impl = impl_.get(), label = std::string(label), request] {
    ShellWindow* w = impl->find(label);
    if (w == nullptr) return;
    GtkWindow* window = GTK_WINDOW(w->window);
    switch (request) {
      case WindowRequest::hide:
        gtk_widget_hide(w->window);
        break;
      case WindowRequest::show:
        gtk_widget_show(w->window);
        break;
      case WindowRequest::show_inactive: {
        // Focus on map is turned off just while the window is shown, so it appears without asking
        // for the keyboard, then put back so that later shows behave as before.
        const gboolean focus_on_map = gtk_window_get_focus_on_map(window);
        gtk_window_set_focus_on_map(window, FALSE);
        gtk_widget_show(w->window);
        gtk_window_set_focus_on_map(window, focus_on_map);
        break;
      }
      case WindowRequest::minimise:
        gtk_window_iconify(window);
        break;
      case WindowRequest::unminimise:
        gtk_window_deiconify(window);
        break;
      case WindowRequest::focus:
        gtk_window_present(window);
        break;
    }
  });
}

std::optional<bool> GtkShell::is_visible(std::string_view label) {
  return read_window<bool>(*impl_, label,
                           [](ShellWindow& w) { return gtk_widget_get_visible(w.window) != 0; });
}

// Reads the state recorded in the ShellWindow instead of asking GTK. Like the other questions
// here, it blocks a caller on another thread until the GUI thread answers or kReadWait runs out.
std::optional<bool> GtkShell::is_minimised(std::string_view label) {
  return read_window<bool>(*impl_, label,
                           [](ShellWindow& w) { return (w.state & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

std::optional<bool> GtkShell::is_active(std::string_view label) {
  return read_window<bool>(*impl_, label,
                           [](ShellWindow& w) { return gtk_window_is_active(GTK_WINDOW(w.window)) != 0; });
}

std::optional<std::uint64_t> GtkShell::x11_window(std::string_view label) {
  return read_window<std::uint64_t>(*impl_, label, [](ShellWindow& w) -> std::optional<std::uint64_t> {
    GdkWindow* window = gtk_widget_get_window(w.window);
    // None before the window is realized, and none on a display that isn't X11, such as Wayland;
    // the caller can't tell these from an unknown label.
    if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return std::nullopt;
    return gdk_x11_window_get_xid(window);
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

bool GtkShell::set_window_icon(std::string_view label, const Picture& picture) {
  // The pixels must be tightly packed RGBA: a 32 by 32 picture needs exactly 4096 bytes. The
  // pixbuf below is told a row of width * 4 bytes and would read past the end of a shorter buffer.
  if (!has_window(label) || picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4)
    return false;
  // The picture is captured by value, as the caller's may be gone when the task runs.
  impl_->on_gui([impl = impl_.get(), label = std::string(label), picture] {
    ShellWindow* w = impl->find(label);
    if (w == nullptr) return;
    // Copies the pixels. The pixbuf then holds its own reference to the bytes and the window its
    // own to the pixbuf, so both local references are dropped.
    GBytes* bytes = g_bytes_new(picture.rgba.data(), picture.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, picture.width,
                                                  picture.height, picture.width * 4);
    g_bytes_unref(bytes);
    gtk_window_set_icon(GTK_WINDOW(w->window), pixbuf);
    g_object_unref(pixbuf);
  });
  return true;
}

// The listeners and the handlers below have no lock: set them before run() or on the GUI thread.
// Several listeners may share an event, whereas setting a handler replaces the one before.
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
    // Numbers each attempt, a refused one too; the number has to be unique, not consecutive.
    generation = ++impl_->openings;
    // Claiming the label under the lock lets just one of two threads asking for the same label
    // succeed.
    if (!impl_->labels.try_emplace(spec.label, generation).second) return false;
  }
  impl_->on_gui(
      [impl = impl_.get(), spec = std::move(spec), generation] { impl->create_window(spec, generation); });
  return true;
}

// Frees the label at once and leaves the window itself for later, so the same label can be opened
// again before the old window is destroyed.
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
    // The generation ties this task to the opening it was meant for. If opening 1 is closed and
    // the label is reopened as 2, a task holding 1 leaves a window numbered 2 alone.
    if (w != nullptr && w->generation == generation) gtk_widget_destroy(w->window);
  });
  return true;
}

std::shared_ptr<Dialogs> GtkShell::dialogs() {
  return std::make_shared<GtkDialogs>(*this);
}

std::shared_ptr<Clipboard> GtkShell::clipboard() {
  return impl_->clipboard;
}

void GtkShell::with_native_window(std::string_view label, std::function<void(void* window)> fn) {
  impl_->on_gui([impl = impl_.get(), label = std::string(label), fn = std::move(fn)] {
    // fn is called even when the window is missing, so a caller that waits for it still gets its
    // turn.
    ShellWindow* w = impl->find(label);
    fn(w != nullptr ? static_cast<void*>(w->window) : nullptr);
  });
}

int GtkShell::run() {
  Impl& impl = *impl_;
  // Set before anything else, so that from here on on_gui() runs its work directly on this thread
  // and read_window() doesn't wait for a loop that hasn't started.
  impl.gui_thread = std::this_thread::get_id();
  // The windows' class is the application identifier, as the desktop entry's StartupWMClass says.
  const bool named = !impl.options.app_identifier.empty();
  if (named) g_set_prgname(impl.options.app_identifier.c_str());
  // GTK sees the clipboard change while the program is in the background only on X11.
  if (const char* display = g_getenv("DISPLAY"); display != nullptr && *display != '\0')
    gdk_set_allowed_backends("x11,*");
  // On failure the queue is left unrun and neither run event is sent.
  if (!gtk_init_check(nullptr, nullptr)) {
    log::error("shell", "shell: the display can't be opened");
    return 1;
  }
  impl.clipboard = std::make_shared<DesktopClipboard>(*this);
  impl.clipboard->listen();
  // Must come before the queued tasks run, as those create windows and GDK gives a window its
  // class when it creates it.
  if (named) gdk_set_program_class(impl.options.app_identifier.c_str());
  impl.make_context();
  // The windows asked for before the loop, then the start.
  impl.run_queued_now();
  if (impl.run_event_handler) impl.run_event_handler(RunEvent::ready);
  bool asked = false;
  {
    // An exit asked by a queued task or by the ready handler skips the loop altogether. One asked
    // by another thread just after this check still works, because its quit source is already
    // waiting when the loop starts.
    const std::lock_guard lock(impl.mutex);
    asked = impl.exit_asked;
  }
  if (!asked) g_main_loop_run(impl.loop);
  // What was queued before the exit still goes out (the answer to quit_app among it).
  impl.run_queued_now();
  if (impl.run_event_handler) impl.run_event_handler(RunEvent::exit);
  // Set after the exit event and before the windows go, so that destroying them raises no more
  // window events.
  impl.tearing_down = true;
  // The widgets are collected first because destroying one runs its handlers, which may change the
  // map being walked.
  std::vector<GtkWidget*> open;
  for (auto& [label, w] : impl.windows) open.push_back(w->window);
  for (GtkWidget* window : open) gtk_widget_destroy(window);
  // The exit code is written by exit() on any thread, so it is read under the mutex.
  const std::lock_guard lock(impl.mutex);
  return impl.exit_code;
}

void GtkShell::exit(int code) {
  {
    const std::lock_guard lock(impl_->mutex);
    // The first call wins: exit(0) followed by exit(3) ends the program with 0.
    if (impl_->exit_asked) return;
    // From now on pop() hands out no more tasks; run() finishes the rest once the loop has ended.
    impl_->exit_asked = true;
    impl_->exit_code = code;
  }
  // An idle source, so that an exit asked before the loop runs still ends it.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer loop) {
        // High priority puts this ahead of the next drain batch. The source holds its own
        // reference to the loop, released when the source is destroyed, so the pointer stays valid
        // even if the source is never dispatched.
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      g_main_loop_ref(impl_->loop), [](gpointer loop) { g_main_loop_unref(static_cast<GMainLoop*>(loop)); });
}

void GtkShell::exit_on_stop_signals() {
  // GLib calls this from the main loop and not inside the signal handler, so logging and locking
  // are allowed here. A signal that comes before the loop runs waits for it.
  const auto stop = [](gpointer data) -> gboolean {
    log::info("shell", "shell: asked to stop, so the program ends");
    static_cast<GtkShell*>(data)->exit(0);
    // Staying installed means that a second signal is also caught; exit() then ignores it.
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGINT, stop, this);
  g_unix_signal_add(SIGTERM, stop, this);
}

void GtkShell::evaluate(std::string_view window, std::string body, Evaluated done) {
  impl_->on_gui([impl = impl_.get(), window = std::string(window), body = std::move(body),
                 done = std::move(done)]() mutable {
    ShellWindow* w = impl->find(window);
    // done is called exactly once on every path: here, or from the callback below.
    if (w == nullptr) return done(false, "There's no window " + window);
    // The call finishes after this task has gone, so the callback needs its own copy on the heap.
    // It takes ownership first thing, which frees the copy on each of its returns.
    auto* pending = new Evaluated(std::move(done));
    webkit_web_view_call_async_javascript_function(
        w->view, body.data(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Evaluated> done(static_cast<Evaluated*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
          // No value means that the call failed, for instance because the script threw; the
          // error's message then goes to the caller as the result.
          if (value == nullptr) {
            std::string message = error != nullptr ? error->message : "no result";
            if (error != nullptr) g_error_free(error);
            return (*done)(false, std::move(message));
          }
          // A body that returns 1 + 1 gives the text 2, and one that returns nothing gives null. A
          // value with no JSON form also ends up as null.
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
    // Carries the path and the callback to the completion, which frees them the same way as in
    // evaluate().
    struct Pending {
      std::filesystem::path png;
      std::function<void(bool)> done;
    };
    // Takes the visible part of the page, not its full scrolled height.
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
          // The file is written on the GUI thread before done runs, so on true it is already there
          // to read; a failed write gives false.
          const bool ok = cairo_surface_write_to_png(surface, pending->png.c_str()) == CAIRO_STATUS_SUCCESS;
          cairo_surface_destroy(surface);
          pending->done(ok);
        },
        new Pending{std::move(png), std::move(done)});
  });
}

}  // namespace tbn::platform
