// The plan commands: starting a plan (new, from Volanta), its fields and airports, setting it aside,
// tying it to the flight, the waypoint commands and the estimates. Each command that changes the
// plan runs its work on the blocking pool under plan_command_lock.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/commands.h"
#include "plan/plan_state.h"

namespace tbn::plan {

inline constexpr std::string_view kCouldntChange = "The plan couldn't be changed";

// The argument of edit_plan: absent leaves a field alone, empty or white space clears it.
struct Changes {
  std::optional<std::string> aircraftType = std::nullopt;
  std::optional<std::string> registration = std::nullopt;
  std::optional<std::string> airline = std::nullopt;
  std::optional<std::string> flightNumber = std::nullopt;
  std::optional<std::string> callsign = std::nullopt;
  std::optional<std::string> origin = std::nullopt;
  std::optional<std::string> destination = std::nullopt;
  std::optional<std::string> alternate = std::nullopt;

  static constexpr auto describe() {
    using namespace rec;
    using C = Changes;
    return record(
        "Changes", member("aircraftType", &C::aircraftType, defaulted),
        member("registration", &C::registration, defaulted), member("airline", &C::airline, defaulted),
        member("flightNumber", &C::flightNumber, defaulted), member("callsign", &C::callsign, defaulted),
        member("origin", &C::origin, defaulted), member("destination", &C::destination, defaulted),
        member("alternate", &C::alternate, defaulted));
  }
};

// No airport (the field is cleared), the airport, or the sentence that refuses the code.
struct NoAirport {};
using KnownAirport = std::variant<NoAirport, Place, std::string>;
KnownAirport known_airport(std::string_view typed);
bool same_typed_text(const std::optional<std::string>& field, std::string_view typed);

// Changes the plan, or leaves it as it was and gives the sentence that refuses.
std::optional<std::string> apply_changes(FlightPlan& plan, const Changes& changes);

// A plan copied from Volanta's flight (the State's "volanta" flight), with SimBrief's route when
// SimBrief's latest plan flies between the same airports.
FlightPlan from_volanta(const Json& flight, const std::optional<OfpSummary>& ofp);
std::optional<Place> place_from_volanta(const Json& airport);

// The commands' work, each taking plan_command_lock.
app::Result<> new_plan(app::App& app);
app::Result<> plan_from_volanta(app::App& app);
app::Result<> edit_plan(app::App& app, const Changes& changes);
app::Result<> clear_plan(app::App& app, const std::string& id);
app::Result<> use_plan_for_flight(app::App& app);

void register_plan_commands(app::Commands& commands);

}  // namespace tbn::plan
