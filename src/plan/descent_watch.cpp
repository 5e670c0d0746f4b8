/*
 * Runs one pass of the watch over a flight toward its top of descent. watch_once takes a snapshot
 * of the store, works out the distance left, settles the per-plan switches and the reminder, lets
 * decide judge whether to pause, and acts on the answer. decide changes nothing but the memory it
 * is given; sounds, store updates and the pause request stay outside it. That memory carries from
 * pass to pass what one snapshot can't show, such as the last distance along the route, and starts
 * afresh when the plan key changes.
 */
#include "plan/descent_watch.h"

#include <cmath>
#include <exception>
#include <utility>

#include "app/app.h"
#include "core/helpers.h"
#include "core/log.h"
#include "logbook/descent.h"
#include "logbook/descent_pause.h"
#include "plan/plan_state.h"
#include "sim/sim.h"

namespace tbn::descent {
namespace {

constexpr std::string_view kLog = "descent";
constexpr double kDescendingFpm = -500;
constexpr double kSteadyOffRouteNm = 30;
constexpr double kGoneByNm = 20;
constexpr double kOnTheWayDownS = 10;
constexpr double kBelowDescentFt = 5000;
constexpr double kNearNm = 1;
constexpr double kCrossedAtMostNm = 30;

std::vector<PauseWaypoint> pause_waypoints(const std::optional<plan::FlightPlan>& plan) {
  std::vector<PauseWaypoint> out;
  if (!plan) return out;
  for (const auto& fix : plan->fixes) {
    if (fix.pause) out.push_back({fix.ident, fix.lat, fix.lon, fix.atNm});
  }
  return out;
}

bool known_true(const std::optional<bool>& flag) {
  return flag.value_or(false);
}

std::optional<plan::FlightPlan> plan_in(const state::State& s) {
  const state::Json& value = *s.plan.plan;
  if (!value.is_object()) return std::nullopt;
  try {
    return plan::FlightPlan::from_value(value);
  } catch (const std::exception& e) {
    log::warn(kLog, "descent: can't read the plan: {}", log::error_chain(e));
    return std::nullopt;
  }
}

std::optional<std::string> pause_context(const state::State& s, const std::optional<plan::FlightPlan>& plan) {
  std::string out;
  if (s.aircraft && s.aircraft->altitudeFt) out = altitude_words(*s.aircraft->altitudeFt);
  if (plan && plan->destination && s.plan.toGoNm) {
    if (!out.empty()) out += " · ";
    out += number_words(*s.plan.toGoNm) + " nm to " + plan->destination->code;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Needs pause_tod or a waypoint in the decision: without pause_tod, the title reads the waypoint
// unchecked. When both are set the pause is named after the top of descent, but the waypoint's
// mark is cleared as well. If the pause request is refused, neither the store nor the plan is
// changed here.
void pause_the_sim(app::App& app, const state::State& s, const std::optional<plan::FlightPlan>& plan,
                   const Decision& decision) {
  if (!sim::request_sim_pause(false)) {
    log::info(kLog, "descent: no sim being read to pause");
    return;
  }
  const bool tod = decision.pause_tod;
  AppPause pause;
  pause.tod = tod;
  pause.context = pause_context(s, plan);
  pause.title = tod ? "Paused at top of descent" : "Paused at " + decision.waypoint->ident;
  log::info(kLog, "descent: pausing the sim: {}", pause.title);
  if (decision.waypoint) {
    plan::Plans::clear_pause_at(app, decision.waypoint->ident, decision.waypoint->lat,
                                decision.waypoint->lon);
  }
  if (!tod) pause.ident = decision.waypoint->ident;
  pause.at = app.clock().now_unix_seconds();
  pause.active = true;
  app.state<state::Store>().update(app, [&pause](state::State& st) { set_app_pause(st.descent, pause); });
  play_descent_sound();
  say(app, pause.title + ": use Resume to carry on");
  open_pause_card(app);
  follow_app_pause(app);
}

}  // namespace

// A new OFP under the same plan id gives a new key, so switches and memory start over; the
// revision is left out, so an edit that changes only that keeps them.
std::string plan_key(const plan::FlightPlan& plan) {
  return plan.id + ":" + plan.ofp.value_or("");
}

Decision decide(WatchMemory& memory, const WatchInput& input, const state::State& s,
                const std::optional<plan::FlightPlan>& plan, double now) {
  const auto& aircraft = s.aircraft;
  const bool flying = aircraft && s.sim == state::SimStatus::flying;
  const bool position = flying && aircraft->latitude && aircraft->longitude;
  std::optional<plan::RoutePosition> route;
  if (position && plan) {
    route = plan::locate_on_route(plan->fixes, *aircraft->latitude, *aircraft->longitude);
    if (route && !(route->totalNm > 0)) route.reset();
  }
  // Missing data counts differently: without an onGround value the aircraft is not taken to be in
  // the air, while missing slew or pause flags read as false.
  const bool in_air = flying && aircraft->onGround && !*aircraft->onGround;
  const bool slewing = flying && known_true(aircraft->slew);
  const bool paused = flying && known_true(aircraft->paused);
  std::optional<double> descent_ft;
  if (plan && plan->topOfDescent && plan->topOfDescent->altFt) {
    descent_ft = plan->topOfDescent->altFt;
  } else if (plan) {
    descent_ft = plan->cruiseFt;
  }
  const auto waypoints = pause_waypoints(plan);

  // A pass without a readable plan has no key and leaves the memory alone, so a short gap doesn't
  // forget the waypoints already paused at.
  if (input.key && input.key != memory.key) memory = WatchMemory{input.key, {}, {}, {}, false};

  const bool descending =
      in_air && aircraft->verticalSpeedFpm && *aircraft->verticalSpeedFpm < kDescendingFpm;
  if (!descending) {
    memory.descending_since.reset();
  } else if (!memory.descending_since) {
    memory.descending_since = now;
  }

  const bool steady = route && route->offNm <= kSteadyOffRouteNm && in_air && !slewing && !paused &&
                      !(aircraft->simRate && *aircraft->simRate < 0.99);

  Decision decision;
  if (input.left_nm) {
    const double left = *input.left_nm;
    // The top of descent must once have been ahead in the air, so a plan loaded after that point
    // was passed causes no pause.
    if (left > 0 && in_air) memory.seen_ahead = true;
    if (left <= 0 && input.pause_on && !input.pause_done && memory.seen_ahead) {
      // Up to 20 nm past the point, an unsteady pass decides nothing and a later one may still
      // pause: at -3 nm while slewing it waits, at -21 nm the chance is given up.
      if (left < -kGoneByNm) {
        decision.tod_done = true;
        decision.reason = "gone by";
      } else if (steady) {
        decision.tod_done = true;
        const bool long_descent = memory.descending_since && now - *memory.descending_since >= kOnTheWayDownS;
        // With a descent altitude of 36000 ft, anything under 31000 ft counts as well down,
        // however recently the descent was noticed.
        const bool far_below =
            descent_ft && aircraft->altitudeFt && *aircraft->altitudeFt < *descent_ft - kBelowDescentFt;
        if (long_descent || far_below) {
          decision.reason = "already on the way down";
        } else {
          decision.pause_tod = true;
        }
      }
    }
  }

  if (route && in_air && steady && !waypoints.empty()) {
    const double along = route->alongNm;
    for (const auto& w : waypoints) {
      bool done = false;
      for (const auto& p : memory.paused_at) {
        if (p.ident == w.ident && distance_nm(p.lat, p.lon, w.lat, w.lon) < kNearNm) done = true;
      }
      if (done) continue;
      const bool near = distance_nm(*aircraft->latitude, *aircraft->longitude, w.lat, w.lon) <= kNearNm;
      // Catches a waypoint jumped over between passes. With atNm 100 the line lies at 99, so going
      // from 97 to 103 crosses it though neither position is within 1 nm. A leap of more than 30
      // nm isn't counted as flown.
      const bool crossed = memory.last_along && *memory.last_along < w.atNm - kNearNm &&
                           w.atNm - kNearNm <= along && along - *memory.last_along <= kCrossedAtMostNm;
      if (near || crossed) {
        decision.waypoint = w;
        memory.paused_at.push_back({w.ident, w.lat, w.lon});
        break;
      }
    }
  }

  // The old distance is kept while paused, and in the air when the route can't be located; out of
  // the air it is dropped. Slewing still moves it on, so waypoints passed that way don't count as
  // crossed afterwards.
  if (route && in_air) {
    if (!paused) memory.last_along = route->alongNm;
  } else if (route) {
    memory.last_along.reset();
  } else if (!in_air) {
    memory.last_along.reset();
  }
  return decision;
}

namespace {

void watch_once(app::App& app) {
  auto* found = app.try_state<state::Store>();
  if (found == nullptr) return;
  state::Store& store = *found;
  const state::State s = store.snapshot();
  const auto plan = plan_in(s);
  WatchInput input;
  if (plan) input.key = plan_key(*plan);
  // With 150 nm to go and the top of descent 110 nm from the destination, 40 nm are left; at 100
  // nm to go it is -10.
  if (plan && plan->topOfDescent && s.plan.toGoNm)
    input.left_nm = *s.plan.toGoNm - plan->topOfDescent->toGoNm;

  struct Switches {
    bool chime = false;
    bool pause_on = false;
    bool pause_done = false;
  };
  // The reminder is tested and marked as played in one update, so it sounds once per plan. The
  // pause switches are taken from here because the earlier snapshot may still hold the previous
  // plan's.
  const Switches now_set = store.update(app, [&input](state::State& st) {
    auto& d = st.descent;
    if (input.key && input.key != d.plan) {
      d.plan = input.key;
      d.on = d.remind;
      d.played = false;
      d.pauseOn = d.pause;
      d.pauseDone = false;
      // A pause still in force outlives the change of plan; a finished one is cleared.
      if (auto pause = app_pause_of(d); !pause || !pause->active) set_app_pause(d, std::nullopt);
    }
    Switches out;
    if (d.on && !d.played && input.left_nm && *input.left_nm > 0 && *input.left_nm <= d.nm) {
      d.played = true;
      out.chime = true;
    }
    out.pause_on = d.pauseOn;
    out.pause_done = d.pauseDone;
    return out;
  });
  if (now_set.chime) {
    log::info(kLog, "descent: {} nm to the top of descent",
              static_cast<long long>(std::round(*input.left_nm)));
    play_descent_sound();
  }

  input.pause_on = now_set.pause_on;
  input.pause_done = now_set.pause_done;
  const double now = app.clock().now_unix_seconds();
  Decision decision;
  {
    auto& watch = app.manage<DescentWatch>();
    const std::lock_guard lock(watch.mutex);
    decision = decide(watch.memory, input, s, plan, now);
  }
  if (decision.reason) log::info(kLog, "descent: not pausing at the top of descent: {}", *decision.reason);
  if (decision.tod_done) store.update(app, [](state::State& st) { st.descent.pauseDone = true; });
  if (decision.pause_tod || decision.waypoint) pause_the_sim(app, s, plan, decision);
}

}  // namespace

void check_top_of_descent(app::App& app) {
  try {
    watch_once(app);
  } catch (const std::exception& e) {
    // Caught here so that a failure ends this pass alone and doesn't reach the caller.
    log::warn(kLog, "descent: the watch broke off: {}", log::error_chain(e));
  }
}

}  // namespace tbn::descent
