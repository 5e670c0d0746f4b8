// set_window_theme with the theme already stored, as the pages send it on every load and on every
// change of any look in any window: checked, normalised and compared, nothing else done.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../tests/fakes/recording_shell.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "desktop/windows.h"

namespace {
using namespace tbn;
namespace fs = std::filesystem;

struct Home {
  Home() {
    fs::remove_all(path);
    ::setenv("XDG_DATA_HOME", path.c_str(), 1);
  }
  ~Home() { fs::remove_all(path); }
  const fs::path path = fs::temp_directory_path() / "tbn-bench-window-theme";
};

void BM_SetTheStoredTheme(benchmark::State& state) {
  Home home;
  testing::RecordingShell shell;
  Runtime runtime(1, 1);
  app::App app(shell, runtime, real_clock());
  app.manage<state::Store>(state::no_aircraft_lookups());
  windows::setup_theme(app);
  const std::string choice = "light", background = "#FEF7FF";
  const std::optional<std::string> accent = "#ABCDEF", fuel = "lb";
  const std::optional<std::vector<std::string>> experimental =
      std::vector<std::string>{"typing", "glass", "bogus"};
  if (!windows::set_window_theme(app, choice, background, accent, experimental, fuel).ok())
    state.SkipWithError("the theme was refused");
  for (auto _ : state) {
    auto answer = windows::set_window_theme(app, choice, background, accent, experimental, fuel);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_SetTheStoredTheme)->Unit(benchmark::kMicrosecond);

}  // namespace
