// A group flight ties the plan to its airports, and in a joint group to the host's identity.
#include <utility>

#include "app/app.h"
#include "plan/plan_state.h"

namespace tbn::plan {

namespace {

// A missing text stays missing, so a letter never stands alone as a callsign. ABC12 with letter B
// gives ABC12B.
std::optional<std::string> with_letter(const std::optional<std::string>& text, const std::string& letter) {
  if (!text) return std::nullopt;
  return *text + letter;
}

}  // namespace

// Returns nothing on success, or the sentence saying why not. The work is done on a local plan,
// and both refusals come before set_plan.
std::optional<std::string> Plans::fit_group(app::App& app, const GroupFlight& group) {
  const state::State state = app.state<state::Store>().snapshot();
  auto held = app.state<Plans>().lock();
  FlightPlan plan = plan_to_edit(*held, state);
  const bool same_airports = plan.origin && plan.destination && plan.origin->code == group.origin &&
                             plan.destination->code == group.destination;
  // A plan for other airports gives way to a blank one that keeps just the aircraft and the
  // flight's identity.
  if (!same_airports) {
    auto origin = airports::airport_by_code(group.origin);
    auto destination = airports::airport_by_code(group.destination);
    if (!origin) return group.origin + " isn't in the list of airports";
    if (!destination) return group.destination + " isn't in the list of airports";
    FlightPlan fresh = FlightPlan::make_new(PlanSource::Blank, app.clock().now_unix_seconds());
    fresh.aircraftType = std::move(plan.aircraftType);
    fresh.registration = std::move(plan.registration);
    fresh.airline = std::move(plan.airline);
    fresh.flightNumber = std::move(plan.flightNumber);
    fresh.callsign = std::move(plan.callsign);
    fresh.origin = std::move(origin);
    fresh.destination = std::move(destination);
    fresh.reset_route();
    plan = std::move(fresh);
  }
  if (group.mode == "joint") {
    plan.callsign = with_letter(group.callsign, group.letter);
    plan.flightNumber = with_letter(group.flightNumber, group.letter);
    plan.airline = group.airline;
    plan.aircraftType = group.aircraft;
  }
  plan.autoPlan = false;
  plan.group = GroupRef{group.id, group.letter, group.mode};
  ++plan.revision;
  // Undo steps of a different plan must not be applied to this one. The test has to come before
  // set_plan, which replaces the plan it compares with.
  if (!held->plan || held->plan->id != plan.id) held->undo.clear();
  set_plan(*held, std::move(plan));
  // publish locks Plans itself, so the lock is released first.
  held.release();
  publish(app);
  return std::nullopt;
}

void Plans::drop_group(app::App& app, const std::string& group_id) {
  auto held = app.state<Plans>().lock();
  // Dropping a group the plan no longer belongs to changes nothing, so a late call can't untie a
  // newer group.
  if (!held->plan || !held->plan->group || held->plan->group->id != group_id) return;
  FlightPlan plan = *held->plan;
  plan.group.reset();
  set_plan(*held, std::move(plan));
  held.release();
  publish(app);
}

}  // namespace tbn::plan
