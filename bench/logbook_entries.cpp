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
#include "support/logbook_entry.h"
#include "support/null_shell.h"

namespace {
using namespace tbn;
using namespace tbn::logbook;

struct Fixture {
  explicit Fixture(int flights) {
    Logbook book;
    for (int i = 0; i < flights; ++i) book.index_entries.push_back(tbn::bench::entry(i));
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
    platform::Answer answer([&](platform::Verdict, std::string text) {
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
