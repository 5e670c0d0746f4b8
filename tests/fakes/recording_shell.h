// A shell that keeps the "state" events it is given, for tests of the Store and its pacing.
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

class RecordingShell final : public platform::Shell {
 public:
  struct Sent {
    std::string window;
    std::string payload;
    nlohmann::json state() const { return nlohmann::json::parse(payload); }
  };

  bool emit_to(std::string_view window, std::string_view event, std::string payload) override {
    if (!has_window(window)) return false;
    record(window, event, std::move(payload));
    return true;
  }
  void emit_all(std::string_view event, std::string payload) override {
    record("*", event, std::move(payload));
  }
  std::vector<std::string> windows() const override { return open; }
  bool has_window(std::string_view label) const override {
    return std::find(open.begin(), open.end(), label) != open.end();
  }
  void show_window(std::string_view) override {}
  bool set_taskbar_progress(std::string_view, std::optional<std::uint64_t> percent) override {
    std::lock_guard lock(mutex_);
    taskbar.push_back(percent);
    return true;
  }
  bool request_attention(std::string_view) override {
    std::lock_guard lock(mutex_);
    ++attention;
    return true;
  }
  void listen(std::string, EventListener) override {}
  void set_call_handler(CallHandler) override {}
  void set_permission_check(PermissionCheck) override {}
  void set_window_event_handler(WindowEventHandler) override {}
  void set_run_event_handler(RunEventHandler) override {}
  void post(std::function<void()> fn) override { fn(); }
  int run() override { return 0; }
  void exit(int) override {}

  std::vector<Sent> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(sent_, {});
  }

  std::vector<std::string> open{"main"};
  std::vector<std::optional<std::uint64_t>> taskbar;  // every progress set, in order
  int attention = 0;
  std::vector<std::string> events;  // the name of every event, in order

 private:
  void record(std::string_view window, std::string_view event, std::string payload) {
    std::lock_guard lock(mutex_);
    events.emplace_back(event);
    if (event != "state") return;
    sent_.push_back({std::string(window), std::move(payload)});
  }
  std::mutex mutex_;
  std::vector<Sent> sent_;
};

}  // namespace tbn::testing
