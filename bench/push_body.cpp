// One live push body as the link loop builds it each second while the aircraft flies: a full
// aircraft sample, a flight under way in the logbook view and a plan of 40 fixes belonging to a
// group flight, sent whole while the site doesn't hold it and left out once it does.
#include <benchmark/benchmark.h>

#include <string>

#include "app/state.h"
#include "link/link_loop.h"
#include "support/cruise_sample.h"

namespace {

using namespace tbn;
using state::Json;
using state::State;

Json flight_plan() {
  Json fixes = Json::array();
  for (int i = 0; i < 40; ++i) {
    fixes.push_back(Json{{"ident", "FIX" + std::to_string(i)},
                         {"lat", 51.0 - i * 0.27},
                         {"lon", -0.5 - i * 0.08},
                         {"altFt", 36000.0},
                         {"stepFt", nullptr},
                         {"airport", false},
                         {"here", i == 12}});
  }
  return Json{{"id", "tbn-1751364000123"},
              {"revision", 3},
              {"callsign", "BAW123"},
              {"aircraftType", "A20N"},
              {"route", "CPT L9 KENET UL9 NUGRA"},
              {"fixes", fixes},
              {"group", Json{{"id", "grp-42"}, {"letter", "B"}, {"mode", "joint"}}},
              {"topOfDescent",
               Json{{"lat", 41.2}, {"lon", -3.1}, {"altFt", 36000.0}, {"leg", 31}, {"toGoNm", 120.0}}}};
}

State flying_with_plan() {
  State s;
  s.sim = state::SimStatus::flying;
  s.simName = "Microsoft Flight Simulator 2024";
  s.aircraft = bench::cruise_sample();
  s.plan.plan = flight_plan();
  s.plan.leg = 12;
  s.plan.alongNm = 212.4;
  s.plan.totalNm = 412.0;
  s.plan.progress = 0.515;
  s.logbook.flight = Json{{"id", "20250701-101500"}, {"stage", "air"}, {"heldSince", nullptr}};
  return s;
}

void push(benchmark::State& bench, const link::SitePlan& site) {
  const State state = flying_with_plan();
  for (auto _ : bench) {
    link::PushBody body = link::push_body(state, "ABCDEF", site, false);
    benchmark::DoNotOptimize(body.json.data());
  }
}

// The first push of a run: the plan goes with its fixes.
void BM_PushBodyFlyingWithAPlan(benchmark::State& bench) {
  push(bench, link::SitePlan{});
}
BENCHMARK(BM_PushBodyFlyingWithAPlan);

// Every push after it: the site holds the plan, so it stays out.
void BM_PushBodyFlyingWithThePlanHeld(benchmark::State& bench) {
  push(bench, link::SitePlan{link::SitePlan::Heard::key, "tbn-1751364000123~3"});
}
BENCHMARK(BM_PushBodyFlyingWithThePlanHeld);

}  // namespace
