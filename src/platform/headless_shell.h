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
  };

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
};

}  // namespace tbn::platform
