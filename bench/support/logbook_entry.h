// A realistic logbook entry for the benchmarks of the index and of the pages' reads: a flight from
// Heathrow to Zurich with a drawn track of 16 points, every third flown against a SimBrief plan.
#pragma once

#include <cmath>
#include <string>

#include "logbook/records_index.h"

namespace tbn::bench {

inline logbook::Place airport(std::string code, double latitude, double longitude) {
  logbook::Place p;
  p.code = std::move(code);
  p.iata = "LHR";
  p.name = "International";
  p.town = "Town";
  p.latitude = latitude;
  p.longitude = longitude;
  return p;
}

// The entry depends on i alone, so the same i gives the same entry. Each step of i moves the
// flight one day back.
inline logbook::Entry entry(int i) {
  using namespace logbook;
  constexpr int track_pairs = 16;
  Entry e;
  const double started = 1'765'700'100.5 - i * 86'400.0;
  // Adding 1,000,000 and dropping the first digit pads i with zeros to six digits: 42 becomes
  // 1000042, then 000042. Ids stay distinct for i from 0 to 999,999; from 1,000,000 on they
  // repeat.
  e.id = "2025" + std::to_string(1'000'000 + i).substr(1) + "-081500";
  e.callsign = "SWR " + std::to_string(100 + i % 900);
  e.aircraft = "Airbus A320neo";
  e.model = "A20N";
  e.registration = "HB-JDA";
  e.sim = "MSFS 2024";
  e.from = airport("EGLL", 51.4775, -0.461389);
  e.to = airport("LSZH", 47.464722, 8.549167);
  e.started = started;
  e.takeoff = started + 612.25;
  e.touchdown = started + 5'904.75;
  e.stopped = started + 6'301.5;
  e.distanceNm = 431.7 + i % 17;
  e.maxAltitudeFt = 38'000;
  e.fuelKg = 4'512.5;
  e.landingFpm = 143.25;
  e.landingG = 1.18;
  e.landingScore = 87;
  e.bounces = i % 3;
  // The time from takeoff to touchdown: 5,904.75 - 612.25.
  e.airS = 5'292.5;
  for (int k = 0; k < track_pairs; ++k) {
    // Dividing by 15, not 16, lets the last point reach x = 1. Adding i inside the sine and cosine
    // shifts the wobble, so tracks differ between entries.
    const double x = static_cast<double>(k) / (track_pairs - 1);
    e.track.push_back({std::round((51.4775 - 4.0127 * x + 0.3 * std::sin(i + k)) * 1e4) / 1e4,
                       std::round((-0.4614 + 9.0106 * x + 0.3 * std::cos(i + k)) * 1e4) / 1e4});
  }
  e.spedUp = i % 5 == 0;
  e.xp = FlightXp{.xp = 140, .parts = {}, .levelUp = std::nullopt};
  // Applies to i = 0, 3, 6 and so on. The block times match the clock times below: 6,850 - 250 is
  // 6,600 planned, and 6,301.5 - 300 is 6,001.5 flown.
  if (i % 3 == 0) {
    AgainstPlan plan;
    plan.enrouteS = 5'400;
    plan.airS = e.airS;
    plan.blockPlannedS = 6'600;
    plan.blockS = 6'001.5;
    plan.outPlanned = started + 250;
    plan.out = started + 300;
    plan.inPlanned = started + 6'850;
    plan.in = started + 6'301.5;
    plan.fuelPlanned = 2'900;
    plan.fuelLeft = 3'012.25;
    e.againstPlan = plan;
  }
  e.nightLandings = 0;
  e.utcOffsetMin = 60;
  return e;
}

}  // namespace tbn::bench
