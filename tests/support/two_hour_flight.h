// A two-hour flight from Zurich to Lisbon with a track point a second (7,200 points), two pauses,
// the simulator's clock drifting and a plan to compare with: the flight the logbook's benchmarks
// and the window test finish and save.
#pragma once

#include <cmath>
#include <numbers>
#include <string>

#include "logbook/records.h"

namespace tbn::testing {

inline constexpr double two_hour_start = 1'765'728'000;  // 2025-12-14 16:00 UTC: most of it flown at night
inline constexpr int two_hour_points = 7'200;

inline logbook::Place planned_place(std::string code, double lat, double lon) {
  logbook::Place p;
  p.code = std::move(code);
  p.name = "Planned";
  p.latitude = lat;
  p.longitude = lon;
  return p;
}

inline logbook::Logged two_hour_flight() {
  using namespace logbook;
  constexpr double t0 = two_hour_start;
  constexpr int points = two_hour_points;
  constexpr double zurich_lat = 47.4647, zurich_lon = 8.5492;
  constexpr double lisbon_lat = 38.7813, lisbon_lon = -9.1359;
  Logged f;
  f.id = "20251214-160000";
  f.aircraft = "Airbus A320neo";
  f.model = "A20N";
  f.registration = "HB-JDA";
  f.callsign = "SWR 1234";
  f.started = t0;
  f.ended = t0 + points + 600;
  f.parked = f.ended - 60;
  f.plannedOrigin = planned_place("LSZH", zurich_lat, zurich_lon);
  f.plannedDestination = planned_place("LPPT", lisbon_lat, lisbon_lon);
  f.takeoff = Fix{t0 + 600, zurich_lat, zurich_lon};
  for (int i = 0; i < points; ++i) {
    const double x = static_cast<double>(i) / (points - 1);
    const double wiggle = 0.05 * std::sin(x * 40);
    f.points.push_back({t0 + 300 + i, zurich_lat + x * (lisbon_lat - zurich_lat) + wiggle,
                        zurich_lon + x * (lisbon_lon - zurich_lon), 37000 * std::sin(x * std::numbers::pi),
                        300, 450 * std::sin(x * std::numbers::pi)});
  }
  f.pauses = {{t0 + 2000, t0 + 2300}, {t0 + 4000, t0 + 4100}};
  f.clock = {{t0, 0}, {t0 + 3600, 1800}};
  Touchdown td;
  td.t = t0 + points + 200;
  td.lat = lisbon_lat;
  td.lon = lisbon_lon;
  td.heading = 23;
  td.rateFpm = 142;
  td.g = 1.15;
  td.speedKt = 134;
  td.iasKt = 137;
  td.pitch = 4.5;
  td.bank = 1.2;
  f.touchdown = td;
  f.planned = Planned{"ofp-1", "kg", 7000, 7800, t0 - 100, t0 + 7700, 2900};
  f.distanceNm = 930;
  f.maxAltitudeFt = 37000;
  f.maxSpeedKt = 450;
  f.fuelStartKg = 9000;
  f.fuelEndKg = 3100;
  return f;
}

}  // namespace tbn::testing
