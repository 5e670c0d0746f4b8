/*
 * Carries out the pilot's requests to start, edit, tie or clear the plan. The async commands
 * registered at the end move their arguments into a closure and run it on the blocking pool
 * through plan_task or plan_text_task. The work written out here takes plan_command_lock first and
 * the hold on Plans after it. Edits are made on a copy, which replaces the held plan only once
 * nothing can refuse it, and the hold is released before the State is published. Typed airports
 * pass through known_airport, whose three outcomes steer apply_changes.
 */
#include "plan/plan_commands.h"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "app/app.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/record_members.h"
#include "core/text.h"
#include "logbook/logbook.h"
#include "logbook/plan_view.h"
#include "plan/neighbours.h"
#include "plan/plan_import.h"
#include "plan/plan_route.h"
#include "plan/plan_typed.h"

namespace tbn::plan {

namespace {

using boost::asio::awaitable;

constexpr std::string_view kInGroup = "You're in a group flight: leave it first";
constexpr std::string_view kGroupAirports =
    "It's a group flight: everyone flies from and to the same airports. Leave the group to change them";
constexpr std::string_view kJointGroup =
    "It's a joint group flight: everyone flies the host's callsign and type";

// The typed text as it goes into a field: cut, then upper-cased when asked; none when empty.
std::optional<std::string> field_text(const std::string& typed, std::size_t most, bool upper) {
  // Trimming comes before the cut, so leading spaces don't use up the length. With 32 and
  // upper-casing, " a320 " becomes "A320", while white space alone gives none and so clears the
  // field.
  std::string text = take_chars(text::trim_text(typed), most);
  if (text.empty()) return std::nullopt;
  return upper ? text::upper_text(text) : text;
}

std::optional<std::string> code_of(const std::optional<Place>& place) {
  return place ? std::optional(place->code) : std::nullopt;
}

// Whether a typed airport would change the plan's airport.
bool changes_airport(const std::optional<Place>& current, const KnownAirport& typed) {
  // Clearing counts as a change only when there is an airport to clear. The value must not hold a
  // refusal sentence, since std::get<Place> would throw; apply_changes returns on those before it
  // calls this.
  if (std::holds_alternative<NoAirport>(typed)) return current.has_value();
  const Place& place = std::get<Place>(typed);
  return !current || current->code != place.code;
}

// The hold on Plans ends with this function, so the caller can go on to Plans::adopt without it.
// The caller's plan_command_lock keeps other commands that take it from changing the answer in
// between.
std::optional<std::string> refuse_in_group(app::App& app) {
  auto held = app.state<Plans>().lock();
  if (held->plan && held->plan->group) return std::string(kInGroup);
  return std::nullopt;
}

// Runs a plan command's work on the blocking pool; a fault answers kCouldntChange.
template <class Work>
awaitable<app::Result<>> plan_task(app::App& app, Work work) {
  app::Result<> fault = app::Failure(std::string(kCouldntChange));
  co_return co_await state::blocking(app, std::move(work), std::move(fault));
}

// The counterpart of plan_task for work that answers with a text, as the fault must have the same
// result type as the work.
template <class Work>
awaitable<app::Result<std::string>> plan_text_task(app::App& app, Work work) {
  app::Result<std::string> fault = app::Failure(std::string(kCouldntChange));
  co_return co_await state::blocking(app, std::move(work), std::move(fault));
}

}  // namespace

KnownAirport known_airport(std::string_view typed) {
  // Case and outer white space don't matter: " eddf" is looked up as "EDDF". The refusal names the
  // code in this normalised form.
  const std::string code = text::upper_text(text::trim_text(typed));
  if (code.empty()) return NoAirport{};
  if (auto place = airports::airport_by_code(code)) return *place;
  return code + " isn't in the list of airports";
}

// An absent field equals empty or blank typed text. Only the letters A to Z are folded and all
// other bytes must match exactly, so "DLH4AB" equals " dlh4ab ". The field itself isn't trimmed.
bool same_typed_text(const std::optional<std::string>& field, std::string_view typed) {
  const std::string a = field.value_or("");
  const std::string b = text::trim_text(typed);
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Every refusal comes before the first write to the plan, which is what leaves a refused plan as
// it was. A new check belongs above the field assignments.
std::optional<std::string> apply_changes(FlightPlan& plan, const Changes& changes) {
  std::optional<KnownAirport> origin;
  std::optional<KnownAirport> destination;
  std::optional<KnownAirport> alternate;
  // Two kinds of nothing are kept apart here: an airport missing from the request leaves its
  // optional empty, while a blank one holds NoAirport and later clears the field.
  for (auto [typed, found] :
       {std::pair{&changes.origin, &origin}, std::pair{&changes.destination, &destination},
        std::pair{&changes.alternate, &alternate}}) {
    if (!*typed) continue;
    *found = known_airport(**typed);
    if (auto* refusal = std::get_if<std::string>(&**found)) return *refusal;
  }
  // Worked out before either airport is written, because the same answers decide further down
  // whether the route is rebuilt.
  const bool origin_changes = origin && changes_airport(plan.origin, *origin);
  const bool destination_changes = destination && changes_airport(plan.destination, *destination);
  if (plan.group) {
    if (origin_changes || destination_changes) return std::string(kGroupAirports);
    // Sending back the value the plan already has is allowed, so a request that repeats these four
    // fields unchanged passes. The registration isn't compared and stays free to change even in a
    // joint flight.
    if (plan.group->mode == "joint") {
      for (auto [typed, field] : {std::pair{&changes.callsign, &plan.callsign},
                                  std::pair{&changes.flightNumber, &plan.flightNumber},
                                  std::pair{&changes.aircraftType, &plan.aircraftType},
                                  std::pair{&changes.airline, &plan.airline}}) {
        if (*typed && !same_typed_text(*field, **typed)) return std::string(kJointGroup);
      }
    }
  }
  if (changes.aircraftType) plan.aircraftType = field_text(*changes.aircraftType, 32, true);
  if (changes.registration) plan.registration = field_text(*changes.registration, 16, true);
  if (changes.flightNumber) plan.flightNumber = field_text(*changes.flightNumber, 16, true);
  if (changes.callsign) plan.callsign = field_text(*changes.callsign, 16, true);
  if (changes.airline) plan.airline = field_text(*changes.airline, 64, false);
  const auto place_of = [](const KnownAirport& found) -> std::optional<Place> {
    if (const auto* place = std::get_if<Place>(&found)) return *place;
    return std::nullopt;
  };
  if (origin_changes) plan.origin = place_of(*origin);
  // A new destination drops the old alternate first, and only then is a typed alternate written.
  // In the other order, an alternate sent along with the new destination would be lost.
  if (destination_changes) {
    plan.destination = place_of(*destination);
    plan.alternate.reset();
  }
  if (alternate) plan.alternate = code_of(place_of(*alternate));
  // reset_route leaves the route text, cruise and revision alone, so they are dealt with here. The
  // revision rises by one even when both airports change at once.
  if (origin_changes || destination_changes) {
    plan.reset_route();
    plan.route.reset();
    plan.cruiseFt.reset();
    ++plan.revision;
  }
  return std::nullopt;
}

// The airport list wins when it knows the code. Otherwise Volanta's own data makes the place,
// provided both coordinates are there; the code is then kept as given, or left empty.
std::optional<Place> place_from_volanta(const Json& airport) {
  if (!airport.is_object()) return std::nullopt;
  const auto icao = rec::member_of<std::string>(airport, "icao");
  if (icao) {
    if (auto place = airports::airport_by_code(*icao)) return place;
  }
  const auto lat = rec::member_of<double>(airport, "latitude");
  const auto lon = rec::member_of<double>(airport, "longitude");
  if (!lat || !lon) return std::nullopt;
  Place place;
  place.code = icao.value_or("");
  place.iata = rec::member_of<std::string>(airport, "iata");
  place.name = rec::member_of<std::string>(airport, "name");
  place.latitude = *lat;
  place.longitude = *lon;
  return place;
}

FlightPlan from_volanta(const Json& flight, const std::optional<OfpSummary>& ofp) {
  FlightPlan plan = FlightPlan::make_new(PlanSource::Volanta);
  plan.registration = rec::member_of<std::string>(flight, "registration");
  plan.callsign = rec::member_of<std::string>(flight, "callsign");
  // A callsign that merely repeats the registration is treated as absent. The first test skips the
  // case where both are missing.
  if (plan.callsign && plan.callsign == plan.registration) plan.callsign.reset();
  plan.flightNumber = rec::member_of<std::string>(flight, "flightNumber");
  plan.airline = rec::member_of<std::string>(flight, "airline");
  plan.aircraftType = rec::member_of<std::string>(flight, "aircraft");
  if (flight.is_object()) {
    if (auto it = flight.find("origin"); it != flight.end()) plan.origin = place_from_volanta(*it);
    if (auto it = flight.find("arrival"); it != flight.end()) plan.destination = place_from_volanta(*it);
  }
  plan.route = rec::member_of<std::string>(flight, "route");
  // Both codes must match before SimBrief's route is taken. Otherwise reset_route builds the
  // points from the airports alone and keeps Volanta's route text set just above.
  if (ofp && plan.origin && plan.destination && plan.origin->code == ofp->origin &&
      plan.destination->code == ofp->destination) {
    plan.take_ofp_route(*ofp);
  } else {
    plan.reset_route();
  }
  return plan;
}

app::Result<> new_plan(app::App& app) {
  std::lock_guard command(plan_command_lock());
  if (auto refused = refuse_in_group(app)) return app::Failure(*refused);
  auto aircraft = app.state<state::Store>().flying_aircraft();
  Plans::adopt(app, FlightPlan::from_sim(aircraft));
  return {};
}

app::Result<> plan_from_volanta(app::App& app) {
  std::lock_guard command(plan_command_lock());
  if (auto refused = refuse_in_group(app)) return app::Failure(*refused);
  const auto [flight, simbrief] = app.state<state::Store>().volanta_flight();
  if (!flight.is_object()) return app::Failure("Volanta hasn't a flight just now");
  // SimBrief's points travel in a value of their own, so both are passed. If they don't make up a
  // plan, from_value gives none and the Volanta plan gets the plain route.
  Plans::adopt(app, from_volanta(flight, OfpSummary::from_value(simbrief.plan, *simbrief.route)));
  return {};
}

app::Result<> edit_plan(app::App& app, const Changes& changes) {
  std::lock_guard command(plan_command_lock());
  const state::State state = app.state<state::Store>().snapshot();
  auto held = app.state<Plans>().lock();
  FlightPlan plan = Plans::plan_to_edit(*held, state);
  // The airports and paused points are noted before apply_changes, which may replace the airports
  // and rebuild the points.
  const auto origin = code_of(plan.origin);
  const auto destination = code_of(plan.destination);
  const auto paused = paused_fixes(plan.fixes);
  // Returning here discards only the local copy; the held plan and its undo steps are untouched.
  if (auto refused = apply_changes(plan, changes)) return app::Failure(*refused);
  const auto lost = carry_pauses(plan.fixes, paused);
  const bool same_plan = held->plan && held->plan->id == plan.id && code_of(plan.origin) == origin &&
                         code_of(plan.destination) == destination;
  // Undo steps survive only while the plan id and both airports stay the same. A new callsign
  // keeps them; changing the destination from EDDF to EDDM clears them.
  if (!same_plan) held->undo.clear();
  Plans::set_plan(*held, std::move(plan));
  held.release();
  Plans::publish(app);
  say_pause(app, lost);
  return {};
}

// The id says which plan the caller means. If it matches neither the held plan nor the automatic
// one shown, nothing is cleared, yet the command still publishes and succeeds.
app::Result<> clear_plan(app::App& app, const std::string& id) {
  std::lock_guard command(plan_command_lock());
  const state::State state = app.state<state::Store>().snapshot();
  auto held = app.state<Plans>().lock();
  if (held->plan && held->plan->id == id) {
    if (held->plan->group)
      return app::Failure("It's a group flight's plan: leave the group to be done with it");
    held->undo.clear();
    Plans::set_plan(*held, std::nullopt);
  } else {
    // An automatic plan can be on show without being the held one, so there is nothing to reset.
    // Its SimBrief id is saved as dismissed instead.
    const auto shown = plan_facts(*state.plan.plan);
    if (shown && shown->autoPlan && shown->id == id && shown->ofp) Plans::save_dismissed(*held, *shown->ofp);
  }
  held.release();
  Plans::publish(app);
  return {};
}

app::Result<> use_plan_for_flight(app::App& app) {
  std::lock_guard command(plan_command_lock());
  const auto cur = logbook::Logbook::current_flight_id(app);
  // Two layers of optional must both be filled before the flight id can be read with **cur.
  if (!cur || !*cur) return app::Failure("There's no flight going");
  auto held = app.state<Plans>().lock();
  if (!held->plan) return app::Failure("There's no plan of your own");
  FlightPlan plan = *held->plan;
  plan.flight = **cur;
  Plans::set_plan(*held, std::move(plan));
  held.release();
  Plans::publish(app);
  return {};
}

// The names listed for a command stand in the same order as its handler's parameters. Closures own
// their arguments, because the work runs on the pool, but hold the App by reference, so it must
// outlive them.
void register_plan_commands(app::Commands& commands) {
  using app::App;
  commands.async("new_plan", [](App& app) -> awaitable<app::Result<>> {
    auto work = [&app] { return new_plan(app); };
    co_return co_await plan_task(app, std::move(work));
  });
  commands.async("plan_from_volanta", [](App& app) -> awaitable<app::Result<>> {
    auto work = [&app] { return plan_from_volanta(app); };
    co_return co_await plan_task(app, std::move(work));
  });
  commands.async("edit_plan", {"changes"}, [](App& app, Changes changes) -> awaitable<app::Result<>> {
    auto work = [&app, changes = std::move(changes)] { return edit_plan(app, changes); };
    co_return co_await plan_task(app, std::move(work));
  });
  commands.async("clear_plan", {"id"}, [](App& app, std::string id) -> awaitable<app::Result<>> {
    auto work = [&app, id = std::move(id)] { return clear_plan(app, id); };
    co_return co_await plan_task(app, std::move(work));
  });
  commands.async("use_plan_for_flight", [](App& app) -> awaitable<app::Result<>> {
    auto work = [&app] { return use_plan_for_flight(app); };
    co_return co_await plan_task(app, std::move(work));
  });
  commands.async("set_route", {"text"}, [](App& app, std::string text) -> awaitable<app::Result<>> {
    auto work = [&app, text = std::move(text)] { return set_route_task(app, text); };
    co_return co_await plan_task(app, std::move(work));
  });
  commands.async("import_simbrief", [](App& app) -> awaitable<app::Result<std::string>> {
    // The download is awaited before any work goes to the pool, so a slow answer doesn't occupy a
    // blocking task. A failed fetch passes on its own sentence and the plan work is never started.
    auto fetched = co_await fetch_simbrief_plan(app);
    app::Result<std::string> answer = app::Failure(fetched.ok() ? std::string() : fetched.sentence());
    if (fetched.ok()) {
      auto work = [&app, ofp = std::move(fetched.value())] { return import_simbrief_task(app, ofp); };
      answer = co_await plan_text_task(app, std::move(work));
    }
    co_return answer;
  });
  commands.async("undo_route", [](App& app) -> awaitable<app::Result<>> {
    auto work = [&app] { return undo_route_command(app); };
    co_return co_await plan_task(app, std::move(work));
  });
  // An index means something only for one state of the route, so the plan id and revision it was
  // read from go along with it.
  commands.async("remove_fix", {"index", "planId", "revision"},
                 [](App& app, std::uint64_t index, std::string plan_id,
                    std::uint32_t revision) -> awaitable<app::Result<std::string>> {
                   auto work = [&app, index, plan_id = std::move(plan_id), revision] {
                     return remove_fix_command(app, index, plan_id, revision);
                   };
                   co_return co_await plan_text_task(app, std::move(work));
                 });
  commands.async("direct_to", {"index", "planId", "revision"},
                 [](App& app, std::uint64_t index, std::string plan_id,
                    std::uint32_t revision) -> awaitable<app::Result<std::string>> {
                   auto work = [&app, index, plan_id = std::move(plan_id), revision] {
                     return direct_to_command(app, index, plan_id, revision);
                   };
                   co_return co_await plan_text_task(app, std::move(work));
                 });
  commands.async("set_waypoint_pause", {"index", "planId", "revision", "on"},
                 [](App& app, std::uint64_t index, std::string plan_id, std::uint32_t revision,
                    bool on) -> awaitable<app::Result<std::string>> {
                   auto work = [&app, index, plan_id = std::move(plan_id), revision, on] {
                     return set_waypoint_pause_command(app, index, plan_id, revision, on);
                   };
                   co_return co_await plan_text_task(app, std::move(work));
                 });
  // Registered as sync because it only reads the Store and takes neither plan_command_lock nor the
  // hold on Plans.
  commands.sync("waypoint_estimate", {"index"},
                [](App& app, std::uint64_t index) { return waypoint_estimate(app, index); });
}

}  // namespace tbn::plan
