// The report the sampler builds every 60 samples: every sample measured in full (memory, processor
// and graphics figures, the page's look and options), taken out of the session and written as the
// request's body. Each round copies the 60 samples back into the session first, so the figure
// includes that copy.
#include <benchmark/benchmark.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../tests/fakes/no_secrets.h"
#include "net/http.h"
#include "updates/diagnostics.h"

namespace {

using namespace tbn;
using namespace tbn::diagnostics;

std::vector<DiagnosticsSample> full_samples() {
  std::vector<DiagnosticsSample> samples;
  for (int i = 0; i < 60; ++i) {
    DiagnosticsSample s;
    s.m = 0.5 * (i + 1);
    s.window = i % 7 == 0 ? WindowState::covered : WindowState::shown;
    s.focused = i % 3 != 0;
    s.drawing = true;
    s.windows = {true, false, 2, 1};
    s.sim = SimKind::msfs2024;
    s.phase = i < 10 ? Phase::climbing : Phase::cruise;
    s.look = "satellite";
    s.perf = std::vector<std::string>{"blur", "motion", "map", "terrain"};
    s.ram = MemoryUse{32700, 14250, 612 + i, 17850};
    s.cpu = CpuUse{3.14159 + i * 0.01, 21.37, 24.51};
    s.gpu = GpuUse{7.891, 63.2, 412, 6120};
    s.processes = 6;
    samples.push_back(std::move(s));
  }
  return samples;
}

void BM_DiagnosticsReportOf60Samples(benchmark::State& state) {
  testing::NoSecrets secrets;
  Diagnostics d(Places{}, http::Client(http::ClientOptions{}), secrets, {});
  d.facts = Specs{{22631, "23H2"},
                  {"AMD Ryzen 7 7800X3D 8-Core Processor", 8, 16},
                  {{"NVIDIA GeForce RTX 4070", 12.0, true}},
                  32.0,
                  {2, 2560, 1440, 1.25}};
  d.session = DiagnosticsSession{};
  d.session->id = std::string(32, 'a');
  d.session->tag = std::string(64, 'b');
  const std::vector<DiagnosticsSample> samples = full_samples();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::lock_guard lock(d.mutex);
    d.session->samples = samples;
    const auto report = diagnostics_report_record(d, false);
    const std::string body = report_body(*report);
    bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DiagnosticsReportOf60Samples)->Unit(benchmark::kMicrosecond);

}  // namespace
