// A SimConnect session over the client library, against the fake library and its scripted
// simulator, pass by pass with the clock in the test's hands.
#include "sim/simconnect_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "fakes/simconnect_fake/fake_library.h"
#include "sim/sim.h"
#include "sim/simconnect_dll.h"

namespace {

using namespace tbn;
using namespace tbn::simconnect;
using namespace std::chrono_literals;
using sim::SimSource;
using state::SimStatus;
namespace msg = tbn::testing::simconnect_messages;
using Strings = std::vector<std::string>;

// The top bit of an HRESULT marks failure, so a scripted call that returns this value counts as
// failed. Its hex form is what the failed-send log lines end with.
constexpr HResult kFail = static_cast<HResult>(0x80004005);
// The fake writes a call as its name and arguments: request 1, definition 1, object 0 (the user's
// aircraft), period 1 (once), flags 2 (tagged), then origin, interval and limit. One request
// brings one answer, so the session has to keep asking.
const std::string kAskNumbers = "RequestDataOnSimObject 1 1 0 1 2 0 0 0";
const std::string kAskTexts = "RequestDataOnSimObject 2 2 0 1 2 0 0 0";

// Compares whole strings, arguments included: the same call with another event id or value isn't
// counted.
std::size_t count(const Strings& calls, const std::string& call) {
  return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// Counts records whose full text is equal. A line with a reason appended, such as "disconnected
// (the sim quit)", doesn't count as "disconnected".
std::size_t count(const log::Capture& log, std::string_view text) {
  std::size_t n = 0;
  for (const auto& record : log.records()) n += record.text == text;
  return n;
}

class Session : public ::testing::Test {
 protected:
  // The sim being read and the pause slot are globals shared by the whole process, so each test
  // starts by resetting both. The store gets a timer that drops what it is handed, which keeps the
  // passes in the test's hands.
  Session() {
    store.set_deferred_timer([](app::App&, std::chrono::steady_clock::duration) {});
    sim::reading_sim = SimSource::none;
    // Taking a request empties the slot whatever the request's age, so one left by an earlier test
    // can't be sent by this one.
    sim::take_pause_request(clock.mono_now());
  }
  ~Session() override { sim::reading_sim = SimSource::none; }

  // Throws instead of using ASSERT, which works only in functions returning void. It is static
  // because it runs as a member initialiser and needs nothing from the fixture.
  static SimConnectLibrary load() {
    std::string error;
    auto library = SimConnectLibrary::load(tbn::testing::fake_simconnect_path(), error);
    if (!library) throw std::runtime_error(error);
    return std::move(*library);
  }

  // Opens another client on the same library. Tests that reset the fake call this afterwards, so
  // that the new client's Open heads the fresh list of calls.
  std::unique_ptr<DllSimConnect> open() {
    HResult failure = 0;
    auto client = DllSimConnect::open(library, "Tailbeacon", failure);
    if (!client) throw std::runtime_error(hresult_text(failure));
    return client;
  }

  // The calls made since the client opened.
  Strings calls() const {
    // Leaves out the first recorded call, which is the client's Open. The list must hold at least
    // that call, so after clear_calls() tests read fake.sim().calls() directly.
    auto all = fake.sim().calls();
    return Strings(all.begin() + 1, all.end());
  }

  // Moves the clock on and makes one pass, which must not end the session.
  void pass_after(std::chrono::milliseconds step, SimConnectSession& session) {
    // The clock moves first, so the pass sees the new time. A pass returns nothing while the
    // session goes on, true when the sim quit and false when it ended otherwise. A failed ASSERT
    // here leaves this helper, not the calling test.
    clock.advance(step);
    ASSERT_EQ(session.pass(), std::nullopt);
  }

  state::State now() const { return store.snapshot(); }

  // Members are built from top to bottom and destroyed in reverse. The app takes the shell,
  // runtime and clock, the store lives in the app, and the client comes from the library, so none
  // may move above what it uses.
  FakeClock clock{1718452800};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>(state::no_aircraft_lookups());
  tbn::testing::FakeSimConnect fake;
  SimConnectLibrary library = load();
  std::unique_ptr<DllSimConnect> client = open();
};

// Constructing the session already sends the definitions and subscriptions; the data requests wait
// for a pass. The 62 calls are 47 numbers (0 to 46), 6 texts (47 to 52) and 9 event calls, and
// each datum's last argument is its place within its own definition.
TEST_F(Session, DefinesEverythingInOrderThenAsksAtTheFirstIdleMoment) {
  log::Capture log;
  SimConnectSession session(app, *client, {});
  EXPECT_EQ(count(log, "simconnect: connected through SimConnect.dll"), 1u);
  const Strings defined = calls();
  ASSERT_EQ(defined.size(), 62u);
  EXPECT_EQ(defined[0], "AddToDataDefinition 1 \"PLANE LATITUDE\" \"degrees\" 4 0.000000 0");
  EXPECT_EQ(defined[9], "AddToDataDefinition 1 \"VERTICAL SPEED\" \"feet per minute\" 4 0.000000 9");
  EXPECT_EQ(defined[46], "AddToDataDefinition 1 \"CRASH SEQUENCE\" \"enum\" 4 0.000000 46");
  EXPECT_EQ(defined[47], "AddToDataDefinition 2 \"TITLE\" null 9 0.000000 0");
  EXPECT_EQ(defined[52], "AddToDataDefinition 2 \"GPS WP NEXT ID\" null 9 0.000000 5");
  // Event 4 is mapped but joins no group, as the session sends it. Events 5 and 6 are listened
  // for, so they join group 1.
  EXPECT_EQ(Strings(defined.begin() + 53, defined.end()),
            (Strings{"SubscribeToSystemEvent 1 \"Sim\"", "SubscribeToSystemEvent 2 \"Pause\"",
                     "SubscribeToSystemEvent 3 \"Pause_EX1\"", "MapClientEventToSimEvent 4 \"PAUSE_SET\"",
                     "MapClientEventToSimEvent 5 \"PAUSE_TOGGLE\"", "AddClientEventToNotificationGroup 1 5 0",
                     "MapClientEventToSimEvent 6 \"PAUSE_OFF\"", "AddClientEventToNotificationGroup 1 6 0",
                     "SetNotificationGroupPriority 1 1"}));
  // The first report, without data, claims the sim for SimConnect and shows its menus.
  EXPECT_EQ(sim::reading_sim.load(), SimSource::simconnect);
  EXPECT_EQ(now().sim, SimStatus::menu);

  // This pass reads the Open answer, which gives the sim its name, and then finds nothing else
  // waiting, so both requests go out.
  ASSERT_EQ(session.pass(), std::nullopt);
  const Strings then = calls();
  EXPECT_EQ(Strings(then.begin() + 62, then.end()), (Strings{kAskNumbers, kAskTexts}));
  EXPECT_EQ(session.state().sim_name, "MSFS 2020");
}

// Gives the fake raw simulator values and checks what reaches the shared state after rounding,
// sign changes and text clean-up.
TEST_F(Session, DecodesTheAircraftIntoTheState) {
  auto& sim = fake.sim();
  sim.set_number("PLANE LATITUDE", 47.458217);
  sim.set_number("PLANE LONGITUDE", 8.555512);
  sim.set_number("PLANE ALTITUDE", 1416.3);
  // Rounds to 360, which has to come out as 0.
  sim.set_number("PLANE HEADING DEGREES TRUE", 359.6);
  // The simulator counts nose down as positive, so 2.34 becomes -2.3: sign turned, one decimal
  // kept.
  sim.set_number("PLANE PITCH DEGREES", 2.34);
  // 4608 is 0x1200. The code is packed one digit to four bits, so its hex digits are the squawk
  // "1200".
  sim.set_number("TRANSPONDER CODE:1", 4608);
  sim.set_number("SIM ON GROUND", 1);
  // The trailing space has to be gone from the title in the state.
  sim.set_text("TITLE", "Cub Yellow ");
  sim.set_text("ATC ID", "HB-OAB");
  sim.set_text("ATC MODEL", "ATCCOM.AC_MODEL_PA18.0.text");

  SimConnectSession session(app, *client, {});
  pass_after(0ms, session);   // the Open answer; the requests go out
  pass_after(50ms, session);  // the answers
  const auto state = now();
  EXPECT_EQ(state.sim, SimStatus::flying);
  EXPECT_EQ(state.simName, "MSFS 2020");
  ASSERT_TRUE(state.aircraft);
  const auto& a = *state.aircraft;
  // Repeats the rounding to five decimals with the same arithmetic, so an exact comparison holds:
  // 47.458217 becomes about 47.45822.
  EXPECT_EQ(a.latitude, std::round(47.458217 / 0.00001) * 0.00001);
  EXPECT_EQ(a.altitudeFt, 1416);
  EXPECT_EQ(a.heading, 0);
  EXPECT_NEAR(*a.pitch, -2.3, 1e-12);
  EXPECT_EQ(a.transponder, "1200");
  EXPECT_EQ(a.onGround, true);
  EXPECT_EQ(a.title, "Cub Yellow");
  EXPECT_EQ(a.registration, "HB-OAB");
  EXPECT_EQ(a.model, "PA18");
  EXPECT_EQ(a.paused, false);
  // An airspeed that the fake was never given stays absent instead of reading as 0.
  EXPECT_FALSE(a.iasKt);
}

// The fast pace of 200 ms needs a speed above 30 kt and a height below 300 ft, both known. The
// cases sit on either side of each limit; a missing value means the slow pace of one second.
TEST_F(Session, ReadingPace) {
  struct Case {
    std::string name;
    std::optional<double> speed;
    std::optional<double> height;
    std::chrono::milliseconds pace;
  };
  const std::vector<Case> cases = {
      {"before any data", std::nullopt, std::nullopt, 1000ms},
      {"31 kt at 299 ft", 31, 299, 200ms},
      {"30 kt at 100 ft", 30, 100, 1000ms},
      {"100 kt at 300 ft", 100, 300, 1000ms},
      {"fast, height unknown", 100, std::nullopt, 1000ms},
      {"in cruise", 450, 35000, 1000ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the values and calls of the previous case, so it comes before the new values are set
    // and the client is opened.
    fake.sim().reset();
    if (c.speed) fake.sim().set_number("GROUND VELOCITY", *c.speed);
    if (c.height) fake.sim().set_number("PLANE ALT ABOVE GROUND", *c.height);
    auto opened = open();
    SimConnectSession session(app, *opened, {});
    std::vector<Mono> asked;
    std::size_t texts = 0;
    // The first pass is at 0 ms and the last at 2950 ms. At the slow pace that gives requests at
    // 0, 1000 and 2000 ms, the three that the check below asks for.
    for (int i = 0; i < 60; ++i) {
      fake.sim().clear_calls();
      pass_after(i == 0 ? 0ms : 50ms, session);
      const Strings made = fake.sim().calls();
      if (count(made, kAskNumbers) == 1) asked.push_back(clock.mono_now());
      texts += count(made, kAskTexts);
    }
    ASSERT_GE(asked.size(), 3u);
    // The first gap counts too. The request at 0 ms goes out before any data is known, yet the
    // next must follow after 200 ms in the fast case, so the pace comes from the newest data and
    // not from the moment of asking.
    for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i] - asked[i - 1], c.pace);
    EXPECT_EQ(texts, 1u) << "texts every 10 s";
  }
}

TEST_F(Session, TextsAreAskedForEveryTenSeconds) {
  SimConnectSession session(app, *client, {});
  std::vector<Mono> asked;
  // 500 passes reach from 0 to 24950 ms, which leaves room for requests at 0, 10 and 20 seconds
  // and no fourth.
  for (int i = 0; i < 500; ++i) {
    fake.sim().clear_calls();
    pass_after(i == 0 ? 0ms : 50ms, session);
    if (count(fake.sim().calls(), kAskTexts) == 1) asked.push_back(clock.mono_now());
  }
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[1] - asked[0], 10s);
  EXPECT_EQ(asked[2] - asked[1], 10s);
}

// Which simulator is there is known only from the Open answer, so the Frame subscription can't be
// part of the definitions sent by the constructor.
TEST_F(Session, FrameIsSubscribedOnceForSimulatorsOtherThanMsfs) {
  const std::string frame = "SubscribeToSystemEvent 7 \"Frame\"";
  {
    SimConnectSession msfs(app, *client, {});
    for (int i = 0; i < 3; ++i) pass_after(50ms, msfs);
    EXPECT_EQ(count(calls(), frame), 0u);
  }
  for (const auto& [application, major] : std::vector<std::pair<std::string, std::uint32_t>>{
           {"Microsoft Flight Simulator X", 10}, {"Lockheed Martin Prepar3D v5", 5}, {"Some Sim", 3}}) {
    SCOPED_TRACE(application);
    fake.sim().reset();
    fake.sim().set_open_answer(msg::open_answer(application, {major, 0, 0, 0}));
    auto opened = open();
    SimConnectSession session(app, *opened, {});
    EXPECT_EQ(count(calls(), frame), 0u) << "not before the Open answer";
    for (int i = 0; i < 3; ++i) pass_after(50ms, session);
    EXPECT_EQ(count(calls(), frame), 1u);
    // Sent calls are kept with a readable name beside them, which is how an exception that carries
    // only a send id can be logged with the call it refers to.
    const auto& sent = session.state().sent_calls;
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                            [](const auto& call) { return call.second == "SubscribeToSystemEvent Frame"; }));

    fake.sim().frame(4);
    pass_after(50ms, session);
    ASSERT_TRUE(session.state().frame_speed);
    EXPECT_EQ(session.state().frame_speed->second, 4);
  }
}

// Messages that arrived while the connection was being opened are handed to the constructor. Their
// exceptions refer to packets sent before the session existed, so they must be handled before its
// own send ids are noted.
TEST_F(Session, PendingMessagesAreReplayedBeforeTheDefinitions) {
  const std::vector<msg::Bytes> pending = {
      msg::exception(5, 1, 0), msg::open_answer("Microsoft Flight Simulator X", {10, 0, 61259, 0}),
      msg::quit()};
  log::Capture log;
  SimConnectSession session(app, *client, pending);
  EXPECT_EQ(now().simName, "FSX") << "the first report already names the sim";
  EXPECT_EQ(count(log, "simconnect: exception VERSION_MISMATCH (5) on send 1, parameter 0"), 1u)
      << "named before the definitions noted their send ids";
  EXPECT_EQ(session.pass(), std::nullopt) << "a quit among the pending messages doesn't end the session";
}

// A request of false asks for a pause and true for a resume. The session takes it from the slot on
// a pass and sends PAUSE_SET with 1 or 0.
TEST_F(Session, PauseRequestsReachTheSimulator) {
  log::Capture log;
  SimConnectSession session(app, *client, {});
  pass_after(0ms, session);
  fake.sim().clear_calls();

  sim::post_pause_request(false, clock.mono_now());
  pass_after(50ms, session);
  // Nothing else is due 50 ms after the first requests, so the full list can be compared. The
  // arguments are object 0, event 4, data 1, then 1 as a priority, which flag 16 says it is
  // instead of a group.
  EXPECT_EQ(fake.sim().calls(), (Strings{"TransmitClientEvent 0 4 1 1 16"}));
  EXPECT_TRUE(fake.sim().paused());
  EXPECT_EQ(count(log, "simconnect: sent Pause (PAUSE_SET 1)"), 1u);
  pass_after(50ms, session);
  EXPECT_TRUE(session.state().paused) << "the simulator's Pause event came back";

  sim::post_pause_request(true, clock.mono_now());
  // At 4.9 s the request is still young enough. By now data requests are due as well, so only the
  // pause call is counted.
  clock.advance(4900ms);
  fake.sim().clear_calls();
  pass_after(0ms, session);
  EXPECT_EQ(count(fake.sim().calls(), "TransmitClientEvent 0 4 0 1 16"), 1u);
  EXPECT_EQ(count(log, "simconnect: sent Resume (PAUSE_SET 0)"), 1u);

  sim::post_pause_request(false, clock.mono_now());
  // The limit itself is too old: a request aged exactly 5 s is dropped.
  clock.advance(5s);
  fake.sim().clear_calls();
  pass_after(0ms, session);
  EXPECT_EQ(count(fake.sim().calls(), "TransmitClientEvent 0 4 1 1 16"), 0u) << "5 s old: dropped";

  // The failure stays in force, so both requests below fail and each logs a line of its own.
  // pass_after checks that neither ends the session.
  fake.sim().fail("SimConnect_TransmitClientEvent", kFail);
  sim::post_pause_request(false, clock.mono_now());
  pass_after(50ms, session);
  ASSERT_EQ(count(log, "simconnect: Pause (PAUSE_SET 1) couldn't be sent: 0x80004005"), 1u);
  sim::post_pause_request(false, clock.mono_now());
  pass_after(50ms, session);
  EXPECT_EQ(count(log, "simconnect: Pause (PAUSE_SET 1) couldn't be sent: 0x80004005"), 2u)
      << "the session goes on";
}

TEST_F(Session, PauseRequestsAndThePauseKeyWaitWhileXplaneIsRead) {
  SimConnectSession session(app, *client, {});
  pass_after(0ms, session);
  // Set after the session was built, because its first report claims the sim for SimConnect.
  sim::reading_sim = SimSource::xplane;
  fake.sim().clear_calls();
  sim::post_pause_request(false, clock.mono_now());
  fake.sim().key("PAUSE_TOGGLE");
  pass_after(50ms, session);
  EXPECT_EQ(count(fake.sim().calls(), "TransmitClientEvent 0 4 1 1 16"), 0u);
  EXPECT_TRUE(session.state().pause_key_pressed);
  // The result is a request whose value is false, not an empty slot. Taking it here also means the
  // next pass has nothing to send.
  EXPECT_EQ(sim::take_pause_request(clock.mono_now()), false) << "still in the slot";

  sim::reading_sim = SimSource::simconnect;
  pass_after(50ms, session);
  EXPECT_FALSE(session.state().pause_key_pressed) << "taken while SimConnect is read";
}

TEST_F(Session, ExceptionsAreLoggedOnceAndCountedAtTheEnd) {
  // Must come before the session is built, as the definitions go out in its constructor.
  fake.sim().refuse_name("GPS WP NEXT ID");
  log::Capture log;
  SimConnectSession session(app, *client, {});
  // Open is packet 1; the refused datum is the 53rd definition call.
  const std::string line =
      "simconnect: exception NAME_UNRECOGNIZED (7) on AddToDataDefinition GPS WP NEXT ID (send 54), "
      "parameter 2";
  pass_after(0ms, session);
  EXPECT_EQ(count(log, line), 1u);
  // Same code, send id and parameter as the line already logged, so these three add only to the
  // count in the final line.
  for (int i = 0; i < 3; ++i) fake.sim().push(msg::exception(7, 54, 2));
  pass_after(50ms, session);
  EXPECT_EQ(count(log, line), 1u);

  fake.sim().quit();
  clock.advance(50ms);
  EXPECT_EQ(session.pass(), true);
  EXPECT_EQ(count(log, "simconnect: disconnected (the sim quit); 3 more exceptions not logged"), 1u);
}

// A failed request ends the session with false, where a quit gives true, and the log line names no
// reason.
TEST_F(Session, EndsWhenARequestCantBeSent) {
  log::Capture log;
  SimConnectSession session(app, *client, {});
  fake.sim().fail("SimConnect_RequestDataOnSimObject", kFail);
  EXPECT_EQ(session.pass(), false);
  EXPECT_EQ(count(log, "simconnect: disconnected"), 1u);
}

// Data arrives on the pass at 50 ms. Passes 4950 ms and then 5000 ms later lie on either side of
// the limit, and from there each idle pass reports again, with the status back at menu and no
// aircraft.
TEST_F(Session, SilenceIsReportedOnEveryIdlePassOnceTheDataIsFiveSecondsOld) {
  fake.sim().set_number("PLANE LATITUDE", 47.5);
  fake.sim().set_number("PLANE LONGITUDE", 8.5);
  SimConnectSession session(app, *client, {});
  pass_after(0ms, session);
  pass_after(50ms, session);
  EXPECT_EQ(now().sim, SimStatus::flying);

  // The simulator stops answering while the client stays open.
  fake.sim().fail("SimConnect_GetNextDispatch", kFail);
  // A report claims the sim again; letting go of it shows whether one was made.
  auto reported = [&](std::chrono::milliseconds step) {
    sim::reading_sim = SimSource::none;
    pass_after(step, session);
    return sim::reading_sim.load() == SimSource::simconnect;
  };
  EXPECT_FALSE(reported(4950ms));
  EXPECT_TRUE(reported(50ms));
  EXPECT_EQ(now().sim, SimStatus::menu);
  EXPECT_FALSE(now().aircraft);
  EXPECT_TRUE(reported(50ms));
  EXPECT_TRUE(reported(50ms));
}

// Times are handed in as arguments, so no fixture or clock is needed.
TEST(PauseSlot, HoldsOneRequestForFiveSeconds) {
  const Mono t0 = Mono{} + 100s;
  sim::take_pause_request(t0);
  EXPECT_EQ(sim::take_pause_request(t0), std::nullopt);
  sim::post_pause_request(false, t0);
  sim::post_pause_request(true, t0 + 1s);
  // The newer request is 4999 ms old here. Had the slot kept the first one's time, its age would
  // be 5999 ms and it would be dropped.
  EXPECT_EQ(sim::take_pause_request(t0 + 5999ms), true) << "the newer request replaced the older";
  EXPECT_EQ(sim::take_pause_request(t0 + 2s), std::nullopt) << "the slot is empty afterwards";
  sim::post_pause_request(false, t0);
  EXPECT_EQ(sim::take_pause_request(t0 + 5s), std::nullopt);
  // Asks with the time of posting, when the age would be 0: an empty result shows that the request
  // was removed by the late take.
  EXPECT_EQ(sim::take_pause_request(t0), std::nullopt) << "an old request is dropped, not kept";
}

}  // namespace
