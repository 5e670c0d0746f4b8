// How long the logbook's lock is held while a two-hour flight (7,200 track points) is finished,
// while its file's outcome is recorded with the index behind it, and while current.json is
// snapshotted with the flight under way: the longest any other thread waits for the lock then.
// The files themselves are written after the lock is let go, outside the timing; that writing
// bounds the number of runs.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>

#include "../tests/support/two_hour_flight.h"
#include "core/clock.h"
#include "core/log.h"
#include "logbook/logbook.h"

namespace {
using namespace tbn;
using namespace tbn::logbook;
using tbn::testing::two_hour_flight;
namespace fs = std::filesystem;

// A logbook in a folder of its own, gone with the benchmark.
struct Folder {
  Folder() { fs::remove_all(path); }
  ~Folder() { fs::remove_all(path); }
  const fs::path path = fs::temp_directory_path() / "tbn-bench-logbook-lock";
};

void BM_LockHeldToFinishAFlight(benchmark::State& state) {
  log::target("logbook").set_level(spdlog::level::warn);
  Folder data;
  SharedLogbook shared{Logbook::read_files(data.path, real_clock())};
  const Logged flight = two_hour_flight();
  for (auto _ : state) {
    state.PauseTiming();
    Logged copy = flight;
    state.ResumeTiming();
    shared.lock()->finish_flight(std::move(copy));
    state.PauseTiming();
    shared.written();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LockHeldToFinishAFlight)->Iterations(100)->Unit(benchmark::kMillisecond);

// The flight's file written: its entry goes first into an index of as many flights as the argument.
void BM_LockHeldToRecordAFlightWritten(benchmark::State& state) {
  log::target("logbook").set_level(spdlog::level::warn);
  Folder data;
  SharedLogbook shared{Logbook::read_files(data.path, real_clock())};
  const Logged flight = two_hour_flight();
  const Entry entry = entry_of(flight);
  for (int i = 0; i < state.range(0); ++i) {
    Entry older = entry;
    older.id = "2024" + std::to_string(1'000'000 + i).substr(1) + "-081500";
    shared.lock()->index_entries.push_back(std::move(older));
  }
  for (auto _ : state) {
    state.PauseTiming();
    Logged copy = flight;
    state.ResumeTiming();
    shared.lock()->flight_written(std::move(copy), entry, "", Saving::finished);
    state.PauseTiming();
    shared.written();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LockHeldToRecordAFlightWritten)
    ->Arg(0)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

void BM_LockHeldToSnapshotCurrentJson(benchmark::State& state) {
  Folder data;
  SharedLogbook shared{Logbook::read_files(data.path, real_clock())};
  shared.lock()->recorder.flight = two_hour_flight();
  double now = tbn::testing::two_hour_start;
  for (auto _ : state) {
    shared.lock()->save_current(now += 30);
    state.PauseTiming();
    shared.written();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LockHeldToSnapshotCurrentJson)->Iterations(100)->Unit(benchmark::kMillisecond);

}  // namespace
