#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>

#include "app/app.h"
#include "core/log.h"
#include "core/runtime.h"
#include "logbook/descent_watch.h"
#include "logbook/logbook.h"
#include "plan/plan_state.h"

namespace tbn::plan {

namespace {

constexpr double kTieOnGroundNm = 8;
constexpr double kTieOffRouteNm = 60;
constexpr double kPastNm = 15;
constexpr double kCircuitNm = 15;
constexpr double kLiveSpeedKt = 50;
constexpr auto kTick = std::chrono::seconds(5);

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

std::optional<Position> position_of(const sim::SimAircraft* aircraft) {
  if (!aircraft || !aircraft->latitude || !aircraft->longitude) return std::nullopt;
  if (!std::isfinite(*aircraft->latitude) || !std::isfinite(*aircraft->longitude)) return std::nullopt;
  return Position{*aircraft->latitude, *aircraft->longitude};
}

bool on_ground(const sim::SimAircraft& aircraft) {
  return aircraft.onGround.value_or(false);
}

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
  return true;
}

std::optional<double> past_end(const FlightPlan& plan, Position at) {
  if (plan.origin && plan.destination &&
      great_circle_nm(plan.origin->latitude, plan.origin->longitude, plan.destination->latitude,
                      plan.destination->longitude) <= kCircuitNm)
    return std::nullopt;
  const auto& fixes = plan.fixes;
  if (fixes.size() >= 2) {
    const Fix& before = fixes[fixes.size() - 2];
    const Fix& last = fixes.back();
    if (great_circle_nm(before.lat, before.lon, last.lat, last.lon) < 0.1) return std::nullopt;
    const auto p = locate_on_route(fixes, at.lat, at.lon);
    if (!p || p->leg != fixes.size() - 2) return std::nullopt;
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
    if (to_destination > kPastNm && to_origin > between) return to_destination;
  }
  return std::nullopt;
}

// The last plan turned into its JSON value, so that an unchanged plan is shared with the State
// instead of being built and compared again.
struct Converted {
  std::mutex mutex;
  std::optional<FlightPlan> plan;
  state::Shared<Json> value{Json(nullptr)};
};

state::Shared<Json> plan_value(Converted& cache, const std::optional<FlightPlan>& plan) {
  if (!plan) return state::Shared<Json>(Json(nullptr));
  std::lock_guard lock(cache.mutex);
  if (!cache.plan || !state::same(*cache.plan, *plan)) {
    cache.plan = plan;
    cache.value = plan->to_value();
  }
  return cache.value;
}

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
  if (!held->set_up || held->recorder.flight) return;
  auto& set_up = *held->set_up;
  bool changed = false;
  bool dropped = false;
  if (!held->set_up_unconfirmed) {
    if (!id) {
      dropped = true;
    } else if (set_up.plan != id) {
      set_up.plan = id;
      changed = true;
    }
  } else if (id) {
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

}  // namespace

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
    const double xt = std::asin(std::sin(d) * std::sin(to_p - course));
    double at = std::acos(std::clamp(std::cos(d) / std::cos(xt), -1.0, 1.0));
    if (std::cos(to_p - course) < 0) at = -at;
    double dist = 0;
    if (at < 0) {
      at = 0;
      dist = d;
    } else if (at > len) {
      at = len;
      dist = central_angle(b.lat, b.lon, lat, lon);
    } else {
      dist = std::abs(xt);
    }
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
  if (!cur_known) return;
  const std::optional<std::string>& cur = *cur_known;

  std::optional<std::string> other;
  {
    auto held = plans->lock();
    if (held->plan && held->plan->flight && held->plan->flight != cur) other = held->plan->flight;
  }
  const bool kept = other && logbook::Logbook::has_flight(app, *other);

  auto held = plans->lock();
  const state::State state = store->snapshot();
  const std::uint64_t gen = ++held->generation;
  const sim::SimAircraft* aircraft = live_aircraft(state);
  if (held->plan) {
    FlightPlan copy = *held->plan;
    if (copy.flight && copy.flight != cur) {
      const bool in_logbook = copy.flight == other ? kept : logbook::Logbook::has_flight(app, *copy.flight);
      if (in_logbook) {
        log::info("plan", "plan: {} flown ({}), done with", copy.id, *copy.flight);
        set_plan(*held, std::nullopt);
      } else {
        log::info("plan", "plan: {} thrown away; {} is for the next flight", *copy.flight, copy.id);
        copy.flight.reset();
        set_plan(*held, std::move(copy));
      }
    } else if (!copy.flight && cur && aircraft && ties_to_flight(copy, *aircraft)) {
      log::info("plan", "plan: {} joins flight {}", copy.id, *cur);
      copy.flight = cur;
      set_plan(*held, std::move(copy));
    }
  }
  std::optional<FlightPlan> own = held->plan;
  const std::optional<std::string> dismissed = held->dismissed;
  const bool undo_steps = !held->undo.empty();
  held.release();

  std::optional<FlightPlan> shown;
  std::optional<FlightPlan> pending;
  if (own && (own->flight || !cur)) {
    shown = std::move(own);
  } else if (own) {
    pending = std::move(own);
  }
  const bool can_undo = undo_steps && shown.has_value();
  if (!shown) shown = plan_from_ofp_summary(state, dismissed);

  state::PlanView view;
  if (shown && shown->alternate) {
    if (auto place = airports::airport_by_code(*shown->alternate)) view.alternate = place_value(place);
  }
  const auto at = position_of(aircraft);
  if (shown && at) {
    const auto p = locate_on_route(shown->fixes, at->lat, at->lon);
    if (p && p->totalNm > 0) {
      view.progress = std::clamp(p->alongNm / p->totalNm, 0.0, 1.0);
      view.alongNm = p->alongNm;
      view.toGoNm = std::max(p->totalNm - p->alongNm, 0.0);
      view.totalNm = p->totalNm;
      view.leg = p->leg;
    }
    if (!on_ground(*aircraft)) view.pastNm = past_end(*shown, *at);
  }
  if (shown) {
    const auto speed = aircraft ? aircraft->groundSpeedKt : std::nullopt;
    if (!shown->fixes.empty() && aircraft && !on_ground(*aircraft) && speed && *speed >= kLiveSpeedKt) {
      const double along = view.progress ? *view.alongNm : 0;
      view.eteS = std::max(shown->fixes.back().atNm - along, 0.0) / *speed * 3600;
      view.eta = std::max(0.0, app.clock().now_unix_seconds()) + *view.eteS;
    } else if (shown->enrouteS) {
      view.eteS = shown->enrouteS;
      view.etePlanned = true;
    }
  }
  view.canUndo = can_undo;
  view.plan = plan_value(shown_cache(), shown);
  view.pending = plan_value(pending_cache(), pending);

  store->update(app, [&](state::State& s) {
    std::uint64_t before = plans->applied_.load();
    while (before < gen && !plans->applied_.compare_exchange_weak(before, gen)) {
    }
    if (before > gen) return;
    s.plan = view;
  });

  const auto id = store->read([](const state::State& s) -> std::optional<std::string> {
    const Json& plan = *s.plan.plan;
    if (!plan.is_object()) return std::nullopt;
    auto it = plan.find("id");
    if (it == plan.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  });
  follow_plan(app, *book, id);
}

void start_plan_ticker(app::App& app) {
  app.runtime().spawn([](app::App& app) -> boost::asio::awaitable<void> {
    for (;;) {
      co_await sleep_for(kTick);
      // Stands in for the SimBrief worker's pass: publish, then the descent watch.
      auto work = [&app] {
        Plans::publish(app);
        descent::check_top_of_descent(app);
      };
      co_await app.runtime().blocking(std::move(work));
    }
  }(app));
}

}  // namespace tbn::plan
