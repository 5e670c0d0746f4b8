// The record encoding on a large stored flight: 10,000 track points, about 5 MB.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/record.h"

namespace {
using namespace tbn::rec;

enum class Phase { parked, taxi, climb, cruise, descent, approach };
// The unnamed parameter only selects the overload by its type. The names stand in the enumerators'
// order, so a phase added or moved has to change in both places, and a seventh name won't compile
// until the array's size is raised.
constexpr std::array<std::string_view, 6> enum_names(Phase) {
  return {"parked", "taxi", "climb", "cruise", "descent", "approach"};
}

struct TrackPoint {
  double time = 0, latitude = 0, longitude = 0, altitudeFt = 0, groundFt = 0, indicatedKt = 0, trueKt = 0,
         groundKt = 0, verticalFpm = 0, headingDeg = 0, trackDeg = 0, pitchDeg = 0, bankDeg = 0, gForce = 0,
         fuelKg = 0, windDeg = 0, windKt = 0, temperatureC = 0, distanceNm = 0;
  std::uint32_t engines = 0, squawk = 0;
  bool onGround = false, gearDown = false, parkingBrake = false;
  Phase phase = Phase::parked;
  std::optional<std::string> nextWaypoint;
  // Ties each text name to the member it stands for. A field added above still compiles when it
  // isn't listed here, but it is then no part of the description.
  static constexpr auto describe() {
    return record("TrackPoint", member("time", &TrackPoint::time), member("latitude", &TrackPoint::latitude),
                  member("longitude", &TrackPoint::longitude), member("altitudeFt", &TrackPoint::altitudeFt),
                  member("groundFt", &TrackPoint::groundFt), member("indicatedKt", &TrackPoint::indicatedKt),
                  member("trueKt", &TrackPoint::trueKt), member("groundKt", &TrackPoint::groundKt),
                  member("verticalFpm", &TrackPoint::verticalFpm), member("headingDeg", &TrackPoint::headingDeg),
                  member("trackDeg", &TrackPoint::trackDeg), member("pitchDeg", &TrackPoint::pitchDeg),
                  member("bankDeg", &TrackPoint::bankDeg), member("gForce", &TrackPoint::gForce),
                  member("fuelKg", &TrackPoint::fuelKg), member("windDeg", &TrackPoint::windDeg),
                  member("windKt", &TrackPoint::windKt), member("temperatureC", &TrackPoint::temperatureC),
                  member("distanceNm", &TrackPoint::distanceNm), member("engines", &TrackPoint::engines),
                  member("squawk", &TrackPoint::squawk), member("onGround", &TrackPoint::onGround),
                  member("gearDown", &TrackPoint::gearDown), member("parkingBrake", &TrackPoint::parkingBrake),
                  member("phase", &TrackPoint::phase), member("nextWaypoint", &TrackPoint::nextWaypoint));
  }
};

struct Track {
  std::string id;
  std::vector<TrackPoint> points;
  static constexpr auto describe() {
    return record("Track", member("id", &Track::id), member("points", &Track::points));
  }
};

const Track& track() {
  // The lambda runs on the first call only and its result is kept, so the benchmarks share the
  // same points.
  static const Track t = [] {
    Track t{"20261214-081500", {}};
    for (int i = 0; i < 10'000; ++i) {
      // Goes from 0 to 0.9999 over the track and scales the values that drift: at point 5000 it is
      // 0.5, which gives 17,500.25 ft and 9,500 kg of fuel.
      double f = i / 10'000.0;
      TrackPoint p;
      p.time = 1'797'000'000.0 + i * 2.5;
      p.latitude = 51.4775 + f * 3.123456789;
      p.longitude = -0.461389 + f * 7.987654321;
      p.altitudeFt = 35'000.0 * f + 0.25;
      p.groundFt = 83.0 + f;
      p.indicatedKt = 250.5 + f * 10;
      p.trueKt = 420.125 + f;
      p.groundKt = 431.3 - f;
      p.verticalFpm = -1'200.0 + f * 400;
      p.headingDeg = 271.4 + f;
      p.trackDeg = 270.9 + f;
      p.pitchDeg = 2.5 - f;
      p.bankDeg = -0.3 + f;
      p.gForce = 1.02;
      p.fuelKg = 12'000.0 - f * 5'000;
      p.windDeg = 250;
      p.windKt = 35.7;
      p.temperatureC = -54.3;
      p.distanceNm = f * 812.4;
      p.engines = 2;
      // Cycles through 777 values, 7000 to 7776; point 5000 gets 7338.
      p.squawk = 7'000 + static_cast<std::uint32_t>(i % 777);
      p.gearDown = i % 3 == 0;
      // The remainder stays within 0 to 5, the range of the six enumerators; a phase added would
      // need a larger divisor to occur here.
      p.phase = static_cast<Phase>(i % 6);
      // Odd points get one of LAM1, LAM3, LAM5, LAM7 and LAM9, and even points leave the optional
      // empty, so the text covers both cases.
      if (i % 2) p.nextWaypoint = "LAM" + std::to_string(i % 10);
      t.points.push_back(p);
    }
    return t;
  }();
  return t;
}

const std::string& text() {
  // Encoded once from track() and kept: both reading benchmarks parse this string, and all three
  // take their byte count from its length.
  static const std::string s = to_text(track());
  return s;
}

void BM_ReadRecords(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_text<Track>(text()));
  // Iterations times the text's length, so the result is also given as bytes a second and can be
  // compared across the three benchmarks.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  // The yardstick for BM_ReadRecords: the same text parsed into a generic JSON tree, with no Track
  // filled from it.
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_WriteRecords(benchmark::State& state) {
  // Encodes afresh each time instead of calling text(), whose kept string would leave nothing to
  // measure.
  for (auto _ : state) benchmark::DoNotOptimize(to_text(track()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_WriteRecords)->Unit(benchmark::kMillisecond);
}  // namespace
