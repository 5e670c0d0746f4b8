// The hangar at its limits: a command on a hangar of 2,000 aircraft and 100 groups answered with
// hangar.json written (held to 20 ms), and the fleet of 10,000 logbook registrations and 2,000 kept
// aircraft (held to 3 ms).
#include "hangar/hangar.h"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "hangar/hangar_commands.h"
#include "support/app_rig.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace tbn;
using namespace tbn::hangar;

using Folder = bench::TempFolder;

// Builds one large hangar and times two operations on it. The command benchmark hands the hangar
// to an app rig and runs a coroutine on the runtime's strand for each pass, while the merge
// benchmark calls a plain function on prepared data. The registrations, group ids and removal
// entries generated here are what both benchmarks refer to, so their number ranges have to change
// together.
Hangar full_hangar() {
  Hangar hangar;
  const airports::Place home{"EGLL", "LHR", "London Heathrow Airport", "London", 51.4707, -0.4599};
  for (int i = 0; i < 2000; ++i) {
    hangar.aircraft.push_back(Kept{"D-A" + std::to_string(1000 + i), "A320", "Lufthansa",
                                   i % 3 == 0 ? std::optional(home) : std::nullopt, 1'700'000'000.0 + i});
  }
  for (int g = 0; g < 100; ++g) {
    Group group{"g" + std::to_string(1'700'000'000'000 + g), "Group " + std::to_string(g), {}};
    // With 100 groups of 20, the index runs from 0 to 1999, so each aircraft lands in exactly one
    // group: group 25 holds aircraft 500 to 519, D-A1500 to D-A1519.
    for (int m = 0; m < 20; ++m) group.members.push_back(hangar.aircraft[(g * 20 + m) % 2000].registration);
    hangar.groups.push_back(std::move(group));
  }
  for (int i = 0; i < 200; ++i) hangar.removed["N" + std::to_string(500 + i)] = 1'600'000'000.0 + i;
  return hangar;
}

void BM_CommandOnAFullHangar(benchmark::State& state) {
  Folder folder;
  bench::AppRig rig(1'700'000'000);
  rig.app.manage<Hangars>(full_hangar(), folder.path / "hangar.json");
  // D-A1500 starts in group 25, not in group 50 that the command names. The first pass therefore
  // adds it and the next takes it out, so flipping the flag gives each pass a real change.
  bool on = true;
  for (auto _ : state) {
    auto future =
        boost::asio::co_spawn(rig.runtime.strand(), set_in_group(rig.app, "g1700000000050", "D-A1500", on),
                              boost::asio::use_future);
    // get() blocks until the coroutine has finished, so passes never overlap. The work runs on the
    // runtime's side, hence wall-clock time below.
    if (!future.get().ok()) state.SkipWithError("refused");
    on = !on;
  }
}
BENCHMARK(BM_CommandOnAFullHangar)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeFleet(benchmark::State& state) {
  const Hangar hangar = full_hangar();
  std::vector<Flown> flown;
  // 10,000 flights over 2,500 aircraft give four flights each: 2,000 match kept ones apart from
  // letter case, and N2000 to N2499 are neither kept nor among the removed N500 to N699.
  for (int i = 0; i < 10000; ++i) {
    // Flights repeat their aircraft, written as the pilot typed them.
    const int aircraft = i % 2500;
    std::string registration =
        aircraft < 2000 ? "d-a" + std::to_string(1000 + aircraft) : "N" + std::to_string(aircraft);
    // 2,500 leaves remainder 1 when divided by 7, so an aircraft's four flights are never all
    // padded, and the same registration can turn up both with and without spaces.
    if (i % 7 == 0) registration = " " + registration + " ";
    flown.emplace_back(std::move(registration), 1'650'000'000.0 + i);
  }
  for (auto _ : state) benchmark::DoNotOptimize(merge_fleet(hangar, flown));
}
BENCHMARK(BM_MergeFleet)->Unit(benchmark::kMicrosecond);

}  // namespace
