// The program on the desktop shell inside a test process: the shell's loop on the main thread, as
// in the program, and a driver on a thread of its own that looks into the pages through the shell.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "app/context.h"
#include "desktop/windows_guard.h"
#include "platform/gtk_shell.h"
#include "platform/paths.h"
#include "program/startup.h"
#include "support/hang.h"

namespace tbn::testing {

using namespace std::chrono_literals;

// The shell's settings and the main window, made from the context as src/main.cpp makes them.
inline platform::GtkShellOptions desktop_options(const app::Context& context) {
  platform::GtkShellOptions options;
  options.app_name = context.identity.product_name;
  options.app_version = context.identity.version;
  options.app_identifier = context.identity.identifier;
  options.page_policy = [&context](std::string_view key) {
    return app::page_policy(context.policy, *context.assets, key);
  };
  options.navigation_guard = &windows::navigation_guard;
  if (auto data = platform::data_dir()) options.data_dir = *data / "webview";
  options.assets = context.assets;
  return options;
}

inline platform::WindowSpec window_spec(const app::WindowDefinition& w) {
  platform::WindowSpec spec;
  spec.label = w.label;
  spec.page = w.page;
  spec.title = w.title;
  spec.width = w.width;
  spec.height = w.height;
  spec.min_width = w.min_width;
  spec.min_height = w.min_height;
  spec.max_width = w.max_width;
  spec.max_height = w.max_height;
  spec.centered = w.centered;
  spec.kept_on_screen = w.kept_on_screen;
  spec.screen_margin_x = w.screen_margin_x;
  spec.screen_margin_y = w.screen_margin_y;
  spec.resizable = w.resizable;
  spec.decorations = w.decorations;
  spec.visible = w.visible;
  spec.focused = w.focused;
  spec.theme = w.theme == app::WindowTheme::dark ? platform::ThemeKind::dark : platform::ThemeKind::light;
  spec.file_drops = w.file_drops;
  spec.background = w.background;
  return spec;
}

// A window the way the program's modules open further ones.
inline platform::WindowSpec extra_window(std::string label, std::string page) {
  platform::WindowSpec spec;
  spec.label = std::move(label);
  spec.page = std::move(page);
  spec.title = spec.label;
  spec.width = 640;
  spec.height = 480;
  spec.background = "#141218";
  return spec;
}

// The program's files go to a home of the test's own, with a runtime folder only its user reaches.
inline void use_own_home(const std::filesystem::path& home) {
  const auto run = home / "run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    ::unsetenv(name);
}

// Set once the program's loop has ended, so that a driver stops waiting for pages that are gone.
inline std::atomic<bool> program_ended{false};

// Runs the program on `shell` on this thread and `drive` on another; once `drive` is done the
// program is asked to end. Gives what `drive` gave, or the program's exit code when that failed.
inline int run_driven(platform::GtkShell& shell, const std::function<void(app::Commands&)>& more_commands,
                      std::function<int()> drive) {
  std::promise<int> result;
  auto driven = result.get_future();
  std::thread driver([&shell, &result, drive = std::move(drive)] {
    result.set_value(drive());
    shell.exit(0);
  });
  const int code = app::run_program(shell, {"tailbeacon"}, more_commands);
  program_ended = true;
  // The program may have ended by itself; the driver still finishes its course.
  driver.join();
  const int outcome = driven.get();
  return code != 0 ? code : outcome;
}

// What a page's function gave: its value as JSON, or the error's message.
struct Evaluation {
  bool ok = false;
  std::string text;
  nlohmann::json value() const { return ok ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json(); }
};

// Runs `body` as an async function's body in the window's page and waits for what it gives.
inline Evaluation evaluate(platform::GtkShell& shell, std::string_view window, std::string body) {
  auto done = std::make_shared<std::promise<Evaluation>>();
  auto result = done->get_future();
  shell.evaluate(window, std::move(body), [done](bool ok, std::string text) {
    done->set_value({ok, std::move(text)});
  });
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  while (result.wait_for(100ms) != std::future_status::ready) {
    if (program_ended || std::chrono::steady_clock::now() > give_up_at)
      return {false, "no answer from the page"};
  }
  return result.get();
}

// Asks the page `body` (which gives true or false) until it gives true; false when it never does.
inline bool wait_for_page(platform::GtkShell& shell, std::string_view window, const std::string& body,
                          std::chrono::milliseconds every = 20ms) {
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  while (!program_ended && std::chrono::steady_clock::now() < give_up_at) {
    if (shell.has_window(window)) {
      const auto answer = evaluate(shell, window, body);
      if (answer.ok && answer.value() == true) return true;
    }
    std::this_thread::sleep_for(every);
  }
  return false;
}

// The window's page is the program's page at `path`, its scripts have run and the global object is there.
inline bool wait_for_page_at(platform::GtkShell& shell, std::string_view window, const std::string& path,
                             std::chrono::milliseconds every = 20ms) {
  const std::string url = std::string(platform::page_origin) + "/" + path;
  return wait_for_page(shell, window,
                       "return location.href === " + nlohmann::json(url).dump() +
                           " && document.readyState === 'complete' && !!window.__TAILBEACON__;",
                       every);
}

inline bool snapshot(platform::GtkShell& shell, std::string_view window, const std::filesystem::path& png) {
  auto done = std::make_shared<std::promise<bool>>();
  auto result = done->get_future();
  shell.snapshot(window, png, [done](bool ok) { done->set_value(ok); });
  return result.wait_for(kHang) == std::future_status::ready && result.get();
}

}  // namespace tbn::testing
