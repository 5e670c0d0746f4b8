// One pass of the Discord presence thread while flying with a plan and nothing to send: the State's
// snapshot and the activity built from it.
#include "desktop/discord.h"

#include <benchmark/benchmark.h>

#include "app/state.h"
#include "support/app_rig.h"
#include "support/cruise_sample.h"

namespace {

using namespace tbn;

// The parameter shares its name with the namespace, which is allowed: a name before :: is looked
// up among namespaces and types, not variables.
void BM_DiscordPresencePass(benchmark::State& bench) {
  bench::AppRig rig(1765800000.25);
  rig.store.update(rig.app, [](state::State& s) {
    s.sim = state::SimStatus::flying;
    s.aircraft = bench::cruise_sample(48.0);
    s.aircraft->model = "a20n";
    s.url = "https://tailbeacon.app/f/abc";
    s.plan.plan = state::Json::parse(
        R"({"callsign":"SWR317","origin":{"code":"EGLL","name":"Heathrow"},"destination":{"code":"LSZH","name":"Zurich"},)"
        R"("waypoints":[{"ident":"DET"},{"ident":"KONAN"},{"ident":"REDFA"},{"ident":"ABESI"},{"ident":"RILAX"}]})");
    // The start lies 13,500 seconds, or 3 h 45 min, before the whole seconds of the time given to
    // the rig.
    s.logbook.flight =
        state::Json::parse(R"({"id":"20261215-081500","stage":"air","started":1765786500,"progress":0.42,)"
                           R"("from":{"code":"EGLL"},"to":{"code":"LSZH","town":"Zurich"}})");
    s.discord = {true, true, true};
  });
  discord::IpcSettings settings;
  // An empty list gives the connection no folder to look in.
  settings.folders = [] { return std::vector<std::filesystem::path>{}; };
  discord::DiscordIpc ipc(settings);
  discord::Presence presence(ipc, rig.clock, discord::PresenceTimings{});
  // The snapshot is taken inside the timed call. The State isn't changed after the setup, and one
  // Presence serves every pass, so what it keeps carries over.
  for (auto _ : bench) benchmark::DoNotOptimize(presence.pass(rig.store.snapshot()));
}
BENCHMARK(BM_DiscordPresencePass)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
