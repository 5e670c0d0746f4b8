// A country whose airspace export is a generated 100 MiB: loaded from the folder, and downloaded
// fresh from the fake export store in 2 MiB pieces and converted from the buffer it came in. Each is
// held to 3 s, and its peak resident memory to twice the export's size above the program before it.
#include "airports/openaip.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "../tests/fakes/fake_openaip.h"
#include "../tests/fakes/recording_shell.h"
#include "../tests/support/run_task.h"
#include "../tests/support/temp_dir.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "platform/paths.h"
#include "support/resident.h"

namespace {
using namespace tbn;
namespace fs = std::filesystem;

constexpr std::size_t kExportBytes = 100 * 1024 * 1024;

// Airspaces of 400-point rings with the members a real export carries beside the ones read.
std::string airspace_export() {
  std::string out = R"({"type":"FeatureCollection","features":[)";
  out.reserve(kExportBytes + 64 * 1024);
  for (int i = 0; out.size() < kExportBytes - 32 * 1024; ++i) {
    if (i > 0) out += ',';
    out +=
        R"({"type":"Feature","properties":{"_id":"5f9b)" + std::to_string(100000 + i) +
        R"(","name":"GENERATED CTR )" + std::to_string(i) +
        R"(","type":4,"icaoClass":3,"country":"DE","onDemand":false,"onRequest":false,"byNotam":false,)"
        R"("lowerLimit":{"value":0,"unit":1,"referenceDatum":0},)"
        R"("upperLimit":{"value":2500,"unit":1,"referenceDatum":1}},"geometry":{"type":"Polygon","coordinates":[[)";
    const double west = 6 + (i % 90) * 0.1;
    const double south = 47.5 + (i / 90 % 60) * 0.1;
    for (int p = 0; p <= 400; ++p) {
      const int k = p % 400;
      const double x = west + 0.0002 * std::min(k, 400 - k);
      const double y = south + 0.0001 * (k < 200 ? k : 400 - k) + 1e-7 * (i % 7);
      if (p > 0) out += ',';
      char point[64];
      const int length = std::snprintf(point, sizeof point, "[%.7f,%.7f]", x, y);
      out.append(point, static_cast<std::size_t>(length));
    }
    out += "]]}}";
  }
  out += "]}";
  return out;
}

struct Setting {
  testing::TempDir home;
  testing::RecordingShell shell;
  Runtime runtime{2, 2};
  FakeClock clock;

  Setting() {
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    clock.set_unix_seconds(1'765'000'000);
  }
  fs::path folder() const { return *platform::data_dir() / "openaip"; }
  // The other three exports known missing as of now, so only the airspaces are loaded.
  void others_missing() {
    for (const char* name : {"de_nav.geojson", "de_rpp.geojson", "de_apt.json"})
      openaip::write_kept(folder() / (std::string(name) + ".kept"), {clock.now_unix_seconds(), {}, true});
  }
};

void load_and_measure(benchmark::State& state, Setting& setting, double export_bytes,
                      const std::function<void()>& before_each) {
  long peak_kib = 0;
  std::size_t airspaces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    before_each();
    auto app = std::make_unique<app::App>(setting.shell, setting.runtime, setting.clock);
    const long idle = bench::idle_kib();
    state.ResumeTiming();
    auto data = testing::run_task(setting.runtime, openaip::load_openaip(*app, "de", 1));
    state.PauseTiming();
    peak_kib = std::max(peak_kib, bench::status_kib("VmHWM:") - idle);
    airspaces = data ? data->airspaces.size() : 0;
    data.reset();
    app.reset();
    state.ResumeTiming();
  }
  if (airspaces == 0) state.SkipWithError("the country didn't load");
  state.counters["export MiB"] = export_bytes / 1048576;
  state.counters["airspaces"] = static_cast<double>(airspaces);
  state.counters["peak above idle MiB"] = static_cast<double>(peak_kib) / 1024;
  state.counters["peak / export"] = static_cast<double>(peak_kib) * 1024 / export_bytes;
}

void a_country_from_its_folder(benchmark::State& state) {
  Setting setting;
  openaip::set_openaip_url("http://127.0.0.1:9");
  double size = 0;
  {
    const std::string bytes = airspace_export();
    size = static_cast<double>(bytes.size());
    fs::create_directories(setting.folder());
    std::ofstream(setting.folder() / "de_asp.geojson", std::ios::binary) << bytes;
  }
  openaip::write_kept(setting.folder() / "de_asp.geojson.kept",
                      {setting.clock.now_unix_seconds(), "\"v1\"", false});
  setting.others_missing();
  load_and_measure(state, setting, size, [] {});
}

// The store answers from a process of its own, so that its copy of the export and its answers
// aren't counted as the program's.
class StoreProcess {
 public:
  explicit StoreProcess(std::string body) {
    int ready[2];
    int done[2];
    if (::pipe(ready) != 0 || ::pipe(done) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(done[1]);
      {
        testing::FakeExportStore store;
        store.put("de_asp.geojson", std::move(body), "\"v1\"");
        const std::string base = store.base() + "\n";
        if (::write(ready[1], base.data(), base.size()) < 0) ::_exit(1);
        char end = 0;
        while (::read(done[0], &end, 1) > 0) {
        }
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    done_ = done[1];
    char c = 0;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') base_ += c;
    ::close(ready[0]);
  }
  ~StoreProcess() {
    ::close(done_);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& base() const { return base_; }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  std::string base_;
};

void a_country_downloaded(benchmark::State& state) {
  std::string bytes = airspace_export();
  const double size = static_cast<double>(bytes.size());
  StoreProcess store(std::move(bytes));
  Setting setting;
  openaip::set_openaip_url(store.base());
  setting.others_missing();
  load_and_measure(state, setting, size,
                   [&setting] { fs::remove(setting.folder() / "de_asp.geojson.kept"); });
}
// First, while the process has no threads to fork with.
BENCHMARK(a_country_downloaded)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK(a_country_from_its_folder)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
