/*
 * Keeps the user's flight plan in memory and in plan.json, along with the id of a dismissed plan
 * and the undo list. load reads the files at the start; later changes go through set_plan, which
 * updates memory first and then the file. plan_to_edit chooses which plan an edit starts from, and
 * SavedRoute with remember_route holds what undo needs. Callers change the content under the Plans
 * lock and release it before publish.
 */
#include "plan/plan_state.h"

#include <utility>

#include "app/app.h"
#include "core/files.h"
#include "core/log.h"
#include "logbook/flight_view.h"
#include "logbook/logbook.h"
#include "logbook/plan_view.h"
#include "platform/paths.h"

namespace tbn::plan {

namespace fs = std::filesystem;

namespace {

fs::path dismissed_path(const fs::path& plan_path) {
  return plan_path.parent_path() / "dismissed.json";
}

std::optional<FlightPlan> read_plan_file(const fs::path& path) {
  // A file that can't be read gives no plan; one that reads but doesn't parse is also put aside
  // with the error's text.
  auto bytes = tbn::detail::read_stored_file(path);
  if (!bytes) return std::nullopt;
  try {
    return FlightPlan::from_json(*bytes);
  } catch (const rec::Error& e) {
    tbn::detail::put_aside(path, e.what());
    return std::nullopt;
  }
}

// The logbook's flight in progress as the State shows it.
std::optional<std::string> shown_flight_id(const state::State& state) {
  auto flight = logbook::shown_flight(state.logbook);
  return flight ? std::optional(std::move(flight->id)) : std::nullopt;
}

}  // namespace

Place ofp_place(const std::string& code, const std::vector<Fix>& fixes, bool first) {
  // A code the airport data doesn't know still gives a place, positioned at the route's first or
  // last fix. With no fixes, it has the code alone.
  if (auto found = airports::airport_by_code(code)) return *found;
  Place place;
  place.code = code;
  if (!fixes.empty()) {
    const Fix& at = first ? fixes.front() : fixes.back();
    place.latitude = at.lat;
    place.longitude = at.lon;
  }
  return place;
}

std::mutex& plan_command_lock() {
  // Commands take this before the Plans lock; taking the two in the opposite order elsewhere could
  // deadlock.
  static std::mutex lock;
  return lock;
}

SavedRoute SavedRoute::of(const FlightPlan& plan) {
  // The values are matched to the struct's members by position, so a new or moved member needs the
  // same change here, and in restore too.
  return SavedRoute{
      plan.origin,   plan.destination, plan.alternate, plan.originRunway, plan.destinationRunway,
      plan.cruiseFt, plan.route,       plan.fixes,     plan.topOfDescent, plan.unresolved,
      plan.ofp,      plan.enrouteS,    plan.file};
}

void SavedRoute::restore(FlightPlan& plan) const {
  plan.origin = origin;
  plan.destination = destination;
  plan.alternate = alternate;
  plan.originRunway = originRunway;
  plan.destinationRunway = destinationRunway;
  plan.cruiseFt = cruiseFt;
  plan.route = route;
  plan.fixes = fixes;
  plan.topOfDescent = topOfDescent;
  plan.unresolved = unresolved;
  plan.ofp = ofp;
  plan.enrouteS = enrouteS;
  plan.file = file;
  // The revision goes up instead of back, so a page that numbered its waypoints before the undo is
  // refused by same_route.
  ++plan.revision;
}

PlansContent Plans::read_files(const std::optional<fs::path>& data_folder) {
  PlansContent content;
  // Without a folder, path stays empty, and set_plan and save_dismissed then work in memory only.
  if (!data_folder) return content;
  content.path = *data_folder / "plan.json";
  content.plan = read_plan_file(*content.path);
  content.dismissed = load_json<std::string>(dismissed_path(*content.path));
  return content;
}

void Plans::load(app::App& app) {
  app.manage<Plans>(read_files(platform::data_dir()));
}

std::error_code Plans::set_plan(PlansContent& plans, std::optional<FlightPlan> plan) {
  // Memory takes the new plan whatever happens to the file; a failed write is logged and returned,
  // not rolled back.
  plans.plan = std::move(plan);
  if (!plans.path) return {};
  std::error_code ec;
  if (!plans.plan) {
    // Removing a file that isn't there sets no error, so clearing twice is fine.
    fs::remove(*plans.path, ec);
  } else if (!plans.plan->storable()) {
    // Written, it couldn't be read back: the file keeps the last plan that can.
    ec = std::make_error_code(std::errc::invalid_argument);
    log::warn("plan", "plan: can't keep {}: {}", plans.path->string(),
              "a position or distance isn't a number");
    return ec;
  } else {
    ec = save_json(*plans.path, *plans.plan);
  }
  if (ec) log::warn("plan", "plan: can't keep {}: {}", plans.path->string(), ec.message());
  return ec;
}

std::error_code Plans::save_dismissed(PlansContent& plans, std::string id) {
  std::error_code ec;
  if (plans.path) {
    const fs::path path = dismissed_path(*plans.path);
    ec = save_json(path, id);
    if (ec) log::warn("plan", "plan: can't keep {}: {}", path.string(), ec.message());
  }
  plans.dismissed = std::move(id);
  return ec;
}

void Plans::remember_route(PlansContent& plans, const FlightPlan& edited, SavedRoute saved) {
  // Entries from a plan with another id would put that plan's route into this one. plans.plan must
  // still be the plan from before the edit here.
  if (!plans.plan || plans.plan->id != edited.id) plans.undo.clear();
  // The oldest entry leaves at the front, so the list never grows past kUndoSteps; undo takes the
  // newest from the back.
  if (plans.undo.size() >= kUndoSteps) plans.undo.pop_front();
  plans.undo.push_back(std::move(saved));
}

std::optional<FlightPlan> plan_from_ofp_summary(const state::State& state,
                                                const std::optional<std::string>& dismissed) {
  if (!state.simbrief.current) return std::nullopt;
  auto ofp = OfpSummary::from_value(state.simbrief.plan, *state.simbrief.route);
  // A dismissed id stops only that plan: a summary with a different id is offered again.
  if (!ofp || (dismissed && *dismissed == ofp->id)) return std::nullopt;
  FlightPlan plan;
  plan.fixes = ofp->fixes;
  measure(plan.fixes);
  plan.origin = ofp_place(ofp->origin, plan.fixes, true);
  plan.destination = ofp_place(ofp->destination, plan.fixes, false);
  // Taking the id from the summary gives the same id at each call, so a page's check by id still
  // holds.
  plan.id = ofp->id;
  plan.ofp = ofp->id;
  plan.source = PlanSource::SimBrief;
  plan.autoPlan = true;
  plan.made = ofp->made;
  plan.cruiseFt = ofp->cruiseFt;
  plan.enrouteS = ofp->enrouteS;
  plan.topOfDescent = ofp->topOfDescent;
  plan.aircraftType = ofp->aircraftType;
  plan.registration = ofp->registration;
  plan.airline = ofp->airline;
  plan.flightNumber = ofp->flightNumber;
  plan.callsign = ofp->callsign;
  plan.alternate = ofp->alternate;
  plan.originRunway = ofp->originRunway;
  plan.destinationRunway = ofp->destinationRunway;
  plan.route = ofp->route;
  return plan;
}

FlightPlan Plans::plan_to_edit(const PlansContent& plans, const state::State& state) {
  const Json& shown = *state.plan.plan;
  // An automatic plan on show comes before the stored one, so the edit applies to the route the
  // page displays. Clearing autoPlan makes it the user's own.
  if (const auto facts = plan_facts(shown); facts && facts->autoPlan) {
    try {
      FlightPlan taken = FlightPlan::from_value(shown);
      taken.autoPlan = false;
      taken.flight = shown_flight_id(state);
      return taken;
    } catch (const rec::Error&) {
      // Not a plan this module wrote: the rules below choose.
    }
  }
  if (plans.plan) return plans.plan->clone();
  if (auto offered = plan_from_ofp_summary(state, plans.dismissed)) {
    offered->autoPlan = false;
    offered->flight = shown_flight_id(state);
    return std::move(*offered);
  }
  std::optional<sim::SimAircraft> aircraft;
  // Outside flight the aircraft is left out, so from_sim gets an empty optional.
  if (state.sim == state::SimStatus::flying) aircraft = state.aircraft;
  return FlightPlan::from_sim(aircraft);
}

void Plans::adopt(app::App& app, FlightPlan plan) {
  auto cur = logbook::Logbook::current_flight_id(app);
  // Any flight the plan already carried is overwritten; if the logbook gives no current id, the
  // plan is tied to none.
  plan.flight = cur ? *cur : std::nullopt;
  log::info("plan", "plan: {} ({}), {} to {}", plan.id, source_name(plan.source),
            plan.origin ? plan.origin->code : "?", plan.destination ? plan.destination->code : "?");
  {
    auto held = app.state<Plans>().lock();
    // Adopting replaces the whole plan, so the undo steps of the previous one go, even if the ids
    // are equal.
    held->undo.clear();
    set_plan(*held, std::move(plan));
  }
  publish(app);
}

}  // namespace tbn::plan
