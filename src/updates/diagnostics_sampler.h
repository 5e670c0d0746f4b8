// The diagnostics sampler: while the pilot shares diagnostics, one thread ("diagnostics", lowest
// priority) takes a sample each round (30 s), keeps the machine facts up to date and starts a
// report's send every 60 samples. A round is a few pure steps over the Diagnostics state and the
// round's readings; the thread only waits around them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/app.h"
#include "app/state.h"
#include "platform/machine_facts.h"
#include "platform/perf_counters.h"
#include "updates/diagnostics.h"

namespace tbn::diagnostics {

// Samples a report carries.
inline constexpr std::size_t kSamplesPerReport = 60;
// The length of a round; shorter only in the harness.
std::chrono::milliseconds diagnostics_round();
void set_diagnostics_round(std::chrono::milliseconds round);

// What a sample takes from the State.
struct SimFacts {
  std::int32_t monitor = 0;  // capped at 9
  std::int32_t overlay = 0;
  Phase phase = Phase::none;
  SimKind sim = SimKind::none;
};
SimKind sim_kind(state::SimStatus status, const std::optional<std::string>& name);
Phase flight_phase(state::SimStatus status, const std::optional<state::SimAircraft>& aircraft);
SimFacts sample_sim_facts(const state::State& state);

// The main window as the shell and the idle module see it; unknown while it isn't there.
struct MainWindow {
  bool known = false;
  bool visible = false;
  bool minimised = false;
  bool active = false;
  bool hidden = false;  // the idle module holds it out of sight
};
WindowState window_state(const MainWindow& main);

// What a round reads, without the Diagnostics lock.
struct Readings {
  MainWindow main;
  bool panel = false;
  bool summary = false;
  SimFacts sim;
  platform::LoadFigures load;
  std::optional<std::string> program_adapter;
  std::set<std::string> known_adapters;
};

// Between samples: stop (the session ended or a newer worker took it), go, or wait what is left.
struct RoundWait {
  enum class Kind { stop, go, wait } kind = Kind::stop;
  std::chrono::steady_clock::duration left{};
};
RoundWait round_wait(const Diagnostics& d, std::uint64_t generation,
                     std::chrono::steady_clock::time_point began, std::chrono::steady_clock::time_point now,
                     std::chrono::steady_clock::duration round);

// Takes the Diagnostics lock: the round's sample appended, or the worker stopped; the facts are due
// on the first sample and once a report's worth is in.
enum class Appended { stopped, sampled, facts_due };
Appended append_sample(Diagnostics& d, std::uint64_t generation, const Readings& readings,
                       std::chrono::steady_clock::time_point now);
// Takes the lock: the facts stored, then the report built when its samples are in.
struct AfterFacts {
  bool stopped = false;
  std::optional<DiagnosticsReport> report;
};
AfterFacts store_facts(Diagnostics& d, std::uint64_t generation, Specs facts);

// Where a worker measures and how long its rounds are.
struct SamplerSetup {
  platform::MachineRoots roots;
  std::int32_t pid = platform::current_process_id();
  std::chrono::steady_clock::duration round = diagnostics_round();
};

// One worker's rounds.
class Sampler {
 public:
  Sampler(app::App& app, std::uint64_t generation, SamplerSetup setup = {});
  // Waits out the round; false when the worker stops.
  bool wait_round();
  // Reads, samples, and gathers facts and starts a report's send when due; false when the worker stops.
  bool take_round();
  void run();

 private:
  Readings read();

  app::App& app_;
  Diagnostics& d_;
  std::uint64_t generation_;
  SamplerSetup setup_;
  platform::PerfCounters counters_;
};

// The worker thread's body.
void diagnostics_sampler(app::App& app, std::uint64_t generation);

}  // namespace tbn::diagnostics
