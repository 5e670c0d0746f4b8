// The screenshot watcher's look at 5 watched folders of 5,000 pictures each, as one tick makes it:
// with nothing changed (each folder's time read, none listed: held to 1 ms) and with every folder
// listed again, as after its 10 seconds or a change (held to 50 ms). Nothing new is found in either.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shots/watcher.h"
#include "support/app_rig.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace tbn;

constexpr int kFolders = 5;
constexpr int kFiles = 5000;

struct Watched {
  Watched() {
    for (int f = 0; f < kFolders; ++f) {
      const fs::path folder = place.path / ("folder" + std::to_string(f));
      fs::create_directories(folder);
      for (int i = 0; i < kFiles; ++i)
        std::ofstream(folder / ("Screenshot " + std::to_string(i) + ".png")) << "x";
      folders.push_back(folder.string());
    }
  }
  bench::TempFolder place;
  std::vector<std::string> folders;
  bench::AppRig rig;
  shots::Watcher watcher{rig.app, nullptr, [](std::chrono::milliseconds) {}};
};

void look(benchmark::State& state, std::chrono::seconds step) {
  Watched watched;
  auto now = std::chrono::steady_clock::now();
  for (const auto& folder : watched.folders) watched.watcher.look_at(folder, std::nullopt, now);
  for (auto _ : state) {
    now += step;
    for (const auto& folder : watched.folders) {
      auto found = watched.watcher.look_at(folder, std::nullopt, now);
      benchmark::DoNotOptimize(found.data());
    }
  }
}

void BM_WatcherTickUnchanged(benchmark::State& state) {
  look(state, std::chrono::seconds(0));
}
void BM_WatcherTickRelisted(benchmark::State& state) {
  look(state, std::chrono::seconds(11));
}

BENCHMARK(BM_WatcherTickUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WatcherTickRelisted)->Unit(benchmark::kMillisecond);

}  // namespace
