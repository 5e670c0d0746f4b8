/*
 * Changes the route of a flight plan at a page's request: takes a waypoint out, goes direct to
 * one, undoes such a change, and sets or clears pauses. A waypoint command takes
 * plan_command_lock, copies the State, locks Plans and works on its own copy of the plan, so a
 * refusal returns before the stored plan is touched. An accepted change goes through set_plan,
 * then Plans is released and publish runs. remove_fix and direct_to also push the old route onto
 * the undo list that undo_route_command pops, and carry_pauses moves the pauses onto the waypoints
 * that remain.
 */
#include "plan/plan_route.h"

#include <cmath>
#include <utility>

#include "app/app.h"
#include "core/log.h"

namespace tbn::plan {

namespace {

// Nautical miles within which two fixes with the same ident count as one waypoint; exactly 1 still
// matches. The ident alone isn't enough, since idents repeat around the world.
constexpr double kSameWaypointNm = 1;

// The leg's number is the index of the fix it starts from: on leg 2, indexes 0 to 2 are behind and
// 3 is the first ahead. Without a leg, nothing is behind.
bool behind(const std::optional<AircraftLeg>& leg, std::uint64_t index) {
  return leg && index <= leg->leg;
}

app::Failure behind_you(const Fix& fix) {
  return app::Failure(fix.ident + " is behind you");
}

// The plan to edit under Plans, the State copied before the lock; the page's check made.
struct Editing {
  Plans::LockedContent held;
  state::State state;
  FlightPlan plan;
};

Editing start_editing(app::App& app) {
  state::State state = app.state<state::Store>().snapshot();
  Plans::LockedContent held = app.state<Plans>().lock();
  FlightPlan plan = Plans::plan_to_edit(*held, state);
  return Editing{std::move(held), std::move(state), std::move(plan)};
}

// Out of range gives an empty string, which reaches no reply: both waypoint edits refuse such an
// index.
std::string ident_at(const FlightPlan& plan, std::uint64_t index) {
  return index < plan.fixes.size() ? plan.fixes[index].ident : std::string();
}

}  // namespace

std::optional<AircraftLeg> aircraft_leg(const state::State& state, const std::vector<Fix>& fixes) {
  // Without a leg, the edits refuse nothing as behind and direct_to starts from the first fix. An
  // unknown onGround counts as airborne.
  if (state.sim != state::SimStatus::flying || !state.aircraft) return std::nullopt;
  const sim::SimAircraft& aircraft = *state.aircraft;
  // A position that isn't a number would put "PPOS" where no file can keep it.
  if (!aircraft.latitude || !aircraft.longitude || !std::isfinite(*aircraft.latitude) ||
      !std::isfinite(*aircraft.longitude) || aircraft.onGround.value_or(false))
    return std::nullopt;
  const auto p = locate_on_route(fixes, *aircraft.latitude, *aircraft.longitude);
  if (!p) return std::nullopt;
  return AircraftLeg{p->leg, *aircraft.latitude, *aircraft.longitude};
}

bool same_route(const FlightPlan& plan, const std::string& plan_id, std::uint32_t revision) {
  // The id alone would miss edits: restoring a saved route keeps the plan's id but raises its
  // revision.
  return plan.id == plan_id && plan.revision == revision;
}

std::vector<Fix> paused_fixes(const std::vector<Fix>& fixes) {
  // These are copies, so they outlast the erasing or replacing of the route they came from.
  std::vector<Fix> paused;
  for (const Fix& fix : fixes) {
    if (fix.pause) paused.push_back(fix);
  }
  return paused;
}

std::vector<std::string> carry_pauses(std::vector<Fix>& fixes, const std::vector<Fix>& paused) {
  // Flags that came along with the new fixes are dropped first, so the paused list alone decides
  // which pauses are on.
  for (Fix& fix : fixes) fix.pause = false;
  std::vector<std::string> lost;
  for (const Fix& was : paused) {
    bool found = false;
    for (Fix& fix : fixes) {
      if (!fix.airport && !fix.here && fix.ident == was.ident &&
          great_circle_nm(fix.lat, fix.lon, was.lat, was.lon) <= kSameWaypointNm) {
        // The first match takes the pause and the search stops, so one old pause turns on at most
        // one waypoint.
        fix.pause = true;
        found = true;
        break;
      }
    }
    if (!found) lost.push_back(was.ident);
  }
  return lost;
}

std::optional<std::string> pause_text(const std::vector<std::string>& idents) {
  if (idents.empty()) return std::nullopt;
  if (idents.size() == 1) return "The pause at " + idents.front() + " is off: it isn't in the route now";
  std::string joined;
  for (const auto& ident : idents) {
    if (!joined.empty()) joined += ", ";
    joined += ident;
  }
  return "The pauses at " + joined + " are off: they aren't in the route now";
}

void say_pause(app::App& app, const std::vector<std::string>& idents) {
  const auto sentence = pause_text(idents);
  if (!sentence) return;
  log::info("plan", "plan: {}", *sentence);
  try {
    app.shell().emit_all("pause-said", rec::to_text(*sentence));
  } catch (const std::exception&) {
    // The pages miss one toast; the log has it.
  }
}

app::Result<std::vector<std::string>> remove_fix(PlansContent& plans, FlightPlan plan, std::uint64_t index,
                                                 const std::optional<AircraftLeg>& leg) {
  // Both copies are taken before the erase, while the old route and its pauses are still whole.
  SavedRoute saved = SavedRoute::of(plan);
  const auto paused = paused_fixes(plan.fixes);
  // This test also covers an empty route, so size() - 1 below can't wrap around.
  if (index >= plan.fixes.size()) return app::Failure("There's no such waypoint");
  if (index == 0 || index == plan.fixes.size() - 1)
    return app::Failure("The route's ends stay: change From or To instead");
  if (plan.fixes[index].here) return app::Failure("That's where you went direct from");
  if (behind(leg, index)) return behind_you(plan.fixes[index]);
  plan.fixes.erase(plan.fixes.begin() + static_cast<std::ptrdiff_t>(index));
  plan.remeasure();
  // A pause on the erased waypoint finds no match, unless a namesake lies within 1 nm, and so is
  // reported as lost.
  auto lost = carry_pauses(plan.fixes, paused);
  // This must come before set_plan: remember_route compares the edited id with the stored plan's,
  // and afterwards the two would always agree.
  Plans::remember_route(plans, plan, std::move(saved));
  Plans::set_plan(plans, std::move(plan));
  return lost;
}

app::Result<std::vector<std::string>> direct_to(PlansContent& plans, FlightPlan plan, std::uint64_t index,
                                                const std::optional<AircraftLeg>& leg) {
  SavedRoute saved = SavedRoute::of(plan);
  const auto paused = paused_fixes(plan.fixes);
  if (index == 0 || index >= plan.fixes.size()) return app::Failure("That's where the route starts");
  std::vector<Fix> route;
  const auto target = plan.fixes.begin() + static_cast<std::ptrdiff_t>(index);
  // In flight, the fixes already passed stay and the present position is put in before the target.
  // With A B C D E on leg 1, direct to index 3 gives A B PPOS D E.
  if (leg) {
    if (index <= leg->leg) return behind_you(plan.fixes[index]);
    route.assign(plan.fixes.begin(), plan.fixes.begin() + static_cast<std::ptrdiff_t>(leg->leg) + 1);
    Fix here;
    here.ident = "PPOS";
    here.lat = leg->lat;
    here.lon = leg->lon;
    here.here = true;
    route.push_back(std::move(here));
  } else {
    // With no leg, the route runs from its first fix straight to the target: A B C D E with index
    // 3 becomes A D E.
    route.push_back(plan.fixes.front());
  }
  // The target iterator points into plan.fixes, so the tail has to be copied before plan.fixes is
  // replaced.
  route.insert(route.end(), target, plan.fixes.end());
  plan.fixes = std::move(route);
  plan.remeasure();
  auto lost = carry_pauses(plan.fixes, paused);
  Plans::remember_route(plans, plan, std::move(saved));
  Plans::set_plan(plans, std::move(plan));
  return lost;
}

app::Result<std::string> set_pause(FlightPlan& plan, std::uint64_t index, bool on,
                                   const std::optional<AircraftLeg>& leg) {
  if (index >= plan.fixes.size()) return app::Failure("There's no such waypoint");
  Fix& fix = plan.fixes[index];
  if (fix.airport || fix.here) return app::Failure("Pauses are for the route's waypoints");
  // Only setting is refused behind the aircraft; a pause already passed can still be cleared.
  if (on && behind(leg, index)) return behind_you(fix);
  fix.pause = on;
  return fix.ident;
}

namespace {

using WaypointEdit = app::Result<std::vector<std::string>> (*)(PlansContent&, FlightPlan, std::uint64_t,
                                                               const std::optional<AircraftLeg>&);
struct Edited {
  std::string ident;
  std::vector<std::string> lost;
};

// A waypoint command on the route the page numbered: the waypoint's ident and the pauses lost, or the
// refusal with nothing changed.
app::Result<Edited> edit_waypoint(app::App& app, WaypointEdit edit, std::uint64_t index,
                                  const std::string& plan_id, std::uint32_t revision) {
  // Taken before start_editing locks Plans and held until after publish, so commands that use this
  // lock run one at a time from snapshot to publish.
  std::lock_guard command(plan_command_lock());
  Editing e = start_editing(app);
  if (!same_route(e.plan, plan_id, revision)) return app::Failure(std::string(kRouteChanged));
  // The ident and the leg are read now because the plan is moved into the edit below.
  std::string ident = ident_at(e.plan, index);
  const auto leg = aircraft_leg(e.state, e.plan.fixes);
  auto lost = edit(*e.held, std::move(e.plan), index, leg);
  if (!lost.ok()) return app::Failure(lost.sentence());
  e.held.release();
  Plans::publish(app);
  return Edited{std::move(ident), std::move(lost.value())};
}

}  // namespace

app::Result<std::string> remove_fix_command(app::App& app, std::uint64_t index, const std::string& plan_id,
                                            std::uint32_t revision) {
  auto done = edit_waypoint(app, &remove_fix, index, plan_id, revision);
  if (!done.ok()) return app::Failure(done.sentence());
  return done.value().ident + " taken out of the route";
}

app::Result<std::string> direct_to_command(app::App& app, std::uint64_t index, const std::string& plan_id,
                                           std::uint32_t revision) {
  auto done = edit_waypoint(app, &direct_to, index, plan_id, revision);
  if (!done.ok()) return app::Failure(done.sentence());
  const std::string& ident = done.value().ident;
  // The lost pauses go into the reply itself, so say_pause isn't needed here.
  if (auto said = pause_text(done.value().lost)) return "Direct to " + ident + ". " + *said;
  return "Direct to " + ident;
}

app::Result<> undo_route_command(app::App& app) {
  std::lock_guard command(plan_command_lock());
  auto held = app.state<Plans>().lock();
  // Undo works on the stored plan, not on what plan_to_edit would choose, and takes no page
  // numbering to check.
  if (!held->plan) return app::Failure("There's no plan of your own");
  if (held->undo.empty()) return app::Failure("There's nothing to undo");
  SavedRoute entry = std::move(held->undo.back());
  held->undo.pop_back();
  FlightPlan plan = *held->plan;
  // The pauses as they stand now are carried onto the restored route, replacing those saved with
  // it. One set after the edit therefore survives the undo if its waypoint is in the older route.
  const auto paused = paused_fixes(plan.fixes);
  entry.restore(plan);
  const auto lost = carry_pauses(plan.fixes, paused);
  Plans::set_plan(*held, std::move(plan));
  held.release();
  Plans::publish(app);
  // A successful undo returns no text, so lost pauses are told through the log and the
  // "pause-said" event.
  say_pause(app, lost);
  return {};
}

app::Result<std::string> set_waypoint_pause_command(app::App& app, std::uint64_t index,
                                                    const std::string& plan_id, std::uint32_t revision,
                                                    bool on) {
  std::lock_guard command(plan_command_lock());
  Editing e = start_editing(app);
  if (!same_route(e.plan, plan_id, revision)) return app::Failure(std::string(kRouteChanged));
  const auto leg = aircraft_leg(e.state, e.plan.fixes);
  auto ident = set_pause(e.plan, index, on, leg);
  if (!ident.ok()) return app::Failure(ident.sentence());
  // A pause leaves no undo entry, but storing a plan with another id must still drop the old
  // plan's entries, as remember_route does for route edits.
  if (!e.held->plan || e.held->plan->id != e.plan.id) e.held->undo.clear();
  Plans::set_plan(*e.held, std::move(e.plan));
  e.held.release();
  Plans::publish(app);
  log::info("plan", "plan: {} the pause at {}", on ? "set" : "cleared", ident.value());
  if (on) return "The sim will pause at " + ident.value();
  return "No pause at " + ident.value();
}

void Plans::clear_pause_at(app::App& app, const std::string& ident, double lat, double lon) {
  auto held = app.state<Plans>().lock();
  if (!held->plan) return;
  FlightPlan plan = *held->plan;
  for (Fix& fix : plan.fixes) {
    // The caller has no index, so the paused waypoint is found by ident and position. If none
    // matches, nothing is stored or published.
    if (fix.pause && fix.ident == ident && great_circle_nm(fix.lat, fix.lon, lat, lon) <= kSameWaypointNm) {
      fix.pause = false;
      // The plan being looped over is moved away here, so the function has to return without
      // touching fix or the loop again.
      set_plan(*held, std::move(plan));
      held.release();
      publish(app);
      return;
    }
  }
}

}  // namespace tbn::plan
