// Store::update as the simulator threads drive it: a full aircraft sample written again and again,
// with a flight under way in the logbook view, a plan of 40 fixes and 60 other pilots' planes.
#include "app/state.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "app/app.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "platform/shell.h"
#include "support/app_rig.h"
#include "support/cruise_sample.h"

namespace {

using namespace tbn;
using state::Json;
using state::State;

// Sets two fields that cruise_sample leaves alone. Equal latitudes give equal samples, which
// BM_UpdateWithoutChange depends on.
state::SimAircraft sample(double latitude) {
  state::SimAircraft a = bench::cruise_sample(latitude);
  a.simTime = 1751370000.25;
  a.crashed = false;
  return a;
}

// Values a place lacks are written as null under their keys, not left out.
Json place(const char* code, const char* name, double lat, double lon) {
  return Json{{"code", code},    {"iata", nullptr}, {"name", name},
              {"town", nullptr}, {"latitude", lat}, {"longitude", lon}};
}

// A flight between takeoff and touchdown: what hasn't happened yet is null. The id is the one Rig
// puts in noteFor, and BM_UpdateLiveReadings overwrites distanceNm.
Json current_flight() {
  return Json{{"id", "20250701-101500"},
              {"stage", "air"},
              {"started", 1751364900.0},
              {"takeoff", 1751365800.5},
              {"touchdown", nullptr},
              {"distanceNm", 412.0},
              {"progress", 0.512},
              {"from", place("EGLL", "London Heathrow", 51.4775, -0.4614)},
              {"to", place("LEMD", "Madrid Barajas", 40.4936, -3.5668)},
              {"landing", nullptr},
              {"pausedS", 0.0},
              {"pausedSince", nullptr},
              {"heldSince", nullptr},
              {"waitingSince", nullptr},
              {"waitingNm", nullptr},
              {"waitingCrash", nullptr},
              {"maxAltitudeFt", 36010.0},
              {"maxSpeedKt", 468.2},
              {"fuelStartKg", 11800.0},
              {"group", nullptr},
              {"spedUp", false},
              {"slewed", false},
              {"rateUnknown", false},
              {"againstPlan", nullptr}};
}

// The fixes run in a straight line towards the flight's destination, 19.5 nm apart by atNm. The
// last, i = 39, lies at 40.47, -3.62 with atNm 760.5, short of the 782.5 that Rig gives as the
// total.
Json flight_plan() {
  Json fixes = Json::array();
  for (int i = 0; i < 40; ++i) {
    fixes.push_back(Json{{"ident", "FIX" + std::to_string(i)},
                         {"lat", 51.0 - i * 0.27},
                         {"lon", -0.5 - i * 0.08},
                         {"altFt", 36000.0},
                         {"stepFt", nullptr},
                         {"airport", false},
                         {"atNm", i * 19.5}});
  }
  return Json{{"id", "tbn-1751364000123"},
              {"revision", 3},
              {"aircraftType", "A20N"},
              {"fixes", fixes},
              {"topOfDescent", Json{{"toGoNm", 120.0}}}};
}

// Spread along a diagonal in steps of a tenth of a degree, from 40.0, -3.0 to 45.9, 2.9, so no two
// share a callsign or a position.
Json planes() {
  Json list = Json::array();
  for (int i = 0; i < 60; ++i) {
    list.push_back(Json{{"callsign", "PLN" + std::to_string(i)},
                        {"lat", 40.0 + i * 0.1},
                        {"lon", -3.0 + i * 0.1},
                        {"altFt", 30000.0},
                        {"heading", 180.0},
                        {"kind", "jet"},
                        {"type", "B738"}});
  }
  return list;
}

// AppRig is built first, so store and app are ready when this constructor fills the State, in one
// update before the timed loop starts.
struct Rig : bench::AppRig {
  Rig() {
    store.update(app, [](State& s) {
      s.sim = state::SimStatus::flying;
      s.simName = "Microsoft Flight Simulator 2024";
      s.code = "QWERTY";
      s.url = "https://example.invalid/f/QWERTY";
      s.server = state::ServerStatus::online;
      s.aircraft = sample(45.0);
      s.logbook.flight = current_flight();
      s.logbook.flights = 212;
      s.logbook.hours = 431.7;
      s.logbook.distanceNm = 181234;
      s.logbook.noteFor = "20250701-101500";
      s.plan.plan = flight_plan();
      // These figures agree with each other: 401.2 along and 381.3 to go make 782.5, and 401.2 of
      // 782.5 is about 0.51. Keep them in step when changing one.
      s.plan.progress = 0.512;
      s.plan.alongNm = 401.2;
      s.plan.toGoNm = 381.3;
      s.plan.totalNm = 782.5;
      s.plan.leg = 20;
      s.plan.eteS = 3080;
      s.plan.eta = 1751373080.5;
      s.pilots.planes = planes();
    });
  }
};

// The sample equals the one Rig stored, so each update assigns it and leaves the State's values as
// they were.
void BM_UpdateWithoutChange(benchmark::State& bench) {
  Rig rig;
  const state::SimAircraft same = sample(45.0);
  for (auto _ : bench) {
    rig.store.update(rig.app, [&same](State& s) { s.aircraft = same; });
  }
}
// Each of the nine repetitions builds its own Rig, and the report gives aggregates such as the
// median in place of the single runs.
BENCHMARK(BM_UpdateWithoutChange)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_UpdateLiveReadings(benchmark::State& bench) {
  Rig rig;
  state::SimAircraft next = sample(45.0);
  double latitude = 45.0;
  for (auto _ : bench) {
    latitude += 0.0001;
    next.latitude = latitude;
    rig.store.update(rig.app, [&next](State& s) {
      s.aircraft = next;
      // The latitude changes on every pass, but this rounded figure seldom does: 45.0001 gives
      // 450, and it turns to 451 near 45.05, after about 500 updates, then steps about every
      // 1,000.
      s.logbook.flight["distanceNm"] = std::round(*next.latitude * 10);
    });
  }
}
BENCHMARK(BM_UpdateLiveReadings)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_GetState(benchmark::State& bench) {
  Rig rig;
  for (auto _ : bench) benchmark::DoNotOptimize(state::get_state_json(rig.app));
}
BENCHMARK(BM_GetState)->Unit(benchmark::kMicrosecond);

}  // namespace
