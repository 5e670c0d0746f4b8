// index.json of a large logbook: 10,000 entries with their drawn tracks of 16 points, a third of them
// flown against a SimBrief plan (about 10 MB), read from its text and written, as the logbook does at
// start-up and after every flight.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "logbook/records_index.h"
#include "support/logbook_entry.h"

namespace {
using namespace tbn::logbook;

constexpr int entry_count = 10'000;

const std::vector<Entry>& entries() {
  static const std::vector<Entry> all = [] {
    std::vector<Entry> list;
    list.reserve(entry_count);
    for (int i = 0; i < entry_count; ++i) list.push_back(tbn::bench::entry(i));
    return list;
  }();
  return all;
}

const std::string& text() {
  static const std::string s = [] {
    std::string out;
    Index{.version = index_version, .entries = entries()}.serialize(out);
    return out;
  }();
  return s;
}

void BM_ReadIndex(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(deserialize_logbook_index(text()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
  state.counters["MB"] = static_cast<double>(text().size()) / 1e6;
}
BENCHMARK(BM_ReadIndex)->Unit(benchmark::kMillisecond);

void BM_WriteIndex(benchmark::State& state) {
  const Index index{.version = index_version, .entries = entries()};
  for (auto _ : state) {
    std::string out;
    index.serialize(out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_WriteIndex)->Unit(benchmark::kMillisecond);

// The whole save: the text, the temporary file flushed to the disk, the rename.
void BM_SaveIndexFile(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "tbn-bench-index.json";
  entries();
  for (auto _ : state) benchmark::DoNotOptimize(save_index(path, entries()));
  std::filesystem::remove(path);
}
BENCHMARK(BM_SaveIndexFile)->Unit(benchmark::kMillisecond);

// The start-up read: the file's bytes, then the index.
void BM_ReadIndexFile(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "tbn-bench-index-read.json";
  if (save_index(path, entries())) state.SkipWithError("can't write the index");
  for (auto _ : state) benchmark::DoNotOptimize(deserialize_logbook_index(*tbn::read_file_quietly(path)));
  std::filesystem::remove(path);
}
BENCHMARK(BM_ReadIndexFile)->Unit(benchmark::kMillisecond);
}  // namespace
