// Reading the flight records of one export file as large as an entry may be (48 MiB, 2,000 flights
// with their tracks): the structural count, the strict JSON reader and the record reader.
#include "transfer/export_entries.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <variant>

#include "core/helpers.h"

namespace {
using namespace tbn;

constexpr int kFlights = 2000;
constexpr int kPoints = 70;

// The points keep the file under the 2,000,000 values a flight file may hold; the rest of each
// flight's share of 48 MiB is its route text.
std::string flights_file() {
  const double start = static_cast<double>(days_from_civil(2024, 1, 1)) * 86400;
  const std::size_t share = (transfer::entry_limit - 4096) / kFlights;
  std::string text = "\xEF\xBB\xBF{\"flights\": [";
  for (int n = 0; n < kFlights; ++n) {
    const double off = start + n * 7200.0;
    std::string flight = fmt::format(
        R"({{"id": "v-{}", "origin": {{"icao": "EDDF", "lat": 50.0333, "lon": 8.5706}}, "destination": "EGLL",
         "offBlocksTime": {}, "onBlocksTime": {}, "flightTime": 80, "registration": "D-AI{:02}",
         "aircraftIcao": "A20N", "events": [{{"time": {}, "landingRate": -142, "gForce": 1.21}}], "positions": [)",
        n, off, off + 5400, n % 100, off + 5000);
    for (int p = 0; p < kPoints; ++p) {
      const double t = off + 300 + p * 70.0;
      flight += fmt::format(
          R"({}{{"timestamp": {:.1f}, "latitude": {:.7f}, "longitude": {:.7f}, "altitude": {}, "groundSpeed": {}, "onGround": {}}})",
          p ? "," : "", t, 50.0333 + p * 0.02, 8.5706 - p * 0.12, p == 0 || p == kPoints - 1 ? 300 : 36000,
          p == 0 ? 12 : 450, p == 0 || p == kPoints - 1 ? "true" : "false");
    }
    flight += R"(], "route": ")";
    const std::size_t tail = 3;
    while (flight.size() + tail < share) flight += "DCT KOK UL607 SPI ";
    flight.resize(share - tail);
    flight += R"("})";
    text += (n ? "," : "") + flight;
  }
  text += "]}";
  return text;
}

void BM_RecordsOfLargestFlightsFile(benchmark::State& state) {
  const std::string text = flights_file();
  for (auto _ : state) {
    auto read = transfer::records_of_entry(transfer::ExportFileKind::Flights, text, {});
    if (!read.ok() || read.value().records.size() != kFlights ||
        !std::holds_alternative<transfer::FlightRecord>(read.value().records.back())) {
      state.SkipWithError(read.ok() ? "the flights didn't read" : read.sentence().c_str());
      break;
    }
    benchmark::DoNotOptimize(read);
  }
  state.counters["MiB"] = static_cast<double>(text.size()) / (1 << 20);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RecordsOfLargestFlightsFile)->Unit(benchmark::kMillisecond);

}  // namespace
