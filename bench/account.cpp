// Accounts::save of a session that knows 10,000 synced flights, its token unchanged: account.json
// written whole and the State's account section compared, without a call to the credential store.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../tests/fakes/memory_secrets.h"
#include "../tests/fakes/recording_shell.h"
#include "account/accounts.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"

namespace {
using namespace tbn;
namespace fs = std::filesystem;

// The path member is initialised before the constructor's body runs, so the first removal already
// has it. The name is fixed: leftovers of an aborted run are cleared, but two runs at once would
// share the folder.
struct Folder {
  Folder() { fs::remove_all(path); }
  ~Folder() { fs::remove_all(path); }
  const fs::path path = fs::temp_directory_path() / "tbn-bench-account";
};

void BM_SaveTenThousandSyncedIdsWithTheSameToken(benchmark::State& state) {
  // Declared first and so destroyed last: the folder is removed only after the App and the Runtime
  // are gone.
  Folder data;
  testing::MemorySecrets secrets;
  testing::RecordingShell shell;
  Runtime runtime(1, 1);
  app::App app(shell, runtime, real_clock());
  app.manage<state::Store>(state::no_aircraft_lookups());
  account::start_account_with(app, {data.path / "account.json", data.path / "logbook-accounts.json"},
                              secrets);
  account::Saved session;
  session.token = "tok";
  session.created = 1700000000;
  session.account = account::Account{"kea", "Kea", "", false, 12};
  for (int i = 0; i < 10000; ++i) {
    char id[16];
    // Fifteen characters and the terminator fill id exactly. i = 0 gives 20250101-000000 and i =
    // 9999 gives 20250200-009900: distinct ids, though not all real dates.
    std::snprintf(id, sizeof id, "2025%04d-%06d", i / 100 + 101, i % 100 * 100);
    session.synced.emplace_back(id);
  }
  // An untimed save with the token comes first, so the count read after it is the base for the
  // timed saves together.
  account::Accounts::save(app, session);
  const int stores = secrets.stores;
  for (auto _ : state) account::Accounts::save(app, session);
  state.counters["store calls"] = secrets.stores - stores;
  state.counters["file bytes"] = static_cast<double>(fs::file_size(data.path / "account.json"));
}
BENCHMARK(BM_SaveTenThousandSyncedIdsWithTheSameToken)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
