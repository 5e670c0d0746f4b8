// The objects the live push carries besides the aircraft: the shared flight, the plan with its fixes
// and top of descent, the pilot's place in a group flight, and the pilot's status with the site's
// verdict on it. Each is a JSON map, so its keys go out in byte order whatever order they are put in.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "airports/airports.h"
#include "app/state.h"
#include "link/link.h"

namespace tbn::link {

// What the push reads of the pilot's plan. Read from the plan's written form in the State until the
// plan module gives its own reading.
struct SharedPlan {
  std::string id;
  std::uint64_t revision = 0;
  std::optional<std::string> callsign;
  std::optional<std::string> flightNumber;
  std::optional<std::string> airline;
  std::optional<std::string> aircraftType;
  std::optional<std::string> registration;
  std::optional<std::string> route;
  std::optional<airports::Place> origin;
  std::optional<airports::Place> destination;
  state::Json fixes = state::Json::array();  // in their written form
  state::Json topOfDescent;                  // in its written form, or null
  std::optional<std::string> group;          // the id of the group flight it belongs to
};
// The State's plan, or nothing without one.
std::optional<SharedPlan> shared_plan(const state::State& state);

// An airport of the flight: code as "icao", IATA code, name and position; the town stays home.
nlohmann::json airport_json(const airports::Place& place);
// The followed Volanta flight with its 19 keys, or nothing when none is followed.
std::optional<nlohmann::json> volanta_flight_json(const state::Json& flight);
// The flight object; nothing with neither a Volanta flight nor a plan.
std::optional<nlohmann::json> live_flight_json(const state::State& state);
// The plan's fixes in route order, each with its ident, position, altitudes, airport flag and
// "here" (only where it is true).
nlohmann::json fixes_json(const state::Json& fixes);
// The plan's top of descent: position, altitude, the leg it lies on and the distance to go to it.
nlohmann::json descent_json(const state::Json& descent);
// The group progress object, while the plan belongs to the group flight `group`; `now` in Unix
// seconds.
nlohmann::json group_progress_json(const state::State& state, std::string_view group, double now);

// Brings the status slots up to date at the start of a push; whether the status now is the one a
// moderator took down.
bool update_status_slots(std::optional<std::string>& cleared, std::optional<LastStatus>& last,
                         const state::State& state);
// The status object, or nothing when no status is to be shown.
std::optional<nlohmann::json> status_json(const state::State& state, bool cleared);
// The push answer's "note" as the State's "noteHeard".
state::NoteHeard read_note_verdict(const nlohmann::json& answer);

}  // namespace tbn::link
