/*
 * Takes a SimBrief plan or a plan file into the pilot's plan and words the answer the pilot gets.
 * Both tasks hold plan_command_lock, lock Plans, edit a copy of the plan and store it with
 * set_plan, then release Plans before publishing and telling of lost pauses. merge_ofp and
 * take_file_plan do the editing: they save the old route and its pauses before overwriting it, and
 * carry the pauses over to the new fixes afterwards. A refusal returns before anything is stored.
 */
#include "plan/plan_import.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "app/app.h"
#include "core/helpers.h"
#include "logbook/logbook.h"
#include "plan/plan_route.h"
#include "plan/plan_typed.h"

namespace tbn::plan {

namespace {

constexpr std::string_view kGroupFile =
    "It's a group flight: everyone flies from and to the same airports. Leave the group to fly this plan";

std::string code_or_mark(const std::optional<Place>& place) {
  return place ? place->code : "?";
}

std::string ends_text(const std::optional<std::string>& origin,
                      const std::optional<std::string>& destination) {
  return origin.value_or("?") + " → " + destination.value_or("?");
}

// What the plan already says wins; the offered value only fills a gap.
void fill_missing(std::optional<std::string>& field, const std::optional<std::string>& offered) {
  if (!field) field = offered;
}

// The file's airport: from the table, else where the file puts it.
app::Result<std::optional<Place>> file_airport(const std::optional<FilePoint>& point) {
  // A file that names no airport isn't an error: the empty result lets the plan keep its own.
  if (!point) return std::optional<Place>();
  if (auto place = airports::airport_by_code(point->ident)) return std::optional(std::move(*place));
  if (!point->position)
    return app::Failure(point->ident +
                        " isn't in the list of airports, and the file doesn't say where it is");
  Place place;
  place.code = point->ident;
  place.latitude = point->position->first;
  place.longitude = point->position->second;
  return std::optional(std::move(place));
}

// An end the file doesn't name can't conflict with the group's, so it counts as the same.
bool same_end(const std::optional<Place>& file_end, const std::optional<Place>& plan_end) {
  return !file_end || (plan_end && plan_end->code == file_end->code);
}

// Where a file waypoint without a position of its own goes: a known fix, else an airport.
std::optional<LatLon> place_waypoint(const FilePoint& point, const std::vector<Fix>& known,
                                     const std::optional<LatLon>& previous) {
  if (point.position) return LatLon{point.position->first, point.position->second};
  if (const Fix* fix = nearest_known(known, point.ident, previous)) return LatLon{fix->lat, fix->lon};
  if (airport_like(point.ident)) {
    if (auto place = airports::airport_by_code(point.ident)) return LatLon{place->latitude, place->longitude};
  }
  return std::nullopt;
}

// The route as it would be written: the SID, each airway once with the fix that leaves it, the STAR.
std::string file_route_words(const FilePlan& file) {
  // Procedure waypoints are taken out first because the SID and STAR names stand for them, and so
  // that the next entry is the next fix en route.
  std::vector<const FilePoint*> points;
  for (const FilePoint& point : file.waypoints) {
    if (!point.procedure) points.push_back(&point);
  }
  std::string words;
  const auto add = [&words](const std::string& word) {
    if (!words.empty()) words += ' ';
    words += word;
  };
  if (file.sid) add(*file.sid);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const FilePoint& point = *points[i];
    if (point.via && looks_like_airway(*point.via)) {
      // While the next fix is on the same airway this one is passed over, leaving the airway's
      // last fix. X, then A, B and C all via J1, come out as X J1 C.
      if (i + 1 < points.size() && points[i + 1]->via == point.via) continue;
      add(*point.via);
    }
    add(point.ident);
  }
  if (file.star) add(*file.star);
  return words;
}

std::string file_answer(const FlightPlan& plan, const std::string& file_name) {
  std::string answer =
      code_or_mark(plan.origin) + " → " + code_or_mark(plan.destination) + ", from " + file_name;
  const auto& unresolved = plan.unresolved;
  if (unresolved.empty()) return answer;
  std::string listed;
  // The count in the answer covers all the unplaced waypoints, but just the first four are named:
  // six give the number 6 and four idents.
  for (std::size_t i = 0; i < unresolved.size() && i < 4; ++i) {
    if (i > 0) listed += ", ";
    listed += unresolved[i];
  }
  return answer + fmt::format(": {} waypoint{} couldn't be placed ({})", unresolved.size(),
                              unresolved.size() == 1 ? "" : "s", listed);
}

}  // namespace

// Outside a group nothing is refused. In one, both codes must match, and a plan that lacks an
// airport is refused too, with a question mark shown for it.
std::optional<std::string> ofp_group_refusal(const FlightPlan& plan, const OfpSummary& ofp) {
  if (!plan.group) return std::nullopt;
  if (plan.origin && plan.origin->code == ofp.origin && plan.destination &&
      plan.destination->code == ofp.destination)
    return std::nullopt;
  return "SimBrief's plan is " + ofp.origin + " → " + ofp.destination + ", but the group's flying " +
         code_or_mark(plan.origin) + " → " + code_or_mark(plan.destination);
}

std::string simbrief_import_answer(const OfpSummary& ofp, const std::optional<std::string>& origin_before,
                                   const std::optional<std::string>& destination_before) {
  const std::string ends = ofp.origin + " → " + ofp.destination;
  // The change of airports is mentioned only when the plan had both before; a plan with one or
  // none had no pair to compare.
  if (origin_before && destination_before &&
      (*origin_before != ofp.origin || *destination_before != ofp.destination))
    return "SimBrief's plan is " + ends + ", not " + ends_text(origin_before, destination_before) +
           ": the plan's that now";
  return "SimBrief's plan for " + ends;
}

// Returns what carry_pauses reports as lost. The route and airports are replaced outright, while
// the callsign, aircraft and the like are only filled where empty.
std::vector<std::string> Plans::merge_ofp(PlansContent& plans, FlightPlan plan, const OfpSummary& ofp) {
  // The route and the pauses have to be taken now, as take_ofp_route overwrites the fixes they
  // come from.
  SavedRoute saved = SavedRoute::of(plan);
  const auto paused = paused_fixes(plan.fixes);
  plan.origin = ofp_place(ofp.origin, ofp.fixes, true);
  plan.destination = ofp_place(ofp.destination, ofp.fixes, false);
  plan.take_ofp_route(ofp);
  fill_missing(plan.callsign, ofp.callsign);
  fill_missing(plan.flightNumber, ofp.flightNumber);
  fill_missing(plan.airline, ofp.airline);
  fill_missing(plan.aircraftType, ofp.aircraftType);
  fill_missing(plan.registration, ofp.registration);
  ++plan.revision;
  auto lost = carry_pauses(plan.fixes, paused);
  // This reads the finished plan, so it comes before the plan is moved into set_plan.
  remember_route(plans, plan, std::move(saved));
  set_plan(plans, std::move(plan));
  return lost;
}

app::Result<std::string> import_simbrief_task(app::App& app, const OfpSummary& ofp) {
  std::lock_guard command(plan_command_lock());
  // Asked before Plans is locked: the Logbook comes first in the lock order.
  const auto recording = logbook::Logbook::current_flight_id(app);
  auto held = app.state<Plans>().lock();
  FlightPlan plan;
  if (held->plan) {
    plan = held->plan->clone();
  } else {
    plan = FlightPlan::make_new(PlanSource::SimBrief, app.clock().now_unix_seconds());
    plan.flight = recording ? *recording : std::nullopt;
  }
  // The codes are copied now because the plan is moved into merge_ofp, and the answer needs the
  // airports from before the merge.
  const std::optional<std::string> origin_before =
      plan.origin ? std::optional(plan.origin->code) : std::nullopt;
  const std::optional<std::string> destination_before =
      plan.destination ? std::optional(plan.destination->code) : std::nullopt;
  if (auto refused = ofp_group_refusal(plan, ofp)) return app::Failure(std::move(*refused));
  const auto lost = Plans::merge_ofp(*held, std::move(plan), ofp);
  std::string answer = simbrief_import_answer(ofp, origin_before, destination_before);
  // publish asks the logbook and then locks Plans itself, so holding on here would break the lock
  // order.
  held.release();
  Plans::publish(app);
  say_pause(app, lost);
  return answer;
}

// Works on its own copy of the plan, and the checks that can fail come before the first change to
// it. The stored plan changes at set_plan, near the end.
app::Result<Plans::Taken> Plans::take_file_plan(PlansContent& plans, FlightPlan plan, const FilePlan& file,
                                                const std::string& file_name, const std::vector<Fix>& known) {
  SavedRoute saved = SavedRoute::of(plan);
  const auto paused = paused_fixes(plan.fixes);
  auto origin = file_airport(file.origin);
  if (!origin.ok()) return app::Failure(origin.sentence());
  auto destination = file_airport(file.destination);
  if (!destination.ok()) return app::Failure(destination.sentence());
  if (plan.group &&
      (!same_end(origin.value(), plan.origin) || !same_end(destination.value(), plan.destination)))
    return app::Failure(std::string(kGroupFile));

  if (origin.value()) plan.origin = std::move(origin.value());
  if (destination.value()) plan.destination = std::move(destination.value());
  // Runways are replaced even when the file has none, since the old ones went with the old route.
  // A missing cruise altitude, by contrast, keeps the plan's.
  plan.originRunway = file.departure_runway;
  plan.destinationRunway = file.destination_runway;
  if (file.cruise_ft) plan.cruiseFt = file.cruise_ft;

  plan.fixes.clear();
  plan.unresolved.clear();
  // The fixes run from the origin airport through the placed waypoints to the destination airport;
  // an end the plan doesn't have is left out.
  if (plan.origin) plan.fixes.push_back(airport_fix(*plan.origin));
  std::optional<LatLon> previous;
  if (plan.origin) previous = LatLon{plan.origin->latitude, plan.origin->longitude};
  for (const FilePoint& point : file.waypoints) {
    const auto at = place_waypoint(point, known, previous);
    if (!at) {
      // A waypoint that can't be placed is remembered for the answer and doesn't stop the import.
      // previous stays at the last one that was placed.
      plan.unresolved.push_back(point.ident);
      continue;
    }
    Fix fix;
    fix.ident = point.ident;
    fix.lat = at->lat;
    fix.lon = at->lon;
    fix.altFt = point.altitude_ft;
    fix.airway = point.via;
    plan.fixes.push_back(std::move(fix));
    previous = at;
  }
  if (plan.destination) plan.fixes.push_back(airport_fix(*plan.destination));
  measure(plan.fixes);

  const std::string route = route_text(file_route_words(file));
  plan.route = route.empty() ? std::nullopt : std::optional(route);
  // The descent point, the SimBrief plan and the time en route were worked out for the replaced
  // route and don't fit the new one.
  plan.topOfDescent.reset();
  plan.ofp.reset();
  plan.enrouteS.reset();
  plan.file = printable_prefix(file_name, 64);
  ++plan.revision;

  Taken taken{{}, file_answer(plan, file_name)};
  taken.lost = carry_pauses(plan.fixes, paused);
  remember_route(plans, plan, std::move(saved));
  set_plan(plans, std::move(plan));
  return taken;
}

app::Result<std::string> import_plan_file_task(app::App& app, const FilePlan& file,
                                               const std::string& file_name) {
  std::lock_guard command(plan_command_lock());
  const state::State state = app.state<state::Store>().snapshot();
  auto held = app.state<Plans>().lock();
  FlightPlan plan = Plans::plan_to_edit(*held, state);
  // Gathered before take_file_plan, which clears the plan's fixes: they may be the one source of a
  // position for a waypoint the file names without one.
  const auto known = known_fixes(OfpSummary::from_value(state.simbrief.plan, *state.simbrief.route), plan);
  auto taken = Plans::take_file_plan(*held, std::move(plan), file, file_name, known);
  if (!taken.ok()) return app::Failure(taken.sentence());
  held.release();
  Plans::publish(app);
  say_pause(app, taken.value().lost);
  return std::move(taken.value().answer);
}

}  // namespace tbn::plan
