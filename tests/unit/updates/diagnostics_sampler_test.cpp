/*
 * Takes the diagnostics sampler through its rounds by hand and checks what a sample holds, when a
 * report goes out and when a worker must stop. Each sampler is bound to the generation of the
 * session it was made for; switching sharing off and on starts a newer one, and what the old
 * worker brings is then refused. The session and its samples live in Diagnostics under its mutex,
 * shared by the test, the module's lane and the sending of reports. One test runs a stand-alone
 * worker body on its own to check the exit, and the last one maps State values straight to sample
 * facts.
 */
#include "updates/diagnostics_sampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/fake_site.h"
#include "fakes/memory_secrets.h"
#include "net/site.h"
#include "platform/headless_shell.h"
#include "support/gate.h"
#include "support/system_tree.h"
#include "support/temp_dir.h"

namespace tbn::diagnostics {
namespace {

using namespace std::chrono_literals;
using testing::FakeSite;
using testing::SystemTree;

// The program sharing diagnostics on the headless shell, with a fake clock; the sampler's rounds are
// taken by the test, on the fixture trees.
class SamplerTest : public ::testing::Test {
 protected:
  // Sharing is switched on last, as it works on what the lines above set up. Each test so begins
  // with a running session, which generation() and sampler() need. The 200 for the reports lets a
  // sent one be counted.
  void SetUp() override {
    net::set_site_url(site.base());
    site.otherwise("/api/diagnostics", FakeSite::Answer::json(200, ""));
    shell.open_window("main");
    app.manage<state::Store>();
    start_diagnostics_with(app, Places{}, net::http_client(20s), secrets);
    share(true);
  }
  // A report's send may still be under way.
  void TearDown() override { runtime.finish(); }

  // Session changes go through the module's lane, which runs its jobs in order. The marker job
  // queued here runs after them, so on return the session has begun or ended. `done` may be
  // captured by reference because the wait keeps it alive.
  void share(bool on) {
    set_diagnostics(app, on);
    std::promise<void> done;
    app.runtime().in_order(lane, [&] { done.set_value(); });
    done.get_future().wait();
  }
  Diagnostics& d() { return app.state<Diagnostics>(); }
  // Needs a session, as it's read without a check, and takes the mutex itself: call it before
  // locking d().mutex, not while holding it.
  std::uint64_t generation() {
    std::lock_guard lock(d().mutex);
    return d().session->generation;
  }
  // Gives a copy, so the caller can look at it without the lock. No session and a session without
  // samples both give an empty list.
  std::vector<DiagnosticsSample> samples() {
    std::lock_guard lock(d().mutex);
    return d().session ? d().session->samples : std::vector<DiagnosticsSample>{};
  }
  // The generation is read at this moment, so a sampler made before share(false) and share(true)
  // belongs to the old session for good.
  std::unique_ptr<Sampler> sampler() {
    return std::make_unique<Sampler>(app, generation(),
                                     SamplerSetup{tree.machine(), SystemTree::kProgram, 30s});
  }
  // One round: the clock moves the round's length on, then the round is taken.
  bool round(Sampler& s) {
    clock.advance(30s);
    return s.take_round();
  }

  FakeSite site;
  testing::MemorySecrets secrets;
  SystemTree tree;
  platform::HeadlessShell shell;
  FakeClock clock;
  Runtime runtime{1, 2};
  app::App app{shell, runtime, clock};
};

TEST_F(SamplerTest, TheFirstSampleGathersFactsAndTheSixtiethStartsAReport) {
  // The sampler is made before the tree moves on, so the first round finds figures that changed
  // since the sampler began.
  auto s = sampler();
  tree.later();
  // An option counts when its value is true itself: "map":1 is left out, and the sample's perf has
  // just blur and terrain.
  diagnostics_page(app, "dark", nlohmann::json::parse(R"({"blur":true,"terrain":true,"map":1})"));
  ASSERT_TRUE(round(*s));
  {
    std::lock_guard lock(d().mutex);
    ASSERT_TRUE(d().facts) << "gathered with the first sample";
    EXPECT_EQ(d().facts->cpu.name, "AMD Ryzen 7 5800X 8-Core Processor");
    EXPECT_EQ(d().program_adapter, "0000:03:00.0");
  }
  const auto first = samples();
  ASSERT_EQ(first.size(), 1u);
  // m counts minutes since the session began, so one round of 30 s gives 0.5 and the sixtieth
  // 30.0. The cpu total is the sum of its parts: 12.0 + 21.3 = 33.3.
  EXPECT_EQ(
      rec::to_text(first[0]),
      R"({"m":0.5,"window":"shown","focused":true,"drawing":true,)"
      R"("windows":{"panel":false,"summary":false,"monitor":0,"overlay":0},"sim":"none","phase":"none",)"
      R"("look":"dark","perf":["blur","terrain"],)"
      R"("ram":{"totalMb":15900,"freeMb":10000,"tbnMb":355,"otherMb":5600},)"
      R"("cpu":{"tbn":12.0,"other":21.3,"total":33.3},)"
      R"("gpu":{"tbn":20.0,"total":47.0,"tbnVramMb":256,"vramMb":2050},"processes":4})");

  // 58 more rounds make 59 samples and still no request; the round after the loop is the sixtieth
  // and starts the report.
  for (int i = 2; i < 60; ++i) ASSERT_TRUE(round(*s));
  EXPECT_TRUE(site.requests_to("/api/diagnostics").empty());
  ASSERT_TRUE(round(*s));
  // The report is sent apart from the round that built it, so the request is read after the count
  // says it arrived.
  ASSERT_TRUE(FakeSite::wait_until([&] {
    std::lock_guard lock(d().mutex);
    return d().sent == 1;
  }));
  const auto report = nlohmann::json::parse(site.requests_to("/api/diagnostics")[0].body);
  ASSERT_EQ(report["samples"].size(), 60u);
  EXPECT_EQ(report["samples"][0]["m"], 0.5);
  EXPECT_EQ(report["samples"][59]["m"], 30.0);
  EXPECT_EQ(report["seq"], 0);
  EXPECT_EQ(report["pc"]["gpus"][0]["tbn"], true);
  EXPECT_TRUE(samples().empty()) << "moved into the report";
}

TEST_F(SamplerTest, AWakeThatChangesNothingDoesntShortenARound) {
  const auto t0 = clock.mono_now();
  const auto g = generation();
  struct Case {
    std::chrono::seconds passed;
    std::uint64_t generation;
    RoundWait::Kind kind;
    std::chrono::seconds left;
  };
  // The wait is worked out anew from the round's start: 29 s gone leave 1 s, and from 30 s on the
  // round goes. At 45 s the rest is 0, not minus 15. A foreign generation stops the worker even
  // with time left.
  const std::vector<Case> cases = {
      {0s, g, RoundWait::Kind::wait, 30s},     {29s, g, RoundWait::Kind::wait, 1s},
      {30s, g, RoundWait::Kind::go, 0s},       {45s, g, RoundWait::Kind::go, 0s},
      {10s, g + 1, RoundWait::Kind::stop, 0s},
  };
  // round_wait and end_session are called with the mutex held; g was fetched above because
  // generation() locks it too.
  std::lock_guard lock(d().mutex);
  for (const Case& c : cases) {
    const RoundWait wait = round_wait(d(), c.generation, t0, t0 + c.passed, 30s);
    EXPECT_EQ(wait.kind, c.kind) << c.passed.count();
    EXPECT_EQ(wait.left, std::chrono::steady_clock::duration(c.left)) << c.passed.count();
  }
  d().end_session();
  EXPECT_EQ(round_wait(d(), g, t0, t0, 30s).kind, RoundWait::Kind::stop) << "no session";
}

TEST_F(SamplerTest, ANewerGenerationRetiresTheOldWorkerAndDropsItsSample) {
  auto old = sampler();
  const auto g = generation();
  ASSERT_TRUE(round(*old));
  // Off and on again leaves sharing on as before but under a new generation, so a worker that
  // checked just whether sharing is on would go on into a session that isn't its own.
  share(false);
  share(true);
  ASSERT_NE(generation(), g);
  EXPECT_EQ(append_sample(d(), g, Readings{}, clock.mono_now()), Appended::stopped);
  EXPECT_FALSE(round(*old));
  EXPECT_TRUE(samples().empty()) << "nothing of the old worker reaches the new session";
  {
    std::lock_guard lock(d().mutex);
    EXPECT_EQ(round_wait(d(), g, clock.mono_now(), clock.mono_now(), 30s).kind, RoundWait::Kind::stop);
  }
  EXPECT_TRUE(store_facts(d(), g, Specs{}).stopped) << "facts are kept, no report is built";
  auto fresh = sampler();
  ASSERT_TRUE(round(*fresh));
  EXPECT_EQ(samples().size(), 1u);
}

TEST_F(SamplerTest, TheMainWindowInTheTraySaysTray) {
  auto s = sampler();
  // Hiding is a request that waits in the shell; without run_pending the round would still find
  // the window shown.
  shell.request("main", platform::WindowRequest::hide);
  shell.run_pending();
  ASSERT_TRUE(round(*s));
  EXPECT_EQ(samples().back().window, WindowState::tray);
  shell.close_window("main");
  ASSERT_TRUE(round(*s));
  EXPECT_EQ(samples().back().window, WindowState::tray);
  EXPECT_FALSE(samples().back().drawing) << "no main window";

  struct Case {
    MainWindow main;
    WindowState state;
  };
  // The order of the checks shows here. A false first or second flag says tray whatever the others
  // hold, then a true third flag says minimised although the fourth is false, and the fourth then
  // parts covered from shown.
  const std::vector<Case> cases = {
      {{false, true, false, true, false}, WindowState::tray},
      {{true, false, false, false, false}, WindowState::tray},
      {{true, true, true, false, true}, WindowState::minimised},
      {{true, true, false, false, true}, WindowState::covered},
      {{true, true, false, true, false}, WindowState::shown},
  };
  for (const Case& c : cases) EXPECT_EQ(window_state(c.main), c.state);
}

// The exit's step waits for the sampler to end: nothing of it runs on once the App may go.
TEST(SamplerThread, TheExitStepStopsTheSamplerAndWaitsForIt) {
  testing::MemorySecrets secrets;
  platform::HeadlessShell shell;
  FakeClock clock;
  Runtime runtime{1, 2};
  app::App app{shell, runtime, clock};
  app.manage<state::Store>();
  std::promise<void> began;
  testing::Gate leaving;
  std::atomic<bool> ended = false;
  // The last argument takes the place of the sampler's body. `began` can be set once, so a second
  // start of the body would throw.
  start_diagnostics_with(
      app, Places{}, net::http_client(20s), secrets, [&](app::App& a, std::uint64_t generation) {
        Diagnostics& d = a.state<Diagnostics>();
        began.set_value();
        {
          std::unique_lock lock(d.mutex);
          // The wait gives the mutex up while it sleeps, which lets the stop end the session. The
          // condition covers both an ended session and one already replaced.
          d.wake.wait(lock, [&] { return !d.session || d.session->generation != generation; });
        }
        // The gate holds the body after its session ended and before `ended` is set, the gap in
        // which a stop that didn't wait could return.
        leaving.pass();
        ended = true;
      });
  set_diagnostics(app, true);
  began.get_future().wait();

  bool ended_when_stopped = false;
  // The stop blocks until the body ends, and the body waits for the gate, so it needs a thread of
  // its own: called here, it would keep this thread from opening the gate. The join makes the
  // plain bool fit to read.
  std::thread exiting([&] {
    stop_diagnostics_sampler(app);
    ended_when_stopped = ended;
  });
  leaving.wait_until_reached();
  leaving.open();
  exiting.join();
  EXPECT_TRUE(ended_when_stopped);
  runtime.finish();
}

TEST(SampleFacts, TheSimulatorItsPhaseAndTheMonitorsFromTheState) {
  struct Case {
    state::SimStatus status;
    std::optional<std::string> name;
    std::optional<bool> on_ground;
    std::optional<double> vs;
    SimKind kind;
    Phase phase;
  };
  using S = state::SimStatus;
  // The phase needs a flying simulator, and the ground wins over a climb of 900. The bounds are
  // exclusive: 500 and -500 are still cruise, 500.1 climbs. An unknown vertical speed or ground
  // state also counts as cruise. Names are matched with their case, and an X-Plane version other
  // than plain 11 or 12 falls back to xplane.
  const std::vector<Case> cases = {
      {S::closed, "MSFS 2020", false, 1000, SimKind::none, Phase::none},
      {S::flying, "MSFS 2020", false, 500, SimKind::msfs2020, Phase::cruise},
      {S::flying, "MSFS 2024", false, -500, SimKind::msfs2024, Phase::cruise},
      {S::flying, "X-Plane 12", false, 500.1, SimKind::xplane12, Phase::climbing},
      {S::flying, "X-Plane 11", false, -600, SimKind::xplane11, Phase::descending},
      {S::flying, "X-Plane 12.1.4", true, 900, SimKind::xplane, Phase::ground},
      {S::flying, "Prepar3D v5", false, std::nullopt, SimKind::p3d, Phase::cruise},
      {S::menu, "FSX", false, 900, SimKind::fsx, Phase::none},
      {S::flying, "FSX Steam Edition", std::nullopt, 0, SimKind::other, Phase::cruise},
      {S::menu, "msfs 2020", false, 0, SimKind::other, Phase::none},
      {S::menu, std::nullopt, false, 0, SimKind::other, Phase::none},
  };
  for (const Case& c : cases) {
    state::State st;
    st.sim = c.status;
    st.simName = c.name;
    st.aircraft.emplace();
    st.aircraft->onGround = c.on_ground;
    st.aircraft->verticalSpeedFpm = c.vs;
    const SimFacts facts = sample_sim_facts(st);
    EXPECT_EQ(facts.sim, c.kind) << c.name.value_or("none");
    EXPECT_EQ(facts.phase, c.phase) << c.name.value_or("none") << " " << c.vs.value_or(0);
  }
  state::State st;
  st.sim = S::flying;
  EXPECT_EQ(sample_sim_facts(st).phase, Phase::none) << "no aircraft";
  // Overlays are part of the screens, so 12 screens with 3 overlays leave 9 monitors.
  st.monitor.screens = 12;
  st.monitor.overlays = 3;
  EXPECT_EQ(sample_sim_facts(st).monitor, 9);
  EXPECT_EQ(sample_sim_facts(st).overlay, 3);
}

}  // namespace
}  // namespace tbn::diagnostics
