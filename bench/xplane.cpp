// One X-Plane reply of all 42 subscribed values taken in and turned into a sample: the work the
// X-Plane thread does for each datagram at a reading.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "sim/xplane_sample.h"

namespace {

using namespace tbn::xplane;

// A cruising airliner as X-Plane reports it, one value per dataref of the table.
std::vector<std::uint8_t> cruise_reply() {
  const float values[kDatarefCount] = {
      47.4582f, 8.5555f, 10668.f, 34990.f, 10400.f,  231.5f,  251.f, 240.2f,  0.78f, 12.f,  312.4f,
      314.1f,   2.1f,    -0.4f,   1.01f,   8412.f,   0.34f,   0.34f, 0.f,     0.f,   270.f, 24.f,
      -52.5f,   4721.f,  0.f,     1.f,     0.f,      0.f,     2.f,   1.f,     1.f,   0.f,   0.f,
      1.f,      1.f,     0.f,     0.f,     121000.f, 43000.f, 166.f, 43600.f, 0.f};
  std::vector<std::uint8_t> out = {'R', 'R', 'E', 'F', ','};
  for (std::uint32_t index = 0; index < kDatarefCount; ++index) {
    for (std::uint32_t word : {index, std::bit_cast<std::uint32_t>(values[index])}) {
      for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(word >> shift));
    }
  }
  return out;
}

void BM_DecodeReplyIntoSample(benchmark::State& bench) {
  const std::vector<std::uint8_t> datagram = cruise_reply();
  const Mono now{};
  for (auto _ : bench) {
    XplaneState state;
    xplane_take_datagram(state, datagram, now);
    auto sample = xplane_reading(state, 1718452800.0);
    benchmark::DoNotOptimize(sample);
  }
}
BENCHMARK(BM_DecodeReplyIntoSample);

}  // namespace
