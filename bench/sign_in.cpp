// One finish poll of a waiting sign-in against the loopback fake site: the generation checked, the
// finish request sent on the account's client and its answer (a 500: still waiting) read. The
// median of the repetitions is the figure to hold under 2 ms.
#include "account/sign_in.h"

#include <benchmark/benchmark.h>

#include "../tests/fakes/fake_site.h"
#include "../tests/fakes/memory_secrets.h"
#include "../tests/fakes/recording_shell.h"
#include "../tests/support/run_task.h"
#include "account/accounts.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "net/site.h"

namespace {
using namespace tbn;

void BM_OneFinishPoll(benchmark::State& state) {
  testing::FakeSite site;
  site.otherwise("/api/account/finish", testing::FakeSite::Answer::json(500, "{}"));
  net::set_site_url(site.base());
  testing::MemorySecrets secrets;
  testing::RecordingShell shell;
  Runtime runtime;
  app::App app(shell, runtime, real_clock());
  app.manage<state::Store>(state::no_aircraft_lookups());
  account::start_account_with(app, {}, secrets);
  const std::uint64_t generation = app.state<account::Accounts>().next_sign_in_generation();
  const account::SignInStart start{"0123456789abcdef0123456789ABCDEF", "s3", "QX7P"};
  for (auto _ : state) {
    const account::FinishRead read = testing::run_task(runtime, account::poll_finish(app, generation, start));
    if (read.finish != account::Finish::waiting) state.SkipWithError("the poll didn't wait");
  }
}
BENCHMARK(BM_OneFinishPoll)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
