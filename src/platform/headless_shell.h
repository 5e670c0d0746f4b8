// The shell without a display: windows are labels, pages are whoever drives the shell (tests, the
// harness), and every event sent to a window is handed to one sink. Calls, page events and window
// events go through the same queue as everything else, so they are delivered in order on the
// thread that runs the loop, as with real windows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/shell.h"

namespace tbn::platform {

class HeadlessShell final : public Shell {
 public:
  // An event as a window received it.
  struct Event {
    std::string window;
    std::string event;
    std::string payload;  // JSON text

    friend bool operator==(const Event&, const Event&) = default;
  };
  using EventSink = std::function<void(const Event& event)>;
  // A window request as the shell carried it out, or the tray's title and check marks after a change.
  using RequestSink = std::function<void(const std::string& window, WindowRequest request)>;
  struct TrayLook {
    std::string title;
    std::map<std::string, bool, std::less<>> checked;
    friend bool operator==(const TrayLook&, const TrayLook&) = default;
  };
  using TraySink = std::function<void(const TrayLook& look)>;

  HeadlessShell() = default;
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  bool emit_to(std::string_view window, std::string_view event, std::string payload_json) override;
  void emit_all(std::string_view event, std::string payload_json) override;
  std::vector<std::string> windows() const override;
  bool has_window(std::string_view label) const override;
  void show_window(std::string_view label) override;
  void listen(std::string event, EventListener listener) override;
  void set_call_handler(CallHandler handler) override;
  void set_permission_check(PermissionCheck check) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void set_run_event_handler(RunEventHandler handler) override;
  void post(std::function<void()> fn) override;
  int run() override;
  void exit(int code) override;

  // A hidden window is shown, a minimised one restored by the request; minimising and restoring are
  // followed by the window's resized event, as a desktop sends it. Reads answer at once.
  void request(std::string_view label, WindowRequest request) override;
  std::optional<bool> is_visible(std::string_view label) override;
  std::optional<bool> is_minimised(std::string_view label) override;
  std::optional<bool> is_active(std::string_view label) override;

  // Look and geometry. A window starts at (0, 0) with its spec's size times the scale factor;
  // changes of size and place are followed by the window's resized and moved events.
  Done set_theme(std::string_view label, ThemeKind theme) override;
  Done set_background(std::string_view label, Rgba colour) override;
  Done set_always_on_top(std::string_view label, bool on) override;
  Done set_min_inner_size(std::string_view label, std::optional<LogicalSize> size) override;
  Done set_max_inner_size(std::string_view label, std::optional<LogicalSize> size) override;
  Done set_inner_size(std::string_view label, PhysicalSize size) override;
  Done set_outer_position(std::string_view label, PhysicalPoint at) override;
  std::optional<PhysicalSize> inner_size(std::string_view label) override;
  std::optional<PhysicalPoint> outer_position(std::string_view label) override;
  std::optional<double> scale_factor(std::string_view label) override;
  std::optional<std::vector<Monitor>> monitors() override;
  std::optional<Monitor> current_monitor(std::string_view label) override;
  Done browser_keys_off(std::string_view label) override;
  Done place_max_button(std::string_view label, PageRect rect, HoverListener on_hover) override;

  // What a window was given, while it is open.
  struct Look {
    std::optional<ThemeKind> theme;
    std::optional<Rgba> background;
    bool always_on_top = false;
    std::optional<LogicalSize> min_size, max_size;
    bool browser_keys_off = false;
    std::optional<PageRect> max_button;
    bool maximised = false;
  };
  std::optional<Look> look(std::string_view label) const;
  // The monitors the desktop has (one of 1920 x 1080 at first); none: they can't be listed.
  void set_monitors(std::optional<std::vector<Monitor>> monitors);
  // The scale factor of every window, open or opened later.
  void set_scale(double scale);
  // Every change of a window's look or geometry fails with `reason` from now on; none: they work.
  void fail_window_changes(std::optional<std::string> reason);
  // The pointer comes onto the maximise button (true) or leaves it, or a click on it; on the GUI
  // thread in order. Dropped while the window has no button.
  void hover_max_button(std::string label, bool hovered);
  void click_max_button(std::string label);

  // The tray: a menu the driver chooses from; hosted unless told otherwise.
  std::optional<std::string> make_tray(TraySpec spec) override;
  void set_tray_title(std::string_view title) override;
  void set_tray_checked(std::string_view id, bool checked) override;
  bool tray_hosted() const override { return tray_hosted_; }
  void set_tray_hosted(bool hosted) { tray_hosted_ = hosted; }
  // The pilot chooses an entry of the tray's menu ("" activates the icon); delivered in order on
  // the GUI thread, and dropped while there is no tray.
  void tray_choose(std::string id);
  void set_request_sink(RequestSink sink);
  void set_tray_sink(TraySink sink);

  // Windows. A window opened twice stays as it was. Opening and closing take effect at once; the
  // closed window's destroyed event goes through the queue.
  bool open_window(WindowSpec spec) override;
  void open_window(std::string label, bool visible = true);
  bool close_window(std::string_view label) override;
  bool visible(std::string_view label) const;
  // How the window was opened, while it is open.
  std::optional<WindowSpec> spec(std::string_view label) const;

  // What pages and the desktop do, from any thread; each is delivered on the GUI thread in order.
  // The answer to a call is handed to `on_answer` on the GUI thread too.
  void invoke(Call call, Answer::Deliver on_answer);
  void page_emit(std::string window, std::string event, std::string payload_json);
  void window_event(WindowEvent event);

  // Receives every event delivered to a window, on the GUI thread.
  void set_event_sink(EventSink sink);

  // The file dialogs the commands are given (a script's, in tests); none until set. Set it before
  // run().
  void set_dialogs(std::shared_ptr<Dialogs> dialogs);
  std::shared_ptr<Dialogs> dialogs() override;
  // The clipboard the commands and the watcher are given; none until set.
  void set_clipboard(std::shared_ptr<Clipboard> clipboard);
  std::shared_ptr<Clipboard> clipboard() override;

  // A page's request of the pictures' scheme: handed to the handler on the GUI thread, as a desktop
  // shell does; the response reaches `on_response` on whatever thread gives it.
  void set_shot_handler(SchemeHandler handler) override;
  void shot_request(SchemeRequest request, SchemeResponder::Deliver on_response);

  // For tests that drive the shell without run(): runs what is queued, including what that
  // queues in turn, on the calling thread.
  void run_pending();

  // Ends the loop with exit code 0 when SIGINT or SIGTERM arrives, whichever thread it reaches.
  // Call it once.
  void exit_on_stop_signals();

 private:
  struct Window {
    WindowSpec spec;
    bool visible = true;
    bool minimised = false;
    bool active = false;
    PhysicalPoint at;
    std::optional<PhysicalSize> inner;  // none: the WindowSpec's size at the shell's scale
    Look look;
    HoverListener on_hover;
  };

  // Runs `change` on the open window under the lock; the failure's text when it is missing or
  // changes fail. `then` follows on the GUI thread (a window event).
  Done change_window(std::string_view label, const std::function<void(Window&)>& change,
                     std::optional<WindowEvent> then = std::nullopt);
  PhysicalSize inner_of(const Window& w) const;

  void deliver_call(Call& call, Answer::Deliver& on_answer);
  void deliver_window_event(WindowEvent& event);
  bool pop(std::function<void()>& task);

  bool on_gui_thread() const { return std::this_thread::get_id() == gui_thread_.load(); }

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<std::thread::id> gui_thread_{};
  std::deque<std::function<void()>> queue_;
  std::map<std::string, Window, std::less<>> windows_;
  bool exit_asked_ = false;
  int exit_code_ = 0;

  // Touched only before run() or on the GUI thread.
  std::multimap<std::string, EventListener, std::less<>> listeners_;
  CallHandler call_handler_;
  PermissionCheck permission_check_;
  WindowEventHandler window_event_handler_;
  RunEventHandler run_event_handler_;
  EventSink event_sink_;
  std::shared_ptr<Dialogs> dialogs_;
  std::shared_ptr<Clipboard> clipboard_;
  SchemeHandler shot_handler_;
  RequestSink request_sink_;
  TraySink tray_sink_;
  std::optional<TraySpec> tray_;
  TrayLook tray_look_;
  std::atomic<bool> tray_hosted_{true};
  // Under mutex_.
  std::optional<std::vector<Monitor>> monitors_ =
      std::vector<Monitor>{{{0, 0}, {1920, 1080}, {0, 0}, {1920, 1080}, 1}};
  double scale_ = 1;
  std::optional<std::string> failing_;
};

}  // namespace tbn::platform
