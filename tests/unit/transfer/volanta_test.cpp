/*
 * Checks the client that follows Volanta's local overlay feed on three levels: single messages
 * against a Memory, the whole follow loop against a fake server, and the on/off choice as read
 * from its file. In the loop tests a message travels from the fake through the connection into the
 * State's volanta section, where the tests read it. Time is in the test's hands: a fake clock
 * tells how old the last rebuild is, and a hand timer records each pause and ends it on release.
 * The loop runs on the runtime's own threads, so a test first waits for a State change, a received
 * answer or a recorded pause, then compares.
 */
#include "transfer/volanta.h"

#include <gtest/gtest.h>

#include <boost/asio/use_future.hpp>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/fake_volanta.h"
#include "fakes/recording_shell.h"
#include "support/hand_timer.h"
#include "support/log_lines.h"
#include "support/temp_dir.h"

namespace tbn::volanta {
namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::steady_clock::duration;

// The seq_id is judged by truthiness as JavaScript has it: 0, "", false, null and a missing one
// ask for no answer, while an empty array or object does. The answer echoes the value with its
// JSON type kept, so "a" stays a string and true a boolean.
TEST(VolantaMessages, WhatAMessageAsksAndLeavesInTheMemory) {
  struct Case {
    const char* message;
    const char* answer;  // none: ""
  };
  const Case cases[] = {
      {R"({"seq_id":0})", ""},
      {R"({"seq_id":""})", ""},
      {R"({"seq_id":false})", ""},
      {R"({"seq_id":null})", ""},
      {R"({"name":"X"})", ""},
      {R"({"seq_id":1})", R"({"seq_id":1,"type":"MESSAGE"})"},
      {R"({"seq_id":"a"})", R"({"seq_id":"a","type":"MESSAGE"})"},
      {R"({"seq_id":true})", R"({"seq_id":true,"type":"MESSAGE"})"},
      {R"({"seq_id":[]})", R"({"seq_id":[],"type":"MESSAGE"})"},
      {R"({"seq_id":{}})", R"({"seq_id":{},"type":"MESSAGE"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(acknowledgement(Json::parse(c.message)).value_or(""), c.answer) << c.message;

  // One Memory runs through all the messages below, so their order matters: each expectation rests
  // on what the earlier messages left behind.
  Memory memory;
  EXPECT_EQ(read_overlay_message(memory, Json::parse(R"({"seq_id":"s"})")), MessageKind::other);
  EXPECT_EQ(read_overlay_message(memory, Json::parse(R"({"name":"POSITION_UPDATE","data":{"latitude":1}})")),
            MessageKind::position);
  EXPECT_EQ(rebuild(memory), nullptr) << "a position before any flight";
  // Latitude 1 came by POSITION_UPDATE before this, so the 2 that the state message carries must
  // not replace it.
  EXPECT_EQ(read_overlay_message(memory, Json::parse(R"({"name":"SET_OVERLAY_STATE","data":{
      "flight":{"originIcao":"EDDF"},"latestPosition":{"latitude":2}}})")),
            MessageKind::state);
  EXPECT_EQ(memory.latestPosition["latitude"], 1) << "the position held is kept";
  EXPECT_EQ(memory.richStatus, nullptr);
  // Names are matched with their case, and data must be an object. Both refused messages leave the
  // flight as it was, which the EDDF check at the end shows.
  EXPECT_EQ(read_overlay_message(memory, Json::parse(R"({"name":"set_overlay_state","data":{}})")),
            MessageKind::other);
  EXPECT_EQ(read_overlay_message(memory, Json::parse(R"({"name":"POSITION_UPDATE","data":[1]})")),
            MessageKind::other);
  EXPECT_EQ(memory.flight["originIcao"], "EDDF");
}

// Each attempt asks for its 3 s for opening too, also when the opening wins.
using HandTimer = tbn::testing::HandTimer<Duration>;

class Following : public ::testing::Test {
 protected:
  Following() {
    app.manage<state::Store>(state::no_aircraft_lookups());
    set_volanta_port(volanta.port());
  }
  // The runtime stops first because timer and app are declared after it and so are destroyed
  // before it; a follow still running would use them after their end. The port is set outside the
  // App, so it's put back for the tests that come later.
  ~Following() override {
    runtime.stop();
    set_volanta_port(kPort);
  }

  std::filesystem::path file() const { return dir.path() / "volanta.json"; }
  // The stream is a temporary, closed at the end of its statement, so the choice is fully on disk
  // before manage_volanta gets the path.
  void start(bool on) {
    std::ofstream(file()) << (on ? R"({"enabled":true})" : R"({"enabled":false})");
    manage_volanta(app, file());
    spawn_volanta_follow(app, timer.pause());
  }
  state::VolantaStatus shown() { return app.state<state::Store>().snapshot().volanta; }
  // Waits for the State's volanta section to satisfy `ready` (bounded only against hangs).
  template <class Ready>
  bool until(Ready ready) {
    state::Store& store = app.state<state::Store>();
    for (;;) {
      // The version is read before the State is looked at. A change that lands between the look
      // and the wait then differs from `seen` and ends the wait; read afterwards, it would be
      // missed.
      const auto seen = store.changes().version();
      if (ready(shown())) return true;
      auto change = store.changes().async_wait_change(seen, boost::asio::use_future);
      if (change.wait_for(60s) != std::future_status::ready) return false;
    }
  }
  // The longitude stays at 4, between origin and destination, so the latitude alone makes one
  // flownNm differ from another. A failing ASSERT_TRUE leaves this helper but not the test that
  // called it.
  void send_state(int seq, double lat) {
    ASSERT_TRUE(volanta.send(R"({"seq_id":)" + std::to_string(seq) + R"(,"name":"SET_OVERLAY_STATE","data":{
      "flight":{"originIcao":"EDDF","origin":{"icaoCode":"EDDF","latitude":50,"longitude":8},
                "destination":{"icaoCode":"EGLL","latitude":51,"longitude":0}},
      "latestPosition":{"latitude":)" +
                             std::to_string(lat) + R"(,"longitude":4}}})"));
  }
  void send_position(double lat) {
    ASSERT_TRUE(volanta.send(R"({"name":"POSITION_UPDATE","data":{"latitude":)" + std::to_string(lat) +
                             R"(,"longitude":4}})"));
  }
  // Needs a flight with a number in flownNm, as get<double> throws on null: wait for the flight to
  // be an object first.
  double flown() { return shown().flight["flownNm"].get<double>(); }

  tbn::testing::LogLines log{"volanta"};
  tbn::testing::TempDir dir;
  tbn::testing::FakeVolanta volanta;
  tbn::testing::RecordingShell shell;
  FakeClock clock{1'790'000'000};
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  HandTimer timer;
};

TEST_F(Following, AcknowledgesFirstAndRebuildsFromPositionsAtMostEveryFiveSeconds) {
  start(true);
  ASSERT_TRUE(volanta.wait_connections(1));
  ASSERT_TRUE(until([](const state::VolantaStatus& v) { return v.enabled && v.connected; }));
  const auto opening = volanta.openings().at(0);
  EXPECT_EQ(opening.target, "/listen/overlay");
  EXPECT_EQ(std::count(opening.headers.begin(), opening.headers.end(), "user-agent"), 0);

  send_state(7, 50.5);
  ASSERT_TRUE(volanta.wait_received(1));
  EXPECT_EQ(volanta.received()[0], R"({"seq_id":7,"type":"MESSAGE"})");
  ASSERT_TRUE(until([](const state::VolantaStatus& v) { return v.flight.is_object(); }));
  const double first = flown();

  clock.advance(2s);
  send_position(50.6);
  clock.advance(2s);
  send_position(50.7);
  // The mark is a fence. Positions get no answer, so the answer to a message sent after them shows
  // that both were read, and the unchanged figure isn't just a look taken too early.
  ASSERT_TRUE(volanta.send(R"({"seq_id":"mark"})"));
  ASSERT_TRUE(volanta.wait_received(2));
  EXPECT_EQ(flown(), first) << "positions 2 and 4 s after the rebuild";
  // This comes 4 s after the rebuild, inside the five seconds, yet it rebuilds. Its own 50.9 gives
  // way to the 50.7 held.
  send_state(8, 50.9);
  ASSERT_TRUE(until([&](const state::VolantaStatus& v) { return v.flight["flownNm"] != first; }))
      << "a state message rebuilds at once, with the position held";
  const double rebuilt = flown();
  clock.advance(2s);
  send_position(50.8);
  send_state(9, 50.9);
  ASSERT_TRUE(until([&](const state::VolantaStatus& v) { return v.flight["flownNm"] != rebuilt; }))
      << "the newest position";

  const double after_state = flown();
  clock.advance(2s);
  send_position(51.0);
  ASSERT_TRUE(volanta.send(R"({"seq_id":"mark"})"));
  // The fifth answer is this mark's: 7, mark, 8 and 9 were answered before it.
  ASSERT_TRUE(volanta.wait_received(5));
  EXPECT_EQ(flown(), after_state) << "2 s after a rebuild";
  // 2 s and 3 s make exactly 5 s since the last rebuild, so the limit itself is enough. The
  // latitude is 51.0 again, and the figure still changes because the earlier 51.0 wasn't shown.
  clock.advance(3s);
  send_position(51.0);
  ASSERT_TRUE(until([&](const state::VolantaStatus& v) { return v.flight["flownNm"] != after_state; }))
      << "5 s after it";
}

TEST_F(Following, AClosedConnectionWaitsTenSecondsUnlessTheSwitchIsSet) {
  start(true);
  ASSERT_TRUE(volanta.wait_connections(1));
  send_state(1, 50.5);
  ASSERT_TRUE(until([](const state::VolantaStatus& v) { return v.flight.is_object(); }));
  ASSERT_TRUE(volanta.close());
  ASSERT_TRUE(until([](const state::VolantaStatus& v) { return !v.connected && v.flight.is_null(); }));
  // 3 s is the limit on the opening, 10 s the pause after the close. The test doesn't release the
  // 10 s, so the second connection below must come from the switch.
  EXPECT_EQ(timer.waits(2), (std::vector<Duration>{3s, 10s}));
  EXPECT_TRUE(log.has("volanta: disconnected"));
  EXPECT_FALSE(log.has("volanta: Operation")) << "a close frame isn't a read error";

  set_volanta(app, file(), true);
  ASSERT_TRUE(volanta.wait_connections(2)) << "switching on again tries at once";
  EXPECT_TRUE(until([](const state::VolantaStatus& v) { return v.connected; }));

  set_volanta(app, file(), false);
  ASSERT_TRUE(volanta.wait_ended(2));
  EXPECT_TRUE(until([](const state::VolantaStatus& v) { return !v.enabled && !v.connected; }));
  std::ifstream saved(file());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), R"({"enabled":false})");
  // The third pause is the second connection's opening limit; switching off adds no further 10 s.
  EXPECT_EQ(timer.waits(3), (std::vector<Duration>{3s, 10s, 3s}))
      << "off waits for the switch, not the timer";
}

TEST_F(Following, NoListenerLogsNothingAndASilentOneIsNoAnswerAfterThreeSeconds) {
  set_volanta_port(1);
  start(true);
  EXPECT_EQ(timer.waits(2), (std::vector<Duration>{3s, 10s}));
  EXPECT_TRUE(log.lines().empty());

  volanta.stall_openings();
  // The port changes while the loop is still in its 10 s pause, so the next attempt, begun by the
  // release, finds the stalled fake.
  set_volanta_port(volanta.port());
  timer.release();
  ASSERT_TRUE(volanta.wait_tcp(1));
  EXPECT_EQ(timer.waits(3), (std::vector<Duration>{3s, 10s, 3s}));
  // This release ends the 3 s opening limit while the fake still holds its reply back, which makes
  // the limit win.
  timer.release();
  EXPECT_EQ(timer.waits(4), (std::vector<Duration>{3s, 10s, 3s, 10s}));
  EXPECT_TRUE(log.has("volanta: no answer"));
  EXPECT_FALSE(log.has("volanta: connected"));
}

TEST_F(Following, AMessageOverOneMebibyteEndsTheConnection) {
  start(true);
  ASSERT_TRUE(volanta.wait_connections(1));
  // 2 << 20 is 2,097,152 bytes, twice the limit. The result of send isn't checked, since the other
  // end may close before all of it is written.
  volanta.send(std::string(2 << 20, ' '));
  ASSERT_TRUE(volanta.wait_ended(1));
  EXPECT_EQ(timer.waits(2), (std::vector<Duration>{3s, 10s}));
  EXPECT_TRUE(log.has("volanta: disconnected"));
  EXPECT_FALSE(shown().connected);
}

TEST(VolantaFile, AnUnreadableChoiceIsPutAsideAndFollowingStartsOff) {
  tbn::testing::TempDir dir;
  const auto file = dir.path() / "volanta.json";
  // A missing key, a value that isn't a boolean and a key given twice are refused alike, even when
  // both values agree. The file put aside is removed each time, so that its presence proves the
  // move for this text and not for the one before.
  for (const char* text : {"{}", R"({"enabled":1})", R"({"enabled":true,"enabled":true})"}) {
    std::ofstream(file) << text;
    EXPECT_FALSE(read_enabled(file)) << text;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "volanta.bad.json")) << text;
    std::filesystem::remove(dir.path() / "volanta.bad.json");
  }
  // Unknown keys beside a valid choice do no harm, and a file that doesn't exist reads as off.
  std::ofstream(file) << R"({"enabled":true,"other":[1]})";
  EXPECT_TRUE(read_enabled(file));
  EXPECT_FALSE(read_enabled(dir.path() / "none.json"));
}

}  // namespace
}  // namespace tbn::volanta
