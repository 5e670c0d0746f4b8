// Plans::publish for a long route while the aircraft flies along it: the tie test, progress, the
// past-the-end test and the time en route, then the State's plan section written and sent.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "logbook/logbook.h"
#include "plan/plan_state.h"
#include "support/app_rig.h"

namespace {
using namespace tbn;

plan::FlightPlan long_route(std::size_t fixes) {
  plan::FlightPlan p = plan::FlightPlan::make_new(plan::PlanSource::SimBrief, 1751370000);
  p.origin = airports::Place{"EGLL", "LHR", "Heathrow", "London", 51.47, -0.45};
  p.destination = airports::Place{"KJFK", "JFK", "Kennedy", "New York", 40.64, -73.78};
  for (std::size_t i = 0; i < fixes; ++i) {
    const double f = static_cast<double>(i) / static_cast<double>(fixes - 1);
    plan::Fix fix;
    fix.ident = "WP" + std::to_string(i);
    fix.lat = 51.47 + (40.64 - 51.47) * f + std::sin(f * 20) * 0.3;
    fix.lon = -0.45 + (-73.78 + 0.45) * f;
    fix.altFt = 35000;
    fix.plannedS = 25000 * f;
    fix.plannedKg = 60000 - 50000 * f;
    fix.airway = "NAT";
    fix.airport = i == 0 || i + 1 == fixes;
    p.fixes.push_back(fix);
  }
  plan::measure(p.fixes);
  p.enrouteS = 25000;
  p.alternate = "KEWR";
  return p;
}

struct Rig : bench::AppRig {
  logbook::SharedLogbook& book = app.manage<logbook::SharedLogbook>(logbook::Logbook{});
  plan::Plans& plans = app.manage<plan::Plans>(plan::PlansContent{});

  Rig() : AppRig(1751373000) {
    plans.lock()->plan = long_route(150);
    logbook::Logged flight;
    flight.id = "20250701-101500";
    book.lock()->recorder.flight = flight;
    fly_to(-30.0);
  }

  void fly_to(double lon) {
    store.update(app, [lon](state::State& s) {
      s.sim = state::SimStatus::flying;
      sim::SimAircraft a;
      a.latitude = 48.0;
      a.longitude = lon;
      a.onGround = false;
      a.groundSpeedKt = 480;
      a.fuelKg = 30000;
      a.fuelFlowKgh = 5000;
      s.aircraft = a;
    });
  }
};

// The aircraft where it was at the last publication: nothing changes in the State.
void BM_PublishSteady(benchmark::State& bench) {
  Rig rig;
  plan::Plans::publish(rig.app);
  for (auto _ : bench) plan::Plans::publish(rig.app);
}
BENCHMARK(BM_PublishSteady);

// The aircraft moved since the last publication: progress and times change and are sent.
void BM_PublishMoving(benchmark::State& bench) {
  Rig rig;
  double lon = -30.0;
  for (auto _ : bench) {
    bench.PauseTiming();
    lon += 0.01;
    rig.fly_to(lon);
    bench.ResumeTiming();
    plan::Plans::publish(rig.app);
  }
}
BENCHMARK(BM_PublishMoving);

}  // namespace
