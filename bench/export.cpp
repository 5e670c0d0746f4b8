// The logbook's export: the whole-logbook CSV of 10,000 stored flights (each read from its text by
// the logbook's own reader, as load_flight does, and dropped before the next), and the GPX of one
// flight of 20,000 track points (five and a half hours at one a second). Both written to a file.
#include "transfer/export.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "logbook/records.h"
#include "support/heathrow_zurich.h"
#include "support/temp_folder.h"

namespace {
using namespace tbn;
using namespace tbn::logbook;

// The flight with `points` track points, told apart from its neighbours by its callsign.
Logged flight(int points, int n = 0) {
  Logged f = bench::heathrow_zurich(points);
  f.callsign = "SWR " + std::to_string(300 + n % 100);
  f.landingScore = 88;
  return f;
}

using Folder = bench::TempFolder;

double peak_rss_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

// 16 different stored flights of a 500-point track each (a logbook's mix), read 10,000 times in turn.
void BM_LogbookCsv(benchmark::State& state) {
  std::vector<std::string> texts;
  for (int n = 0; n < 16; ++n) {
    std::string text;
    flight(500, n).serialize(text);
    texts.push_back(std::move(text));
  }
  const std::vector<std::string> ids(static_cast<std::size_t>(state.range(0)), "20251214-081500");
  std::size_t next = 0;
  const transfer::LoadFlight load = [&](std::string_view) -> app::Result<Logged> {
    return deserialize_logged(texts[next++ % texts.size()]);
  };
  Folder folder;
  const double before = peak_rss_mb();
  for (auto _ : state) {
    auto written = transfer::write_logbook_csv(folder.path / "Logbook.csv", ids, load);
    if (!written.ok()) state.SkipWithError(written.sentence().c_str());
  }
  state.counters["flight_KB"] = static_cast<double>(texts.front().size()) / 1e3;
  state.counters["file_MB"] =
      static_cast<double>(std::filesystem::file_size(folder.path / "Logbook.csv")) / 1e6;
  state.counters["peak_rss_growth_MB"] = peak_rss_mb() - before;
}
BENCHMARK(BM_LogbookCsv)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Gpx(benchmark::State& state) {
  const Logged f = flight(static_cast<int>(state.range(0)));
  Folder folder;
  for (auto _ : state) {
    auto written = transfer::write_gpx(folder.path / "track.gpx", f);
    if (!written.ok()) state.SkipWithError(written.sentence().c_str());
  }
  state.counters["file_MB"] =
      static_cast<double>(std::filesystem::file_size(folder.path / "track.gpx")) / 1e6;
}
BENCHMARK(BM_Gpx)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
