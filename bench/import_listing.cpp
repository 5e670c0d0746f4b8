// The `imports` listing with 500 finished batches over a logbook of 10,000 imported flights: the file
// read and parsed, and the views counted over the index in place and sorted. It must stay under 20 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "logbook/records_index.h"
#include "transfer/imports_file.h"

namespace {
using namespace tbn::transfer;
namespace fs = std::filesystem;

// Times reading a batches file back and building its views against a set of logbook entries. Setup
// links both sides by id: each entry names its batch, and that batch lists the entry's id. The
// file is written once before the timed loop and removed after it, while the entries stay in
// memory throughout.
constexpr int kBatches = 500;
constexpr int kFlights = 10000;
constexpr int kTrackPairs = 100;

// Unique for each n in use: 1234 gives 20240001-000234.
std::string flight_id(int n) { return fmt::format("2024{:04}-{:06}", n / 1000, n % 1000); }

void BM_ImportsListing(benchmark::State& state) {
  std::vector<Batch> batches(kBatches);
  std::vector<tbn::logbook::Entry> entries(kFlights);
  for (int f = 0; f < kFlights; ++f) {
    // Dealing flights out in turn gives each batch 20 of them, spread through the entries rather
    // than side by side.
    const int b = f % kBatches;
    entries[f].id = flight_id(f);
    entries[f].track.assign(kTrackPairs, {51.4775, -0.4614});
    entries[f].imported = tbn::logbook::Imported{"volanta", 1.7e9 + b, std::to_string(1700000000000 + b),
                                                 "export.zip", {}, {}, {}};
    batches[b].flights.push_back(entries[f].id);
  }
  for (int b = 0; b < kBatches; ++b) {
    // 7919 shares no factor with 500, so the remainders are a permutation of 0 to 499: batch 1
    // gets 419, batch 2 gets 338. The times are distinct but out of order, which leaves the sort
    // real work. The flights are moved into the new value before it is assigned over the old one.
    batches[b] = {std::to_string(1700000000000 + b), "volanta", "export.zip", 1.7e9 + (b * 7919) % kBatches, true,
                  std::move(batches[b].flights), {std::to_string(1700000000000 + b)}, 1 << 20};
  }
  // The process id keeps two runs at the same time from sharing a file.
  const fs::path path = fs::temp_directory_path() / fmt::format("tbn-bench-imports-{}.json", ::getpid());
  if (!save_batches(path, batches).ok()) {
    state.SkipWithError("couldn't write the batches");
    return;
  }
  for (auto _ : state) {
    // Read inside the loop so that parsing is timed together with the views.
    const std::vector<Batch> read = read_batches(path);
    benchmark::DoNotOptimize(batch_views(read, entries));
  }
  fs::remove(path);
}
BENCHMARK(BM_ImportsListing)->Unit(benchmark::kMillisecond);

}  // namespace
