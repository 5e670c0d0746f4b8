// Reading a Little Navmap logbook of 20,000 flights (about 6 MB, the most one import takes) into
// flight records: the tokenizer, the header, the day order and every row's cells.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "core/helpers.h"
#include "logbook/csv_row.h"
#include "transfer/import_csv.h"

namespace {
using namespace tbn;

std::string little_navmap_logbook(int flights) {
  std::string text;
  // The header comes from the logbook's own column list. The text is empty only before the first
  // name, so no comma leads the line.
  for (const std::string_view column : logbook::CSV_COLUMNS) {
    if (!text.empty()) text += ',';
    text += column;
  }
  text += "\r\n";
  const double start = static_cast<double>(days_from_civil(2020, 1, 1)) * 86400;
  // Flights leave two hours apart and last 5,400 seconds, so none overlap and every off-blocks
  // time is different. 20,000 of them run from January 2020 into July 2024.
  for (int n = 0; n < flights; ++n) {
    const double off = start + n * 7200.0;
    const CivilTime out = civil_from_unix(off);
    const CivilTime in = civil_from_unix(off + 5400);
    const auto stamp = [](const CivilTime& t) {
      return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", t.year, t.month, t.day, t.hour, t.minute,
                         t.second);
    };
    // The id is the off-blocks time to the second: n = 1 gives 20200101-020000.
    const std::string id = fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", out.year, out.month, out.day,
                                       out.hour, out.minute, out.second);
    // The cells must stay in the order of CSV_COLUMNS, since the header is written from it. The
    // description is quoted because it holds a comma. For n = 1234 the row has D-AI34, DLH1234,
    // 4234.4 and a landing at -134 fpm.
    text += fmt::format(
        "Airbus A320neo Lufthansa Livery,A20N,D-AI{:02},DLH{},,,,9920.8,,{}.4,1,,531.0,540.2,EDDF,Frankfurt "
        "am "
        "Main,,8.570556,50.033333,364,{},{},EGLL,London Heathrow,27R,-0.461389,51.477500,83,{},{},DCT KOK "
        "UL607 SPI,MSFS 2024,\"DLH{} \u00b7 landed -{} fpm, 88/100 \u00b7 Tailbeacon {}\",,,\r\n",
        n % 100, n, 4000 + n % 1000, stamp(out), stamp(out), stamp(in), stamp(in), n, 100 + n % 300, id);
  }
  return text;
}

void BM_ReadLittleNavmapLogbook(benchmark::State& state) {
  const std::string text = little_navmap_logbook(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto read = transfer::read_csv_logbook(text);
    // A failed read or a lost row ends the run with an error, so a quick but incomplete read can't
    // pass for a good time.
    if (!read.ok() || read.value().rows.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("the logbook didn't read");
      break;
    }
    benchmark::DoNotOptimize(read);
  }
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadLittleNavmapLogbook)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
