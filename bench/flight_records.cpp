// A stored flight of 20,000 track points (about five and a half hours at one a second): read from its
// text and written back, as the logbook does with flights/<id>.json.
#include <benchmark/benchmark.h>

#include <string>

#include "logbook/records.h"
#include "support/heathrow_zurich.h"

namespace {
using namespace tbn::logbook;

constexpr int track_points = 20'000;

const Logged& flight() {
  static const Logged f = tbn::bench::heathrow_zurich(track_points);
  return f;
}

const std::string& text() {
  static const std::string s = [] {
    std::string out;
    flight().serialize(out);
    return out;
  }();
  return s;
}

void BM_ReadFlight(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(deserialize_logged(text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_ReadFlight)->Unit(benchmark::kMillisecond);

void BM_WriteFlight(benchmark::State& state) {
  for (auto _ : state) {
    std::string out;
    flight().serialize(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_WriteFlight)->Unit(benchmark::kMillisecond);
}  // namespace
