// The program's life: the launch checks before anything is made, the application with its managed
// states and commands, the start steps in their fixed order once the event loop runs, the window
// and run events, and the exit steps.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "platform/shell.h"

namespace tbn::app {

// One step of the fixed order; `run` stays empty until its module exists. Only a step marked
// `stops_start` ends the start when it fails (throws); any other failure is logged and the next
// step runs.
struct Step {
  std::string_view name;
  void (*run)(App& app);
  bool stops_start = false;
};

// What `setup` starts, in order, once the event loop is ready.
std::span<const Step> start_steps();
// What runs at exit, in order.
std::span<const Step> exit_steps();

// Runs the start steps; false when one that stops the start failed.
bool setup(App& app);
void run_exit_steps(App& app);
void on_window_event(App& app, platform::WindowEvent& event);

// The commands of every module that exists.
void register_commands(Commands& commands);

// Hands the shell the command dispatcher and the window and run events.
void install(App& app, const Commands& commands);

// The program on `shell` with the process's command line (the program's path first): hands the
// command line to a running copy and ends, ends a first launch that carries --perf, else starts
// logging, builds the application and runs the event loop. Gives the exit code. `more_commands`
// lets a test harness attach commands of its own.
int run_program(platform::Shell& shell, const std::vector<std::string>& args,
                const std::function<void(Commands&)>& more_commands = {});

}  // namespace tbn::app
