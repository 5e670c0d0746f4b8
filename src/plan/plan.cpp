/*
 * Holds the arithmetic and conversions of a flight plan: making one, building or replacing its
 * route, measuring along it, and turning plans and OFP summaries to and from JSON. Distances hang
 * on the order of the fixes, since each atNm adds a great-circle leg to the one before, so measure
 * or remeasure has to run after the fixes change. remeasure also finds the top of descent its new
 * place and raises the revision. The last plan number issued is shared between all plans and
 * threads, and is therefore atomic.
 */
#include "plan/plan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <utility>

#include "core/clock.h"
#include "core/record_members.h"

namespace tbn::plan {

namespace {

// Indexed by the numeric value of PlanSource, so both tables must follow the enum's order; the
// strings here are also what Codec<PlanSource> reads and writes.
constexpr std::array<std::string_view, 3> kSourceJson = {"blank", "volanta", "simbrief"};
constexpr std::array<std::string_view, 3> kSourceNames = {"Blank", "Volanta", "SimBrief"};

// The last number issued in this run.
std::atomic<std::uint64_t> last_plan_number{0};

Json optional_value(const std::optional<std::string>& v) {
  return v ? Json(*v) : Json(nullptr);
}
Json optional_value(const std::optional<double>& v) {
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

Json place_value(const std::optional<Place>& place) {
  if (!place) return nullptr;
  Json out = Json::object();
  out["code"] = place->code;
  out["iata"] = optional_value(place->iata);
  out["name"] = optional_value(place->name);
  out["town"] = optional_value(place->town);
  out["latitude"] = place->latitude;
  out["longitude"] = place->longitude;
  return out;
}

namespace {

// Altitudes are written as null when absent, while the planned figures, the airway and the here
// and pause flags are left out, so a reader must take a missing key as unset or false.
Json fix_value(const Fix& fix) {
  Json out = Json::object();
  out["ident"] = fix.ident;
  out["lat"] = fix.lat;
  out["lon"] = fix.lon;
  out["altFt"] = optional_value(fix.altFt);
  out["stepFt"] = optional_value(fix.stepFt);
  out["airport"] = fix.airport;
  if (fix.here) out["here"] = true;
  out["atNm"] = fix.atNm;
  if (fix.plannedS) out["plannedS"] = *fix.plannedS;
  if (fix.plannedKg) out["plannedKg"] = *fix.plannedKg;
  if (fix.airway) out["airway"] = *fix.airway;
  if (fix.pause) out["pause"] = true;
  return out;
}

Json descent_value(const std::optional<Descent>& d) {
  if (!d) return nullptr;
  Json out = Json::object();
  out["lat"] = d->lat;
  out["lon"] = d->lon;
  out["altFt"] = optional_value(d->altFt);
  out["leg"] = d->leg;
  out["toGoNm"] = d->toGoNm;
  return out;
}

bool finite(double v) {
  return std::isfinite(v);
}

}  // namespace

std::string_view source_name(PlanSource source) {
  return kSourceNames[static_cast<std::size_t>(source)];
}

// The haversine form, in radians, which stays accurate for the short distances between
// neighbouring fixes. Rounding can lift the root just above 1 for opposite points, and the cap
// keeps asin from returning NaN.
double central_angle(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kRadiansPerDegree;
  const double p2 = lat2 * kRadiansPerDegree;
  const double dp = p2 - p1;
  const double dl = (lon2 - lon1) * kRadiansPerDegree;
  const double s = std::sin(dp / 2);
  const double t = std::sin(dl / 2);
  const double h = s * s + std::cos(p1) * std::cos(p2) * t * t;
  return 2 * std::asin(std::min(1.0, std::sqrt(h)));
}

double great_circle_nm(double lat1, double lon1, double lat2, double lon2) {
  return central_angle(lat1, lon1, lat2, lon2) * kEarthRadiusNm;
}

// Uses the clock in milliseconds unless that number or a higher one has been issued; then it takes
// the next. Two first calls at millisecond 1000 give "tbn-1000" and "tbn-1001", and a clock set
// back doesn't bring an old id round again.
std::string issue_plan_id(double now_unix_seconds) {
  const double ms_real = std::trunc(std::max(0.0, now_unix_seconds) * 1000);
  std::uint64_t ms = 0;
  // Casting a double beyond the integer's range is undefined, so such a time is pinned to the
  // maximum; negative and NaN times have already become 0.
  if (ms_real >= 18446744073709551615.0) {
    ms = std::numeric_limits<std::uint64_t>::max();
  } else if (ms_real > 0) {
    ms = static_cast<std::uint64_t>(ms_real);
  }
  std::uint64_t last = last_plan_number.load();
  std::uint64_t number = 0;
  do {
    // Worked out again on each retry, because a failed exchange loads the number another thread
    // has just issued into last.
    number = std::max(ms, last == std::numeric_limits<std::uint64_t>::max() ? last : last + 1);
  } while (!last_plan_number.compare_exchange_weak(last, number));
  return "tbn-" + std::to_string(number);
}

Fix airport_fix(const Place& place) {
  Fix fix;
  fix.ident = place.code;
  fix.lat = place.latitude;
  fix.lon = place.longitude;
  fix.airport = true;
  return fix;
}

// Rewrites every atNm from the positions, front to back, because each builds on its already
// updated predecessor. Legs of 100 and 50 nm give 0, 100 and 150.
void measure(std::vector<Fix>& fixes) {
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    fixes[i].atNm = i == 0 ? 0
                           : fixes[i - 1].atNm + great_circle_nm(fixes[i - 1].lat, fixes[i - 1].lon,
                                                                 fixes[i].lat, fixes[i].lon);
  }
}

// ---------------------------------------------------------------------------------------------
// The JSON form

void FlightPlan::to_json(std::string& out) const {
  rec::append_text(out, *this);
}

std::string FlightPlan::to_json() const {
  std::string out;
  out.reserve(512 + fixes.size() * 128);
  to_json(out);
  return out;
}

// Built member by member, apart from the rec writer that to_json uses, so a new member appears
// here only once a line is added for it. group and file are left out when unset; the other
// optional members become null.
Json FlightPlan::to_value() const {
  Json out = Json::object();
  out["id"] = id;
  out["revision"] = revision;
  out["source"] = kSourceJson[static_cast<std::size_t>(source)];
  out["auto"] = autoPlan;
  out["flight"] = optional_value(flight);
  out["made"] = optional_value(made);
  out["aircraftType"] = optional_value(aircraftType);
  out["registration"] = optional_value(registration);
  out["airline"] = optional_value(airline);
  out["flightNumber"] = optional_value(flightNumber);
  out["callsign"] = optional_value(callsign);
  out["origin"] = place_value(origin);
  out["destination"] = place_value(destination);
  out["alternate"] = optional_value(alternate);
  out["originRunway"] = optional_value(originRunway);
  out["destinationRunway"] = optional_value(destinationRunway);
  out["cruiseFt"] = optional_value(cruiseFt);
  out["route"] = optional_value(route);
  Json points = Json::array();
  points.get_ref<Json::array_t&>().reserve(fixes.size());
  for (const Fix& fix : fixes) points.push_back(fix_value(fix));
  out["fixes"] = std::move(points);
  out["topOfDescent"] = descent_value(topOfDescent);
  out["unresolved"] = unresolved;
  out["ofp"] = optional_value(ofp);
  out["enrouteS"] = optional_value(enrouteS);
  if (group) out["group"] = Json{{"id", group->id}, {"letter", group->letter}, {"mode", group->mode}};
  if (file) out["file"] = *file;
  return out;
}

FlightPlan FlightPlan::from_json(std::string_view text) {
  return rec::read_text<FlightPlan>(text, rec::ReadOptions{.null_real_is_nan = false});
}

FlightPlan FlightPlan::from_value(const Json& value) {
  return rec::read_value<FlightPlan>(value, rec::ReadOptions{.null_real_is_nan = false});
}

// Tests the plan's coordinates and distances for NaN and infinity, which JSON numbers can't
// express.
bool FlightPlan::storable() const {
  const auto place_ok = [](const std::optional<Place>& p) {
    return !p || (finite(p->latitude) && finite(p->longitude));
  };
  if (!place_ok(origin) || !place_ok(destination)) return false;
  for (const Fix& fix : fixes) {
    if (!finite(fix.lat) || !finite(fix.lon) || !finite(fix.atNm)) return false;
  }
  return !topOfDescent ||
         (finite(topOfDescent->lat) && finite(topOfDescent->lon) && finite(topOfDescent->toGoNm));
}

// ---------------------------------------------------------------------------------------------
// Builders

FlightPlan FlightPlan::make_new(PlanSource source, double now_unix_seconds) {
  // Clamped before both uses, so the id and made rest on the same instant.
  const double now = std::max(0.0, now_unix_seconds);
  FlightPlan plan;
  plan.id = issue_plan_id(now);
  plan.made = now;
  plan.source = source;
  return plan;
}

FlightPlan FlightPlan::make_new(PlanSource source) {
  return make_new(source, real_clock().now_unix_seconds());
}

FlightPlan FlightPlan::from_sim(const std::optional<sim::SimAircraft>& aircraft) {
  FlightPlan plan = make_new(PlanSource::Blank);
  if (aircraft) {
    plan.aircraftType = aircraft->model;
    plan.registration = aircraft->registration;
    // Only an aircraft known to be on the ground gives an origin; in flight the nearest airport
    // need not be where it took off.
    if (aircraft->onGround.value_or(false) && aircraft->latitude && aircraft->longitude)
      plan.origin = airports::nearest_airport(*aircraft->latitude, *aircraft->longitude);
  }
  plan.reset_route();
  return plan;
}

// Goes back to a direct line between the two airports, or to no fixes when either is missing, and
// drops figures that belonged to the former route. The revision is not raised here.
void FlightPlan::reset_route() {
  fixes.clear();
  if (origin && destination) {
    fixes.push_back(airport_fix(*origin));
    fixes.push_back(airport_fix(*destination));
    measure(fixes);
  }
  unresolved.clear();
  topOfDescent.reset();
  ofp.reset();
  enrouteS.reset();
  originRunway.reset();
  destinationRunway.reset();
  file.reset();
}

void FlightPlan::remeasure() {
  measure(fixes);
  if (topOfDescent) {
    std::optional<std::size_t> found;
    // The top of descent keeps its distance to the destination, so its place from the start is the
    // new total less toGoNm: 500 nm in all and 120 to go give 380. If the route is now shorter
    // than toGoNm, d is negative, no leg matches and the point is dropped.
    const double d = fixes.size() < 2 ? 0 : fixes.back().atNm - topOfDescent->toGoNm;
    for (std::size_t i = 1; i < fixes.size() && fixes.size() >= 2; ++i) {
      if (fixes[i - 1].atNm <= d && d <= fixes[i].atNm) {
        found = i;
        break;
      }
    }
    if (!found) {
      topOfDescent.reset();
    } else {
      const Fix& a = fixes[*found - 1];
      const Fix& b = fixes[*found];
      const double span = b.atNm - a.atNm;
      // The fraction of the leg flown: 380 between fixes at 300 and 400 is 0.8. Two fixes at the
      // same distance give a zero span, which must not be divided by.
      const double f = span > 0 ? (d - a.atNm) / span : 0;
      const double delta = central_angle(a.lat, a.lon, b.lat, b.lon);
      // sin(delta) divides the weights below, so ends that nearly coincide take the first fix's
      // position instead.
      if (delta < 1e-12) {
        topOfDescent->lat = a.lat;
        topOfDescent->lon = a.lon;
      } else {
        const double p1 = a.lat * kRadiansPerDegree;
        const double l1 = a.lon * kRadiansPerDegree;
        const double p2 = b.lat * kRadiansPerDegree;
        const double l2 = b.lon * kRadiansPerDegree;
        // Spherical interpolation: both ends become unit vectors, are mixed with these weights and
        // turned back into latitude and longitude. The point stays on the great circle, also
        // across the 180° meridian, where averaging the longitudes would go wrong.
        const double wa = std::sin((1 - f) * delta) / std::sin(delta);
        const double wb = std::sin(f * delta) / std::sin(delta);
        const double x = wa * std::cos(p1) * std::cos(l1) + wb * std::cos(p2) * std::cos(l2);
        const double y = wa * std::cos(p1) * std::sin(l1) + wb * std::cos(p2) * std::sin(l2);
        const double z = wa * std::sin(p1) + wb * std::sin(p2);
        topOfDescent->lat = std::atan2(z, std::sqrt(x * x + y * y)) / kRadiansPerDegree;
        topOfDescent->lon = std::atan2(y, x) / kRadiansPerDegree;
      }
      topOfDescent->leg = *found - 1;
    }
  }
  ++revision;
}

// The fixes are measured again, so the summary's own atNm values don't matter, but its top of
// descent is taken as it stands. Id, source, origin, destination and revision stay as they were.
void FlightPlan::take_ofp_route(const OfpSummary& summary) {
  fixes = summary.fixes;
  measure(fixes);
  unresolved.clear();
  topOfDescent = summary.topOfDescent;
  route = summary.route;
  cruiseFt = summary.cruiseFt;
  alternate = summary.alternate;
  originRunway = summary.originRunway;
  destinationRunway = summary.destinationRunway;
  enrouteS = summary.enrouteS;
  ofp = summary.id;
  file.reset();
}

Json OfpSummary::to_value() const {
  return rec::parse(rec::to_text(*this));
}

// Makes the object from_value accepts as its second argument, so the two key names must match
// those looked up there.
Json OfpSummary::route_value() const {
  std::string text = R"({"fixes":)";
  rec::append_text(text, fixes);
  text += R"(,"topOfDescent":)";
  rec::append_text(text, topOfDescent);
  text += '}';
  return rec::parse(text);
}

std::optional<OfpSummary> OfpSummary::from_value(const Json& value, const Json& route) {
  if (!value.is_object()) return std::nullopt;
  auto id = rec::member_of<std::string>(value, "id");
  auto origin = rec::member_of<std::string>(value, "origin");
  auto destination = rec::member_of<std::string>(value, "destination");
  if (!id || !origin || !destination) return std::nullopt;
  OfpSummary ofp;
  ofp.id = std::move(*id);
  ofp.origin = std::move(*origin);
  ofp.destination = std::move(*destination);
  ofp.made = rec::member_of<double>(value, "made");
  ofp.callsign = rec::member_of<std::string>(value, "callsign");
  ofp.flightNumber = rec::member_of<std::string>(value, "flightNumber");
  ofp.airline = rec::member_of<std::string>(value, "airline");
  ofp.aircraftType = rec::member_of<std::string>(value, "aircraftType");
  ofp.registration = rec::member_of<std::string>(value, "registration");
  ofp.alternate = rec::member_of<std::string>(value, "alternate");
  ofp.route = rec::member_of<std::string>(value, "route");
  ofp.originRunway = rec::member_of<std::string>(value, "originRunway");
  ofp.destinationRunway = rec::member_of<std::string>(value, "destinationRunway");
  ofp.cruiseFt = rec::member_of<double>(value, "cruiseFt");
  ofp.enrouteS = rec::member_of<double>(value, "enrouteS");
  // The route's points travel only inside the program; a form that doesn't read leaves them out.
  const rec::ReadOptions strict{.null_real_is_nan = false};
  // Chosen once for both members: given a route object, the points in value are not looked at,
  // even when route lacks them.
  const Json& inside = route.is_object() ? route : value;
  if (auto it = inside.find("fixes"); it != inside.end() && it->is_array()) {
    try {
      ofp.fixes = rec::read_value<std::vector<Fix>>(*it, strict);
    } catch (const rec::Error&) {
      ofp.fixes.clear();
    }
  }
  // Read apart from the fixes, so a fix that fails to read doesn't cost the top of descent, nor
  // the other way round.
  if (auto it = inside.find("topOfDescent"); it != inside.end() && it->is_object()) {
    try {
      ofp.topOfDescent = rec::read_value<Descent>(*it, strict);
    } catch (const rec::Error&) {
      ofp.topOfDescent.reset();
    }
  }
  return ofp;
}

}  // namespace tbn::plan

namespace tbn::rec {

void Codec<plan::PlanSource>::write(Writer& w, plan::PlanSource v) {
  w.string(plan::kSourceJson[static_cast<std::size_t>(v)]);
}

// Accepts "volanta" or the object {"volanta": null}. The code counts on r.fail not returning: key
// is dereferenced straight after the check for an empty object.
void Codec<plan::PlanSource>::read(Reader& r, plan::PlanSource& v) {
  const auto by_name = [&](const std::string& name) {
    for (std::size_t i = 0; i < plan::kSourceJson.size(); ++i) {
      if (plan::kSourceJson[i] == name) {
        v = static_cast<plan::PlanSource>(i);
        return;
      }
    }
    r.fail("unknown variant `" + name + "`, expected one of `blank`, `volanta`, `simbrief`");
  };
  const char c = r.peek();
  if (c == '"') {
    by_name(r.read_string(expecting()));
    return;
  }
  if (c != '{') r.invalid_type(expecting());
  r.begin_object();
  auto key = r.next_key();
  if (!key) r.fail("expected a variant name, found an empty object");
  if (!r.take_null()) r.fail("invalid type: the variant `" + *key + "` holds no value");
  by_name(*key);
  if (r.next_key()) r.fail("expected one key naming the variant");
}

}  // namespace tbn::rec
