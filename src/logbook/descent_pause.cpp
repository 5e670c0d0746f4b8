/*
 * Follows the app's own pause of the simulator until it ends, and runs the card window that shows
 * it. The pause record in the State's descent section is what the parts share: follow_app_pause
 * polls, app_pause_step judges the record inside a Store update, and resume_sim ends it at the
 * pilot's wish. An ended pause stays in the State with `active` off. Trouble with the card or a
 * notice never stops the pause from being followed or ended.
 */
#include "logbook/descent_pause.h"

#include <exception>
#include <mutex>

#include "app/app.h"
#include "core/log.h"
#include "core/runtime.h"
#include "logbook/neighbours.h"

namespace tbn::descent {
namespace {

constexpr std::string_view kLog = "descent";

std::mutex timings_mutex;
PauseTimings timings;

// Hands out a copy, so one round of the follower works with a single set of timings; a change
// takes effect on the next round.
PauseTimings current_timings() {
  const std::lock_guard lock(timings_mutex);
  return timings;
}

constexpr double kCardBelowTop = 24;

void close_pause_card(app::App& app) {
  try {
    app.shell().close_window(kPauseCard);
  } catch (const std::exception& e) {
    log::warn(kLog, "descent: the pause card didn't close: {}", log::error_chain(e));
  }
}

std::optional<AppPause> active_pause(app::App& app) {
  auto pause = app.state<state::Store>().read([](const state::State& s) { return app_pause_of(s.descent); });
  if (!pause || !pause->active) return std::nullopt;
  return pause;
}

}  // namespace

void set_pause_timings(PauseTimings chosen) {
  const std::lock_guard lock(timings_mutex);
  timings = chosen;
}

PauseStep app_pause_step(state::DescentStatus& descent, state::SimStatus sim,
                         const std::optional<sim::SimAircraft>& aircraft, double now,
                         double unpaused_limit_s) {
  auto pause = app_pause_of(descent);
  if (!pause || !pause->active) return {};
  std::optional<std::string> reason;
  if (sim == state::SimStatus::closed) {
    // Unless the sim is flying and reports its pause state, nothing is concluded and the following
    // goes on.
    reason = "the sim's closed";
  } else if (aircraft && sim == state::SimStatus::flying && aircraft->paused) {
    // `seen` tells a sim that has yet to pause from one the pilot has unpaused. With the pause
    // asked at 1000 and a limit of 5, unpaused at 1004 still waits and at 1006 gives up; once seen
    // paused, the first unpaused report ends it.
    if (*aircraft->paused) {
      pause->seen = true;
    } else if (pause->seen) {
      reason = "unpaused in the sim";
    } else if (now - pause->at > unpaused_limit_s) {
      reason = "the sim didn't pause";
    }
  }
  if (reason) pause->active = false;
  set_app_pause(descent, pause);
  return {!reason, reason};
}

void follow_app_pause(app::App& app) {
  // The app goes in as a parameter, not a capture: the coroutine outlives the temporary lambda and
  // its captures.
  app.runtime().spawn([](app::App& app) -> boost::asio::awaitable<void> {
    for (;;) {
      const PauseTimings wait = current_timings();
      co_await sleep_for(wait.check);
      const double now = app.clock().now_unix_seconds();
      PauseStep step;
      try {
        step = app.state<state::Store>().update(app, [&](state::State& s) {
          return app_pause_step(s.descent, s.sim, s.aircraft, now, wait.unpaused_limit_s);
        });
      } catch (const std::exception& e) {
        log::warn(kLog, "descent: can't follow the app's pause: {}", log::error_chain(e));
        co_return;
      }
      if (step.follow) continue;
      // Without a reason the pause was ended elsewhere, as by resume_sim, which closes the card
      // itself.
      if (step.reason) {
        log::info(kLog, "descent: the app's pause is over: {}", *step.reason);
        // Compares the text set in app_pause_step, so the two must change together.
        if (*step.reason == "the sim didn't pause") say(app, std::string(kDidntPauseSaid));
        close_pause_card(app);
      }
      co_return;
    }
  }(app));
}

app::Result<> resume_sim(app::App& app, const std::string& how) {
  if (!active_pause(app)) return app::Failure{std::string(kNotPaused)};
  // Asked before the record changes: if the request fails, the pause stays active and the card
  // stays open for another try.
  if (!logbook::request_sim_pause(true)) return app::Failure{std::string(kNoSimToResume)};
  log::info(kLog, "descent: resuming the sim ({})", how);
  app.state<state::Store>().update(app, [](state::State& s) {
    // Read afresh inside the update, since the follower may have changed the record after the
    // check above.
    if (auto pause = app_pause_of(s.descent)) {
      pause->active = false;
      set_app_pause(s.descent, pause);
    }
  });
  close_pause_card(app);
  return {};
}

void sim_pause_key_pressed(app::App& app) {
  if (active_pause(app)) (void)resume_sim(app, "the sim's pause key");
}

std::optional<AppPause> pause_card(app::App& app) {
  return active_pause(app);
}

// Closes the window only; the pause stays active and is still followed.
void hide_pause_card(app::App& app) {
  close_pause_card(app);
}

platform::WindowSpec pause_card_window() {
  platform::WindowSpec spec;
  spec.label = kPauseCard;
  spec.page = "pause.html";
  spec.title = "Sim paused · Tailbeacon";
  spec.width = CARD_SIZE.width;
  spec.height = CARD_SIZE.height;
  spec.centered = false;
  spec.below_top = kCardBelowTop;
  spec.kept_on_screen = false;
  spec.resizable = false;
  spec.decorations = false;
  // Unfocused but on top, the card shows without taking the keyboard.
  spec.focused = false;
  spec.file_drops = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.in_taskbar = false;
  return spec;
}

void open_pause_card(app::App& app) {
  // Both cards would bear the same label, so an earlier one goes first.
  close_pause_card(app);
  try {
    if (!app.shell().open_window(pause_card_window()))
      log::warn(kLog, "descent: no pause card: the shell didn't open its window");
  } catch (const std::exception& e) {
    log::warn(kLog, "descent: no pause card: {}", log::error_chain(e));
  }
}

void say(app::App& app, const std::string& text) {
  try {
    app.shell().emit_all("pause-said", rec::to_text(text));
  } catch (const std::exception&) {
    // The pages miss one notice; the log has what led to it.
  }
}

}  // namespace tbn::descent
