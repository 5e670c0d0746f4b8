// What the tray adds to every change of the State while the tooltip's pair stays as it is, and the
// cover test's decision over the most windows above that the reader collects.
#include "desktop/tray.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "platform/x11_cover.h"
#include "support/app_rig.h"
#include "support/cruise_sample.h"

namespace {

using namespace tbn;
using state::State;

struct Rig : bench::AppRig {
  explicit Rig(bool tray) {
    if (tray) {
      app.manage<tray::TrayState>();
      store.set_tooltip_refresher(&tray::refresh_tray_tooltip);
    }
    store.update(app, [](State& s) {
      s.sim = state::SimStatus::flying;
      s.server = state::ServerStatus::online;
      s.viewers = 2;
      s.aircraft = bench::cruise_sample(45.0);
    });
  }
};

// A change of the live readings alone, as the simulator threads make several times a second.
void update_readings(benchmark::State& bench, bool tray) {
  Rig rig(tray);
  state::SimAircraft next = bench::cruise_sample(45.0);
  double latitude = 45.0;
  for (auto _ : bench) {
    latitude += 0.0001;
    next.latitude = latitude;
    rig.store.update(rig.app, [&next](State& s) { s.aircraft = next; });
  }
}

void BM_UpdateWithoutTray(benchmark::State& bench) {
  update_readings(bench, false);
}
BENCHMARK(BM_UpdateWithoutTray)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_UpdateWithTrayPairKept(benchmark::State& bench) {
  update_readings(bench, true);
}
BENCHMARK(BM_UpdateWithTrayPairKept)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The refresh alone, which is all the tray adds to such a change.
void BM_RefreshTrayTooltipPairKept(benchmark::State& bench) {
  Rig rig(true);
  for (auto _ : bench) tray::refresh_tray_tooltip(rig.app);
}
BENCHMARK(BM_RefreshTrayTooltipPairKept)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kNanosecond);

// 400 plain windows above, none covering the whole main window: every one is looked at.
void BM_DecideCover400Above(benchmark::State& bench) {
  platform::CoverFacts facts;
  facts.own.frame = {100, 100, 1300, 900};
  facts.current_desktop = 0;
  facts.our_pid = 1;
  for (int i = 0; i < static_cast<int>(platform::kMostAbove); ++i) {
    platform::WindowRecord w;
    w.frame = {i, i, 1300 + i, 899};
    w.desktop = 0;
    w.pid = 2;
    facts.above.push_back(w);
  }
  for (auto _ : bench) benchmark::DoNotOptimize(platform::decide_cover(facts));
}
BENCHMARK(BM_DecideCover400Above)->Unit(benchmark::kMicrosecond);

}  // namespace
