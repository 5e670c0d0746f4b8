// Finishing and saving a two-hour flight with a point a second (7,200 track points): the airports at
// both ends, the landing score, the night time, the flight's own file, its index entry with the drawn
// track and index.json, each file flushed to the disk. The logbook already holds a number of flights
// (the benchmark's argument), since index.json is written whole after every flight.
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

constexpr int track_points = tbn::testing::two_hour_points;

Entry older_entry(int i, const Logged& like) {
  Entry e = entry_of(like);
  e.id = "2024" + std::to_string(1'000'000 + i).substr(1) + "-081500";
  return e;
}

void BM_FinishAndSaveFlight(benchmark::State& state) {
  log::target("logbook").set_level(spdlog::level::warn);  // a "kept" record a flight is not measured
  const fs::path data = fs::temp_directory_path() / "tbn-bench-logbook-finish";
  fs::remove_all(data);
  SharedLogbook shared{Logbook::read_files(data, real_clock())};
  const Logged flight = two_hour_flight();
  const Logged short_one = [&] {
    Logged f = flight;
    f.points.resize(16);
    return f;
  }();
  for (int i = 0; i < state.range(0); ++i) shared.lock()->index_entries.push_back(older_entry(i, short_one));
  for (auto _ : state) {
    state.PauseTiming();
    Logged copy = flight;
    state.ResumeTiming();
    shared.lock()->finish_flight(std::move(copy));
    shared.written();
    if (!shared.lock()->unsaved_flights.empty()) state.SkipWithError("the flight was not kept");
  }
  state.counters["points"] = track_points;
  fs::remove_all(data);
}
BENCHMARK(BM_FinishAndSaveFlight)->Arg(0)->Arg(1'000)->Unit(benchmark::kMillisecond);

// The figures alone, without the files.
void BM_NightSeconds(benchmark::State& state) {
  const Logged flight = two_hour_flight();
  for (auto _ : state) benchmark::DoNotOptimize(night_seconds(flight));
  state.counters["night_s"] = night_seconds(flight).value_or(-1);
}
BENCHMARK(BM_NightSeconds)->Unit(benchmark::kMillisecond);

void BM_EntryOf(benchmark::State& state) {
  const Logged flight = two_hour_flight();
  for (auto _ : state) benchmark::DoNotOptimize(entry_of(flight));
}
BENCHMARK(BM_EntryOf)->Unit(benchmark::kMillisecond);

}  // namespace
