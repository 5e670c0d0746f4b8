// The launcher walk over 500 launchers in the pilot's folders, 20 of them the program's (the others
// are read and left). The aim is under 100 ms a walk; the counter "changed" is the launchers
// rewritten per walk.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/shortcuts.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string launcher(const std::string& exec, int i) {
  return "[Desktop Entry]\nType=Application\nName=Program " + std::to_string(i) +
         "\nComment=Something the pilot installed\nExec=" + exec +
         " %U\nIcon=program-icon\nTerminal=false\nCategories=Utility;\nMimeType=text/plain;\n"
         "\n[Desktop Action New]\nName=New window\nExec=" +
         exec + " --new-window\n";
}

// 500 launchers in the four folders, every 25th the program's, in a temporary folder removed at the end.
class Launchers {
 public:
  Launchers() {
    std::string pattern = (fs::temp_directory_path() / "tbn-bench-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    program_ = root_ / "opt/tailbeacon";
    write_file(program_, "");
    fs::permissions(program_, fs::perms(0755));
    write_file(root_ / "bin/other", "");
    fs::permissions(root_ / "bin/other", fs::perms(0755));
    const std::vector<fs::path> places = {root_ / "data/applications", root_ / "data/applications/games",
                                          root_ / "config/autostart", root_ / "Desktop"};
    for (int i = 0; i < 500; ++i) {
      const bool ours = i % 25 == 0;
      write_file(places[i % places.size()] / ("launcher-" + std::to_string(i) + ".desktop"),
                 launcher(ours ? program_.string() : "other", i));
    }
    folders_ = tbn::appicon::shortcut_folders({root_ / "data", root_ / "config", root_ / "Desktop"});
  }
  ~Launchers() { fs::remove_all(root_); }
  std::size_t walk(std::string_view icon) const {
    return tbn::appicon::give_shortcuts_icon(folders_, program_, icon, (root_ / "bin").string());
  }

 private:
  fs::path root_, program_;
  std::vector<fs::path> folders_;
};

// Each walk gives the program's 20 launchers another icon: each is written anew and flushed to disk.
void BM_LauncherWalk(benchmark::State& state) {
  const Launchers launchers;
  std::size_t changed = 0;
  bool night = false;
  for (auto _ : state) {
    night = !night;
    changed = launchers.walk(night ? "/icons/night.png" : "/icons/snow.png");
    benchmark::DoNotOptimize(changed);
  }
  state.counters["changed"] = static_cast<double>(changed);
}
BENCHMARK(BM_LauncherWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

// The walk at a start with the icon kept: every launcher read, none to change.
void BM_LauncherWalkSettled(benchmark::State& state) {
  const Launchers launchers;
  launchers.walk("/icons/night.png");
  std::size_t changed = 0;
  for (auto _ : state) {
    changed = launchers.walk("/icons/night.png");
    benchmark::DoNotOptimize(changed);
  }
  state.counters["changed"] = static_cast<double>(changed);
}
BENCHMARK(BM_LauncherWalkSettled)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
