// The account sync's work between requests for 10,000 flights here and 10,000 on the site: the plan
// of what to remove, send and fetch, and the account section's line about other accounts' flights,
// worked out and put into the State.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/files.h"
#include "account/sync_answers.h"
#include "support/app_rig.h"

namespace {
using namespace tbn;

constexpr int kFlights = 10000;

std::string flight_id(int i) {
  char id[16];
  std::snprintf(id, sizeof id, "2024%04d-%06d", i / 100 % 1200 + 101, i % 100 * 100);
  return id;
}

// Here: flights 0 to 9,999; on the site: 5,000 to 14,999, a tenth of them deleted there; the first
// quarter synced before, a tenth imported, a tenth another account's.
account::FlightSets ten_thousand_each() {
  account::FlightSets sets;
  for (int i = 0; i < kFlights; ++i) {
    const std::string here = flight_id(i);
    const std::string site = flight_id(i + kFlights / 2);
    sets.here.insert(here);
    sets.site.insert(site);
    if (i % 10 == 0) sets.deleted.insert(site);
    if (i < kFlights / 4) sets.synced.insert(here);
    if (i % 10 == 1) sets.imported.insert(here);
    if (i % 10 == 2) sets.others.insert(here);
    if (i % 50 == 3) sets.deleting.insert(site);
  }
  return sets;
}

void BM_PlanTenThousandFlightsEachSide(benchmark::State& state) {
  const account::FlightSets sets = ten_thousand_each();
  std::size_t listed = 0;
  for (auto _ : state) {
    const account::FlightSyncPlan plan = account::plan_flight_sync(sets);
    listed = plan.remove.size() + plan.upload.size() + plan.fetch.size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["ids listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_PlanTenThousandFlightsEachSide)->Unit(benchmark::kMillisecond);

// The owners file of this logbook: kea's half, and the other half shared by three other accounts.
void BM_OthersLineForTenThousandFlights(benchmark::State& state) {
  bench::AppRig rig;
  std::vector<account::Owner> owners(4);
  owners[0].created = 1700000000;
  owners[0].handle = "kea";
  for (std::size_t k = 1; k < owners.size(); ++k) owners[k].handle = "pilot" + std::to_string(k);
  account::IdSet here;
  for (int i = 0; i < kFlights; ++i) {
    const std::string id = flight_id(i);
    here.insert(id);
    owners[i < kFlights / 2 ? 0 : 1 + i % 3].flights.push_back(id);
  }
  std::size_t counted = 0;
  for (auto _ : state) {
    const std::set<std::string> others = account::Owners::other_flights(owners, "kea", 1700000000);
    const std::optional<account::OtherFlights> line =
        account::other_flights_here(owners, account::IdSet(others.begin(), others.end()), here);
    counted = line ? line->flights : 0;
    rig.store.update(rig.app, [&line](state::State& s) { s.account.others = line; });
  }
  state.counters["others here"] = static_cast<double>(counted);
}
BENCHMARK(BM_OthersLineForTenThousandFlights)->Unit(benchmark::kMillisecond);

}  // namespace
