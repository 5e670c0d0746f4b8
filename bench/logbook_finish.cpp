// Finishing and saving a two-hour flight with a point a second (7,200 track points): the airports at
// both ends, the landing score, the night time, the flight's own file, its index entry with the drawn
// track and index.json, each file flushed to the disk. The logbook already holds a number of flights
// (the benchmark's argument), since index.json is written whole after every flight.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>

#include "core/clock.h"
#include "core/log.h"
#include "logbook/logbook.h"

namespace {
using namespace tbn;
using namespace tbn::logbook;
namespace fs = std::filesystem;

constexpr double t0 = 1'765'728'000;  // 2025-12-14 16:00 UTC: most of the flight is flown at night
constexpr int track_points = 7'200;
constexpr double zurich_lat = 47.4647, zurich_lon = 8.5492;
constexpr double lisbon_lat = 38.7813, lisbon_lon = -9.1359;

Place place(std::string code, double lat, double lon) {
  Place p;
  p.code = std::move(code);
  p.name = "Planned";
  p.latitude = lat;
  p.longitude = lon;
  return p;
}

Logged two_hour_flight() {
  Logged f;
  f.id = "20251214-160000";
  f.aircraft = "Airbus A320neo";
  f.model = "A20N";
  f.registration = "HB-JDA";
  f.callsign = "SWR 1234";
  f.started = t0;
  f.ended = t0 + track_points + 600;
  f.parked = f.ended - 60;
  f.plannedOrigin = place("LSZH", zurich_lat, zurich_lon);
  f.plannedDestination = place("LPPT", lisbon_lat, lisbon_lon);
  f.takeoff = Fix{t0 + 600, zurich_lat, zurich_lon};
  for (int i = 0; i < track_points; ++i) {
    const double x = static_cast<double>(i) / (track_points - 1);
    const double wiggle = 0.05 * std::sin(x * 40);
    f.points.push_back({t0 + 300 + i, zurich_lat + x * (lisbon_lat - zurich_lat) + wiggle,
                        zurich_lon + x * (lisbon_lon - zurich_lon), 37000 * std::sin(x * std::numbers::pi),
                        300, 450 * std::sin(x * std::numbers::pi)});
  }
  f.pauses = {{t0 + 2000, t0 + 2300}, {t0 + 4000, t0 + 4100}};
  f.clock = {{t0, 0}, {t0 + 3600, 1800}};
  Touchdown td;
  td.t = t0 + track_points + 200;
  td.lat = lisbon_lat;
  td.lon = lisbon_lon;
  td.heading = 23;
  td.rateFpm = 142;
  td.g = 1.15;
  td.speedKt = 134;
  td.iasKt = 137;
  td.pitch = 4.5;
  td.bank = 1.2;
  f.touchdown = td;
  f.planned = Planned{"ofp-1", "kg", 7000, 7800, t0 - 100, t0 + 7700, 2900};
  f.distanceNm = 930;
  f.maxAltitudeFt = 37000;
  f.maxSpeedKt = 450;
  f.fuelStartKg = 9000;
  f.fuelEndKg = 3100;
  return f;
}

Entry older_entry(int i, const Logged& like) {
  Entry e = entry_of(like);
  e.id = "2024" + std::to_string(1'000'000 + i).substr(1) + "-081500";
  return e;
}

void BM_FinishAndSaveFlight(benchmark::State& state) {
  log::target("logbook").set_level(spdlog::level::warn);  // a "kept" record a flight is not measured
  const fs::path data = fs::temp_directory_path() / "tbn-bench-logbook-finish";
  fs::remove_all(data);
  Logbook book = Logbook::read_files(data, real_clock());
  const Logged flight = two_hour_flight();
  const Logged short_one = [&] {
    Logged f = flight;
    f.points.resize(16);
    return f;
  }();
  for (int i = 0; i < state.range(0); ++i) book.index_entries.push_back(older_entry(i, short_one));
  for (auto _ : state) {
    state.PauseTiming();
    Logged copy = flight;
    state.ResumeTiming();
    if (!book.finish_flight(std::move(copy))) state.SkipWithError("the flight was not kept");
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
