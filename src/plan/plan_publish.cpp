/*
 * Decides which plan the State shows and writes it there with the aircraft's progress along it.
 * Plans::publish asks the logbook for the current flight, settles under the Plans lock which
 * flight the plan belongs to, then builds and writes the view with the lock released. Because
 * writes can therefore arrive out of order, a generation number counted under the lock lets
 * write_view ignore an older one. Last, follow_plan brings the logbook's set-up flight in line
 * with the plan shown. locate_on_route supplies the geometry for tying, progress and passing the
 * end.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

#include "app/app.h"
#include "core/log.h"
#include "logbook/logbook.h"
#include "logbook/plan_view.h"
#include "plan/plan_state.h"

namespace tbn::plan {

namespace {

// On the ground the aircraft has to be this close to the route's start, or to the origin when
// there is no route, for a plan to join its flight.
constexpr double kTieOnGroundNm = 8;
// In the air it may be this far to the side of the route.
constexpr double kTieOffRouteNm = 60;
constexpr double kPastNm = 15;
// When the origin and destination are this close together, going past the end isn't reported.
constexpr double kCircuitNm = 15;
// Below this ground speed the time en route falls back to the planned one.
constexpr double kLiveSpeedKt = 50;

// The initial great-circle course from the first point to the second, in radians clockwise from
// north, between -π and π. Due east along the equator gives π/2.
double bearing(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kRadiansPerDegree;
  const double p2 = lat2 * kRadiansPerDegree;
  const double dl = (lon2 - lon1) * kRadiansPerDegree;
  return std::atan2(std::sin(dl) * std::cos(p2),
                    std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl));
}

struct Position {
  double lat;
  double lon;
};

// The aircraft in the simulator while it flies.
const sim::SimAircraft* live_aircraft(const state::State& state) {
  if (state.sim != state::SimStatus::flying || !state.aircraft) return nullptr;
  return &*state.aircraft;
}

// Accepts a null aircraft and gives nothing for it, as for coordinates that are missing or not
// finite, so callers have one test to make.
std::optional<Position> position_of(const sim::SimAircraft* aircraft) {
  if (!aircraft || !aircraft->latitude || !aircraft->longitude) return std::nullopt;
  if (!std::isfinite(*aircraft->latitude) || !std::isfinite(*aircraft->longitude)) return std::nullopt;
  return Position{*aircraft->latitude, *aircraft->longitude};
}

// An aircraft that doesn't say counts as being in the air.
bool on_ground(const sim::SimAircraft& aircraft) {
  return aircraft.onGround.value_or(false);
}

// With a route of two fixes or more, a known position must be near its start on the ground or near
// its line in the air. Without one, just an aircraft on the ground is checked, against the origin
// if there is one.
bool ties_to_flight(const FlightPlan& plan, const sim::SimAircraft& aircraft) {
  const auto at = position_of(&aircraft);
  if (plan.fixes.size() >= 2) {
    if (!at) return false;
    if (on_ground(aircraft))
      return great_circle_nm(at->lat, at->lon, plan.fixes.front().lat, plan.fixes.front().lon) <=
             kTieOnGroundNm;
    const auto p = locate_on_route(plan.fixes, at->lat, at->lon);
    return p && p->offNm <= kTieOffRouteNm;
  }
  if (plan.origin && on_ground(aircraft)) {
    return at &&
           great_circle_nm(at->lat, at->lon, plan.origin->latitude, plan.origin->longitude) <= kTieOnGroundNm;
  }
  // Nothing is left to test against, so the plan joins the flight.
  return true;
}

// Gives the distance from the end in nautical miles once the aircraft has passed it by more than
// kPastNm, else nothing.
std::optional<double> past_end(const FlightPlan& plan, Position at) {
  // A flight that ends near where it began moves away from its destination as a matter of course,
  // so distance says nothing about having passed it.
  if (plan.origin && plan.destination &&
      great_circle_nm(plan.origin->latitude, plan.origin->longitude, plan.destination->latitude,
                      plan.destination->longitude) <= kCircuitNm)
    return std::nullopt;
  const auto& fixes = plan.fixes;
  if (fixes.size() >= 2) {
    const Fix& before = fixes[fixes.size() - 2];
    const Fix& last = fixes.back();
    // A last leg this short gives no dependable direction to judge by.
    if (great_circle_nm(before.lat, before.lon, last.lat, last.lon) < 0.1) return std::nullopt;
    const auto p = locate_on_route(fixes, at.lat, at.lon);
    // While another leg is nearer, the aircraft hasn't reached the end, however far off it is.
    if (!p || p->leg != fixes.size() - 2) return std::nullopt;
    // The bearing back to the previous fix plus π is the last leg carried on beyond its end. The
    // cosine is above zero when the aircraft lies within 90 degrees of that direction, that is,
    // ahead of the last fix and not beside or behind it.
    const double ahead = std::cos(bearing(last.lat, last.lon, at.lat, at.lon) -
                                  (bearing(last.lat, last.lon, before.lat, before.lon) + M_PI));
    const double from_last = great_circle_nm(last.lat, last.lon, at.lat, at.lon);
    if (ahead > 0 && from_last > kPastNm) return from_last;
    return std::nullopt;
  }
  if (plan.origin && plan.destination) {
    const double to_destination =
        great_circle_nm(at.lat, at.lon, plan.destination->latitude, plan.destination->longitude);
    const double to_origin = great_circle_nm(at.lat, at.lon, plan.origin->latitude, plan.origin->longitude);
    const double between = great_circle_nm(plan.origin->latitude, plan.origin->longitude,
                                           plan.destination->latitude, plan.destination->longitude);
    // Without a route, past means farther from the origin than the destination is. With the
    // airports 200 nm apart, an aircraft 230 nm from the origin and 30 nm from the destination
    // gives 30.
    if (to_destination > kPastNm && to_origin > between) return to_destination;
  }
  return std::nullopt;
}

// The last plan turned into its JSON value, so that an unchanged plan is shared with the State
// instead of being built and compared again.
struct Converted {
  // Guards the plan and its value together, so that a reader can't get the value of another plan.
  std::mutex mutex;
  std::optional<FlightPlan> plan;
  state::Shared<Json> value{Json(nullptr)};
};

state::Shared<Json> plan_value(Converted& cache, const std::optional<FlightPlan>& plan) {
  // Returning early leaves the cache alone, so the same plan shown again later needs no new
  // conversion.
  if (!plan) return state::Shared<Json>(Json(nullptr));
  std::lock_guard lock(cache.mutex);
  if (!cache.plan || !state::same(*cache.plan, *plan)) {
    cache.plan = plan;
    cache.value = plan->to_value();
  }
  return cache.value;
}

// The shown and the waiting plan have a cache each; sharing one, they would push each other out in
// a publication that has both.
Converted& shown_cache() {
  static Converted cache;
  return cache;
}
Converted& pending_cache() {
  static Converted cache;
  return cache;
}

// The logbook's flight set up follows the flight's plan while no flight is being recorded.
void follow_plan(app::App& app, logbook::SharedLogbook& shared, const std::optional<std::string>& id) {
  auto held = shared.lock();
  // Once a flight is being recorded, or with none set up, there is nothing to bring in line.
  if (!held->set_up || held->recorder.flight) return;
  auto& set_up = *held->set_up;
  bool changed = false;
  bool dropped = false;
  // A confirmed set-up flight moves along to whichever plan is shown and goes when there is none.
  if (!held->set_up_unconfirmed) {
    if (!id) {
      dropped = true;
    } else if (set_up.plan != id) {
      set_up.plan = id;
      changed = true;
    }
  } else if (id) {
    // An unconfirmed one is kept only if the plan shown is the one it was set up for. With no plan
    // shown it is left waiting, untouched.
    if (set_up.plan == id) {
      held->set_up_unconfirmed = false;
    } else {
      dropped = true;
    }
    changed = true;
  }
  if (dropped) {
    held->set_up.reset();
    held->set_up_unconfirmed = false;
    log::info("logbook", "logbook: no flight set up now: the status set for it goes");
  }
  if (!changed && !dropped) return;
  held->save_current(app.clock().now_unix_seconds());
  held.release();
  logbook::Logbook::publish_view(app);
}

// The flight of the pilot's plan when it is another than the one recorded, and whether the logbook
// has it: asked before Plans is locked.
struct OtherFlight {
  std::optional<std::string> id;
  bool logged = false;
};

OtherFlight other_flight(app::App& app, Plans& plans, const std::optional<std::string>& cur) {
  OtherFlight other;
  {
    auto held = plans.lock();
    if (held->plan && held->plan->flight && held->plan->flight != cur) other.id = held->plan->flight;
  }
  // The block above has already let go of Plans, so the logbook isn't asked with that lock held.
  other.logged = other.id && logbook::Logbook::has_flight(app, *other.id);
  return other;
}

// Which flight the pilot's plan belongs to: a plan of another flight is done with once that flight is
// in the logbook, else it waits for the next one; a plan of no flight joins the one recorded when the
// aircraft is where the plan ties to it.
void settle_flight(app::App& app, PlansContent& plans, const std::optional<std::string>& cur,
                   const OtherFlight& other, const sim::SimAircraft* aircraft) {
  if (!plans.plan) return;
  const FlightPlan& plan = *plans.plan;
  if (plan.flight && plan.flight != cur) {
    // The plan may have changed since other_flight looked, as Plans was unlocked in between. The
    // answer from then holds just for the same flight id; for another one the logbook is asked
    // again.
    const bool in_logbook =
        plan.flight == other.id ? other.logged : logbook::Logbook::has_flight(app, *plan.flight);
    if (in_logbook) {
      log::info("plan", "plan: {} flown ({}), done with", plan.id, *plan.flight);
      Plans::set_plan(plans, std::nullopt);
    } else {
      log::info("plan", "plan: {} thrown away; {} is for the next flight", *plan.flight, plan.id);
      // plan refers into plans, which set_plan replaces, so the change is made on a copy.
      FlightPlan next = plan;
      next.flight.reset();
      Plans::set_plan(plans, std::move(next));
    }
  } else if (!plan.flight && cur && aircraft && ties_to_flight(plan, *aircraft)) {
    log::info("plan", "plan: {} joins flight {}", plan.id, *cur);
    FlightPlan joined = plan;
    joined.flight = cur;
    Plans::set_plan(plans, std::move(joined));
  }
}

// What the section shows: the flight's plan and the pilot's own waiting for the next flight.
struct ShownPlans {
  std::optional<FlightPlan> plan;
  std::optional<FlightPlan> pending;
  bool can_undo = false;
  std::optional<std::string> dismissed;  // SimBrief's plan put aside
};

// The pilot's own plan is the flight's when tied to it or while no flight is recorded, else it waits.
ShownPlans own_plans(const PlansContent& plans, const std::optional<std::string>& cur) {
  ShownPlans shown;
  if (plans.plan && (plans.plan->flight || !cur)) {
    shown.plan = plans.plan;
  } else if (plans.plan) {
    shown.pending = plans.plan;
  }
  // Undo is offered for the plan on show, not for one that waits.
  shown.can_undo = !plans.undo.empty() && shown.plan.has_value();
  shown.dismissed = plans.dismissed;
  return shown;
}

// Where the aircraft is along the route, and how far it has gone past its end.
void place_on_route(state::PlanView& view, const FlightPlan& plan, const sim::SimAircraft* aircraft) {
  const auto at = position_of(aircraft);
  if (!at) return;
  const auto p = locate_on_route(plan.fixes, at->lat, at->lon);
  // A route whose fixes all lie at one point has no length, and dividing by it would give no
  // usable progress.
  if (p && p->totalNm > 0) {
    view.progress = std::clamp(p->alongNm / p->totalNm, 0.0, 1.0);
    view.alongNm = p->alongNm;
    view.toGoNm = std::max(p->totalNm - p->alongNm, 0.0);
    view.totalNm = p->totalNm;
    view.leg = p->leg;
  }
  // The aircraft can't be null here, because position_of gives nothing for null and the method has
  // returned.
  if (!on_ground(*aircraft)) view.pastNm = past_end(plan, *at);
}

// The time en route: live from the ground speed in flight, else as planned.
void time_en_route(state::PlanView& view, const app::App& app, const FlightPlan& plan,
                   const sim::SimAircraft* aircraft) {
  const auto speed = aircraft ? aircraft->groundSpeedKt : std::nullopt;
  if (!plan.fixes.empty() && aircraft && !on_ground(*aircraft) && speed && *speed >= kLiveSpeedKt) {
    // progress and alongNm are set together in place_on_route, which must have run first. Without
    // them the whole route counts as still to go.
    const double along = view.progress ? *view.alongNm : 0;
    // A route of 300 nm with 120 flown at 240 kt leaves 180 / 240 * 3600 = 2700 seconds. Beyond
    // the end the distance is held at 0.
    view.eteS = std::max(plan.fixes.back().atNm - along, 0.0) / *speed * 3600;
    view.eta = std::max(0.0, app.clock().now_unix_seconds()) + *view.eteS;
  } else if (plan.enrouteS) {
    // No arrival time is given here, since the planned duration doesn't say when the flight
    // starts.
    view.eteS = plan.enrouteS;
    view.etePlanned = true;
  }
}

// The section as this publication writes it.
state::PlanView plan_view(const app::App& app, const ShownPlans& shown, const sim::SimAircraft* aircraft) {
  state::PlanView view;
  if (shown.plan) {
    if (shown.plan->alternate) {
      // An alternate whose code isn't in the airport table is left out of the view.
      if (auto place = airports::airport_by_code(*shown.plan->alternate)) view.alternate = place_value(place);
    }
    place_on_route(view, *shown.plan, aircraft);
    time_en_route(view, app, *shown.plan, aircraft);
  }
  view.canUndo = shown.can_undo;
  view.plan = plan_value(shown_cache(), shown.plan);
  view.pending = plan_value(pending_cache(), shown.pending);
  return view;
}

// The section written, unless a later publication got there first.
void write_view(app::App& app, state::Store& store, std::atomic<std::uint64_t>& applied,
                const state::PlanView& view, std::uint64_t gen) {
  store.update(app, [&](state::State& s) {
    std::uint64_t before = applied.load();
    // Raises applied to gen unless it is already as high. A failed exchange reloads before, so the
    // loop ends either with gen stored or with a number at least as great.
    while (before < gen && !applied.compare_exchange_weak(before, gen)) {
    }
    // With applied at 7, a publication numbered 6 stops here and leaves the newer section
    // standing.
    if (before > gen) return;
    s.plan = view;
  });
}

// The id of the plan the State shows after this publication or a later one.
std::optional<std::string> shown_plan_id(const state::Store& store) {
  return store.read([](const state::State& s) { return plan_id(*s.plan.plan); });
}

}  // namespace

// Finds the point of the route nearest to the position by trying the legs in turn, and gives
// nothing for fewer than two fixes. Distances are angles in radians up to the return, which turns
// them into nautical miles.
std::optional<RoutePosition> locate_on_route(const std::vector<Fix>& fixes, double lat, double lon) {
  if (fixes.size() < 2) return std::nullopt;
  double cum = 0;
  double best = 0;
  double along = 0;
  std::size_t leg = 0;
  for (std::size_t k = 0; k + 1 < fixes.size(); ++k) {
    const Fix& a = fixes[k];
    const Fix& b = fixes[k + 1];
    const double len = central_angle(a.lat, a.lon, b.lat, b.lon);
    const double d = central_angle(a.lat, a.lon, lat, lon);
    const double course = bearing(a.lat, a.lon, b.lat, b.lon);
    const double to_p = bearing(a.lat, a.lon, lat, lon);
    // The sideways angle from the leg's great circle. The next line takes the distance along it
    // from the right-angled triangle, clamped because rounding can push the ratio just past 1.
    const double xt = std::asin(std::sin(d) * std::sin(to_p - course));
    double at = std::acos(std::clamp(std::cos(d) / std::cos(xt), -1.0, 1.0));
    // acos never gives a negative result, so a position behind the leg's start has to be told by
    // its direction.
    if (std::cos(to_p - course) < 0) at = -at;
    double dist = 0;
    // Before the start or beyond the end, the nearest point is that end of the leg, and the
    // distance is measured to the fix, not to the extended line.
    if (at < 0) {
      at = 0;
      dist = d;
    } else if (at > len) {
      at = len;
      dist = central_angle(b.lat, b.lon, lat, lon);
    } else {
      dist = std::abs(xt);
    }
    // A tie goes to the later leg, so an aircraft right over a shared fix is already on the leg
    // that leaves it. The first leg is taken without comparing, as best has no real value yet.
    if (k == 0 || dist <= best) {
      best = dist;
      leg = k;
      along = cum + at;
    }
    cum += len;
  }
  return RoutePosition{along * kEarthRadiusNm, cum * kEarthRadiusNm, best * kEarthRadiusNm, leg};
}

void Plans::publish(app::App& app) {
  auto* plans = app.try_state<Plans>();
  auto* book = app.try_state<logbook::SharedLogbook>();
  auto* store = app.try_state<state::Store>();
  if (!plans || !book || !store) return;
  const auto cur_known = logbook::Logbook::current_flight_id(app);
  // No answer from the logbook is not the same as no flight being recorded, which comes as an
  // empty id inside. Without an answer nothing is published.
  if (!cur_known) return;
  const std::optional<std::string>& cur = *cur_known;

  // The logbook is asked before Plans is locked, to keep the lock order.
  const OtherFlight other = other_flight(app, *plans, cur);
  auto held = plans->lock();
  const state::State state = store->snapshot();
  // Counted under the lock, so a publication that saw the plans later has the higher number.
  const std::uint64_t gen = ++held->generation;
  const sim::SimAircraft* aircraft = live_aircraft(state);
  settle_flight(app, *held, cur, other, aircraft);
  ShownPlans shown = own_plans(*held, cur);
  held.release();

  // SimBrief's plan is shown only when the pilot has none to show. A plan of their own that waits
  // for the next flight doesn't prevent it.
  if (!shown.plan) shown.plan = plan_from_ofp_summary(state, shown.dismissed);
  write_view(app, *store, plans->applied_, plan_view(app, shown, aircraft), gen);
  // The id is read back from the store because a later publication may have written there instead
  // of this one, and the logbook should follow what is really shown.
  follow_plan(app, *book, shown_plan_id(*store));
}

}  // namespace tbn::plan
