// The harness reading a stand-in Prepar3D over its SimConnect pipe with the program's own client:
// the Open, the session's requests in order, the aircraft in the State, the simulator quitting,
// and a simulator that never answers its Open.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/simconnect_peer.h"
#include "support/build_paths.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using namespace tbn::testing;
using Peer = SimConnectPeer;

// Counts rather than just finds, so the log checks below also catch a line written twice.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void expect_open_packet(const Peer::Packet& open) {
  // The size has to be right before the rest is read, as the last word ends at byte 296. A failure
  // here leaves only this helper.
  ASSERT_EQ(open.bytes.size(), 296u);
  EXPECT_EQ(open.word(0), 296u);
  EXPECT_EQ(open.version(), 4u);
  EXPECT_EQ(open.word(8), 0xF0000001u);
  EXPECT_EQ(open.packet_id(), 1u);
  // The name's field runs from byte 16 to 272, so it has 256 bytes, and the fixed fields after it
  // start there.
  EXPECT_EQ(open.text(16), "Tailbeacon");
  EXPECT_EQ(open.word(272), 0u);
  // Compared byte by byte to pin their order in the packet, the zero first.
  EXPECT_EQ(std::vector<std::uint8_t>(open.bytes.begin() + 276, open.bytes.begin() + 280),
            (std::vector<std::uint8_t>{0, 'X', 'S', 'F'}));
  EXPECT_EQ(open.word(280), 10u);
  EXPECT_EQ(open.word(284), 0u);
  EXPECT_EQ(open.word(288), 61259u);
  EXPECT_EQ(open.word(292), 0u);
}

// The session's set-up as the simulator sees it: each request by its id and first argument.
std::vector<std::string> setup_calls(const std::vector<Peer::Packet>& packets) {
  std::vector<std::string> calls;
  // Starts at 1 to pass over the Open, which has packet id 1, so the packet at place i has id i +
  // 1. It stops at 65 calls, leaving out whatever the session sends after its set-up.
  for (std::size_t i = 1; i < packets.size() && calls.size() < 65; ++i) {
    const auto& p = packets[i];
    EXPECT_EQ(p.packet_id(), i + 1) << "numbered in order";
    switch (p.request()) {
      case Peer::ADD_TO_DATA_DEFINITION:
        calls.push_back("define " + std::to_string(p.word(16)) + " " + p.text(20));
        break;
      case Peer::SUBSCRIBE_TO_SYSTEM_EVENT:
        calls.push_back("subscribe " + p.text(20));
        break;
      case Peer::MAP_CLIENT_EVENT:
        calls.push_back("map " + p.text(20));
        break;
      case Peer::ADD_CLIENT_EVENT_TO_GROUP:
        calls.push_back("group " + std::to_string(p.word(20)));
        break;
      case Peer::SET_GROUP_PRIORITY:
        calls.push_back("priority");
        break;
      case Peer::REQUEST_DATA_ON_SIM_OBJECT:
        calls.push_back("request " + std::to_string(p.word(16)));
        break;
      default:
        // A request not known here is still listed, so it shows up in the comparison and isn't
        // silently skipped.
        calls.push_back("other " + std::to_string(p.request()));
    }
  }
  return calls;
}

TEST(SimConnectThroughTheHarness, ReadsPrepar3dOverItsPipeUntilItQuits) {
  TempDir pipes;
  Peer peer(pipes.path() / "Prepar3D v5 SimConnect");
  ASSERT_TRUE(peer.listening());
  // The peer accepts the Open but sends no data yet, which is what holds the State at "menu" until
  // the answers are turned on.
  peer.answer_requests(false);
  peer.set_number("PLANE LATITUDE", 51.4775);
  peer.set_number("PLANE LONGITUDE", -0.4614);
  peer.set_number("PLANE ALTITUDE", 2500);
  peer.set_number("SIM ON GROUND", 0);

  Folders folders;
  // The blanks and capitals are meant: the log has to show the setting read as "wire".
  Process harness({harness_path(), "--pipes=" + pipes.path().string(), "--simconnect= WIRE "}, folders);

  ASSERT_TRUE(Peer::wait_until([&] { return !peer.packets().empty(); }));
  expect_open_packet(peer.packets().front());

  const auto menu = state_when(harness, [](const Json& s) { return s.at("sim") == "menu"; });
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(menu->at("simName"), "Prepar3D v5");
  // Connected but without data, there is a simulator name and no aircraft.
  EXPECT_TRUE(menu->at("aircraft").is_null());

  peer.answer_requests(true);
  const auto flying = state_when(harness, [](const Json& s) { return s.at("sim") == "flying"; });
  ASSERT_TRUE(flying.has_value());
  EXPECT_EQ(flying->at("simName"), "Prepar3D v5");
  EXPECT_NEAR(flying->at("aircraft").at("latitude").get<double>(), 51.4775, 1e-6);
  EXPECT_NEAR(flying->at("aircraft").at("longitude").get<double>(), -0.4614, 1e-6);

  const auto calls = setup_calls(peer.packets());
  // An ASSERT, because the places read below would lie outside a shorter list.
  ASSERT_GE(calls.size(), 65u);
  // The places checked add up to 65: 47 fields from 0 to 46, six from 47 to 52, and the last
  // twelve calls compared one by one. Leaving out or adding a field moves everything after it.
  EXPECT_EQ(calls[0], "define 1 PLANE LATITUDE");
  EXPECT_EQ(calls[46], "define 1 CRASH SEQUENCE");
  EXPECT_EQ(calls[47], "define 2 TITLE");
  EXPECT_EQ(calls[52], "define 2 GPS WP NEXT ID");
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 53, calls.begin() + 65),
            (std::vector<std::string>{"subscribe Sim", "subscribe Pause", "subscribe Pause_EX1",
                                      "map PAUSE_SET", "map PAUSE_TOGGLE", "group 5", "map PAUSE_OFF",
                                      "group 6", "priority", "subscribe Frame", "request 1", "request 2"}));

  // Only MSFS says where its parking is: while Prepar3D is read, the kept answer is offered.
  const fs::path kept = folders.home() / ".local/share/com.quillmarsh.tailbeacon/parking/EGLL.json";
  // Written while the harness is running, so it must be looked up when the command comes. The file
  // has the code in capitals, while the request sends it in small letters with blanks around it.
  fs::create_directories(kept.parent_path());
  const std::string saved =
      R"({"saved":1700000000.5,"spots":[{"kind":"gate-small","name":"Gate A 5","lat":51.5,"lon":-0.25,"heading":90.0,)"
      R"("radiusM":12.5}]})";
  std::ofstream(kept) << saved;
  harness.send(R"({"window":"main","invoke":"airport_parking","args":{"code":" egll "}})");
  const auto parking = harness.answer_to("airport_parking");
  ASSERT_TRUE(parking.has_value());
  // The spots and the time come back as stored; only where they came from and the reason are
  // added.
  Json expected = Json::parse(saved);
  expected = Json{{"from", "saved"},
                  {"saved", expected["saved"]},
                  {"spots", expected["spots"]},
                  {"why", "FSX and Prepar3D don't say where their parking is"}};
  EXPECT_EQ(parking->at("answer"), expected);

  harness.send(R"({"window":"main","invoke":"airport_layout","args":{"code":"egll","lat":null}})");
  const auto layout = harness.answer_to("airport_layout");
  ASSERT_TRUE(layout.has_value());
  // Compared as text, so the order of the keys counts. The code comes back in capitals even when
  // there is no layout to give.
  EXPECT_EQ(layout->at("answer").dump(),
            R"({"from":null,"code":"EGLL","why":"only MSFS says how its airports are laid out"})");

  ASSERT_TRUE(peer.quit());
  const auto closed = state_when(harness, [](const Json& s) { return s.at("sim") == "closed"; });
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(closed->at("simName").is_null());
  EXPECT_TRUE(closed->at("aircraft").is_null());

  // With the simulator closed and no code given, there is nothing to find an airport by, so the
  // code is null too.
  harness.send(R"({"window":"main","invoke":"airport_layout","args":{}})");
  const auto nowhere = harness.answer_to("airport_layout");
  ASSERT_TRUE(nowhere.has_value());
  EXPECT_EQ(nowhere->at("answer").dump(), R"({"from":null,"code":null,"why":"no airport there"})");

  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
  const std::string log = read_file(folders.log_file());
  // Each line exactly once: a single connection that ended because the simulator quit.
  EXPECT_EQ(occurrences(log, "simconnect: TAILBEACON_SIMCONNECT=wire: that client only"), 1u);
  EXPECT_EQ(occurrences(log, "simconnect: connected through the app's own client, pipe "), 1u);
  EXPECT_EQ(occurrences(log, "simconnect: disconnected (the sim quit)"), 1u);
}

TEST(SimConnectThroughTheHarness, GivesUpOnASimulatorThatNeverAnswersAndTriesAgain) {
  TempDir pipes;
  const auto pipe = pipes.path() / "Prepar3D v5 SimConnect";
  Peer peer(pipe);
  ASSERT_TRUE(peer.listening());
  // The pipe takes the connection and the Open, but no reply goes back.
  peer.answer_open(false);

  Folders folders;
  Process harness({harness_path(), "--pipes=" + pipes.path().string(), "--simconnect=wire"}, folders);
  // The first Open has to have arrived before answers are turned on, or the first attempt might
  // succeed and there would be no failure to see.
  ASSERT_TRUE(Peer::wait_until([&] { return !peer.packets().empty(); }));
  peer.answer_open(true);  // from the next attempt on
  const auto menu = state_when(harness, [](const Json& s) { return s.at("sim") == "menu"; });
  ASSERT_TRUE(menu.has_value());
  // The attempt that got no answer and the one that followed it.
  EXPECT_EQ(peer.connections(), 2);

  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
  const std::string log = read_file(folders.log_file());
  // The log gives the wait as 5 s, so this test takes at least that long. The line names the pipe
  // that was tried and is written once.
  EXPECT_EQ(occurrences(log, "simconnect: Prepar3D's running, but the app's own client can't connect: " +
                                 pipe.string() + ": no answer in 5 s"),
            1u);
  EXPECT_EQ(occurrences(log, "simconnect: connected through the app's own client, pipe "), 1u);
}

}  // namespace
