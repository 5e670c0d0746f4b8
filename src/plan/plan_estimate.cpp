/*
 * Estimates the distance, time and fuel at one waypoint. waypoint_estimate reads plan and aircraft
 * from the Store together, and estimate_at uses live speed and fuel flow in flight or the planned
 * figures otherwise.
 */
#include <algorithm>

#include "app/app.h"
#include "logbook/plan_view.h"
#include "plan/plan_state.h"

namespace tbn::plan {

namespace {
constexpr double kLiveSpeedKt = 50;
}  // namespace

std::string Estimate::serialize() const {
  return rec::to_text(*this);
}

Json Estimate::to_value() const {
  return rec::parse(serialize());
}

std::optional<Estimate> estimate_at(std::optional<double> along_nm, const std::optional<FlightPlan>& plan,
                                    const std::optional<sim::SimAircraft>& aircraft, std::uint64_t index,
                                    double now) {
  if (!plan || index >= plan->fixes.size()) return std::nullopt;
  const Fix& fix = plan->fixes[index];
  Estimate e;
  // Without a known position along the route, the distance counts from its start.
  e.nm = fix.atNm - along_nm.value_or(0);
  const auto speed = aircraft ? aircraft->groundSpeedKt : std::nullopt;
  if (aircraft && !aircraft->onGround.value_or(false) && speed && *speed >= kLiveSpeedKt) {
    // A passed point counts as 0 nm, so the time is never negative. At 120 kt, 60 nm take 1800 s;
    // burning 800 kg/h then leaves 1600 of 2000 kg.
    const double s = std::max(e.nm, 0.0) / *speed * 3600;
    e.s = s;
    e.at = now + s;
    if (aircraft->fuelKg && aircraft->fuelFlowKgh)
      e.kg = *aircraft->fuelKg - *aircraft->fuelFlowKgh * s / 3600;
  } else {
    e.s = fix.plannedS;
    e.kg = fix.plannedKg;
    e.planned = fix.plannedS || fix.plannedKg;
  }
  e.passed = e.nm < 0;
  return e;
}

std::optional<Estimate> waypoint_estimate(app::App& app, std::uint64_t index) {
  auto* store = app.try_state<state::Store>();
  if (!store) return std::nullopt;
  const state::PlanAndAircraft seen = store->plan_and_aircraft();
  if (!seen.plan) return std::nullopt;
  // Only the one waypoint is read: the rest of the plan stays as JSON.
  auto fix = plan_fix(*seen.plan, index);
  if (!fix) return std::nullopt;
  FlightPlan plan;
  // The empty points before it only make the index valid; estimate_at reads no other.
  plan.fixes.resize(index + 1);
  plan.fixes[index] = std::move(*fix);
  return estimate_at(seen.alongNm, plan, seen.aircraft, index, std::max(0.0, app.clock().now_unix_seconds()));
}

}  // namespace tbn::plan
