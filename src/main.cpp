/*
 * Starts the program either on a desktop or without one, depending on whether the environment
 * names a display. Both ways make a shell, let it watch for stop signals, open the main window and
 * hand it to the same run_program, whose result ends the process. On the desktop the shell's
 * options and window come from the built context, which has to outlive the shell.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "app/context.h"
#include "core/threads.h"
#include "desktop/windows_guard.h"
#include "platform/gtk_shell.h"
#include "platform/headless_shell.h"
#include "platform/paths.h"
#include "platform/web_process_env.h"
#include "program/startup.h"

namespace {

// A variable set to an empty string counts as unset, so DISPLAY="" alone starts the headless
// shell.
bool display_set() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// Copies the program's window definition field by field into the platform's type, so a field added
// to one must be added here too. A theme other than dark becomes light.
tbn::platform::WindowSpec window_spec(const tbn::app::WindowDefinition& w) {
  tbn::platform::WindowSpec spec;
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
  spec.theme = w.theme == tbn::app::WindowTheme::dark ? tbn::platform::ThemeKind::dark
                                                      : tbn::platform::ThemeKind::light;
  spec.file_drops = w.file_drops;
  spec.background = w.background;
  return spec;
}

int run_on_desktop(const std::vector<std::string>& args) {
  const tbn::app::Context context = tbn::app::build_context();
  tbn::platform::GtkShellOptions options;
  options.app_name = context.identity.product_name;
  options.app_version = context.identity.version;
  options.app_identifier = context.identity.identifier;
  // Holds the context by reference, which works because the context is declared before the shell
  // and lives as long as this function.
  options.page_policy = [&context](std::string_view key) {
    return tbn::app::page_policy(context.policy, *context.assets, key);
  };
  options.navigation_guard = &tbn::windows::navigation_guard;
  // Without a data directory the option keeps its default.
  if (auto data = tbn::platform::data_dir()) options.data_dir = *data / "webview";
  options.assets = context.assets;
  tbn::platform::GtkShell shell(std::move(options));
  shell.exit_on_stop_signals();
  // Made when the loop starts, so that a launch that hands over to a running copy shows nothing.
  if (context.main_window.created_at_start) shell.open_window(window_spec(context.main_window));
  // The program's threads end with the process.
  tbn::end_process(tbn::app::run_program(shell, args));
}

}  // namespace

int main(int argc, char** argv) {
  tbn::platform::lighten_processes();
  std::vector<std::string> args(argv, argv + argc);
  if (display_set()) return run_on_desktop(args);
  // Before any thread starts, so that the stop signals reach only the shell's watcher.
  tbn::platform::HeadlessShell shell;
  shell.exit_on_stop_signals();
  shell.open_window("main");
  tbn::end_process(tbn::app::run_program(shell, args));
}
