/*
 * Turns the state into the JSON pieces meant for the site: the live flight, the plan's fixes and
 * descent, a group member's progress and the pilot's status, and reads the verdict on the note
 * from an answer. The helpers check each value's type, so a missing or malformed one becomes null,
 * false or a default. The live flight is layered, with Volanta's data at the bottom, the plan's
 * facts over it and the computed progress on top. Apart from update_status_slots, which changes
 * the two slots its caller keeps between calls, the functions here only read their input.
 */
#include "link/push_parts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "logbook/plan_view.h"

namespace tbn::link {
namespace {

using nlohmann::json;
using state::Json;

// Unlike a plain lookup this accepts a value that isn't an object and finds nothing in it, so
// callers can pass a null flight. A key that holds null does give a pointer; the type checks of
// the callers sort that out.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> number(const Json& object, const char* key) {
  const Json* value = member(object, key);
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

json text_or_null(const Json& object, const char* key) {
  auto value = text(object, key);
  return value ? json(std::move(*value)) : json(nullptr);
}

// Passes on the JSON number itself instead of going through double, so an integer stays an
// integer.
json number_or_null(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_number() ? json(*value) : json(nullptr);
}

json flag_or_null(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_boolean() ? json(value->get<bool>()) : json(nullptr);
}

bool flag(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

// Only a value that isn't an object gives none. An object without a code or coordinates still
// gives a place, with an empty code and zeros.
std::optional<airports::Place> place(const Json* value) {
  if (!value || !value->is_object()) return std::nullopt;
  return airports::Place{text(*value, "code").value_or(""),
                         text(*value, "iata"),
                         text(*value, "name"),
                         text(*value, "town"),
                         number(*value, "latitude").value_or(0),
                         number(*value, "longitude").value_or(0)};
}

// Volanta names its airports by "icao"; the site gets the same five keys as for the plan's.
json volanta_airport(const Json& flight, const char* key) {
  const Json* airport = member(flight, key);
  if (!airport || !airport->is_object()) return nullptr;
  json out = json::object();
  out["icao"] = text_or_null(*airport, "icao");
  for (const char* name : {"iata", "name"}) out[name] = text_or_null(*airport, name);
  for (const char* name : {"latitude", "longitude"}) out[name] = number_or_null(*airport, name);
  return out;
}

// Halves round away from zero: 90.5 gives 91.
double whole(double value) {
  return std::round(value);
}

// Minutes en route while the estimate is live and the flight hasn't gone past its destination.
std::optional<double> ete_minutes(const state::PlanView& plan) {
  if (plan.pastNm || !plan.eteS || plan.etePlanned) return std::nullopt;
  return whole(*plan.eteS / 60);
}

// An object while a flight is being recorded; callers test is_object() or rely on lookups finding
// nothing in any other value.
const Json& recording(const state::State& state) {
  return state.logbook.flight;
}

}  // namespace

// The plan exists for sharing only when plan_facts accepts it. `facts` is local, so its strings
// are moved out, and each of its fields may be read only once.
std::optional<SharedPlan> shared_plan(const state::State& state) {
  const Json& plan = *state.plan.plan;
  auto facts = plan::plan_facts(plan);
  if (!facts) return std::nullopt;
  SharedPlan out;
  out.id = std::move(facts->id);
  out.revision = facts->revision;
  out.callsign = std::move(facts->callsign);
  out.flightNumber = std::move(facts->flightNumber);
  out.airline = std::move(facts->airline);
  out.aircraftType = std::move(facts->aircraftType);
  out.registration = std::move(facts->registration);
  out.route = std::move(facts->route);
  out.origin = std::move(facts->origin);
  out.destination = std::move(facts->destination);
  // A wrong type is left out here, so the field keeps its default rather than carrying a value of
  // another shape.
  if (const Json* fixes = member(plan, "fixes"); fixes && fixes->is_array()) out.fixes = *fixes;
  if (const Json* descent = member(plan, "topOfDescent"); descent && descent->is_object())
    out.topOfDescent = *descent;
  if (facts->group) out.group = std::move(facts->group->id);
  return out;
}

// The five keys are written even when a value is absent, so an airport has the same shape whether
// it comes from the plan or from Volanta.
json airport_json(const airports::Place& place) {
  json out = json::object();
  out["icao"] = place.code;
  out["iata"] = place.iata ? json(*place.iata) : json(nullptr);
  out["name"] = place.name ? json(*place.name) : json(nullptr);
  out["latitude"] = place.latitude;
  out["longitude"] = place.longitude;
  return out;
}

// Copies a fixed list of keys and nothing else from Volanta's record. Each listed key is written,
// as null when its value is missing or of another type.
std::optional<json> volanta_flight_json(const Json& flight) {
  if (!flight.is_object()) return std::nullopt;
  json out = json::object();
  for (const char* key : {"callsign", "flightNumber", "airline", "aircraft", "registration", "route",
                          "status", "departed", "scheduledArrival"})
    out[key] = text_or_null(flight, key);
  for (const char* key : {"origin", "arrival", "alternate"}) out[key] = volanta_airport(flight, key);
  for (const char* key : {"diverted", "live"}) out[key] = flag_or_null(flight, key);
  for (const char* key : {"progress", "flownNm", "remainingNm", "totalNm", "eteMin"})
    out[key] = number_or_null(flight, key);
  return out;
}

// None only when there is neither a usable plan nor a Volanta flight. With a plan alone the object
// starts empty, so a fact the plan lacks is a missing key there, not a null.
std::optional<json> live_flight_json(const state::State& state) {
  const std::optional<SharedPlan> plan = shared_plan(state);
  std::optional<json> volanta = volanta_flight_json(state.volanta.flight);
  if (!plan && !volanta) return std::nullopt;
  json out = volanta ? std::move(*volanta) : json::object();

  if (plan) {
    // The table points into `plan`, which outlives the loop, so nothing is copied until a value is
    // present.
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"callsign", &plan->callsign},     {"flightNumber", &plan->flightNumber}, {"airline", &plan->airline},
        {"aircraft", &plan->aircraftType}, {"registration", &plan->registration}, {"route", &plan->route}};
    for (const auto& [key, value] : texts) {
      // Only facts the plan has are written; an absent one must not wipe out what Volanta gave.
      if (*value) out[key] = **value;
    }
    if (plan->origin) out["origin"] = airport_json(*plan->origin);
    if (plan->destination) out["arrival"] = airport_json(*plan->destination);
  }
  const state::PlanView& section = state.plan;
  if (auto alternate = place(&section.alternate)) out["alternate"] = airport_json(*alternate);
  // Both distances are needed, and then all four keys are replaced together, even progress by
  // null, so that Volanta's figures don't mix with ours.
  if (section.alongNm && section.totalNm) {
    out["progress"] = section.progress ? json(*section.progress) : json(nullptr);
    out["flownNm"] = whole(*section.alongNm);
    // The remainder is taken before rounding and held at 0 once the way flown exceeds the total.
    // With 312.4 flown of 845.8 the keys are 312, 533 and 846, so the rounded parts needn't add
    // up.
    out["remainingNm"] = whole(std::max(*section.totalNm - *section.alongNm, 0.0));
    out["totalNm"] = whole(*section.totalNm);
  }
  // Past the destination there is a distance beyond it instead of an estimate. Only a live
  // estimate overwrites eteMin; otherwise Volanta's value, if there is one, stays.
  if (section.pastNm) {
    out["pastNm"] = whole(*section.pastNm);
  } else if (auto ete = ete_minutes(section)) {
    out["eteMin"] = *ete;
  }
  if (auto id = text(recording(state), "id")) out["logbookId"] = std::move(*id);
  if (plan && plan->group) out["group"] = *plan->group;
  return out;
}

// Anything but an array gives an empty array, and entries that aren't objects are skipped, so the
// result can be shorter than the input and its positions needn't match.
nlohmann::json fixes_json(const state::Json& fixes) {
  json out = json::array();
  if (!fixes.is_array()) return out;
  for (const Json& fix : fixes) {
    if (!fix.is_object()) continue;
    json one = json::object();
    one["ident"] = text_or_null(fix, "ident");
    for (const char* key : {"lat", "lon", "altFt", "stepFt"}) one[key] = number_or_null(fix, key);
    one["airport"] = flag(fix, "airport");
    // Written only when true, unlike "airport", which is there for each fix.
    if (flag(fix, "here")) one["here"] = true;
    out.push_back(std::move(one));
  }
  return out;
}

// A descent that isn't an object still gives the five keys, each null.
nlohmann::json descent_json(const state::Json& descent) {
  json out = json::object();
  for (const char* key : {"lat", "lon", "altFt", "leg", "toGoNm"}) out[key] = number_or_null(descent, key);
  return out;
}

// Keeps its shape when nothing is recorded: the flight's keys are then null and its flags false.
// Callsign and model come from the plan alone, not from Volanta.
nlohmann::json group_progress_json(const state::State& state, std::string_view group, double now) {
  const Json& flight = recording(state);
  const std::optional<SharedPlan> plan = shared_plan(state);
  json out = json::object();
  out["id"] = group;
  out["flight"] = text_or_null(flight, "id");
  out["stage"] = text_or_null(flight, "stage");
  // A negative time or NaN fails the comparison and becomes 0.
  out["now"] = now > 0 ? now : 0.0;
  out["takeoff"] = number_or_null(flight, "takeoff");
  out["touchdown"] = number_or_null(flight, "touchdown");
  const Json* landing = member(flight, "landing");
  const Json no_landing;
  out["score"] = number_or_null(landing ? *landing : no_landing, "score");
  out["fpm"] = number_or_null(landing ? *landing : no_landing, "rateFpm");
  for (const char* key : {"spedUp", "slewed", "rateUnknown"}) out[key] = flag(flight, key);
  const auto ete = ete_minutes(state.plan);
  out["eteMin"] = ete ? json(*ete) : json(nullptr);
  out["callsign"] = plan && plan->callsign ? json(*plan->callsign) : json(nullptr);
  out["model"] = plan && plan->aircraftType ? json(*plan->aircraftType) : json(nullptr);
  const bool flying = state.sim == state::SimStatus::flying && state.aircraft.has_value();
  // The argument is evaluated before this is called, so its check of `flying` can't prevent the
  // read; the conditional at each call is what keeps an absent aircraft from being dereferenced.
  const auto reported = [&](const std::optional<double>& value) {
    return flying && value ? json(*value) : json(nullptr);
  };
  out["lat"] = reported(flying ? state.aircraft->latitude : std::nullopt);
  out["lon"] = reported(flying ? state.aircraft->longitude : std::nullopt);
  out["simRate"] = reported(flying ? state.aircraft->simRate : std::nullopt);
  return out;
}

// `cleared` holds the flight whose status was taken down, `last` the flight seen by the previous
// call. Say A is set up and cleared, and the recording then starts as B: `cleared` moves on to B
// and the result stays true. This needs a call while A was still upcoming and none without a
// flight in between, since that empties `last`.
bool update_status_slots(std::optional<std::string>& cleared, std::optional<LastStatus>& last,
                         const state::State& state) {
  const std::optional<std::string>& flight = state.logbook.noteFor;
  const bool recording_now = recording(state).is_object();
  // A take-down of the status of the flight set up follows it into the flight that started from it.
  if (last && last->upcoming && recording_now && flight && *flight != last->flight && cleared == last->flight)
    cleared = flight;
  // Two empty optionals compare equal, so without the first test no flight at all would count as
  // cleared.
  const bool is_cleared = flight && cleared == flight;
  // Must come after the test above, which needs the previous call's value.
  last = flight ? std::optional<LastStatus>(LastStatus{*flight, !recording_now}) : std::nullopt;
  return is_cleared;
}

// None means there is no status to show: it was taken down, sharing is off, the note or its flight
// is missing, or there is neither a recording nor a plan. A note without a text still gives a
// status, with an empty one.
std::optional<nlohmann::json> status_json(const state::State& state, bool cleared) {
  const state::LogbookView& book = state.logbook;
  const bool recording_now = recording(state).is_object();
  if (cleared || !state.sharing || !book.note.is_object() || !book.noteFor) return std::nullopt;
  if (!recording_now && state.plan.plan->is_null()) return std::nullopt;
  json out = json::object();
  out["text"] = text(book.note, "text").value_or("");
  out["friends"] = flag(book.note, "friends");
  out["flight"] = *book.noteFor;
  if (!recording_now) out["upcoming"] = true;
  return out;
}

// An answer without a "note" key counts as old, while a key with a value that isn't known here
// counts as unheard, so a new verdict word doesn't pass for a missing one.
state::NoteHeard read_note_verdict(const nlohmann::json& answer) {
  using state::NoteHeard;
  if (!answer.is_object()) return NoteHeard::old;
  const auto note = answer.find("note");
  if (note == answer.end()) return NoteHeard::old;
  if (!note->is_string()) return NoteHeard::unheard;
  const auto& said = note->get_ref<const std::string&>();
  for (NoteHeard heard : {NoteHeard::shown, NoteHeard::slow, NoteHeard::refused, NoteHeard::cleared}) {
    // The enum's value is the index into its names, so names and enumerators must stay in the same
    // order.
    if (said == enum_names(heard)[static_cast<std::size_t>(heard)]) return heard;
  }
  return NoteHeard::unheard;
}

}  // namespace tbn::link
