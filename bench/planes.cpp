// A planes cycle's own work with 2,000 other pilots sharing: preparing the site's list, comparing
// it with the State's and the update with its version; and the same list again, which must send
// nothing.
#include "social/planes.h"

#include <benchmark/benchmark.h>

#include <string>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "support/app_rig.h"

namespace {

using namespace tbn;
using pilots::Json;

constexpr int kPlanes = 2000;
// Sixty model texts, as a busy sky has them.
std::string model(int i) {
  const char* const makes[] = {"Boeing 737-800",          "Airbus A320neo", "Cessna 172 Skyhawk",
                               "Boeing 787-9 Dreamliner", "Airbus H135",    "King Air 350"};
  return std::string(makes[i % 6]) + " Livery " + std::to_string(i % 10);
}

// The site's answer; `shift` moves every plane a little, as a new answer does.
Json answer(double shift) {
  Json planes = Json::array();
  for (int i = 0; i < kPlanes; ++i) {
    planes.push_back(Json{{"code", "P" + std::to_string(100000 + i)},
                          {"lat", -60.0 + (i % 1200) * 0.1 + shift},
                          {"lon", -170.0 + (i % 3400) * 0.1},
                          {"altFt", 30000 + i},
                          {"heading", i % 360},
                          {"model", model(i % 60)},
                          {"callsign", "TBN" + std::to_string(i)},
                          {"friend", i % 7 == 0}});
  }
  return Json{{"planes", std::move(planes)},
              {"debrief", 2026},
              {"blog", {{"id", "p0123456789ab"}, {"slug", "hello-world"}, {"title", "Hi there"}, {"t", 5}}}};
}

struct Rig : bench::AppRig {
  Rig() {
    store.update(app, [](state::State& s) { s.code = "QWERTY"; });
  }
  // The answer is the caller's, so its parse and its end stay outside the cycle's own work.
  void cycle(std::optional<Json>& heard) {
    const state::PilotsView before = store.read([](const state::State& s) { return s.pilots; });
    pilots::apply_planes_news(app, before,
                              pilots::read_planes_answer(std::move(heard), std::string("QWERTY"), before));
  }
};

void BM_PlanesCycleChanged(benchmark::State& bench) {
  Rig rig;
  const std::optional<Json> answers[] = {answer(0), answer(0.01)};
  std::size_t next = 0;
  std::optional<Json> heard;
  for (auto _ : bench) {
    bench.PauseTiming();
    heard = answers[next];
    bench.ResumeTiming();
    rig.cycle(heard);
    next ^= 1;
  }
  bench.counters["version"] = static_cast<double>(rig.store.snapshot().pilots.version);
}
BENCHMARK(BM_PlanesCycleChanged)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

void BM_PlanesCycleUnchanged(benchmark::State& bench) {
  Rig rig;
  const std::optional<Json> heard = answer(0);
  std::optional<Json> again = heard;
  rig.cycle(again);
  const auto changes = rig.store.changes().version();
  for (auto _ : bench) {
    bench.PauseTiming();
    again = heard;
    bench.ResumeTiming();
    rig.cycle(again);
  }
  if (rig.store.changes().version() != changes) bench.SkipWithError("an unchanged list changed the State");
}
BENCHMARK(BM_PlanesCycleUnchanged)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace
