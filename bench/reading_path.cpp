// The whole road of one reading from the simulator: the recorder's step, the logbook's view, the
// State's update and the "state" event built. A flight in cruise, one reading a second; no files.
#include <benchmark/benchmark.h>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "logbook/logbook.h"
#include "sim/sim.h"
#include "support/cruise_sample.h"
#include "support/null_shell.h"

namespace {

using namespace tbn;

void BM_ReadingPath(benchmark::State& bench) {
  FakeClock clock(1751364000);
  bench::NullShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  app.manage<state::Store>();
  logbook::Logbook book;
  book.recorder.may_begin = true;  // as at start-up: the first reading begins the flight
  app.manage<logbook::SharedLogbook>(std::move(book));
  state::SimAircraft sample = bench::cruise_sample(45.0);
  sample.crashed = false;
  double latitude = 45.0;
  for (auto _ : bench) {
    clock.advance(std::chrono::seconds(1));
    latitude += 452.4 / 3600 / 60;  // north at its ground speed
    sample.latitude = latitude;
    sim::reading_arrived(app, sim::SimSource::xplane, sample, std::nullopt, "X-Plane 12", false);
  }
  sim::reading_sim = sim::SimSource::none;
  const auto view = logbook::Logbook::view(app);
  if (!view || !view->flight) bench.SkipWithError("no flight under way");
}
BENCHMARK(BM_ReadingPath)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
