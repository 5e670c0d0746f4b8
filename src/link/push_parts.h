// The objects the live push carries besides the aircraft and the plan's frame: the shared flight,
// the plan's fixes and top of descent, the group progress and the pilot's status, with the site's
// verdict on the status. Until the shared flight and the status are built, these give the answers
// for "nothing to share": no flight, no status, and for a group flight an object that names it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.h"
#include "link/link.h"

namespace tbn::link {

// The flight object; nothing with neither a Volanta flight nor a plan.
std::optional<nlohmann::json> live_flight_json(const state::State& state);
// The plan's fixes in route order, each with its ident, position, altitudes, airport flag and
// "here" (only where it is true).
nlohmann::json fixes_json(const state::Json& fixes);
// The plan's top of descent: position, altitude, the leg it lies on and the distance to go to it.
nlohmann::json descent_json(const state::Json& descent);
// The group progress object, while the plan belongs to the group flight `group`.
nlohmann::json group_progress_json(const state::State& state, std::string_view group);

// Brings the status slots up to date at the start of a push; whether the status now is the one a
// moderator took down.
bool update_status_slots(std::optional<std::string>& cleared, std::optional<LastStatus>& last,
                         const state::State& state);
// The status object, or nothing when no status is to be shown.
std::optional<nlohmann::json> status_json(const state::State& state, bool cleared);
// The push answer's "note" as the State's "noteHeard".
state::NoteHeard read_note_verdict(const nlohmann::json& answer);

}  // namespace tbn::link
