// Tying an export's pictures to its flights: 200,000 picture files and 20,000 flights of 10
// references each, the most an import takes. The whole tie must stay well under a second.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "transfer/import_gather.h"

namespace {
using namespace tbn::transfer;

constexpr int kFlights = 20000;
constexpr int kReferences = 10;
constexpr int kPictures = 200000;

// Half the pictures are named by a flight's reference, a quarter only by its id's folder, the rest by nothing.
void BM_TiePictures(benchmark::State& state) {
  std::vector<Candidate> flights(kFlights);
  for (int f = 0; f < kFlights; ++f) {
    flights[f].record.id = fmt::format("flight-{:06}", f);
    for (int r = 0; r < kReferences; ++r) {
      flights[f].record.pictures.push_back(
          r % 3 == 0 ? fmt::format("https://cdn.example/{}/{}.jpg?w=2", f, r) : fmt::format("Screenshots\\{}-{}.png", f, r));
    }
  }
  std::vector<SourceEntry> entries;
  for (int p = 0; p < kPictures; ++p) {
    const int f = p % kFlights;
    if (p % 4 < 2) {
      entries.push_back({fmt::format("screenshots/{}-{}.png", f, 1 + p % 2), 1000});
    } else if (p % 4 == 2) {
      entries.push_back({fmt::format("flights/flight-{:06}/{}.png", f, p), 1000});
    } else {
      entries.push_back({fmt::format("other/{}.png", p), 1000});
    }
  }
  const std::vector<ExportFileKind> kinds(entries.size(), ExportFileKind::Picture);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Candidate> tied = flights;
    state.ResumeTiming();
    benchmark::DoNotOptimize(tie_pictures(tied, entries, kinds));
    count_links(tied, entries, kinds);
  }
}
BENCHMARK(BM_TiePictures)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
