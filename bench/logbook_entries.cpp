// logbook_entries: the pages read the whole index whenever the "logbook" event says it changed.
// Measured with logbooks of 50 and 10,000 flights of realistic entries (drawn track of 16 points, a
// third flown against a plan): the body alone (copy under the lock, then the answer's JSON), and the
// whole call through the dispatcher and the blocking pool.
#include <benchmark/benchmark.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "logbook/commands.h"
#include "logbook/logbook.h"
#include "support/null_shell.h"

namespace {
using namespace tbn;
using namespace tbn::logbook;

Entry entry(int i) {
  Entry e;
  const double started = 1'765'700'100.5 - i * 86'400.0;
  e.id = "2025" + std::to_string(1'000'000 + i).substr(1) + "-081500";
  e.callsign = "SWR " + std::to_string(100 + i % 900);
  e.aircraft = "Airbus A320neo";
  e.model = "A20N";
  e.registration = "HB-JDA";
  e.sim = "MSFS 2024";
  e.from = Place{.code = "EGLL",
                 .iata = "LHR",
                 .name = "Heathrow",
                 .town = "London",
                 .latitude = 51.4775,
                 .longitude = -0.461389};
  e.to = Place{.code = "LSZH",
               .iata = "ZRH",
               .name = "Zurich",
               .town = "Zurich",
               .latitude = 47.464722,
               .longitude = 8.549167};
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
  e.airS = 5'292.5;
  for (int k = 0; k < 16; ++k) {
    const double x = k / 15.0;
    e.track.push_back({std::round((51.4775 - 4.0127 * x + 0.3 * std::sin(i + k)) * 1e4) / 1e4,
                       std::round((-0.4614 + 9.0106 * x + 0.3 * std::cos(i + k)) * 1e4) / 1e4});
  }
  if (i % 3 == 0) {
    AgainstPlan plan;
    plan.enrouteS = 5'400;
    plan.blockS = 6'001.5;
    plan.fuelPlanned = 2'900;
    plan.fuelLeft = 3'012.25;
    e.againstPlan = plan;
  }
  e.utcOffsetMin = 60;
  return e;
}

struct Fixture {
  explicit Fixture(int flights) {
    Logbook book;
    for (int i = 0; i < flights; ++i) book.index_entries.push_back(entry(i));
    app.manage<SharedLogbook>(std::move(book));
    register_logbook_commands(commands);
  }
  bench::NullShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, real_clock()};
  app::Commands commands;
};

void BM_EntriesBody(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string answer = app::command_json_body(logbook_entries(f.app));
    bytes = answer.size();
    benchmark::DoNotOptimize(answer.data());
  }
  state.counters["KB"] = static_cast<double>(bytes) / 1e3;
}
BENCHMARK(BM_EntriesBody)->Arg(50)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_EntriesCall(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  std::mutex mutex;
  std::condition_variable given;
  for (auto _ : state) {
    bool done = false;
    platform::Call call{"main", "logbook_entries", "{}", std::nullopt, {}};
    platform::Answer answer([&](bool, std::string text) {
      benchmark::DoNotOptimize(text.data());
      const std::lock_guard lock(mutex);
      done = true;
      given.notify_one();
    });
    app::dispatch_command(f.app, f.commands, call, answer);
    std::unique_lock lock(mutex);
    given.wait(lock, [&] { return done; });
  }
}
BENCHMARK(BM_EntriesCall)->Arg(50)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
