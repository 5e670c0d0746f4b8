// A plan as the State's plan section holds it (`PlanView::plan` or `pending`, written by
// FlightPlan::to_value), read back typed for the modules that follow the plan. Each accessor reads only
// what its name says, so that a reader at every change of the State doesn't pay for the route; the
// whole plan reads with FlightPlan::from_value. Kept below the plan so that the recorder and the pacing
// read it without reaching up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "airports/airports.h"
#include "core/record.h"
#include "logbook/records.h"
#include "records/plan_points.h"

namespace tbn::plan {

using Json = nlohmann::ordered_json;

// Everything but the route: who flies the plan, and between which airports.
struct PlanFacts {
  std::string id;
  std::uint32_t revision = 0;
  bool autoPlan = false;
  std::optional<std::string> flight;  // the logbook flight it belongs to
  std::optional<std::string> aircraftType;
  std::optional<std::string> registration;
  std::optional<std::string> airline;
  std::optional<std::string> flightNumber;
  std::optional<std::string> callsign;
  std::optional<airports::Place> origin;
  std::optional<airports::Place> destination;
  std::optional<std::string> route;
  std::optional<std::string> ofp;
  std::optional<double> enrouteS;
  std::optional<logbook::GroupRef> group;

  static constexpr auto describe() {
    using namespace rec;
    using P = PlanFacts;
    return record("PlanFacts", member("id", &P::id), member("revision", &P::revision),
                  member("auto", &P::autoPlan), member("flight", &P::flight),
                  member("aircraftType", &P::aircraftType), member("registration", &P::registration),
                  member("airline", &P::airline), member("flightNumber", &P::flightNumber),
                  member("callsign", &P::callsign), member("origin", &P::origin),
                  member("destination", &P::destination), member("route", &P::route), member("ofp", &P::ofp),
                  member("enrouteS", &P::enrouteS), member("group", &P::group));
  }
};

// None for anything but a plan. A member of another kind reads as absent.
std::optional<PlanFacts> plan_facts(const Json& value);
// The plan's id alone, for a reader that needs no more.
std::optional<std::string> plan_id(const Json& value);

// The route's points; none when they don't read.
std::vector<Fix> plan_fixes(const Json& value);
// One point of the route, counted from its first.
std::optional<Fix> plan_fix(const Json& value, std::size_t index);
std::optional<Fix> last_plan_fix(const Json& value);
std::optional<Descent> plan_top_of_descent(const Json& value);

}  // namespace tbn::plan
