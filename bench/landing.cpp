// The landing analysis the recorder runs at the touchdown, over a long approach, and the report the
// logbook view rebuilds for the flight that has just landed.
#include "logbook/landing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {
using namespace tbn;
using namespace tbn::logbook;

// Generates a synthetic approach to one fixed runway and times three steps of landing analysis on
// it: analysing the samples, finding the runway from a touchdown position, and building the report
// items. Positions are worked out in feet along and across the runway, then turned into degrees,
// so the sample generator and the touchdown points rely on the same scale. The runway and samples
// are prepared outside the timed loops. This constant is the tangent of the 3° glide path, which
// turns height into distance.
constexpr double kTan3 = 0.052407779283041196;
constexpr double kTouchdownAlong = 1200;

// A 3° approach on runway 27L of the embedded table's EGLL, sampled `count` times from 1500 ft down to
// the touchdown, wandering a little about the centreline, with airspeed, bank and gear known.
std::vector<ApproachSample> approach(std::size_t count, const OnRunway& runway) {
  std::vector<ApproachSample> samples;
  const double rad = runway.heading * 0.017453292519943295;
  // A degree of longitude shrinks with the cosine of the latitude, so east-west feet need their
  // own scale. One value, taken at the runway, serves the whole approach.
  const double lon_scale = feet_per_degree * std::cos(runway.lat * 0.017453292519943295);
  for (std::size_t i = 0; i < count; ++i) {
    // The share stays below 1, so the last sample is just short of the touchdown: with 600 samples
    // it is still 2.5 ft up.
    const double share = static_cast<double>(i) / static_cast<double>(count);
    const double height = 1500 * (1 - share);
    // Distance from the runway's reference point, negative before it. At 1500 ft this is 1200 -
    // 28,622, about -27,400 ft, and it approaches 1200 as the height runs out.
    const double along = kTouchdownAlong - height / kTan3;
    const double across = 30 * std::sin(share * 40);
    ApproachSample s;
    s.t = 1000 + share * 120;
    // Rotates along and across into north and east. On heading 270 the sine is -1, so moving along
    // lowers the longitude and a positive across moves north, to the right of the flight path.
    s.lat = runway.lat + (along * std::cos(rad) - across * std::sin(rad)) / feet_per_degree;
    s.lon = runway.lon + (along * std::sin(rad) + across * std::cos(rad)) / lon_scale;
    s.alt = 83 + height;
    s.vs = -750 + 40 * std::sin(share * 17);
    s.ias = 145 - 10 * share;
    s.bank = 3 * std::sin(share * 23);
    // The gear comes down after a fifth of the approach, just below 1200 ft.
    s.gear_down = share > 0.2;
    samples.push_back(s);
  }
  return samples;
}

OnRunway runway_27l() {
  OnRunway runway;
  runway.airport = "EGLL";
  runway.end = "27L";
  runway.heading = 270;
  runway.lat = 51.46500;
  runway.lon = -0.43407;
  runway.lengthFt = 12001;
  runway.widthFt = 164;
  // Has to equal the distance the samples descend to, so both use the same constant.
  runway.alongFt = kTouchdownAlong;
  return runway;
}

void BM_ApproachAnalysis(benchmark::State& state) {
  const OnRunway runway = runway_27l();
  const auto samples = approach(static_cast<std::size_t>(state.range(0)), runway);
  const double lon_scale = feet_per_degree * std::cos(runway.lat * 0.017453292519943295);
  // The touchdown lies 1200 ft west of the reference point, since heading 270 lowers the
  // longitude. 1120 and 83 are the time and altitude the samples run towards: 1000 + 120 s, and 83
  // at zero height.
  const TouchdownRef touchdown{runway.lat, runway.lon - kTouchdownAlong / lon_scale, 271, 1120, 83};
  for (auto _ : state) {
    auto result = approach_analysis(samples, touchdown, runway);
    benchmark::DoNotOptimize(result);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The approach lasts 120 s whatever the count, so these are 5 and 25 samples a second.
BENCHMARK(BM_ApproachAnalysis)->Arg(600)->Arg(3000)->Unit(benchmark::kMicrosecond);

void BM_FindTouchdownRunway(benchmark::State& state) {
  const OnRunway runway = runway_27l();
  const double lon_scale = feet_per_degree * std::cos(runway.lat * 0.017453292519943295);
  for (auto _ : state) {
    // The heading is one degree off the runway's 270, so the lookup isn't handed an exact match.
    auto found = find_touchdown_runway("EGLL", runway.lat, runway.lon - kTouchdownAlong / lon_scale, 271);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindTouchdownRunway)->Unit(benchmark::kMicrosecond);

void BM_LandingReport(benchmark::State& state) {
  const OnRunway runway = runway_27l();
  Logged flight;
  flight.model = "A320";
  Touchdown td;
  td.lat = runway.lat;
  td.lon = runway.lon;
  td.rateFpm = 390;
  td.g = 1.65;
  td.bounces = 1;
  td.iasKt = 150;
  td.pitch = 8.5;
  td.bank = 1;
  td.runway = runway;
  const auto samples = approach(600, runway);
  // Analysed once before the loop, so the timing covers the report alone.
  td.approach = approach_analysis(samples, {runway.lat, runway.lon, 271, 1120, 83}, runway);
  flight.touchdown = td;
  for (auto _ : state) {
    auto report = landing_report_items(flight);
    benchmark::DoNotOptimize(report);
  }
}
BENCHMARK(BM_LandingReport)->Unit(benchmark::kMicrosecond);

}  // namespace
