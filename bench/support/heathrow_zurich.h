// A stored flight from Heathrow to Zurich with a track point a second, for the benchmarks that read,
// write or export a flight's file.
#pragma once

#include <cmath>
#include <numbers>
#include <string>

#include "logbook/records.h"

namespace tbn::bench {

inline logbook::Place international(std::string code, double latitude, double longitude) {
  logbook::Place p;
  p.code = std::move(code);
  p.name = "International";
  p.town = "Town";
  p.latitude = latitude;
  p.longitude = longitude;
  return p;
}

// The count of points is also the flight's length in seconds. It must be above 900 for the
// takeoff, 600 s after the start, to come before the touchdown, 300 s before the end: 7,200 points
// put them at 600 and 6,900. A negative count would turn into a huge size in reserve.
inline logbook::Logged heathrow_zurich(int points) {
  using namespace logbook;
  Logged f;
  f.id = "20251214-081500";
  f.sim = "MSFS 2024";
  f.aircraft = "Airbus A320neo";
  f.model = "A20N";
  f.registration = "HB-JDA";
  f.engines = 2;
  f.callsign = "SWR 319";
  f.airline = "SWR";
  f.route = "BPK UN859 NATOR";
  f.origin = international("EGLL", 51.4775, -0.461389);
  f.destination = international("LSZH", 47.464722, 8.549167);
  f.started = 1'765'700'100.5;
  f.ended = f.started + points;
  f.takeoff = Fix{f.started + 600, 51.47, -0.4875};
  Touchdown td;
  td.t = f.ended - 300;
  td.lat = 47.4751;
  td.lon = 8.5441;
  td.rateFpm = 143.25;
  td.g = 1.18;
  td.speedKt = 131;
  td.heading = 137.4;
  td.descentFpm = 140;
  f.touchdown = td;
  f.distanceNm = 2'431.7;
  f.maxAltitudeFt = 38'000;
  f.maxSpeedKt = 478;
  f.fuelStartKg = 18'400;
  f.fuelEndKg = 3'310.75;
  f.app = "0.5.1";
  f.utcOffsetMin = 60;
  f.nightS = 1'260;
  f.nightLandings = 0;
  f.points.reserve(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) {
    // x stays below 1, and with no points the loop never runs, so nothing is divided by zero.
    const double x = static_cast<double>(i) / points;
    Point p;
    p.t = std::round((f.started + i) * 10) / 10;
    // A straight line between the two airports with a slow wobble of up to 0.01 degrees on each
    // axis, so the points aren't evenly spaced.
    p.lat = 51.4775 - 4.012722 * x + 0.01 * std::sin(i * 0.001);
    p.lon = -0.461389 + 9.010556 * x + 0.01 * std::cos(i * 0.001);
    // Half a sine wave: 0 at the start, 38,000 halfway and close to 0 again at the end.
    p.alt = std::round(38'000 * std::sin(x * std::numbers::pi));
    p.gnd = std::round(500 + 400 * std::sin(i * 0.01));
    p.gs = std::round(150 + 320 * std::sin(x * std::numbers::pi));
    f.points.push_back(p);
  }
  return f;
}

}  // namespace tbn::bench
