// A shell that drops the events after their JSON was built, for benchmarks of what sends them.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace tbn::bench {

// Payloads arrive as finished strings, and DoNotOptimize keeps the compiler from dropping the work
// of building them. Listeners and handlers are discarded, so none is ever called back from here.
class NullShell final : public platform::Shell {
 public:
  bool emit_to(std::string_view, std::string_view, std::string payload) override {
    benchmark::DoNotOptimize(payload.data());
    // Reports success for whatever window is named, even one that has_window denies.
    return true;
  }
  void emit_all(std::string_view, std::string payload) override { benchmark::DoNotOptimize(payload.data()); }
  std::vector<std::string> windows() const override { return {"main"}; }
  bool has_window(std::string_view label) const override { return label == "main"; }
  void show_window(std::string_view) override {}
  void listen(std::string, EventListener) override {}
  void set_call_handler(CallHandler) override {}
  void set_permission_check(PermissionCheck) override {}
  void set_window_event_handler(WindowEventHandler) override {}
  void set_run_event_handler(RunEventHandler) override {}
  // Runs the function on the calling thread before returning, so posted work counts in the
  // caller's time and needs no run loop.
  void post(std::function<void()> fn) override { fn(); }
  int run() override { return 0; }
  void exit(int) override {}
};

}  // namespace tbn::bench
