// The pilot's flight plan as one value and the one JSON form that plan.json, the State's plan section
// and the State's parts all carry (its points and top of descent are records/plan_points.h). Also the
// builders that every way of making or reshaping a plan shares.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "airports/airports.h"
#include "core/record.h"
#include "logbook/records.h"
#include "records/aircraft.h"
#include "records/plan_points.h"

namespace tbn::plan {

using Json = nlohmann::ordered_json;
using airports::Place;
using logbook::GroupRef;

constexpr double kEarthRadiusNm = 3440.065;
constexpr double kRadiansPerDegree = 0.017453292519943295;

enum class PlanSource { Blank, Volanta, SimBrief };
// The names log lines print.
std::string_view source_name(PlanSource source);

struct OfpSummary;

struct FlightPlan {
  std::string id;
  std::uint32_t revision = 0;  // changes of the route since the plan was made
  PlanSource source = PlanSource::Blank;
  bool autoPlan = false;  // SimBrief's plan taken up for the recorded flight by the program itself
  std::optional<std::string> flight;
  std::optional<double> made;
  std::optional<std::string> aircraftType;
  std::optional<std::string> registration;
  std::optional<std::string> airline;
  std::optional<std::string> flightNumber;
  std::optional<std::string> callsign;
  std::optional<Place> origin;
  std::optional<Place> destination;
  std::optional<std::string> alternate;  // a code only
  std::optional<std::string> originRunway;
  std::optional<std::string> destinationRunway;
  std::optional<double> cruiseFt;
  std::optional<std::string> route;
  std::vector<Fix> fixes;
  std::optional<Descent> topOfDescent;
  std::vector<std::string> unresolved;
  std::optional<std::string> ofp;
  std::optional<double> enrouteS;
  std::optional<GroupRef> group;
  std::optional<std::string> file;

  static constexpr auto describe() {
    using namespace rec;
    using P = FlightPlan;
    return record(
        "FlightPlan", member("id", &P::id, defaulted), member("revision", &P::revision, defaulted),
        member("source", &P::source, defaulted), member("auto", &P::autoPlan, defaulted),
        member("flight", &P::flight, defaulted), member("made", &P::made, defaulted),
        member("aircraftType", &P::aircraftType, defaulted),
        member("registration", &P::registration, defaulted), member("airline", &P::airline, defaulted),
        member("flightNumber", &P::flightNumber, defaulted), member("callsign", &P::callsign, defaulted),
        member("origin", &P::origin, defaulted), member("destination", &P::destination, defaulted),
        member("alternate", &P::alternate, defaulted), member("originRunway", &P::originRunway, defaulted),
        member("destinationRunway", &P::destinationRunway, defaulted),
        member("cruiseFt", &P::cruiseFt, defaulted), member("route", &P::route, defaulted),
        member("fixes", &P::fixes, defaulted), member("topOfDescent", &P::topOfDescent, defaulted),
        member("unresolved", &P::unresolved, defaulted), member("ofp", &P::ofp, defaulted),
        member("enrouteS", &P::enrouteS, defaulted), member("group", &P::group, defaulted | skip),
        member("file", &P::file, defaulted | skip));
  }

  // Compact JSON appended to `out`.
  void to_json(std::string& out) const;
  std::string to_json() const;
  // The same object as a JSON value, for the State. Non-finite numbers are kept as they are and
  // written as null.
  Json to_value() const;
  // Strict: a member of the wrong kind, a member twice or anything but white space after the value
  // refuses the whole plan (rec::Error with the line and column).
  static FlightPlan from_json(std::string_view text);
  static FlightPlan from_value(const Json& value);

  // A blank plan with a new id ("tbn-<ms>", above every id issued before in this run) made now.
  static FlightPlan make_new(PlanSource source, double now_unix_seconds);
  static FlightPlan make_new(PlanSource source);
  // A new plan for the simulator's aircraft: its type and registration, and on the ground the
  // airport nearest it as the origin.
  static FlightPlan from_sim(const std::optional<sim::SimAircraft>& aircraft);

  // The route rebuilt from the two airports alone. The route text, cruise and revision stay.
  void reset_route();
  // SimBrief's route part put into the plan; its airports, identity and revision stay.
  void take_ofp_route(const OfpSummary& ofp);
  // Measures the route again, puts the top of descent back on it (or drops it) and counts one
  // more revision.
  void remeasure();
  // Whether every number the reader insists on (a point's position and distance, the top of
  // descent's) is finite, so that the plan reads back from its file.
  bool storable() const;

  FlightPlan clone() const { return *this; }
};

// A place in its JSON form, every key written; none is null.
Json place_value(const std::optional<Place>& place);
// The airport as a point of the route.
Fix airport_fix(const Place& place);
// Each fix's distance along the route, from 0 at the first.
void measure(std::vector<Fix>& fixes);

// The central angle between two points given in degrees (haversine, root capped at 1), radians.
double central_angle(double lat1, double lon1, double lat2, double lon2);
// The great-circle distance in nautical miles.
double great_circle_nm(double lat1, double lon1, double lat2, double lon2);

// "tbn-" and a number that grows through the run even within one millisecond.
std::string issue_plan_id(double now_unix_seconds);

}  // namespace tbn::plan

namespace tbn::rec {
// A plain string, or an object whose one key names the variant and holds null.
template <>
struct Codec<plan::PlanSource> {
  static std::string expecting() { return "variant identifier"; }
  static void write(Writer& w, plan::PlanSource v);
  static void read(Reader& r, plan::PlanSource& v);
};
}  // namespace tbn::rec

namespace tbn::plan {

// SimBrief's latest plan as the State's simbrief section holds it.
struct OfpSummary {
  std::string id;
  std::optional<double> made;
  std::string origin;
  std::string destination;
  std::optional<std::string> callsign;
  std::optional<std::string> flightNumber;
  std::optional<std::string> airline;
  std::optional<std::string> aircraftType;
  std::optional<std::string> registration;
  std::optional<std::string> alternate;
  std::optional<std::string> route;
  std::optional<std::string> originRunway;
  std::optional<std::string> destinationRunway;
  std::optional<double> cruiseFt;
  std::optional<double> enrouteS;
  std::vector<Fix> fixes;
  std::optional<Descent> topOfDescent;

  // The fifteen keys the pages see; the fixes and the top of descent stay inside the program.
  static constexpr auto describe() {
    using namespace rec;
    using O = OfpSummary;
    return record("OfpSummary", member("id", &O::id, defaulted), member("made", &O::made, defaulted),
                  member("callsign", &O::callsign, defaulted),
                  member("flightNumber", &O::flightNumber, defaulted),
                  member("airline", &O::airline, defaulted), member("aircraftType", &O::aircraftType, defaulted),
                  member("registration", &O::registration, defaulted), member("origin", &O::origin, defaulted),
                  member("destination", &O::destination, defaulted),
                  member("alternate", &O::alternate, defaulted), member("route", &O::route, defaulted),
                  member("cruiseFt", &O::cruiseFt, defaulted),
                  member("originRunway", &O::originRunway, defaulted),
                  member("destinationRunway", &O::destinationRunway, defaulted),
                  member("enrouteS", &O::enrouteS, defaulted));
  }

  // The section's plan: the fifteen keys in order, null where absent.
  Json to_value() const;
  // What travels beside it for the plan module: {"fixes": [...], "topOfDescent": ... or null}.
  Json route_value() const;

  // None for anything but an object with an id, an origin and a destination. Members of another
  // kind are taken as absent. The fixes and the top of descent come from `route` when it is an
  // object, else from `value` itself.
  static std::optional<OfpSummary> from_value(const Json& value, const Json& route = nullptr);
};

}  // namespace tbn::plan
