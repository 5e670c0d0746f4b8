/*
 * Runs the program from its first check to its exit code. run_program claims the single instance,
 * makes the runtime, the App and the command table, wires them to the shell through install, and
 * then stays in shell.run(). While that runs, the shell's events drive the rest: a run event leads
 * to setup or to the exit steps, a window event to on_window_event, a page's call to the
 * dispatcher. The handlers hold the App and the commands by reference, so both must live until the
 * shell has stopped, and the order in which things are made and taken down matters.
 */
#include "program/startup.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "account/account_commands.h"
#include "account/accounts.h"
#include "account/banner.h"
#include "account/people.h"
#include "account/profile.h"
#include "account/sign_in.h"
#include "airports/airport_heard.h"
#include "airports/airport_search.h"
#include "airports/openaip.h"
#include "app/permissions.h"
#include "app/state.h"
#include "briefing/airport_routes.h"
#include "briefing/procedures.h"
#include "briefing/simbrief.h"
#include "briefing/types.h"
#include "build_settings.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "desktop/appicon.h"
#include "desktop/discord.h"
#include "desktop/idle.h"
#include "desktop/panel.h"
#include "desktop/titlebar.h"
#include "desktop/tray.h"
#include "desktop/windows.h"
#include "hangar/hangar.h"
#include "hangar/hangar_commands.h"
#include "hangar/photos.h"
#include "hangar/registration.h"
#include "link/link.h"
#include "link/link_loop.h"
#include "link/monitor.h"
#include "link/streamer.h"
#include "logbook/commands.h"
#include "logbook/descent.h"
#include "logbook/logbook.h"
#include "logbook/pace.h"
#include "logbook/summary.h"
#include "net/http.h"
#include "net/site.h"
#include "plan/plan_commands.h"
#include "plan/plan_file_commands.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "platform/secrets.h"
#include "platform/single_instance.h"
#include "program/cli.h"
#include "shots/shots.h"
#include "shots/whiteboard.h"
#include "sim/parking.h"
#include "sim/simconnect_loop.h"
#include "sim/xplane.h"
#include "social/friends.h"
#include "social/group_commands.h"
#include "social/groups.h"
#include "social/leaderboards.h"
#include "social/pilots.h"
#include "transfer/export.h"
#include "transfer/import_state.h"
#include "transfer/volanta.h"
#include "updates/diagnostics.h"
#include "updates/update.h"
#include "weather/aurora.h"
#include "weather/weather_watch.h"

namespace tbn::app {
namespace {

constexpr std::string_view kMain = "main";
constexpr std::string_view kPanel = "panel";
// Handed to the shell when setup gives up, so a failed start can be told from an ordinary end by
// its exit code.
constexpr int kStartFailedCode = 1;
// A start step this long is named in the log: the page can't paint before the steps end.
constexpr long long kSlowStepMs = 5;

// The other half of `--perf`: the page's answer to "perf-asked" arrives here. The first argument
// is ignored, so the answer is read the same way whatever it holds.
void listen_perf_answers(App& app) {
  app.shell().listen("perf-set",
                     [](const std::string&, const std::string& payload) { cli::read_perf_answer(payload); });
}

// Each module puts its start function in its place when it is built; the order is fixed.
constexpr std::array<Step, 29> kStartSteps = {{
    {"start_streamer", &streamer::start_streamer},
    {"start_volanta", &volanta::start_volanta},
    {"Plans::load", &plan::Plans::load},
    {"start_hangar", &hangar::start_hangar},
    {"SimBrief::start", &briefing::start},
    {"descent::load_settings", &descent::load_settings},
    {"start_discord", &discord::start_discord},
    {"listen to perf-set", &listen_perf_answers},
    {"start_weather_watch", &weather::start_weather_watch},
    {"start_pilots", &pilots::start_pilots},
    {"manage_http_client", &net::manage_http_client},
    {"spawn friends_poll_loop", &friends::start_friends},
    {"start_link_loop", &link::start_link_loop},
    {"Logbook::load", &logbook::Logbook::load},
    {"start_account", &account::start_account},
    {"setup_theme", &windows::setup_theme},
    {"start_groups", &groups::start_groups},
    {"start_screenshots", &shots::start_screenshots},
    {"spawn_import_recovery", &transfer::spawn_import_recovery},
    {"start_whiteboard", &whiteboard::start_whiteboard},
    {"start_sim_connection_thread", &sim::start_sim_connection_thread},
    {"start_xplane_thread", &xplane::start_xplane_thread},
    {"register Updates, spawn check_for_update", &updates::start_update_check},
    {"build_tray", &tray::build_tray, true},
    {"setup_app_icon", &appicon::setup_app_icon},
    {"setup_panel", &panel::setup_panel},
    {"start_monitor", &monitor::start_monitor},
    {"spawn watch_main_window", &idle::spawn_watch_main_window},
    {"start_diagnostics", &diagnostics::start_diagnostics},
}};

// None waits for the one before it to succeed.
constexpr std::array<Step, 6> kExitSteps = {{
    {"stop the SimConnect loop", &sim::stop_sim_connection},
    {"stop the X-Plane subscriptions", &xplane::stop_xplane_subscriptions},
    {"stop the screenshot watcher", &shots::stop_screenshots},
    {"save_panel_state", &panel::save_panel_state},
    {"send_closing_report", &diagnostics::send_closing_report},
    {"stop the diagnostics sampler", &diagnostics::stop_diagnostics_sampler},
}};

// An exception_ptr can't be looked into, so it is thrown again to reach its type. It must not be
// null: rethrowing a null one is undefined, and the callers ask only after a failure.
std::string describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return log::error_chain(e);
  } catch (...) {
    return "an unknown failure";
  }
}

// The step's failure, or nullptr when it ran to its end.
std::exception_ptr run_step(const Step& step, App& app) {
  // Catches whatever a step throws, of any type, so one step can't unwind past the loop that runs
  // the others. The pointer keeps the exception alive for describe after this block has ended.
  try {
    step.run(app);
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

long long milliseconds_since(const App& app, std::chrono::steady_clock::time_point since) {
  // Whole milliseconds, cut and not rounded: 4.9 ms gives 4, which is below kSlowStepMs and stays
  // out of the log. The App's own monotonic clock is used, so a change of the wall clock doesn't
  // bend the figure.
  return std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().mono_now() - since).count();
}

}  // namespace

// The span looks at a constant array with static lifetime, so a caller may keep it.
std::span<const Step> start_steps() {
  return kStartSteps;
}

std::span<const Step> exit_steps() {
  return kExitSteps;
}

// Runs the start steps in the table's order. An ordinary failure is logged and the next step runs;
// only a step marked stops_start ends the start, and the steps after it are then never run.
bool setup(App& app) {
  // Where the start's time goes, in the log.
  const auto began = app.clock().mono_now();
  for (const Step& step : kStartSteps) {
    if (step.run == nullptr) continue;
    const auto step_began = app.clock().mono_now();
    // The failure is held back until the time is logged, so a step that was slow and then failed
    // leaves both lines.
    auto failure = run_step(step, app);
    if (const auto ms = milliseconds_since(app, step_began); ms >= kSlowStepMs)
      log::info("main", "main: {} took {} ms", step.name, ms);
    if (failure) {
      if (step.stops_start) {
        log::error("main", "main: the start stopped at {}: {}", step.name, describe(failure));
        // Steps that have already run aren't undone here; the caller asks the shell to exit.
        return false;
      }
      log::warn("main", "main: {} failed: {}", step.name, describe(failure));
    }
  }
  log::info("main", "main: the start steps took {} ms", milliseconds_since(app, began));
  return true;
}

void run_exit_steps(App& app) {
  // stops_start isn't looked at: a failure is logged and the next step still gets its turn, so the
  // panel's state is saved even when stopping a loop has thrown.
  for (const Step& step : kExitSteps) {
    if (step.run == nullptr) continue;
    if (auto failure = run_step(step, app))
      log::warn("main", "main: {} failed: {}", step.name, describe(failure));
  }
}

// The panel and the idle watch see the event first, whatever its kind and window; the switch then
// does what concerns the main window and the pace. The event isn't const: an answer to the shell
// is written into it.
void on_window_event(App& app, platform::WindowEvent& event) {
  panel::on_panel_window_event(app, event);
  idle::note_main_window_event(app, event);
  // The label alone isn't enough: the shell must still have the window, so a late event under the
  // name "main" isn't treated as the main window's.
  const bool is_main = event.window == kMain && app.shell().has_window(kMain);
  switch (event.kind) {
    case platform::WindowEventKind::close_requested:
      // Closing the main window never ends the program.
      if (is_main) {
        // Set at once, before returning, because the shell reads the answer from this event. What
        // the close leads to is queued on the tray's lane and may run after the event is gone, so
        // the task captures only the App.
        event.keep_open = true;
        app.runtime().in_order(tray::kLane, [&app] { tray::on_main_close_requested(app); });
      }
      break;
    case platform::WindowEventKind::focus: {
      // Stays -1 for a window the pace doesn't follow, and the check below then leaves the switch.
      int window = -1;
      if (is_main) {
        window = pace::main_window;
      } else if (event.window == kPanel) {
        window = pace::panel_window;
      }
      if (window < 0) break;
      // The store may not be there, so it is asked for with try_state and the change is dropped
      // when there is none.
      if (auto* store = app.try_state<state::Store>())
        pace::set_window_shown(*store, app, window, event.focused);
      break;
    }
    case platform::WindowEventKind::files_dropped:
      if (is_main) whiteboard::on_files_dropped(app, event.paths, event.x, event.y, event.scale);
      break;
    // Named one by one with no default, so a compiler that checks enum switches can point out a
    // new kind left unhandled.
    case platform::WindowEventKind::destroyed:
    case platform::WindowEventKind::resized:
    case platform::WindowEventKind::moved:
      break;
  }
}

// Fills the table that dispatch_command looks names up in. A module with commands of its own needs
// its call here, or its names stay unknown to the dispatcher.
void register_commands(Commands& commands) {
  register_core_commands(commands);
  pace::register_pace_commands(commands);
  types::register_type_commands(commands);
  link::register_link_commands(commands);
  sim::register_parking_commands(commands);
  monitor::register_monitor_commands(commands);
  streamer::register_streamer_commands(commands);
  logbook::register_logbook_commands(commands);
  descent::register_descent_commands(commands);
  plan::register_plan_commands(commands);
  plan::register_plan_file_commands(commands);
  briefing::register_simbrief_commands(commands);
  logbook::register_summary_commands(commands);
  transfer::register_export_commands(commands);
  transfer::register_import_commands(commands);
  volanta::register_volanta_commands(commands);
  appicon::register_appicon_commands(commands);
  account::register_sign_in_commands(commands);
  account::register_account_commands(commands);
  idle::register_idle_commands(commands);
  tray::register_tray_commands(commands);
  openaip::register_openaip_commands(commands);
  routes::register_route_commands(commands);
  pilots::register_pilots_commands(commands);
  groups::register_group_commands(commands);
  friends::register_friends_commands(commands);
  leaderboards::register_leaderboards_commands(commands);
  shots::register_shots_commands(commands);
  whiteboard::register_whiteboard_commands(commands);
  discord::register_discord_commands(commands);
  weather::register_aurora_commands(commands);
  account::register_profile_commands(commands);
  account::register_people_commands(commands);
  account::register_banner_commands(commands);
  hangar::register_hangar_commands(commands);
  hangar::register_registration_commands(commands);
  hangar::register_photo_commands(commands);
  procedures::register_procedure_commands(commands);
  windows::register_windows_commands(commands);
  panel::register_panel_commands(commands);
  titlebar::register_titlebar_commands(commands);
  airports::register_search_commands(commands);
  airports::register_answer_commands(commands);
  diagnostics::register_diagnostics_commands(commands);
  updates::register_update_commands(commands);
}

// Must come before shell.run(), which is what sets these handlers going. Each captures by
// reference, so the App and the commands have to outlive that run.
void install(App& app, const Commands& commands) {
  platform::Shell& shell = app.shell();
  // "main" and "panel" may call every command, so a name that is none reaches the dispatcher and is
  // answered "not found"; the other windows are refused whatever the table doesn't grant them.
  shell.set_permission_check([](std::string_view window, std::string_view command) {
    // A name that starts with "plugin:" gets no free pass: from "main" it still needs a grant in
    // the table. A misspelt name without the prefix passes from "main" or "panel" and is refused
    // from another window.
    bool own_name = !command.starts_with("plugin:");
    return allowed(window, command) || (own_name && (window == "main" || window == "panel"));
  });
  shell.set_call_handler([&app, &commands](platform::Call& call, const platform::Answer& answer) {
    return dispatch_command(app, commands, call, answer);
  });
  shell.set_window_event_handler([&app](platform::WindowEvent& event) { on_window_event(app, event); });
  // Any run event but exit starts the program up. When setup gives up, the shell is asked to end
  // with kStartFailedCode.
  shell.set_run_event_handler([&app](platform::RunEvent event) {
    if (event == platform::RunEvent::exit) {
      run_exit_steps(app);
    } else if (!setup(app)) {
      app.shell().exit(kStartFailedCode);
    }
  });
}

// Gives the process's exit code: 0 when a running copy took the command line or a perf option had
// no copy to go to, 1 when the running copy couldn't be reached, otherwise what the shell's run
// returned.
int run_program(platform::Shell& shell, const std::vector<std::string>& args,
                const std::function<void(Commands&)>& more_commands) {
  // The single instance comes first: a later launch hands its command line over and ends here.
  std::unique_ptr<platform::SingleInstance> instance;
  // Without a folder no claim is made: the program still runs, but instance stays empty and no
  // later launch is listened for.
  if (auto folder = platform::SingleInstance::folder(build::app_id)) {
    std::error_code ec;
    // The error_code form doesn't throw: a working directory that can't be read goes over as an
    // empty path.
    platform::Launch launch{args, std::filesystem::current_path(ec).string()};
    auto claim = platform::SingleInstance::claim(*folder, build::app_id, launch);
    switch (claim.role) {
      case platform::SingleInstance::Role::handed_over:
        return 0;
      case platform::SingleInstance::Role::unreachable:
        // Goes to stderr because the log isn't set up until further down.
        std::fputs("Tailbeacon is running but didn't answer; try again in a moment.\n", stderr);
        return 1;
      case platform::SingleInstance::Role::first:
        // The guard holds the place, so it is moved out of the switch to live as long as this
        // function, or until it is reset.
        instance = std::move(claim.guard);
        break;
    }
  }
  // A perf option is for a running copy; the first launch has none to tell, so it ends before
  // anything is made.
  if (cli::parse_perf_arg(args) != cli::PerfArg::none) return 0;

  // Set up only past the claim, so a launch that hands over never opens the running copy's log.
  if (const auto logs = platform::log_dir(); !logs.empty()) log::init(logs);
  log::info("main", "main: Tailbeacon {} started", build::version);

  // Made before the App and so destroyed after it: the App is given the runtime and mustn't
  // outlast it.
  Runtime runtime;
  App app(shell, runtime, real_clock());
  // The state managed from here on is in place before the commands and the start steps, which may
  // ask for it.
  app.manage<state::Store>().set_tooltip_refresher(&tray::refresh_tray_tooltip);
  app.manage<link::Link>();
  if (auto dialogs = shell.dialogs())
    app.manage<platform::DialogHost>(platform::DialogHost{std::move(dialogs)});
  app.manage<logbook::Summary>();
  Commands commands;
  // A test program's stand-ins go first: the modules leave a command already answered to them.
  if (more_commands) more_commands(commands);
  register_commands(commands);
  install(app, commands);
  // A named function because the place can be taken twice: now, and again after an update that
  // failed to start.
  const auto take_launches = [&shell, &app](platform::SingleInstance& place) {
    place.listen([&shell, &app](platform::Launch launch) {
      // Posted to the shell, not run in the listener's callback, so the App is touched from the
      // shell's loop. The launch is moved into the task, which may run after the callback has
      // returned.
      shell.post([&app, launch = std::move(launch)] { cli::on_second_launch(app, launch.args, launch.cwd); });
    });
  };
  if (instance) take_launches(*instance);
  // An update's new copy takes this one's place; should it fail to start, this one takes it back.
  updates::set_restart({args, [&instance] { instance.reset(); },
                        [&instance, &args, &take_launches] {
                          auto folder = platform::SingleInstance::folder(build::app_id);
                          std::error_code ec;
                          platform::Launch launch{args, std::filesystem::current_path(ec).string()};
                          auto claim = folder ? platform::SingleInstance::claim(*folder, build::app_id, launch)
                                              : platform::SingleInstance::Claim{};
                          // Another copy may hold the place by now, or there was no folder and the
                          // claim is a default one; this copy then goes on without it.
                          if (claim.role != platform::SingleInstance::Role::first || !claim.guard) return;
                          instance = std::move(claim.guard);
                          take_launches(*instance);
                        }});

  // Blocks for the program's whole working life; the start and exit steps run inside it, through
  // the run events.
  const int code = shell.run();
  // Nothing may reach the application once it goes: no later launch, no task.
  updates::set_restart({});
  // Cleared after the restart hooks, since those refer to instance and one of them could fill it
  // again.
  instance.reset();
  // A store that never answers mustn't hold up the exit: the blocking jobs waiting on it end now.
  platform::give_up_secret_service();
  // Nor may a download or a request still waiting on its answer: no window is left to show it.
  http::cancel_transfers();
  // A blocking job still running (the monitor's start, a file being written) may reach the App.
  runtime.finish();
  log::info("main", "main: ended with exit code {}", code);
  return code;
}

}  // namespace tbn::app
