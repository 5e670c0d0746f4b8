/*
 * Turns one read record into a flight for the logbook. build_imported_flight takes the record out
 * of the list, makes sure it is still the one the candidate was made from, and fills in the
 * flight. The track passes through cleaned_track and then thinned_track, and the takeoff, the
 * touchdown, the top speed and any distance measured along the track come from the thinned points.
 * Figures outside their range are left out or replaced by the next best source.
 */
#include "transfer/import_build.h"

#include <algorithm>
#include <cmath>

#include "core/helpers.h"
#include "transfer/export_entries.h"
#include "transfer/import_text.h"

namespace tbn::transfer {
namespace {

constexpr double kLowFt = 50;
constexpr double kLowStepS = 10;
constexpr double kHighStepS = 20;
constexpr double kClimbStepFt = 200;

// A NaN altitude or ground height makes the comparison false, so such a point counts as high.
bool low(const logbook::Point& point) { return point.alt - point.gnd < kLowFt; }

std::optional<double> plausible(const std::optional<double>& t, double now) {
  if (t && plausible_moment(*t, now)) return t;
  return std::nullopt;
}

double round_tenth(double value) { return std::round(value * 10) / 10; }

// A leg with both ends low is skipped, which keeps taxiing out of the distance; a leg with only
// one low end counts in full.
double track_distance(const std::vector<logbook::Point>& points) {
  double sum = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const logbook::Point& a = points[i - 1];
    const logbook::Point& b = points[i];
    if (low(a) && low(b)) continue;
    sum += distance_nm(a.lat, a.lon, b.lat, b.lon);
  }
  return sum;
}

std::optional<logbook::Fix> takeoff_fix(const FlightRecord& record, const std::vector<logbook::Point>& points,
                                        const std::optional<airports::Place>& origin, double now) {
  const auto t = plausible(record.takeoff, now);
  if (!t) return std::nullopt;
  if (!points.empty()) {
    // Finds the last point at or before the takeoff: with points at 100, 120 and 140 and a takeoff
    // at 130, the first later one is 140 and the one before it, 120, is used. A takeoff before the
    // whole track takes the first point, as there is nothing before it to step back to.
    const auto after = std::find_if(points.begin(), points.end(), [&](const logbook::Point& p) { return p.t > *t; });
    const logbook::Point& at = after == points.begin() ? points.front() : *std::prev(after);
    return logbook::Fix{*t, at.lat, at.lon};
  }
  if (origin) return logbook::Fix{*t, origin->latitude, origin->longitude};
  return std::nullopt;
}

std::optional<logbook::Touchdown> touchdown_of(const FlightRecord& record, const std::vector<logbook::Point>& points,
                                               const std::optional<airports::Place>& destination, double now) {
  std::optional<double> t = plausible(record.landing, now);
  // The arrival stands in for a missing landing time only when a landing rate shows that a landing
  // was recorded.
  if (!t && record.landingFpm) t = plausible(record.arrival, now);
  if (!t) return std::nullopt;
  // The first point at or after the landing gives place and speed. When the track is empty or
  // stops earlier, the destination gives the place alone, and without one there is no touchdown.
  const auto at = std::find_if(points.begin(), points.end(), [&](const logbook::Point& p) { return p.t >= *t; });
  logbook::Touchdown touchdown;
  touchdown.t = *t;
  if (at != points.end()) {
    touchdown.lat = at->lat;
    touchdown.lon = at->lon;
    touchdown.speedKt = at->gs;
  } else if (destination) {
    touchdown.lat = destination->latitude;
    touchdown.lon = destination->longitude;
  } else {
    return std::nullopt;
  }
  // A rate or load outside its range is left unset, but the touchdown itself stays. NaN fails
  // these comparisons too.
  if (record.landingFpm && *record.landingFpm < 10000) touchdown.rateFpm = record.landingFpm;
  if (record.landingG && *record.landingG >= 0 && *record.landingG < 20) touchdown.g = record.landingG;
  touchdown.bounces = record.bounces;
  return touchdown;
}

}  // namespace

std::vector<logbook::Point> cleaned_track(const std::vector<RecordPoint>& track) {
  std::vector<logbook::Point> points;
  points.reserve(track.size());
  for (const RecordPoint& p : track) points.push_back({p.t, p.lat, p.lon, p.altFt, p.groundFt, p.gsKt});
  keep_plausible_points(points);
  // std::strong_order puts even NaN in a fixed place, where a plain < would break the ordering the
  // sort relies on. Being stable, it leaves points of equal time in the record's order. It has to
  // run before keep_rising_times, which looks for times that rise.
  std::stable_sort(points.begin(), points.end(),
                   [](const logbook::Point& a, const logbook::Point& b) { return std::strong_order(a.t, b.t) < 0; });
  keep_rising_times(points);
  const std::vector<logbook::Point> placed = points;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!std::isnan(points[i].gs)) continue;
    // The speed is measured from the point before to the point after; at either end of the track
    // the point itself stands in for the missing neighbour.
    const logbook::Point& before = placed[i == 0 ? 0 : i - 1];
    const logbook::Point& after = placed[i + 1 < placed.size() ? i + 1 : i];
    const double dt = after.t - before.t;
    // 2 nm covered in 40 s give 2 / 40 * 3600 = 180 kt. A track of a single point has no time
    // between its neighbours and gets 0.
    points[i].gs = dt > 0 ? std::round(distance_nm(before.lat, before.lon, after.lat, after.lon) / dt * 3600) : 0;
  }
  return points;
}

std::vector<logbook::Point> thinned_track(const std::vector<logbook::Point>& points) {
  std::vector<logbook::Point> kept;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const logbook::Point& point = points[i];
    bool keep = i == 0 || i + 1 == points.size();
    if (!keep) {
      // Each point is measured against the last one kept, not the one just before it, so a slow
      // climb still adds up to a step. Level points 5 s apart and high up are kept at 0, 20, 40 s;
      // crossing the 50 ft line keeps a point at once. The first point is always kept, so back()
      // has something to return.
      const logbook::Point& last = kept.back();
      const double step = low(point) ? kLowStepS : kHighStepS;
      keep = point.t - last.t >= step || std::fabs(point.alt - last.alt) >= kClimbStepFt || low(point) != low(last);
    }
    if (keep) kept.push_back(point);
  }
  return kept;
}

std::optional<logbook::Logged> build_imported_flight(std::vector<ReadRow>& records, const Candidate& candidate,
                                                     const logbook::Imported& marker, double now) {
  if (candidate.position >= records.size()) return std::nullopt;
  auto* found = std::get_if<FlightRecord>(&records[candidate.position]);
  if (!found) return std::nullopt;
  const FlightRecord record = std::move(*found);
  // The text in its place makes a second call for the same position find no record and return
  // none. The slot is used up even when a check below turns the record down.
  records[candidate.position] = std::string("taken");

  // The candidate was made earlier from a list that may have changed since, so the id and the
  // start must both still agree, or another flight could be saved under this candidate's airports.
  if (record.id != candidate.record.id) return std::nullopt;
  const auto start = plausible(record_start(record), now);
  const auto was = plausible(candidate.start, now);
  if (start.has_value() != was.has_value() || (start && *start != *was)) return std::nullopt;
  if (!start) return std::nullopt;
  const auto end = record_end(record, now);
  if (!end) return std::nullopt;

  logbook::Logged flight;
  flight.sim = record.simulator;
  flight.aircraft = record.title;
  flight.model = record.typeCode;
  flight.registration = record.registration;
  flight.engines = 0;
  flight.callsign = record.callsign ? record.callsign : record.flightNumber;
  flight.airline = record.airline;
  flight.flightNumber = record.flightNumber;
  flight.route = record.route;
  if (candidate.departure) flight.origin = candidate.departure->clone();
  if (candidate.arrival) flight.destination = candidate.arrival->clone();
  flight.started = *start;
  flight.ended = *end;
  flight.parked = plausible(record.arrival, now);
  flight.points = thinned_track(cleaned_track(record.track));
  // Refers to the flight's own thinned points, so flight.points mustn't be changed from here on.
  const std::vector<logbook::Point>& points = flight.points;
  flight.takeoff = takeoff_fix(record, points, flight.origin, now);
  flight.touchdown = touchdown_of(record, points, flight.destination, now);

  // The recorded distance is preferred when it lies from 0 to below 20000 nm, then the sum along
  // the track, then the straight line between the airports. Each is rounded to a tenth: 12.34
  // becomes 12.3.
  if (record.distanceNm && std::isfinite(*record.distanceNm) && *record.distanceNm >= 0 &&
      *record.distanceNm < 20000) {
    flight.distanceNm = round_tenth(*record.distanceNm);
  } else if (points.size() >= 2) {
    flight.distanceNm = round_tenth(track_distance(points));
  } else if (flight.origin && flight.destination) {
    flight.distanceNm = round_tenth(distance_nm(flight.origin->latitude, flight.origin->longitude,
                                                flight.destination->latitude, flight.destination->longitude));
  }

  if (!points.empty()) {
    // Minus infinity means that no value was seen: when every altitude is NaN it stays, and the
    // maximum is left unset. A top speed of 0 is left unset as well.
    double highest = -INFINITY;
    double fastest = -INFINITY;
    for (const logbook::Point& p : points) {
      if (!std::isnan(p.alt)) highest = std::max(highest, p.alt);
      if (!std::isnan(p.gs)) fastest = std::max(fastest, p.gs);
    }
    if (std::isfinite(highest)) flight.maxAltitudeFt = std::round(highest);
    // The record's own maximum altitude is consulted only when no points are left, not when their
    // altitudes are all NaN.
    if (fastest > 0) flight.maxSpeedKt = fastest;
  } else if (record.maxAltitudeFt && std::isfinite(*record.maxAltitudeFt)) {
    flight.maxAltitudeFt = std::round(*record.maxAltitudeFt);
  }

  logbook::Imported imported = marker;
  imported.key = record.id;
  // A recorded time in the air wins when it is above zero; otherwise the span from takeoff to
  // touchdown is used, held at 0 should the touchdown come first.
  if (record.airS && *record.airS > 0) {
    imported.airS = record.airS;
  } else if (flight.takeoff && flight.touchdown) {
    imported.airS = std::max(flight.touchdown->t - flight.takeoff->t, 0.0);
  }
  if (record.fuelUsed && *record.fuelUsed > 0 && *record.fuelUsed < 1000000) imported.fuelKg = record.fuelUsed;
  flight.imported = std::move(imported);
  return flight;
}

}  // namespace tbn::transfer
