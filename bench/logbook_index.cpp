// index.json of a large logbook: 10,000 entries with their drawn tracks of 16 points, a third of them
// flown against a SimBrief plan (about 10 MB), read from its text and written, as the logbook does at
// start-up and after every flight.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "logbook/records_index.h"

namespace {
using namespace tbn::logbook;

constexpr int entry_count = 10'000;
constexpr int track_pairs = 16;

Place airport(std::string code, double latitude, double longitude) {
  Place p;
  p.code = std::move(code);
  p.iata = "LHR";
  p.name = "International";
  p.town = "Town";
  p.latitude = latitude;
  p.longitude = longitude;
  return p;
}

const std::vector<Entry>& entries() {
  static const std::vector<Entry> all = [] {
    std::vector<Entry> list;
    list.reserve(entry_count);
    for (int i = 0; i < entry_count; ++i) {
      Entry e;
      const double started = 1'765'700'100.5 - i * 86'400.0;
      e.id = "2025" + std::to_string(1'000'000 + i).substr(1) + "-081500";
      e.callsign = "SWR " + std::to_string(100 + i % 900);
      e.aircraft = "Airbus A320neo";
      e.model = "A20N";
      e.registration = "HB-JDA";
      e.sim = "MSFS 2024";
      e.from = airport("EGLL", 51.4775, -0.461389);
      e.to = airport("LSZH", 47.464722, 8.549167);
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
      e.bounces = i % 3;
      e.airS = 5'292.5;
      for (int k = 0; k < track_pairs; ++k) {
        const double x = static_cast<double>(k) / (track_pairs - 1);
        e.track.push_back({std::round((51.4775 - 4.0127 * x + 0.3 * std::sin(i + k)) * 1e4) / 1e4,
                           std::round((-0.4614 + 9.0106 * x + 0.3 * std::cos(i + k)) * 1e4) / 1e4});
      }
      e.spedUp = i % 5 == 0;
      e.xp = FlightXp{.xp = 140, .parts = {}, .levelUp = std::nullopt};
      if (i % 3 == 0) {
        AgainstPlan plan;
        plan.enrouteS = 5'400;
        plan.airS = e.airS;
        plan.blockPlannedS = 6'600;
        plan.blockS = 6'001.5;
        plan.outPlanned = started + 250;
        plan.out = started + 300;
        plan.inPlanned = started + 6'850;
        plan.in = started + 6'301.5;
        plan.fuelPlanned = 2'900;
        plan.fuelLeft = 3'012.25;
        e.againstPlan = plan;
      }
      e.nightLandings = 0;
      e.utcOffsetMin = 60;
      list.push_back(std::move(e));
    }
    return list;
  }();
  return all;
}

const std::string& text() {
  static const std::string s = [] {
    std::string out;
    Index{.version = index_version, .entries = entries()}.serialize(out);
    return out;
  }();
  return s;
}

void BM_ReadIndex(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(deserialize_logbook_index(text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
  state.counters["MB"] = static_cast<double>(text().size()) / 1e6;
}
BENCHMARK(BM_ReadIndex)->Unit(benchmark::kMillisecond);

void BM_WriteIndex(benchmark::State& state) {
  const Index index{.version = index_version, .entries = entries()};
  for (auto _ : state) {
    std::string out;
    index.serialize(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_WriteIndex)->Unit(benchmark::kMillisecond);

// The whole save: the text, the temporary file flushed to the disk, the rename.
void BM_SaveIndexFile(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "tbn-bench-index.json";
  entries();
  for (auto _ : state) benchmark::DoNotOptimize(save_index(path, entries()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_SaveIndexFile)->Unit(benchmark::kMillisecond);

// The start-up read: the file's bytes, then the index.
void BM_ReadIndexFile(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "tbn-bench-index-read.json";
  if (save_index(path, entries())) state.SkipWithError("can't write the index");
  for (auto _ : state) benchmark::DoNotOptimize(deserialize_logbook_index(*read_file_quietly(path)));
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadIndexFile)->Unit(benchmark::kMillisecond);
}  // namespace
