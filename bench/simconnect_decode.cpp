// One SIMOBJECT_DATA message of all 47 numbers taken into a session's state and turned into a
// sample: the work the SimConnect thread does for each reading.
#include "sim/simconnect_decode.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace {

using namespace tbn::simconnect;
using namespace std::chrono_literals;

void word(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A cruising airliner as the simulator reports it, one value per datum of the definition.
std::vector<std::uint8_t> cruise_message() {
  const double values[NUMERIC_DATUMS.size()] = {
      47.458217, 8.555512, 35012.4, 34990.6, 33400.2, 462.4, 271.5, 455.2, 0.7815, -14.9, 312.4, 314.1,
      2.34,      -5.06,    1.013,   18000,   2500,    2600,  0,     0,     271.6,  44.5,  -52.5, 4608,
      0,         1,        0,       0,       2,       1,     1,     0,     0,      1,     0,     1,
      12.34,     185,      402.5,   3330,    -180.5,  2,     43000, 15,    6,      0,     0};
  std::vector<std::uint8_t> out;
  for (std::uint32_t w :
       {0u, 4u, 8u, 1u, 1u, 1u, 2u, 1u, 1u, static_cast<std::uint32_t>(NUMERIC_DATUMS.size())}) {
    word(out, w);
  }
  for (std::uint32_t id = 0; id < NUMERIC_DATUMS.size(); ++id) {
    word(out, id);
    const auto bits = std::bit_cast<std::uint64_t>(values[id]);
    word(out, static_cast<std::uint32_t>(bits));
    word(out, static_cast<std::uint32_t>(bits >> 32));
  }
  const auto size = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(size >> (8 * i));
  return out;
}

// The texts, as they stand in the state between their requests every 10 s.
SessionState with_texts() {
  SessionState state;
  state.texts = {{0, "Airliner 738 Livery"},     {1, "HB-JVA"}, {2, "Swiss"}, {3, "1234"},
                 {4, "$$:AC_MODEL_B738.0.text"}, {5, "TRA"}};
  state.texts_seen = 0b111111;
  return state;
}

void BM_DecodeDataIntoSample(benchmark::State& bench) {
  const std::vector<std::uint8_t> message = cruise_message();
  const SessionState texts = with_texts();
  Mono now = Mono{} + 1000s;
  SessionState state = texts;
  for (auto _ : bench) {
    now += 200ms;
    tbn::simlog::take_message(state, message, now);
    auto sample = build_reading(state, now, 1718452800.0).sample;
    benchmark::DoNotOptimize(sample);
  }
}
BENCHMARK(BM_DecodeDataIntoSample);

}  // namespace
