// The ATIS sources' two costs: the "atis" list read out of a feed of about 6 MB (held to 60 ms),
// and one broadcast of 1,500 characters read for its runways (held to 200 µs).
#include "weather/atis.h"

#include <benchmark/benchmark.h>

#include <string>

#include "../tests/fakes/fake_atis.h"

namespace {

void feed_atis(benchmark::State& state) {
  nlohmann::json atis = nlohmann::json::array();
  for (int i = 0; i < 150; ++i) {
    atis.push_back({{"callsign", "ED" + std::to_string(10 + i % 90) + "_ATIS"},
                    {"text_atis", {"INFORMATION Q", "RWY 25C IN USE", "TRANSITION LEVEL 70"}}});
  }
  const std::string feed = tbn::testing::vatsim_feed(atis, 12'000);
  state.counters["feed MB"] = static_cast<double>(feed.size()) / 1e6;
  for (auto _ : state) benchmark::DoNotOptimize(tbn::weather::read_feed_atis(feed));
}
BENCHMARK(feed_atis)->Unit(benchmark::kMillisecond);

void parse_broadcast(benchmark::State& state) {
  std::string text;
  while (text.size() < 1'500) {
    text +=
        "KJFK ARR INFO K 0651Z. 31010KT 10SM FEW250 07/M08 A3012 (THREE ZERO ONE TWO). "
        "ILS RWY 22L APCH IN USE, RWY 22R FOR ARR AND DEP. DEPG RWY 31L. "
        "NOTICE TO AIR MISSIONS. TWY B CLSD. RWY 4L CLSD. ";
  }
  text.resize(1'500);
  state.counters["characters"] = static_cast<double>(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(tbn::weather::parse_atis(text, tbn::weather::AtisKind::Combined));
  }
}
BENCHMARK(parse_broadcast)->Unit(benchmark::kMicrosecond);

}  // namespace
