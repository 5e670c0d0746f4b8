// The SimConnect connection loop: the forced client, the choice between the client library and the
// program's own pipe client, the status lines logged once, and whole passes against the fake client
// library and a stand-in simulator on a pipe.
#include "sim/simconnect_loop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "fakes/simconnect_fake/fake_library.h"
#include "fakes/simconnect_fake/messages.h"
#include "fakes/simconnect_peer.h"
#include "sim/sim.h"
#include "stepping_clock.h"
#include "support/temp_dir.h"

namespace {

using namespace tbn;
using namespace tbn::sim;
using Strings = std::vector<std::string>;
using tbn::testing::SimConnectPeer;
using tbn::testing::SteppingClock;
using namespace std::chrono_literals;

// Log lines about a failed Open show this value in brackets, as "(0x80004005)".
constexpr simconnect::HResult kFail = static_cast<simconnect::HResult>(0x80004005);

// Counts records whose whole text matches; each comparison adds 1 or 0. Tests use it to prove that
// a repeated status was logged just once.
std::size_t count(const log::Capture& log, std::string_view text) {
  std::size_t n = 0;
  for (const auto& record : log.records()) n += record.text == text;
  return n;
}

// For lines whose end can't be known beforehand, such as the system's reason for a failed load.
std::size_t count_starting(const log::Capture& log, std::string_view text) {
  std::size_t n = 0;
  for (const auto& record : log.records()) n += record.text.starts_with(text);
  return n;
}

// Blanks and tabs are trimmed at the ends only, and the rest must match as a whole: "w ire" and
// "wired" both force nothing.
TEST(ForcedClient, TakesWireOrDllTrimmedInAnyCase) {
  const std::vector<std::pair<std::optional<std::string_view>, ForcedClient>> cases = {
      {" WIRE\t", ForcedClient::wire}, {"Dll", ForcedClient::dll},         {"wired", ForcedClient::none},
      {"", ForcedClient::none},        {std::nullopt, ForcedClient::none}, {"w ire", ForcedClient::none},
  };
  for (const auto& [value, forced] : cases)
    EXPECT_EQ(forced_client(value), forced) << value.value_or("(unset)");
}

TEST(ChooseClient, FollowsTheForcedClientThePipesAndTheRunningSimulators) {
  const Strings p3d = {"/p/Lockheed Prepar3D SimConnect"};
  const Strings other = {"/p/a SimConnect", "/p/b SimConnect"};
  // The Prepar3D pipes come before the others, which is the order in which they're expected back
  // when both kinds are there.
  const Strings both = {"/p/Lockheed Prepar3D SimConnect", "/p/a SimConnect", "/p/b SimConnect"};
  struct Case {
    ForcedClient forced;
    PipeSplit pipes;
    platform::SimProcesses running;
    ClientChoice choice;
    // Whether choose_client is expected to ask for the running simulators at all.
    bool looked;
  };
  // The expected choice wherever the client library is to be used: no pipes to try and no
  // simulator name.
  const ClientChoice library{true, {}, {}};
  // The running simulators matter only when nothing is forced, no pipe is Prepar3D's and other
  // pipes exist. Then {true, true} gives "FSX", {false, true} gives "Prepar3D", and with neither
  // running the library is chosen. Without pipes the library is chosen even if both run, unless
  // wire is forced.
  const std::vector<Case> cases = {
      {ForcedClient::dll, {p3d, other}, {true, true}, library, false},
      {ForcedClient::wire, {p3d, other}, {}, {false, both, "Prepar3D"}, false},
      {ForcedClient::wire, {{}, other}, {true, false}, {false, other, "the sim"}, false},
      {ForcedClient::wire, {}, {}, {false, {}, "the sim"}, false},
      {ForcedClient::none, {p3d, other}, {}, {false, both, "Prepar3D"}, false},
      {ForcedClient::none, {{}, other}, {true, true}, {false, other, "FSX"}, true},
      {ForcedClient::none, {{}, other}, {false, true}, {false, other, "Prepar3D"}, true},
      {ForcedClient::none, {{}, other}, {false, false}, library, true},
      {ForcedClient::none, {}, {true, true}, library, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    bool looked = false;
    // The lookup is handed over as a callback, so the test can tell whether it was made as well as
    // what came of it.
    const auto choice = choose_client(c.forced, c.pipes, [&] {
      looked = true;
      return c.running;
    });
    EXPECT_EQ(choice, c.choice) << i;
    EXPECT_EQ(looked, c.looked) << i;
  }
}

// Only the pipe's own name counts, not its folder: "/x/prepar3d/A SimConnect" goes to the others.
// Either word is enough, so "B LOCKHEED SimConnect" belongs to Prepar3D.
TEST(SplitPrepar3dPipes, ByTheNameInAnyCaseKeepingTheOrder) {
  const Strings pipes = {"/x/prepar3d/A SimConnect", "/x/B LOCKHEED SimConnect", "/x/C SimConnect",
                         "/x/d Prepar3D v5 SimConnect"};
  const PipeSplit split = split_prepar3d_pipes(pipes);
  EXPECT_EQ(split.prepar3d, (Strings{"/x/B LOCKHEED SimConnect", "/x/d Prepar3D v5 SimConnect"}));
  EXPECT_EQ(split.others, (Strings{"/x/prepar3d/A SimConnect", "/x/C SimConnect"}));
}

TEST(StatusReport, LogsAChangeOnceAndAgainAfterAClear) {
  log::Capture log;
  StatusReport status;
  // A text is compared with the last one only. Of a, a, b, a the second is dropped and the fourth
  // is logged again; the one after clear() makes three.
  for (const char* text : {"a", "a", "b", "a"}) status.report(text);
  status.clear();
  status.report("a");
  EXPECT_EQ(count(log, "simconnect: a"), 3u);
  EXPECT_EQ(count(log, "simconnect: b"), 1u);
}

class Loop : public ::testing::Test {
 protected:
  // The store's delayed work is replaced by a function that does nothing. The library's Open fails
  // unless a test lifts that, so by default no simulator answers through it.
  Loop() {
    store.set_deferred_timer([](app::App&, std::chrono::steady_clock::duration) {});
    reading_sim = SimSource::none;
    fake.sim().fail("SimConnect_Open", kFail);
  }
  // reading_sim lives outside the fixture, so it's reset at both ends to keep one test's value
  // from reaching the next.
  ~Loop() override { reading_sim = SimSource::none; }

  LoopPlaces places(std::string_view library = "full") const {
    return {pipes.path(), proc.path(), tbn::testing::fake_simconnect_path(library)};
  }
  // A pipe nobody listens at.
  std::string dead_pipe(const std::string& name) const {
    // A plain file stands where a socket is expected, so it's found by name but connecting gives
    // "Connection refused".
    const auto path = pipes.path() / name;
    std::ofstream(path) << "";
    return path.string();
  }
  // The closing quote is part of the prefix, so counting "Tailbeacon" leaves out the opens made as
  // "Tailbeacon (probe)".
  std::size_t opens(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& call : fake.sim().calls()) n += call.starts_with("Open \"" + std::string(name) + "\"");
    return n;
  }

  // Order matters from here on: the App is built from the clock, shell and runtime, so it's
  // declared after them and destroyed before them. The store is a reference to what the App
  // manages.
  FakeClock clock{1718452800};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>(state::no_aircraft_lookups());
  tbn::testing::FakeSimConnect fake;
  tbn::testing::TempDir pipes;
  tbn::testing::TempDir proc;  // no simulator process runs
};

TEST_F(Loop, WireForcedWithoutPipesReportsOnceAndNeverTriesTheLibrary) {
  log::Capture log;
  SimConnectLoop loop(app, places(), " wire ");
  EXPECT_EQ(count(log, "simconnect: TAILBEACON_SIMCONNECT=wire: that client only"), 1u);
  // The first pass logs the status and the second repeats it, so the count below stays at 1.
  EXPECT_FALSE(loop.pass());
  EXPECT_FALSE(loop.pass());
  EXPECT_EQ(
      count(log, "simconnect: the sim's running, but the app's own client can't connect: no SimConnect pipe"),
      1u);
  // The full library was on offer, so an empty call list shows that forcing wire kept even Open
  // from being tried.
  EXPECT_TRUE(fake.sim().calls().empty());
  EXPECT_EQ(store.snapshot().sim, state::SimStatus::closed);
}

TEST_F(Loop, AMissingLibraryIsShownOnceAndLeavesNoClient) {
  log::Capture log;
  // The path lies in an empty temporary folder, so loading fails in the constructor. The error is
  // already in the store before the first pass.
  SimConnectLoop loop(app, LoopPlaces{pipes.path(), proc.path(), pipes.path() / "libSimConnect.so"}, "DLL");
  EXPECT_FALSE(loop.library_loaded());
  EXPECT_EQ(
      count_starting(log, "simconnect: can't load " + (pipes.path() / "libSimConnect.so").string() + ": "),
      1u);
  EXPECT_EQ(store.snapshot().simError, "SimConnect.dll is missing, so MSFS can't be read");
  // Even with a Prepar3D pipe in place, forcing the library keeps the pipe client out of it. The
  // status is about the missing library and says nothing of a refused connection.
  dead_pipe("Prepar3D SimConnect");
  EXPECT_FALSE(loop.pass());
  EXPECT_FALSE(loop.pass());
  EXPECT_EQ(count(log, "simconnect: no SimConnect.dll, and no FSX or Prepar3D"), 1u);
}

TEST_F(Loop, PipesOfNoKnownSimulatorLeaveItToTheLibrary) {
  log::Capture log;
  // This peer does listen, so zero connections below means that the pipe was passed over and not
  // that connecting failed.
  SimConnectPeer peer(pipes.path() / "Some SimConnect");
  SimConnectLoop loop(app, places(), std::nullopt);
  EXPECT_FALSE(loop.pass());
  EXPECT_EQ(opens("Tailbeacon"), 1u);
  EXPECT_EQ(peer.connections(), 0);
  EXPECT_EQ(count(log, "simconnect: no sim's answering SimConnect.dll (0x80004005)"), 1u);
}

TEST_F(Loop, FailedPrepar3dPipesFallBackToTheLibraryUnlessWireIsForcedAndProbeOnce) {
  const std::string p3d = dead_pipe("Prepar3D v5 SimConnect");
  const std::string other = dead_pipe("a SimConnect");
  // Each round has its own log, loop and cleared call list, so the counts start at zero and the
  // second loop is free to probe again.
  for (const char* forced : {"", "wire"}) {
    fake.sim().clear_calls();
    log::Capture log;
    SimConnectLoop loop(app, places(), forced);
    EXPECT_FALSE(loop.pass());
    EXPECT_FALSE(loop.pass());
    EXPECT_TRUE(loop.probed());
    EXPECT_EQ(count(log, "simconnect: probe: does SimConnect.dll reach Prepar3D too?"), 1u) << forced;
    EXPECT_EQ(count(log, "simconnect: probe: SimConnect.dll didn't connect (0x80004005)"), 1u) << forced;
    EXPECT_EQ(opens("Tailbeacon (probe)"), 1u) << forced;
    // *forced is the first character, which is zero for the empty string. Unforced, each of the
    // two passes falls back to the library, giving 2 opens; with wire, only the probe opens it.
    EXPECT_EQ(opens("Tailbeacon"), *forced ? 0u : 2u) << forced;
    // Every pipe that was tried is listed with its own reason, Prepar3D's first, although "a
    // SimConnect" comes first by name.
    const std::string why = "simconnect: Prepar3D's running, but the app's own client can't connect: " + p3d +
                            ": Connection refused; " + other + ": Connection refused";
    // Unforced, the library's own failure comes in between, so the pipes' is logged each pass.
    EXPECT_EQ(count(log, why), *forced ? 1u : 2u) << forced;
  }
}

TEST_F(Loop, ASessionOverThePipeRunsUntilTheSimulatorQuits) {
  log::Capture log;
  SimConnectPeer peer(pipes.path() / "Prepar3D v5 SimConnect");
  // A position is what makes the session count as flying. A peer without these two values gets
  // only as far as the menu status, as a later test shows.
  peer.set_number("PLANE LATITUDE", 47.5);
  peer.set_number("PLANE LONGITUDE", 8.5);
  SimConnectLoop loop(app, places("no_such_library"), std::nullopt, tbn::testing::patient_timing());
  // pass() doesn't return until the session ends, so it runs on a second thread while the test
  // watches the store and drives the peer.
  auto pass = std::async(std::launch::async, [&] { return loop.pass(); });
  ASSERT_TRUE(SimConnectPeer::wait_until([&] { return store.snapshot().sim == state::SimStatus::flying; }));
  EXPECT_TRUE(wire_session_open.load());
  EXPECT_EQ(store.snapshot().simName, "Prepar3D v5");
  EXPECT_FALSE(loop.probed()) << "no library to probe with";
  ASSERT_TRUE(peer.quit());
  // get() waits for the pass to finish, so the flags and the store are settled before they're
  // checked. True means that a session took place; passes that never connected return false.
  EXPECT_TRUE(pass.get());
  EXPECT_FALSE(wire_session_open.load());
  EXPECT_EQ(reading_sim.load(), SimSource::none);
  EXPECT_EQ(store.snapshot().sim, state::SimStatus::closed);
  EXPECT_EQ(count(log, "simconnect: disconnected (the sim quit)"), 1u);
}

// The App goes once the program's loop ends, while the thread lives on: the exit step waits for a
// session under way to let go of it, and the flight is left as it stands, not ended.
TEST_F(Loop, TheExitStepEndsASessionUnderWayAndWaitsForIt) {
  log::Capture log;
  SimConnectPeer peer(pipes.path() / "Prepar3D v5 SimConnect");
  peer.set_number("PLANE LATITUDE", 47.5);
  peer.set_number("PLANE LONGITUDE", 8.5);
  // The thread is started with the App alone, so the folder has to be set before it starts.
  set_simconnect_pipe_folder(pipes.path());
  start_sim_connection_thread(app);
  // The result is kept and asserted only after the stop. Leaving the test here would destroy the
  // App while the thread still used it.
  const bool flying = SimConnectPeer::wait_until([&] { return store.snapshot().sim == state::SimStatus::flying; });
  stop_sim_connection(app);
  ASSERT_TRUE(flying);
  EXPECT_FALSE(wire_session_open.load());
  // This is where stopping differs from a simulator that quits, which sets the status to closed
  // and logs a disconnect.
  EXPECT_EQ(store.snapshot().sim, state::SimStatus::flying);
  EXPECT_EQ(count_starting(log, "simconnect: disconnected"), 0u);
}

TEST_F(Loop, APassLeavesXplaneAlone) {
  // Another source owns the status now. A pass that finds no pipe would otherwise leave it closed,
  // so flying must survive the failed pass.
  reading_sim = SimSource::xplane;
  store.update(app, [](state::State& s) { s.sim = state::SimStatus::flying; });
  SimConnectLoop loop(app, places(), "wire");
  EXPECT_FALSE(loop.pass());
  EXPECT_EQ(reading_sim.load(), SimSource::xplane);
  EXPECT_EQ(store.snapshot().sim, state::SimStatus::flying);
}

TEST_F(Loop, ASimulatorThatNeverAnswersIsGivenUpOnByTheLoopsClockAndTheLoopGoesOn) {
  log::Capture log;
  SimConnectPeer peer(pipes.path() / "Prepar3D v5 SimConnect");
  peer.answer_open(false);
  // This hides the fixture's clock of the same name. The time limits are measured on it, so the
  // test needn't wait them out.
  SteppingClock clock;
  SimConnectLoop loop(app, places(), "wire", clock.timing());
  EXPECT_FALSE(loop.pass());
  EXPECT_FALSE(loop.pass());
  EXPECT_EQ(count(log, "simconnect: Prepar3D's running, but the app's own client can't connect: " +
                           (pipes.path() / "Prepar3D v5 SimConnect").string() + ": no answer in 5 s"),
            1u);
  // Two passes of 5 seconds each: the second waits its full time again, though its status is the
  // same and isn't logged twice.
  EXPECT_GE(clock.passed(), 10s);
  EXPECT_EQ(store.snapshot().sim, state::SimStatus::closed);

  peer.answer_open(true);
  // The clock stops so that the time limit can't run out while the peer and the loop exchange
  // messages in real time.
  clock.stand_still();
  auto pass = std::async(std::launch::async, [&] { return loop.pass(); });
  // No position was set on this peer, so menu is as far as it gets. Reaching it shows that the
  // same loop can connect after two failures.
  ASSERT_TRUE(SimConnectPeer::wait_until([&] { return store.snapshot().sim == state::SimStatus::menu; }));
  ASSERT_TRUE(peer.quit());
  EXPECT_TRUE(pass.get());
}

TEST_F(Loop, TheProbeWaitsEightSecondsOfTheLoopsClockHoweverBusyTheLibraryIs) {
  namespace msg = tbn::testing::simconnect_messages;
  // Lifts the fixture's failure, so the probe gets a connection. The data request still fails, so
  // no reading can arrive and the probe has to run to its time limit.
  fake.sim().fail("SimConnect_Open", 0);
  fake.sim().fail("SimConnect_RequestDataOnSimObject", kFail);
  // A long queue keeps the library busy. A probe that looked at the time only once the queue was
  // empty would overrun the upper bound below.
  for (int i = 0; i < 1000; ++i) fake.sim().push(msg::event(0xFFFFFFFF, 99, 0));
  // The refused pipe is what sets off the probe. With wire forced, nothing else opens the library.
  dead_pipe("Prepar3D v5 SimConnect");
  log::Capture log;
  SteppingClock clock;
  SimConnectLoop loop(app, places(), "wire", clock.timing());
  EXPECT_FALSE(loop.pass());
  EXPECT_EQ(count(log,
                  "simconnect: probe: SimConnect.dll opened (it reaches Prepar3D), but no readings came: "
                  "no flight loaded yet?"),
            1u);
  EXPECT_GE(clock.passed(), 8s);
  // The upper bound matters as much as the lower: the waiting messages may add less than 100 ms to
  // the 8 seconds.
  EXPECT_LT(clock.passed(), 8s + 100ms);
}

}  // namespace
