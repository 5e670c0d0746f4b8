// The aurora forecast's one cost: a whole 4 MiB forecast file read into its grid and the grid put
// in base64, as the command does once per 30 minutes at most (held to 40 ms).
#include "weather/aurora.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "core/base64.h"

namespace {

// Every place, its numbers written long, padded with blanks to the reader's cap.
std::string full_file() {
  std::string file = R"({"Observation Time":"2024-06-10T12:00:00Z","Forecast Time":"2024-06-10T13:05:00Z",)"
                     R"("Data Format":"[Longitude, Latitude, Aurora]","coordinates":[)";
  for (int longitude = 0; longitude < 360; ++longitude) {
    for (int latitude = -90; latitude <= 90; ++latitude) {
      const double value = ((longitude * 7 + (latitude + 90) * 3) % 1001) / 10.0 + 0.012345678901;
      fmt::format_to(std::back_inserter(file), "{}[{:.15f},{:.15f},{:.15f}]",
                     longitude == 0 && latitude == -90 ? "" : ",", static_cast<double>(longitude),
                     static_cast<double>(latitude), value);
    }
  }
  file += "]}";
  file.resize(tbn::weather::kAuroraBodyCap, ' ');
  return file;
}

void parse_and_encode(benchmark::State& state) {
  const std::string file = full_file();
  state.counters["file MiB"] = static_cast<double>(file.size()) / (1 << 20);
  for (auto _ : state) {
    auto read = tbn::weather::parse_aurora(file);
    if (!read.ok()) {
      state.SkipWithError(read.sentence().c_str());
      break;
    }
    benchmark::DoNotOptimize(tbn::base64_encode(read.value().grid));
  }
}
BENCHMARK(parse_and_encode)->Unit(benchmark::kMillisecond);

}  // namespace
