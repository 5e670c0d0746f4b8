/*
 * Keeps windows, a tray and an event loop as plain records in memory, drawing nothing, while
 * answering the calls of a desktop shell. Page calls, page events and window requests become tasks
 * on queue_, which run() takes one by one, or run_pending() drains, on the thread recorded as
 * gui_thread_. Changes to a window's look or place are made at once on the calling thread, and any
 * event they cause is queued. mutex_ guards the windows, the queue, the exit state and the monitor
 * settings; it's released before a handler or sink is called, since those may call back into the
 * shell.
 */
#include "platform/headless_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/log.h"

namespace tbn::platform {
namespace {

// Read end, then write end, of the pipe from the signal handler to the waiting thread. It's global
// because a signal handler gets no pointer to the shell.
int stop_pipe[2] = {-1, -1};

// Only async-signal-safe work is allowed here, so the handler writes the signal's number as one
// byte and leaves locking and logging to the thread that reads it. errno is put back because the
// interrupted code may be about to read it.
void on_stop_signal(int number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(stop_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

// True means the window was there when the event was queued, not that the event arrived: a window
// that closes before the task runs gets nothing.
bool HeadlessShell::emit_to(std::string_view window, std::string_view event, std::string payload_json) {
  if (!has_window(window)) return false;
  post([this, window = std::string(window), event = std::string(event), payload = std::move(payload_json)] {
    // The window may have closed while the event waited.
    if (event_sink_ && has_window(window)) event_sink_({window, event, payload});
  });
  return true;
}

void HeadlessShell::emit_all(std::string_view event, std::string payload_json) {
  post([this, event = std::string(event), payload = std::move(payload_json)] {
    if (!event_sink_) return;
    // The windows are listed when the task runs, so one opened after emit_all was called gets the
    // event too. The list is a copy, which leaves the mutex free while the sink runs.
    for (const auto& window : windows()) event_sink_({window, event, payload});
  });
}

std::vector<std::string> HeadlessShell::windows() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  labels.reserve(windows_.size());
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

bool HeadlessShell::has_window(std::string_view label) const {
  const std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}

// Takes effect at once and tells no sink or handler, unlike the same change made through
// request().
void HeadlessShell::show_window(std::string_view label) {
  const std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) {
    it->second.visible = it->second.active = true;
    it->second.minimised = false;
  }
}

// An event can have several listeners: each call adds one, and page_emit runs those filed under
// the name. Like the handlers and sinks set below, they're stored without the mutex, so set them
// before tasks run or on the GUI thread.
void HeadlessShell::listen(std::string event, EventListener listener) {
  listeners_.emplace(std::move(event), std::move(listener));
}

void HeadlessShell::set_call_handler(CallHandler handler) {
  call_handler_ = std::move(handler);
}

void HeadlessShell::set_permission_check(PermissionCheck check) {
  permission_check_ = std::move(check);
}

void HeadlessShell::set_window_event_handler(WindowEventHandler handler) {
  window_event_handler_ = std::move(handler);
}

void HeadlessShell::set_run_event_handler(RunEventHandler handler) {
  run_event_handler_ = std::move(handler);
}

void HeadlessShell::set_event_sink(EventSink sink) {
  event_sink_ = std::move(sink);
}

void HeadlessShell::set_dialogs(std::shared_ptr<Dialogs> dialogs) {
  dialogs_ = std::move(dialogs);
}

std::shared_ptr<Dialogs> HeadlessShell::dialogs() {
  return dialogs_;
}

void HeadlessShell::set_clipboard(std::shared_ptr<Clipboard> clipboard) {
  clipboard_ = std::move(clipboard);
}

std::shared_ptr<Clipboard> HeadlessShell::clipboard() {
  return clipboard_;
}

void HeadlessShell::set_shot_handler(SchemeHandler handler) {
  shot_handler_ = std::move(handler);
}

void HeadlessShell::shot_request(SchemeRequest request, SchemeResponder::Deliver on_response) {
  post([this, request = std::move(request), on_response = std::move(on_response)]() mutable {
    // The responder is made even when no handler is set, so the request still gets an answer: a
    // 404 that isn't to be cached.
    SchemeResponder responder(std::move(on_response));
    if (!shot_handler_) return responder.respond({404, "text/plain", "", {{"Cache-Control", "no-store"}}});
    shot_handler_(std::move(request), std::move(responder));
  });
}

// Work may be queued from any thread, including from a task that is running; it's never run inside
// this call, and tasks start in the order they were queued.
void HeadlessShell::post(std::function<void()> fn) {
  {
    const std::lock_guard lock(mutex_);
    queue_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

// Moves the task out under the lock, so that the caller runs it with the mutex free and the task
// can post more. False means the queue was empty and `task` is unchanged.
bool HeadlessShell::pop(std::function<void()>& task) {
  const std::lock_guard lock(mutex_);
  if (queue_.empty()) return false;
  task = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

int HeadlessShell::run() {
  // Recorded before the ready event, so that an answer given from that handler on is known to be
  // on the GUI thread.
  gui_thread_ = std::this_thread::get_id();
  if (run_event_handler_) run_event_handler_(RunEvent::ready);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return exit_asked_ || !queue_.empty(); });
      // The exit is looked at before the queue, so tasks still waiting are left for the last round
      // below instead of being taken here.
      if (exit_asked_) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
  // What was queued before the exit still goes out (the answer to quit_app among it); what that
  // queues in turn does not.
  std::deque<std::function<void()>> last;
  {
    const std::lock_guard lock(mutex_);
    // Swapping the whole queue out fixes what the last round runs: a task that posts another puts
    // it on the now empty queue_, so the round can't go on for ever.
    last.swap(queue_);
  }
  for (auto& task : last) task();
  if (run_event_handler_) run_event_handler_(RunEvent::exit);
  const std::lock_guard lock(mutex_);
  return exit_code_;
}

// The first call settles the code: after exit(0), an exit(3) changes nothing. It may come from any
// thread; run() returns the code once its last round is done.
void HeadlessShell::exit(int code) {
  {
    const std::lock_guard lock(mutex_);
    if (exit_asked_) return;
    exit_asked_ = true;
    exit_code_ = code;
  }
  wake_.notify_one();
}

// Drains the queue on the calling thread, which becomes the GUI thread, and returns without
// waiting once it's empty. Tasks queued by those tasks run too, so one that always posts again
// would keep it here. An exit that was asked for doesn't stop it.
void HeadlessShell::run_pending() {
  gui_thread_ = std::this_thread::get_id();
  std::function<void()> task;
  while (pop(task)) task();
}

void HeadlessShell::request(std::string_view label, WindowRequest request) {
  post([this, label = std::string(label), request] {
    // Filled under the lock but delivered after it, because deliver_window_event takes the same
    // mutex through has_window and would deadlock.
    std::optional<WindowEvent> resized;
    {
      const std::lock_guard lock(mutex_);
      auto it = windows_.find(label);
      if (it == windows_.end()) return;
      Window& w = it->second;
      const bool was_minimised = w.minimised;
      switch (request) {
        case WindowRequest::hide:
          w.visible = w.active = false;
          break;
        // Both kinds of show leave `active` and `minimised` as they were; only focus makes the
        // window active, and only unminimise brings it back from being minimised.
        case WindowRequest::show:
        case WindowRequest::show_inactive:
          w.visible = true;
          break;
        case WindowRequest::minimise:
          w.minimised = true;
          w.active = false;
          break;
        case WindowRequest::unminimise:
          w.minimised = false;
          break;
        case WindowRequest::focus:
          w.visible = w.active = true;
          break;
      }
      // Minimising a window twice gives one resized event, since the second request changes
      // nothing. The request sink below still hears of both.
      if (w.minimised != was_minimised) {
        resized.emplace();
        resized->window = label;
        resized->kind = WindowEventKind::resized;
        resized->minimised = w.minimised;
        if (!w.minimised) {
          resized->width = w.spec.width;
          resized->height = w.spec.height;
        }
      }
    }
    if (request_sink_) request_sink_(label, request);
    if (resized) deliver_window_event(*resized);
  });
}

std::optional<bool> HeadlessShell::is_visible(std::string_view label) {
  const std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.visible;
}

std::optional<bool> HeadlessShell::is_minimised(std::string_view label) {
  const std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.minimised;
}

std::optional<bool> HeadlessShell::is_active(std::string_view label) {
  const std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.active;
}

// A second tray is refused with a text, while nullopt means success. The first title and marks are
// copied to tray_look_ without a call to the sink, which hears of later changes only.
std::optional<std::string> HeadlessShell::make_tray(TraySpec spec) {
  if (tray_) return "the tray is made already";
  tray_look_.title = spec.title;
  for (const TrayItem& item : spec.menu)
    if (item.check) tray_look_.checked[item.id] = item.checked;
  tray_ = std::move(spec);
  return std::nullopt;
}

void HeadlessShell::set_tray_title(std::string_view title) {
  // The sink is told of real changes only, so setting the same title again is silent.
  if (!tray_ || tray_look_.title == title) return;
  tray_look_.title = title;
  if (tray_sink_) tray_sink_(tray_look_);
}

void HeadlessShell::set_tray_checked(std::string_view id, bool checked) {
  if (!tray_) return;
  auto it = tray_look_.checked.find(id);
  // An id that isn't a check item of the menu is ignored, and so is a mark that already stands as
  // asked.
  if (it == tray_look_.checked.end() || it->second == checked) return;
  it->second = checked;
  if (tray_sink_) tray_sink_(tray_look_);
}

void HeadlessShell::tray_choose(std::string id) {
  post([this, id = std::move(id)] {
    // An empty id stands for activating the icon itself, so it becomes the tray's activate_id. The
    // choice reaches on_menu as a task, even when made on the GUI thread.
    if (tray_ && tray_->on_menu) tray_->on_menu(id.empty() ? tray_->activate_id : id);
  });
}

void HeadlessShell::set_request_sink(RequestSink sink) {
  request_sink_ = std::move(sink);
}

void HeadlessShell::set_tray_sink(TraySink sink) {
  tray_sink_ = std::move(sink);
}

bool HeadlessShell::open_window(WindowSpec spec) {
  const std::lock_guard lock(mutex_);
  const bool visible = spec.visible;
  // A window opened hidden can't be active, even if its spec asks for focus.
  const bool active = visible && spec.focused;
  // Copied before the spec is moved into the record, which would leave its label unspecified.
  std::string label = spec.label;
  Window w;
  w.spec = std::move(spec);
  w.visible = visible;
  w.active = active;
  w.look.theme = w.spec.theme;
  w.look.always_on_top = w.spec.always_on_top;
  // A label in use keeps its window and the new spec is dropped; the caller sees false.
  return windows_.try_emplace(std::move(label), std::move(w)).second;
}

void HeadlessShell::open_window(std::string label, bool visible) {
  WindowSpec spec;
  spec.label = std::move(label);
  spec.visible = visible;
  open_window(std::move(spec));
}

// Closes without asking: no close_requested is sent, so a handler can't keep the window open. The
// label is free at once, while the destroyed event follows as a task.
bool HeadlessShell::close_window(std::string_view label) {
  {
    const std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    windows_.erase(it);
  }
  // Goes straight to the handler, because deliver_window_event drops events for windows that are
  // no longer listed, as this one is by now.
  post([this, label = std::string(label)] {
    if (!window_event_handler_) return;
    WindowEvent destroyed{};
    destroyed.window = label;
    destroyed.kind = WindowEventKind::destroyed;
    window_event_handler_(destroyed);
  });
  return true;
}

bool HeadlessShell::visible(std::string_view label) const {
  const std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.visible;
}

std::optional<WindowSpec> HeadlessShell::spec(std::string_view label) const {
  const std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.spec;
}

void HeadlessShell::invoke(Call call, Answer::Deliver on_answer) {
  post([this, call = std::move(call), on_answer = std::move(on_answer)]() mutable {
    deliver_call(call, on_answer);
  });
}

// Checks in order that the window exists, that it may use the command, and that the handler knows
// it. Each failure rejects the answer with its own text, and with no permission check set every
// command passes the second step.
void HeadlessShell::deliver_call(Call& call, Answer::Deliver& on_answer) {
  // An answer given elsewhere crosses back to the GUI thread like everything the pages receive.
  Answer answer([this, on_answer = std::move(on_answer)](Verdict verdict, std::string text) {
    // On the GUI thread the page has its answer before this returns; from another thread it's
    // queued and goes out in turn.
    if (on_gui_thread()) {
      on_answer(verdict, std::move(text));
    } else {
      post([on_answer, verdict, text = std::move(text)] { on_answer(verdict, text); });
    }
  });
  if (!has_window(call.window)) {
    answer.reject("There's no window " + call.window);
    return;
  }
  if (permission_check_ && !permission_check_(call.window, call.command)) {
    answer.reject("Command " + call.command + " isn't allowed in the window " + call.window);
    return;
  }
  // A handler returns false for a command it doesn't know, and the refusal is then given here, so
  // it must leave the answer unused in that case.
  if (!call_handler_ || !call_handler_(call, answer)) answer.reject(unknown_command_refusal(call.command));
}

void HeadlessShell::page_emit(std::string window, std::string event, std::string payload_json) {
  post([this, window = std::move(window), event = std::move(event), payload = std::move(payload_json)] {
    // The window is looked up when the task runs, so an event from a page whose window has closed
    // meanwhile reaches no listener.
    if (!has_window(window)) return;
    auto [first, last] = listeners_.equal_range(event);
    for (auto it = first; it != last; ++it) it->second(window, payload);
  });
}

void HeadlessShell::window_event(WindowEvent event) {
  post([this, event = std::move(event)]() mutable { deliver_window_event(event); });
}

// Takes the event by reference because the handler's keep_open is read back from it. A
// close_requested that isn't kept open removes the window and then sends destroyed; other kinds
// end after the one call.
void HeadlessShell::deliver_window_event(WindowEvent& event) {
  if (!has_window(event.window)) return;
  if (window_event_handler_) window_event_handler_(event);
  if (event.kind != WindowEventKind::close_requested || event.keep_open) return;
  {
    const std::lock_guard lock(mutex_);
    windows_.erase(event.window);
  }
  if (window_event_handler_) {
    WindowEvent destroyed{};
    destroyed.window = event.window;
    destroyed.kind = WindowEventKind::destroyed;
    window_event_handler_(destroyed);
  }
}

// A size set through set_inner_size wins; otherwise the spec's logical size is scaled, so 800 by
// 600 at a scale of 1.5 gives 1200 by 900. Call it with mutex_ held, as it reads the window and
// scale_.
PhysicalSize HeadlessShell::inner_of(const Window& w) const {
  if (w.inner) return *w.inner;
  return {static_cast<std::uint32_t>(std::lround(w.spec.width * scale_)),
          static_cast<std::uint32_t>(std::lround(w.spec.height * scale_))};
}

// The common path of the setters below: a text tells why nothing changed, nullopt that it did. A
// missing window is reported ahead of a failure set by fail_window_changes, and `then` is queued
// only after a successful change.
Shell::Done HeadlessShell::change_window(std::string_view label, const std::function<void(Window&)>& change,
                                         std::optional<WindowEvent> then) {
  {
    const std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return "there's no window " + std::string(label);
    if (failing_) return *failing_;
    // Runs with the mutex held, so a change may touch the window's record but not call methods of
    // the shell that lock.
    change(it->second);
  }
  if (then) window_event(std::move(*then));
  return std::nullopt;
}

Shell::Done HeadlessShell::set_theme(std::string_view label, ThemeKind theme) {
  return change_window(label, [theme](Window& w) { w.look.theme = theme; });
}

Shell::Done HeadlessShell::set_background(std::string_view label, Rgba colour) {
  return change_window(label, [colour](Window& w) { w.look.background = colour; });
}

Shell::Done HeadlessShell::set_always_on_top(std::string_view label, bool on) {
  return change_window(label, [on](Window& w) { w.look.always_on_top = on; });
}

// The limits are recorded for look() and hold nothing back here: set_inner_size stores a size
// outside them as given. nullopt clears the limit.
Shell::Done HeadlessShell::set_min_inner_size(std::string_view label, std::optional<LogicalSize> size) {
  return change_window(label, [size](Window& w) { w.look.min_size = size; });
}

Shell::Done HeadlessShell::set_max_inner_size(std::string_view label, std::optional<LogicalSize> size) {
  return change_window(label, [size](Window& w) { w.look.max_size = size; });
}

Shell::Done HeadlessShell::set_inner_size(std::string_view label, PhysicalSize size) {
  WindowEvent resized{};
  resized.window = label;
  resized.kind = WindowEventKind::resized;
  resized.width = size.width;
  resized.height = size.height;
  return change_window(
      label, [size](Window& w) { w.inner = size; }, std::move(resized));
}

// Records the place at once; the moved event comes later as a task, so outer_position already
// gives the new place when the handler hears of it.
Shell::Done HeadlessShell::set_outer_position(std::string_view label, PhysicalPoint at) {
  WindowEvent moved{};
  moved.window = label;
  moved.kind = WindowEventKind::moved;
  moved.x_at = at.x;
  moved.y_at = at.y;
  return change_window(
      label, [at](Window& w) { w.at = at; }, std::move(moved));
}

std::optional<PhysicalSize> HeadlessShell::inner_size(std::string_view label) {
  const std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return inner_of(it->second);
}

std::optional<PhysicalPoint> HeadlessShell::outer_position(std::string_view label) {
  const std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.at;
}

// One scale serves all windows; the label only decides whether there's an answer.
std::optional<double> HeadlessShell::scale_factor(std::string_view label) {
  const std::lock_guard lock(mutex_);
  if (windows_.find(label) == windows_.end()) return std::nullopt;
  return scale_;
}

std::optional<std::vector<Monitor>> HeadlessShell::monitors() {
  const std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<Monitor> HeadlessShell::current_monitor(std::string_view label) {
  const std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end() || !monitors_ || monitors_->empty()) return std::nullopt;
  // The monitor under the window's top left corner, else the first.
  const PhysicalPoint at = it->second.at;
  for (const Monitor& m : *monitors_) {
    // The right and bottom edges are outside: with a monitor 1920 wide at 0, x = 1919 is on it and
    // x = 1920 is on its neighbour. The sizes are widened to signed 64 bits so that adding them to
    // a negative position doesn't wrap.
    if (at.x >= m.position.x && at.x < m.position.x + static_cast<std::int64_t>(m.size.width) &&
        at.y >= m.position.y && at.y < m.position.y + static_cast<std::int64_t>(m.size.height))
      return m;
  }
  return monitors_->front();
}

Shell::Done HeadlessShell::browser_keys_off(std::string_view label) {
  return change_window(label, [](Window& w) { w.look.browser_keys_off = true; });
}

Shell::Done HeadlessShell::place_max_button(std::string_view label, PageRect rect, HoverListener on_hover) {
  // on_hover can be captured by reference because change_window calls the change before it
  // returns. It's moved from only if the window is found and changes aren't failing.
  return change_window(label, [rect, &on_hover](Window& w) {
    w.look.max_button = rect;
    w.on_hover = std::move(on_hover);
  });
}

std::optional<HeadlessShell::Look> HeadlessShell::look(std::string_view label) const {
  const std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.look;
}

void HeadlessShell::set_monitors(std::optional<std::vector<Monitor>> monitors) {
  const std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void HeadlessShell::set_scale(double scale) {
  const std::lock_guard lock(mutex_);
  scale_ = scale;
}

// While a reason is set, changes made through change_window return it and leave the window
// untouched; nullopt lets them succeed again.
void HeadlessShell::fail_window_changes(std::optional<std::string> reason) {
  const std::lock_guard lock(mutex_);
  failing_ = std::move(reason);
}

void HeadlessShell::hover_max_button(std::string label, bool hovered) {
  post([this, label = std::move(label), hovered] {
    HoverListener on_hover;
    {
      const std::lock_guard lock(mutex_);
      auto it = windows_.find(label);
      if (it == windows_.end()) return;
      // Copied out so that it's called with the mutex free and may itself change the window or
      // place the button anew.
      on_hover = it->second.on_hover;
    }
    if (on_hover) on_hover(hovered);
  });
}

void HeadlessShell::click_max_button(std::string label) {
  post([this, label = std::move(label)] {
    const std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    // A click counts only once place_max_button has given the window a button. It flips the
    // recorded state, so two clicks restore it, and sends no window event.
    if (it != windows_.end() && it->second.look.max_button)
      it->second.look.maximised = !it->second.look.maximised;
  });
}

void HeadlessShell::exit_on_stop_signals() {
  // A handler rather than a blocked mask: libraries may start threads before main (WebKit's
  // allocator does), and a stop signal that reaches one of those must not end the process at once.
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) {
    log::warn("shell", "shell: stop signals will end the program at once: {}", std::strerror(errno));
    return;
  }
  struct sigaction action {};
  action.sa_handler = &on_stop_signal;
  sigemptyset(&action.sa_mask);
  // System calls that a signal interrupts are restarted where the system allows it, so code
  // elsewhere needn't cope with EINTR on account of these handlers.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // Lives as long as the process, like the shell it serves.
  std::thread([this] {
    unsigned char number = 0;
    ssize_t got = 0;
    do {
      got = ::read(stop_pipe[0], &number, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) return;
    log::info("shell", "shell: {} received, so the program ends", number == SIGINT ? "SIGINT" : "SIGTERM");
    this->exit(0);
  }).detach();
}

}  // namespace tbn::platform
