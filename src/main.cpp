#include <string>
#include <vector>

#include "app/startup.h"
#include "platform/headless_shell.h"

int main(int argc, char** argv) {
  // Before any thread starts, so that the stop signals reach only the shell's watcher.
  tbn::platform::HeadlessShell shell;
  shell.exit_on_stop_signals();
  shell.open_window("main");
  return tbn::app::run_program(shell, std::vector<std::string>(argv, argv + argc));
}
