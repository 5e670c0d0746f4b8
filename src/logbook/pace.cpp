/*
 * Decides when the State is sent to the windows and holds back changes nobody is waiting for.
 * after_change restarts the quiet time when the steady kind or a watched fact differs, and is_idle
 * reads that record together with the windows' focus and the pilot's last touch. emit_state
 * compares the State with the one last sent, then drops it, sends it, or puts off a change of live
 * readings to the end of live_interval. A put-off change comes back through send_deferred, which
 * holds the Store and runs emit_state again. Focus or a touch that ends an idle spell sends at
 * once.
 */
#include "logbook/pace.h"

#include <algorithm>
#include <array>
#include <boost/asio/awaitable.hpp>
#include <cmath>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"
#include "core/record_members.h"
#include "core/runtime.h"
#include "logbook/flight_view.h"
#include "logbook/plan_view.h"

namespace tbn::pace {

namespace {

using state::Json;
using state::State;

constexpr double kParkedBelowKt = 1.0;
constexpr double kLevelBelowFpm = 300;
constexpr double kCruiseAglFt = 2500;
constexpr double kMinMarginNm = 30;
constexpr double kMarginOverReminderNm = 5;
constexpr double kStepLookBehindNm = 2;

// A reading missing from this list counts as a real change and goes out at once, even in an idle
// spell.
constexpr std::array<std::string_view, 24> kLiveSample = {
    "latitude",    "longitude", "altitudeFt",     "trueAltitudeFt",   "altitudeAglFt", "groundSpeedKt",
    "iasKt",       "tasKt",     "mach",           "verticalSpeedFpm", "heading",       "headingMagnetic",
    "pitch",       "bank",      "gForce",         "fuelKg",           "fuelFlowKgh",   "windHeading",
    "windSpeedKt", "oatC",      "nextWaypointNm", "nextWaypointMin",  "destinationNm", "destinationMin",
};
constexpr std::array<std::string_view, 5> kLivePlan = {"progress", "alongNm", "toGoNm", "eteS", "eta"};
constexpr std::array<std::string_view, 4> kLiveFlight = {"distanceNm", "progress", "maxAltitudeFt",
                                                         "maxSpeedKt"};
// The first comparison skips these sections, so same_apart_from_live has to compare each of them
// again by its own members.
constexpr std::array<std::string_view, 3> kSectionsWithLive = {"aircraft", "plan", "logbook"};
constexpr std::array<std::string_view, 1> kFlight = {"flight"};
constexpr std::array<std::string_view, 1> kAircraft = {"aircraft"};

// Whether the plan keeps the spell from being a cruise: the top of descent, the destination or a step
// climb within the margin.
bool plan_event_near(const State& state) {
  // The plan must not be null here: steady_kind answers for a missing plan before it calls this.
  const Json& plan = *state.plan.plan;
  // With the descent reminder at 20 nm the margin is 30, as 25 is below the least allowed; at 40
  // nm it is 45.
  const double margin = std::max(state.descent.nm + kMarginOverReminderNm, kMinMarginNm);
  if (const std::optional<double> to_go = state.plan.toGoNm) {
    // With 120 nm to go and the descent starting 100 nm out, the point is 20 nm ahead and counts
    // as near. Once passed, the difference is negative and still counts.
    if (const auto descent = plan::plan_top_of_descent(plan); descent && margin >= *to_go - descent->toGoNm)
      return true;
    if (margin >= *to_go) return true;
  }
  // Without a distance along the route the step climbs can't be placed, so none of them ends the
  // cruise.
  const std::optional<double> along = state.plan.alongNm;
  if (!along) return false;
  for (const plan::Fix& fix : plan::plan_fixes(plan)) {
    if (!fix.stepFt) continue;
    // A step at 500 nm still counts with the aircraft at 501.5, 1.5 behind it, but not at 503.
    const double ahead = fix.atNm - *along;
    if (ahead >= -kStepLookBehindNm && ahead <= margin) return true;
  }
  return false;
}

}  // namespace

// A fact added to Watched has to be compared here too, or its change wouldn't restart the quiet
// time.
bool same(const Watched& a, const Watched& b) {
  return state::same(a.simRate, b.simRate) && a.leg == b.leg && a.plan == b.plan && a.paused == b.paused &&
         a.slew == b.slew && a.held == b.held && a.stage == b.stage;
}

Watched watched_of(const State& state) {
  // Facts that can't be read get plain values: pause and slew read as false, and a plan object
  // without id or revision as an empty id and 0. Anything but an object leaves the plan unset.
  Watched w;
  if (state.aircraft) {
    w.simRate = state.aircraft->simRate;
    w.paused = state.aircraft->paused.value_or(false);
    w.slew = state.aircraft->slew.value_or(false);
  }
  w.leg = state.plan.leg;
  // Read at every change of the State: the id and revision alone, not the plan's other facts.
  if (const Json& plan = *state.plan.plan; plan.is_object())
    w.plan.emplace(plan::plan_id(plan).value_or(""),
                   rec::member_of<std::uint32_t>(plan, "revision").value_or(0));
  if (const auto flight = logbook::shown_flight(state.logbook)) {
    w.held = flight->heldSince.has_value();
    w.stage = flight->stage;
  }
  return w;
}

bool is_idle(const Pace& pace, Mono now) {
  // Changes nothing, so callers can ask before and after a change to see whether it ended the
  // spell. A looking_until equal to now has already run out.
  return !pace.main_focused && !pace.panel_focused && (!pace.looking_until || *pace.looking_until <= now) &&
         pace.steady != Steady::none && now - pace.changed_at >= quiet_time;
}

Steady steady_kind(const State& state) {
  // Doubt counts against a steady spell: without a ground speed the aircraft isn't parked, and
  // without a height or vertical speed it isn't cruising.
  if (!state.aircraft || state.sim != state::SimStatus::flying) return Steady::none;
  const state::SimAircraft& sample = *state.aircraft;
  if (sample.slew.value_or(false) || sample.paused.value_or(false)) return Steady::none;
  const auto flight = logbook::shown_flight(state.logbook);
  if (flight && flight->heldSince) return Steady::none;
  const bool air_stage = flight && flight->stage == logbook::FlightStage::air;
  if (sample.onGround.value_or(false)) {
    // A flight still in its air stage isn't parked, even with the aircraft standing on the ground.
    const bool still = sample.groundSpeedKt && *sample.groundSpeedKt < kParkedBelowKt;
    return still && !air_stage ? Steady::parked : Steady::none;
  }
  const bool high = sample.altitudeAglFt && *sample.altitudeAglFt >= kCruiseAglFt;
  const bool level = sample.verticalSpeedFpm && std::abs(*sample.verticalSpeedFpm) < kLevelBelowFpm;
  if (!air_stage || !high || !level) return Steady::none;
  // With no plan there is no event to wait for, and plan_event_near couldn't read one.
  if (state.plan.plan->is_null()) return Steady::cruise;
  return plan_event_near(state) ? Steady::none : Steady::cruise;
}

bool after_change(Pace& pace, const State& state, Mono now) {
  // Has to be read before the record changes, since the answer is whether this very change ended
  // an idle spell.
  const bool was_idle = is_idle(pace, now);
  const Steady kind = steady_kind(state);
  Watched watched = watched_of(state);
  const bool matters = !pace.watched || kind != pace.steady || !same(*pace.watched, watched);
  if (matters) {
    pace.changed_at = now;
    pace.steady = kind;
    if (kind != Steady::none) {
      pace.watched = std::move(watched);
    } else {
      // With nothing stored the next change matters whatever it is, so the quiet time runs from
      // the first steady State after the unsteady ones.
      pace.watched.reset();
    }
  }
  return was_idle && !is_idle(pace, now);
}

bool same_apart_from_live(const State& a, const State& b) {
  if (!state::same_except(a, b, kSectionsWithLive)) return false;
  // Both have to hold an aircraft or neither, as the test below looks at one of them and then
  // reads both.
  if (a.aircraft.has_value() != b.aircraft.has_value()) return false;
  // simTime is outside the sample's description, so same_except passes it over like the other readings.
  if (a.aircraft && !(state::same_except(*a.aircraft, *b.aircraft, kLiveSample) &&
                      state::same(a.aircraft->crashed, b.aircraft->crashed))) {
    return false;
  }
  // The logbook's flight is left out of its section's comparison and compared as JSON, where its
  // running figures can be passed over.
  return state::same_except(a.plan, b.plan, kLivePlan) && state::same_except(a.logbook, b.logbook, kFlight) &&
         state::same_json_except(a.logbook.flight, b.logbook.flight, kLiveFlight);
}

bool same_as_sent(const State& a, const State& b) {
  if (!state::same_except(a, b, kAircraft) || a.aircraft.has_value() != b.aircraft.has_value()) return false;
  // The sample's own description leaves out what is never written: its clock and its crash flag.
  return !a.aircraft || state::same_except(*a.aircraft, *b.aircraft, {});
}

void emit_state(app::App& app, state::Guarded& guarded, Mono now) {
  // Reads and writes the Store's guarded part, so the callers here take the Store's hold first.
  const State& current = guarded.state;
  state::Sending& sending = guarded.sending;
  // The pages would get the very same text.
  if (sending.sent && same_as_sent(*sending.sent, current)) return;
  if (sending.sent && is_idle(guarded.pace, now) && now - sending.sent_at < live_interval &&
      same_apart_from_live(current, *sending.sent)) {
    // Only live readings changed: they go out once, at the 5-second mark.
    if (!sending.deferred) {
      // One wake serves the whole wait. With the last sending at 0 s, a change at 2 s asks for a
      // wake in 3 s; another at 4 s asks for nothing and goes out with it.
      sending.deferred = true;
      if (guarded.later) guarded.later(app, live_interval - (now - sending.sent_at));
    }
    return;
  }
  platform::Shell& shell = app.shell();
  const State* last = sending.sent ? &*sending.sent : nullptr;
  if (sending.main_hidden) {
    if (shell.has_window("panel"))
      shell.emit_to("panel", "state", State::take_parts(current, last).serialize());
    // A hidden main window misses the sendings in between, so it gets the State with no earlier
    // one to leave parts out against.
    if (!sending.main_sent_at || now - *sending.main_sent_at >= hidden_main_interval) {
      sending.main_sent_at = now;
      shell.emit_to("main", "state", State::take_parts(current, nullptr).serialize());
    }
  } else {
    shell.emit_all("state", State::take_parts(current, last).serialize());
  }
  // Comes after the sending because last points into sending.sent: set earlier, the State would be
  // compared with itself.
  sending.sent = current;
  sending.sent_at = now;
}

void emit_state_later(app::App& app, Duration delay) {
  // The values are passed as arguments, not captured, because the lambda is gone before the
  // coroutine wakes, while its parameters live on in the coroutine.
  app.runtime().spawn([](app::App& app, Duration delay) -> boost::asio::awaitable<void> {
    co_await sleep_for(delay);
    send_deferred(app);
  }(app, delay));
}

void send_deferred(app::App& app) {
  state::Store* store = app.try_state<state::Store>();
  if (!store) return;
  state::Store::Hold hold(*store);
  // Cleared first, so that emit_state can put off again: if something else was sent 2 s ago, live
  // readings wait for the rest of the interval.
  store->g_.sending.deferred = false;
  emit_state(app, store->g_, app.clock().mono_now());
}

int window_index(std::string_view label) {
  if (label == "main") return main_window;
  if (label == "panel") return panel_window;
  return -1;
}

void set_window_shown(state::Store& store, app::App& app, int window, bool focused) {
  state::Store::Hold hold(store);
  state::Guarded& g = store.g_;
  const Mono now = app.clock().mono_now();
  const bool was_idle = is_idle(g.pace, now);
  if (window == main_window || window == panel_window) {
    bool& had_focus = window == main_window ? g.pace.main_focused : g.pace.panel_focused;
    // The pilot is taken to be watching for a minute after switching away.
    if (had_focus && !focused) g.pace.looking_until = now + looking_time;
    had_focus = focused;
  }
  // A label that is neither window changes nothing, so nothing is woken.
  const bool woke = was_idle && !is_idle(g.pace, now);
  if (woke) emit_state(app, g, now);
  // The hold ends before the notice, so whoever wakes can take the Store at once.
  hold.release();
  if (woke) store.notify_.notify();
}

void looking(app::App& app) {
  state::Store& store = app.state<state::Store>();
  state::Store::Hold hold(store);
  state::Guarded& g = store.g_;
  const Mono now = app.clock().mono_now();
  const bool was_idle = is_idle(g.pace, now);
  g.pace.looking_until = now + looking_time;
  // The new looking_until ends the idle spell by itself, so having been idle is enough to send
  // what was held back.
  if (was_idle) emit_state(app, g, now);
  hold.release();
  if (was_idle) store.notify_.notify();
}

std::string looking_json(app::App& app, std::string_view /*args*/) {
  looking(app);
  return "null";
}

void register_pace_commands(app::Commands& commands) {
  commands.sync("looking", [](app::App& app) { looking(app); });
}

}  // namespace tbn::pace
