// One reading of the program and three WebKit helpers, as the diagnostics sampler takes it every
// 30 s at the lowest priority: over the fixture trees (steady, where the listed processes are only
// checked again, and with the whole process table walked), and of this process over the real /proc.
#include "platform/perf_counters.h"

#include <benchmark/benchmark.h>

#include "../tests/support/system_tree.h"

namespace {

using tbn::platform::PerfCounters;
using tbn::testing::SystemTree;

void BM_ReadingChecked(benchmark::State& state) {
  SystemTree tree;
  tree.later();
  PerfCounters counters(tree.roots(), SystemTree::kProgram);
  for (auto _ : state) benchmark::DoNotOptimize(counters.read(0));
}
BENCHMARK(BM_ReadingChecked)->Unit(benchmark::kMicrosecond);

void BM_ReadingWalked(benchmark::State& state) {
  SystemTree tree;
  tree.later();
  PerfCounters counters(tree.roots(), SystemTree::kProgram);
  unsigned flags = 0;
  // A window opening or closing each time makes every reading walk the tree.
  for (auto _ : state) benchmark::DoNotOptimize(counters.read(flags ^= tbn::platform::kPanelOpen));
}
BENCHMARK(BM_ReadingWalked)->Unit(benchmark::kMicrosecond);

void BM_ReadingOfThisProcess(benchmark::State& state) {
  PerfCounters counters({}, tbn::platform::current_process_id());
  for (auto _ : state) benchmark::DoNotOptimize(counters.read(0));
}
BENCHMARK(BM_ReadingOfThisProcess)->Unit(benchmark::kMicrosecond);

}  // namespace
