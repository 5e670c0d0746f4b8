/*
 * Runs the rounds that turn window, simulator and load readings into samples of the current
 * diagnostics session. Each round waits on the state's condition variable, reads without holding
 * the Diagnostics lock, then appends under it. When facts are due, they are gathered unlocked and
 * stored under the lock again, which may yield a report to send. A generation number ties a worker
 * to its session: the wait, the append and the store each compare it, so a worker whose session
 * ended or was replaced stops there. The steps take state and times as arguments, while Sampler
 * supplies the clock, the shell and the counters.
 */
#include "updates/diagnostics_sampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>

#include "desktop/idle.h"
#include "updates/machine_facts.h"

namespace tbn::diagnostics {
namespace {

using Lock = std::lock_guard<std::mutex>;

constexpr std::int32_t kMostCounted = 9;
// Both comparisons with this are strict, so exactly 500 or -500 still counts as cruise.
constexpr double kClimbFpm = 500;

// Atomic because it is read and set without a lock. A SamplerSetup copies it when it is made, so a
// change reaches only workers started afterwards.
std::atomic<std::int64_t> round_ms{30'000};

// Reads the session, so the caller must hold the Diagnostics lock.
bool working(const Diagnostics& d, std::uint64_t generation) {
  return d.session && d.session->generation == generation;
}

// The clamp comes before the cast, so a huge unsigned count can't turn negative: 12 and
// 4'000'000'000 both give 9.
std::int32_t capped(std::uint32_t count) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(count, kMostCounted));
}

MemoryUse memory_use(const platform::MemoryFigures& m) {
  const auto whole = [](std::optional<std::uint64_t> v) -> std::optional<std::int64_t> {
    if (!v) return std::nullopt;
    // Capped first, since a value above INT64_MAX would come out negative. A figure that wasn't
    // read stays absent and doesn't become 0.
    return static_cast<std::int64_t>(std::min<std::uint64_t>(*v, INT64_MAX));
  };
  return MemoryUse{*whole(m.total_mb), *whole(m.free_mb), whole(m.tbn_mb), whole(m.other_mb)};
}

GpuUse gpu_use(const platform::GpuFigures& g) {
  const auto whole = [](std::optional<std::uint64_t> v) -> std::optional<std::int64_t> {
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(*v, INT64_MAX));
  };
  GpuUse use;
  use.tbn = g.tbn;
  if (g.total) use.total = *g.total;
  use.tbnVramMb = whole(g.tbn_vram_mb);
  use.vramMb = whole(g.vram_mb);
  return use;
}

DiagnosticsSample sample_of(const Readings& r) {
  DiagnosticsSample s;
  s.window = window_state(r.main);
  s.focused = r.main.known && r.main.active;
  // hidden is false by default, so without the known test a missing main window would count as
  // drawing.
  s.drawing = r.main.known && !r.main.hidden;
  s.windows = {r.panel, r.summary, r.sim.monitor, r.sim.overlay};
  s.sim = r.sim.sim;
  s.phase = r.sim.phase;
  if (r.load.memory) s.ram = memory_use(*r.load.memory);
  if (r.load.cpu) s.cpu = CpuUse{r.load.cpu->tbn, r.load.cpu->other, r.load.cpu->total};
  if (r.load.gpu) s.gpu = gpu_use(*r.load.gpu);
  s.processes = static_cast<std::int32_t>(std::min<std::uint32_t>(r.load.processes, INT32_MAX));
  return s;
}

}  // namespace

std::chrono::milliseconds diagnostics_round() {
  return std::chrono::milliseconds(round_ms.load());
}

void set_diagnostics_round(std::chrono::milliseconds round) {
  round_ms = round.count();
}

SimKind sim_kind(state::SimStatus status, const std::optional<std::string>& name) {
  // The status is tested before the name, so a name still set after the simulator closed doesn't
  // count.
  if (status == state::SimStatus::closed) return SimKind::none;
  if (!name) return SimKind::other;
  if (*name == "MSFS 2020") return SimKind::msfs2020;
  if (*name == "MSFS 2024") return SimKind::msfs2024;
  if (*name == "X-Plane 11") return SimKind::xplane11;
  if (*name == "X-Plane 12") return SimKind::xplane12;
  // Comes after the exact names: "X-Plane 12" has been matched by now, while "X-Plane 10" ends
  // here as plain xplane.
  if (name->starts_with("X-Plane")) return SimKind::xplane;
  if (name->starts_with("Prepar3D")) return SimKind::p3d;
  if (*name == "FSX") return SimKind::fsx;
  return SimKind::other;
}

Phase flight_phase(state::SimStatus status, const std::optional<state::SimAircraft>& aircraft) {
  if (status != state::SimStatus::flying || !aircraft) return Phase::none;
  // A missing onGround counts as airborne, and a missing vertical speed ends as cruise. Airborne
  // at -700 gives descending, at 300 cruise.
  if (aircraft->onGround.value_or(false)) return Phase::ground;
  const auto& vs = aircraft->verticalSpeedFpm;
  if (vs && *vs > kClimbFpm) return Phase::climbing;
  if (vs && *vs < -kClimbFpm) return Phase::descending;
  return Phase::cruise;
}

SimFacts sample_sim_facts(const state::State& state) {
  return SimFacts{capped(state.monitor.screens), capped(state.monitor.overlays),
                  flight_phase(state.sim, state.aircraft), sim_kind(state.sim, state.simName)};
}

WindowState window_state(const MainWindow& main) {
  // The first match wins: a window that is both minimised and hidden is reported as minimised, and
  // an unknown or invisible one as tray whatever its other flags say.
  if (!main.known || !main.visible) return WindowState::tray;
  if (main.minimised) return WindowState::minimised;
  return main.hidden ? WindowState::covered : WindowState::shown;
}

RoundWait round_wait(const Diagnostics& d, std::uint64_t generation,
                     std::chrono::steady_clock::time_point began, std::chrono::steady_clock::time_point now,
                     std::chrono::steady_clock::duration round) {
  // Tested before the time, so an ended session stops the worker even when a round is due.
  // Otherwise, 12 s into a 30 s round, the answer is to wait 18 s.
  if (!working(d, generation)) return {RoundWait::Kind::stop, {}};
  const auto passed = now - began;
  if (passed >= round) return {RoundWait::Kind::go, {}};
  return {RoundWait::Kind::wait, round - passed};
}

Appended append_sample(Diagnostics& d, std::uint64_t generation, const Readings& readings,
                       std::chrono::steady_clock::time_point now) {
  DiagnosticsSample sample = sample_of(readings);
  Lock lock(d.mutex);
  // Only a reading that found something replaces what is stored, so one empty reading doesn't wipe
  // adapters seen in earlier rounds. This happens before the session test, so it is kept even when
  // the worker stops.
  if (readings.program_adapter) d.program_adapter = readings.program_adapter;
  if (!readings.known_adapters.empty()) d.known_adapters = readings.known_adapters;
  sample.look = d.page_look;
  sample.perf = d.page_options;
  if (!working(d, generation)) return Appended::stopped;
  const double minutes = std::chrono::duration<double>(now - d.session->start).count() / 60.0;
  // Minutes since the session began, to the nearest half: 100 s is 1.67 minutes, doubled 3.33,
  // rounded 3, so 1.5.
  sample.m = std::round(minutes * 2.0) / 2.0;
  d.session->samples.push_back(std::move(sample));
  const bool due = d.session->samples.size() >= kSamplesPerReport || !d.facts;
  return due ? Appended::facts_due : Appended::sampled;
}

AfterFacts store_facts(Diagnostics& d, std::uint64_t generation, Specs facts) {
  AfterFacts after;
  Lock lock(d.mutex);
  // The session may have ended while the facts were gathered without the lock. The facts are kept
  // all the same, and only then is the generation compared again.
  d.facts = std::move(facts);
  if (!working(d, generation)) {
    after.stopped = true;
  } else if (d.session->samples.size() >= kSamplesPerReport) {
    after.report = diagnostics_report_record(d, false);
  }
  return after;
}

Sampler::Sampler(app::App& app, std::uint64_t generation, SamplerSetup setup)
    : app_(app),
      d_(app.state<Diagnostics>()),
      generation_(generation),
      setup_(std::move(setup)),
      counters_(setup_.roots.system, setup_.pid) {}

// The lock is held except while wait_for sleeps. Each wake, early or not, measures again from the
// same start, so a notification neither shortens nor restarts the round but does let an ended
// session be noticed at once.
bool Sampler::wait_round() {
  std::unique_lock lock(d_.mutex);
  const auto began = app_.clock().mono_now();
  for (;;) {
    const RoundWait wait = round_wait(d_, generation_, began, app_.clock().mono_now(), setup_.round);
    if (wait.kind != RoundWait::Kind::wait) return wait.kind == RoundWait::Kind::go;
    d_.wake.wait_for(lock, wait.left);
  }
}

Readings Sampler::read() {
  Readings r;
  auto& shell = app_.shell();
  if (shell.has_window("main")) {
    const auto visible = shell.is_visible("main");
    // Known only when the shell could answer; a window that exists but gives no visibility is
    // treated like a missing one.
    r.main.known = visible.has_value();
    r.main.visible = visible.value_or(false);
    r.main.minimised = shell.is_minimised("main").value_or(false);
    r.main.active = shell.is_active("main").value_or(false);
    r.main.hidden = idle::main_hidden(app_);
  }
  r.panel = shell.has_window("panel");
  r.summary = shell.has_window("summary");
  r.load = counters_.read((r.panel ? platform::kPanelOpen : 0u) | (r.summary ? platform::kSummaryOpen : 0u));
  // Without a Store the simulator facts keep their defaults: no screens, no phase and no
  // simulator.
  if (auto* store = app_.try_state<state::Store>()) r.sim = store->read(sample_sim_facts);
  r.program_adapter = counters_.program_adapter();
  r.known_adapters = counters_.known_adapters();
  return r;
}

bool Sampler::take_round() {
  const Readings readings = read();
  const Appended appended = append_sample(d_, generation_, readings, app_.clock().mono_now());
  if (appended != Appended::facts_due) return appended == Appended::sampled;
  std::optional<std::string> adapter;
  std::set<std::string> known;
  {
    Lock lock(d_.mutex);
    adapter = d_.program_adapter;
    known = d_.known_adapters;
  }
  Specs facts = gather_machine_facts(app_.shell(), readings.main.known, adapter, known, setup_.roots);
  AfterFacts after = store_facts(d_, generation_, std::move(facts));
  // The send runs on the runtime, so this thread goes straight on to its next round.
  if (after.report) app_.runtime().spawn(send_report(app_, std::move(*after.report)));
  return !after.stopped;
}

void Sampler::run() {
  // The wait comes first, so a session's first sample is taken a full round after its worker
  // starts.
  while (wait_round() && take_round()) {
  }
}

void diagnostics_sampler(app::App& app, std::uint64_t generation) {
  // Below everything else the program does: it only measures.
  platform::lower_thread_priority();
  Sampler(app, generation).run();
}

}  // namespace tbn::diagnostics
