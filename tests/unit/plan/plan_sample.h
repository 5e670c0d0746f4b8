// A plan with every member set, for the tests that write it and read it back.
#pragma once

#include <optional>

#include "plan/plan.h"

namespace tbn::plan::testing {

// Each call builds the same plan from fixed values, so a test can compare what it reads back with
// a fresh copy.
inline FlightPlan full_plan() {
  FlightPlan plan;
  plan.id = "tbn-42";
  plan.revision = 7;
  plan.source = PlanSource::SimBrief;
  plan.autoPlan = true;
  plan.flight = "20250101-100000";
  plan.made = 1700000000.25;
  plan.aircraftType = "A20N";
  plan.registration = "D-AINA";
  // The quotes here and the tab in the route need escaping in JSON, so an unescaped writer would
  // not read back.
  plan.airline = "Quill \"Air\"";
  plan.flightNumber = "QA12";
  plan.callsign = "QMA12";
  plan.origin = tbn::airports::Place{"LSZH", "ZRH", "Zurich", std::nullopt, 47.46, 8.55};
  // Only the code and the position are given, so empty optional members make the trip too.
  plan.destination = tbn::airports::Place{"LSGG", std::nullopt, std::nullopt, std::nullopt, 46.24, 6.11};
  plan.alternate = "LFLL";
  plan.originRunway = "28";
  plan.destinationRunway = "22";
  plan.cruiseFt = 35000;
  plan.route = "DCT\tX";
  Fix a;
  a.ident = "LSZH";
  a.lat = 47.46;
  a.lon = 8.55;
  a.airport = true;
  Fix b;
  b.ident = "PPOS";
  b.lat = 47.0;
  b.lon = 7.5;
  b.here = true;
  b.altFt = 12000;
  b.stepFt = 14000;
  b.atNm = 55.5;
  b.plannedS = 600;
  b.plannedKg = 4000.5;
  b.airway = "UN871";
  b.pause = true;
  plan.fixes = {a, b};
  // The last number is tiny, so rounding to a few fixed decimals would turn it into 0.
  plan.topOfDescent = Descent{47.1, 7.6, 35000, 0, 1.5e-7};
  plan.unresolved = {"XYZ"};
  plan.ofp = "123";
  plan.enrouteS = 3600;
  plan.group = tbn::logbook::GroupRef{"g1", "B", "joint"};
  plan.file = "a.pln";
  return plan;
}

}  // namespace tbn::plan::testing
