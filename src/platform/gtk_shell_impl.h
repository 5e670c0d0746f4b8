// The desktop shell's parts, shared by its units: the shell's loop and interface (gtk_shell.cpp),
// the windows (gtk_window.cpp), the schemes the pages load from (gtk_schemes.cpp), and the
// permission-checked facilities that pages call (gtk_facilities.cpp). Only those units include it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/gtk_clipboard.h"
#include "platform/gtk_shell.h"

namespace tbn::platform {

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
  int x = 0, y = 0;
  GtkWidget* overlay = nullptr;  // holds the web view and, over it, the maximise button
  GtkCssProvider* background = nullptr;
  std::optional<LogicalSize> min_size, max_size;
  bool keys_off = false;
  GtkWidget* max_button = nullptr;
  Shell::HoverListener on_hover;
  bool hovered = false;
  bool pressed_on_button = false;
  // Long answers to the page's messages, kept until the page fetches them ("plugin:reply|<id>").
  std::map<std::uint64_t, std::pair<Verdict, std::string>> held_replies;
  std::uint64_t next_held = 1;

  bool listens(std::string_view event) const;
  // Forgets what the page's document had: its listeners and the answers it hasn't fetched.
  void new_document() {
    listening.clear();
    held_replies.clear();
  }
  int scale() const { return gtk_widget_get_scale_factor(window); }
  bool maximized() const { return gtk_window_is_maximized(GTK_WINDOW(window)); }
};

struct GtkTray;

struct GtkShell::Impl {
  explicit Impl(GtkShellOptions o);
  ~Impl();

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
  std::string bridge;  // the asset that makes every page's global object
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows;
  std::multimap<std::string, EventListener, std::less<>> listeners;
  CallHandler call_handler;
  PermissionCheck permission_check;
  WindowEventHandler window_event_handler;
  RunEventHandler run_event_handler;
  SchemeHandler shot_handler;
  std::shared_ptr<DesktopClipboard> clipboard;  // made once the display is open
  bool tearing_down = false;
  std::shared_ptr<GtkTray> tray;  // gtk_tray.cpp
  bool dark = true;               // the program's theme as shown now

  // gtk_look.cpp: the program's theme for every window (GTK's dark preference is process-wide).
  void apply_theme(ThemeKind theme);

  // gtk_shell.cpp: the queue to the GUI thread, the web context, events to the pages.
  bool on_gui_thread() const { return std::this_thread::get_id() == gui_thread.load(); }
  void post(std::function<void()> fn);
  // Runs fn now on the GUI thread, else queues it there.
  void on_gui(std::function<void()> fn);
  void run_queued_now();
  void make_context();
  ShellWindow* find(std::string_view label);
  ShellWindow* find(WebKitWebView* view);
  void window_event(WindowEvent& event);
  void deliver(ShellWindow& w, std::string_view event, const std::string& payload);
  void page_emitted(const std::string& from, const std::string& event, const std::string& payload);

  // gtk_window.cpp
  void create_window(const WindowSpec& spec, std::uint64_t generation);
  // Asks the window event handler, then closes the window unless it kept it open.
  void close_window(ShellWindow& w);

  // gtk_schemes.cpp
  void register_schemes();

  // gtk_facilities.cpp: a call from a page, by the script message handler or as a raw body.
  // Refuses the call when the page may not make it, and answers whether it may.
  bool admit(const ShellWindow& w, std::string_view command, const Answer& answer) const;
  // Admits the call, then hands it to the shell's facility of that name or to the call handler.
  void route(ShellWindow& w, Call& call, const Answer& answer);
  // The held answer that a raw-body call of that command fetches, taken; false when the command
  // isn't one ("plugin:reply|<id>").
  bool take_held_reply(ShellWindow& w, std::string_view command, const Answer& answer);
};

// Long enough for any loop that still runs; a loop that has ended never answers.
inline constexpr auto kReadWait = std::chrono::seconds(10);

// Runs `read` on the window of that label on the GUI thread and waits for its answer; none when
// the window is missing or the loop doesn't answer.
template <class T, class Read>
std::optional<T> read_window(GtkShell::Impl& impl, std::string_view label, Read read) {
  auto answer = [&impl, label = std::string(label), read]() -> std::optional<T> {
    ShellWindow* w = impl.find(label);
    if (w == nullptr) return std::nullopt;
    return read(*w);
  };
  if (impl.on_gui_thread()) return answer();
  auto promise = std::make_shared<std::promise<std::optional<T>>>();
  auto future = promise->get_future();
  impl.post([promise, answer] { promise->set_value(answer()); });
  if (future.wait_for(kReadWait) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// The window's background: of the window itself and of its web view.
void set_window_background(ShellWindow& w, const GdkRGBA& colour);

// The refusal of a call that the page may not make.
std::string refused(std::string_view command, std::string_view window);

// The script message handler of every window's page.
gboolean on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         ShellWindow* w);

}  // namespace tbn::platform
