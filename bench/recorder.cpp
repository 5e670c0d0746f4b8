// The recorder's work for one reading (no file written), over a two-hour flight: taxi, takeoff,
// cruise with turns and a sim's clock, an approach and a landing, parking.
#include "logbook/recorder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "core/log.h"

namespace {
using namespace tbn;
using logbook::Reading;

std::vector<Reading> two_hour_flight() {
  std::vector<Reading> readings;
  double t = 1781524800;
  double lat = 51.465;
  double lon = -0.434;
  double alt = 80;
  double fuel = 8000;
  // Moves the shared time, position, height and fuel on by one second and appends the reading, so
  // the order of the calls below is the flight itself.
  const auto add = [&](double gs, double vs, double heading, bool on_ground) {
    t += 1;
    // Nautical miles covered in this second; a sixtieth of that is degrees of latitude. At 450 kt:
    // 0.125 nm, about 0.0021°.
    const double d = gs / 3600;
    lat += d * std::cos(heading * std::numbers::pi / 180) / 60;
    lon += d * std::sin(heading * std::numbers::pi / 180) / (60 * std::cos(lat * std::numbers::pi / 180));
    alt = on_ground ? 80 : alt + vs / 60;
    fuel -= 0.5;
    Reading r;
    r.t = t;
    r.lat = lat;
    r.lon = lon;
    r.alt = alt;
    r.gnd = 80;
    r.gs = gs;
    r.vs = vs;
    r.heading = heading;
    r.on_ground = on_ground;
    r.fuel_kg = fuel;
    r.engines_running = true;
    r.parking_brake = false;
    r.rate = 1;
    r.ias = gs;
    r.bank = 0;
    r.g = 1;
    // Uses the height just updated: climbing 33.3 ft a second from 80 ft, the gear is down for the
    // first 87 airborne readings.
    r.gear_down = alt < 3000;
    r.sim_time = t + 3600;
    readings.push_back(r);
  };
  for (int i = 0; i < 60; ++i) add(std::min(i * 3.0, 150.0), 0, 270, true);
  // Every 600 readings the heading swings from 270 to 211 over 60 readings, then returns to 270 at
  // once.
  for (int i = 0; i < 1800; ++i) add(250, 2000, 270 - (i % 600 < 60 ? i % 60 : 0), false);
  for (int i = 0; i < 3600; ++i) add(450, 0, 210 + 10 * std::sin(i / 300.0), false);
  for (int i = 0; i < 1620; ++i) add(180, -700, 90, false);
  for (int i = 0; i < 60; ++i) add(std::max(140 - i * 2.0, 20.0), 0, 90, true);
  for (int i = 0; i < 60; ++i) add(0, 0, 90, true);
  return readings;
}

void BM_RecorderStep(benchmark::State& state) {
  // Keeps the logbook's messages below warning out of the timing; the level is set to info again
  // after the loop.
  log::target("logbook").set_level(spdlog::level::warn);
  const auto readings = two_hour_flight();
  logbook::Logbook book;
  std::size_t at = 0;
  for (auto _ : state) {
    if (at == readings.size()) {
      state.PauseTiming();
      // The readings start over at an earlier time, so they need a fresh logbook, made while the
      // clock is paused.
      book = logbook::Logbook{};
      at = 0;
      state.ResumeTiming();
    }
    auto ended = logbook::step_flight(book, book.recorder, readings[at++]);
    benchmark::DoNotOptimize(ended);
  }
  log::target("logbook").set_level(spdlog::level::info);
}
// The flight has 7200 readings, so each repetition covers five whole flights and weighs every
// stage alike; change both together.
BENCHMARK(BM_RecorderStep)->Iterations(7200 * 5)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
