// A shell that keeps the "state" events it is given, for tests of the Store and its pacing, and the
// windows opened and closed at run time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell.h"

namespace tbn::testing {

// Stands in for the window system by recording what it is asked to do. Events pass through record,
// which puts "state" events in one list, emptied by take, and the others in a second, read by
// payloads. The labels in open decide whether a window can be sent to, given an icon or closed,
// and opening and closing windows changes that list. Handlers are dropped, so no window, run or
// page event ever comes back from it. One mutex guards the lists, and the methods that return them
// give copies.
class RecordingShell final : public platform::Shell {
 public:
  struct Sent {
    std::string window;
    std::string payload;
    // Parses afresh on each call and throws if the payload is not valid JSON.
    nlohmann::json state() const { return nlohmann::json::parse(payload); }
  };

  bool emit_to(std::string_view window, std::string_view event, std::string payload) override {
    // has_window releases the mutex before record takes it again; it is not recursive, so holding
    // it across both would deadlock. An event for a window that is not open leaves no trace.
    if (!has_window(window)) return false;
    record(window, event, std::move(payload));
    return true;
  }
  void emit_all(std::string_view event, std::string payload) override {
    // Recorded once under "*", however many windows are open, even none.
    record("*", event, std::move(payload));
  }
  std::vector<std::string> windows() const override {
    std::lock_guard lock(mutex_);
    return open;
  }
  bool has_window(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    return std::find(open.begin(), open.end(), label) != open.end();
  }
  bool open_window(platform::WindowSpec spec) override {
    std::lock_guard lock(mutex_);
    // Labels are unique: a second window with an open label is refused and not added to opened_.
    if (std::find(open.begin(), open.end(), spec.label) != open.end()) return false;
    // The label is copied before the spec is moved from on the next line.
    open.push_back(spec.label);
    opened_.push_back(std::move(spec));
    return true;
  }
  bool close_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = std::find(open.begin(), open.end(), label);
    if (it == open.end()) return false;
    open.erase(it);
    closed_.emplace_back(label);
    return true;
  }
  // Every window opened at run time, and every label closed, in order.
  std::vector<platform::WindowSpec> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }
  std::vector<std::string> closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  void show_window(std::string_view) override {}
  bool set_taskbar_progress(std::string_view, std::optional<std::uint64_t> percent) override {
    std::lock_guard lock(mutex_);
    // An empty value is recorded too, so the list shows when progress was cleared as well as set.
    taskbar.push_back(percent);
    return true;
  }
  bool request_attention(std::string_view) override {
    std::lock_guard lock(mutex_);
    ++attention;
    return true;
  }
  bool set_window_icon(std::string_view label, const platform::Picture& picture) override {
    std::lock_guard lock(mutex_);
    if (std::find(open.begin(), open.end(), label) == open.end()) return false;
    icons_.push_back({std::string(label), picture.width});
    return true;
  }
  // Every window icon set, in order: the window and the picture's width.
  std::vector<std::pair<std::string, int>> window_icons() const {
    std::lock_guard lock(mutex_);
    return icons_;
  }
  void listen(std::string, EventListener) override {}
  void set_call_handler(CallHandler) override {}
  void set_permission_check(PermissionCheck) override {}
  void set_window_event_handler(WindowEventHandler) override {}
  void set_run_event_handler(RunEventHandler) override {}
  // Runs the function at once on the caller's thread, so its effects are there when post returns.
  // No lock is held, so the function may call back into the shell.
  void post(std::function<void()> fn) override { fn(); }
  int run() override { return 0; }
  void exit(int) override {}

  std::vector<Sent> take() {
    std::lock_guard lock(mutex_);
    // Leaves the list empty, so each take returns just the "state" events since the one before;
    // events and others_ keep theirs.
    return std::exchange(sent_, {});
  }

  // The payloads of every event of that name other than "state", in order.
  std::vector<std::string> payloads(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& [name, payload] : others_)
      if (name == event) found.push_back(payload);
    return found;
  }

  // "main" is open from the start without open_window, so opened() does not list it.
  std::vector<std::string> open{"main"};
  std::vector<std::optional<std::uint64_t>> taskbar;  // every progress set, in order
  int attention = 0;
  std::vector<std::string> events;  // the name of every event, in order

 private:
  void record(std::string_view window, std::string_view event, std::string payload) {
    std::lock_guard lock(mutex_);
    // Names are noted for "state" events too, under the same lock as the payload, so events shows
    // how both kinds were interleaved.
    events.emplace_back(event);
    if (event != "state") {
      others_.emplace_back(event, std::move(payload));
      return;
    }
    sent_.push_back({std::string(window), std::move(payload)});
  }
  mutable std::mutex mutex_;
  std::vector<Sent> sent_;
  std::vector<std::pair<std::string, std::string>> others_;
  std::vector<platform::WindowSpec> opened_;
  std::vector<std::string> closed_;
  std::vector<std::pair<std::string, int>> icons_;
};

}  // namespace tbn::testing
