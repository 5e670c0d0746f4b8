// The harness reading a stand-in X-Plane over UDP: subscriptions, the aircraft in the State, the
// silence, and the stop at exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/xplane_peer.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// The values in the simulator's own units, chosen so that conversion and rounding show: 1066.8 m
// is 3500 ft, 609.6 m is 2000 ft and 102.9 m/s is 200.02 kt, published as 200. Indicated airspeed
// is left out on purpose of the null check in the first test.
const std::map<std::string, float> kFlight = {
    {"sim/flightmodel/position/latitude", 47.4582f},
    {"sim/flightmodel/position/longitude", 8.5555f},
    {"sim/flightmodel/position/elevation", 1066.8f},
    {"sim/cockpit2/gauges/indicators/altitude_ft_pilot", 3512.4f},
    {"sim/flightmodel/position/y_agl", 609.6f},
    {"sim/flightmodel/position/groundspeed", 102.9f},
    {"sim/flightmodel/position/psi", 359.6f},
    {"sim/cockpit/radios/transponder_code", 421},
    {"sim/flightmodel/failures/onground_any", 0},
    {"sim/aircraft/engine/acf_num_engines", 2},
    {"sim/version/xplane_internal_version", 121000},
};

// The harness with the test's X-Plane peer as its X-Plane.
Process harness_for(const Folders& folders, std::optional<std::uint16_t> xplane_port) {
  // Without a port the option still names 49000, so the harness is always told where to look.
  return Process({harness_path(), "--xplane=127.0.0.1:" + std::to_string(xplane_port.value_or(49000))},
                 folders);
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The port of the process's UDP socket on the loopback address, found through /proc: other
// programs may be talking to a well-known port at the same time.
std::optional<std::uint16_t> loopback_udp_port(pid_t pid) {
  // Two steps: collect the inodes of the sockets the process has open, then find the row of the
  // UDP table with one of them.
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::set<std::string> inodes;
  // Errors end in an empty result instead of an exception, as a descriptor may close between being
  // listed and being read.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(proc / "fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    // The link reads like "socket:[12345]", 14 characters: from position 8, 14 - 9 = 5 characters
    // give "12345".
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  // The table lists the sockets of the whole network namespace, not just this process's, hence the
  // match by inode.
  std::ifstream table(proc / "net/udp");
  std::string row;
  // Drops the heading row.
  std::getline(table, row);
  while (std::getline(table, row)) {
    std::istringstream fields(row);
    std::vector<std::string> field;
    for (std::string f; fields >> f;) field.push_back(f);
    // Field 9 is the inode; a shorter row can't be matched.
    if (field.size() < 10 || !inodes.contains(field[9])) continue;
    if (!field[1].starts_with("0100007F:")) continue;
    // The port follows the eight address digits and the colon, in hexadecimal: "0100007F:C350"
    // gives 50000.
    return static_cast<std::uint16_t>(std::stoul(field[1].substr(9), nullptr, 16));
  }
  return std::nullopt;
}

// One full round of subscriptions, in index order and all at the same rate; rate 0 is the round
// that stops them. The ASSERT on the count leaves this helper alone, not the calling test, and
// keeps `front` and `back` off an empty list.
void expect_subscriptions(const std::vector<XplanePeer::Request>& requests, std::int32_t rate) {
  ASSERT_EQ(requests.size(), 42u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].size, 413u) << i;
    EXPECT_EQ(requests[i].rate, rate) << i;
    EXPECT_EQ(requests[i].index, static_cast<std::int32_t>(i));
  }
  EXPECT_EQ(requests.front().path, "sim/flightmodel/position/latitude");
  EXPECT_EQ(requests.back().path, "sim/flightmodel2/misc/has_crashed");
}

bool flying(const Json& state) {
  return state.at("sim") == "flying";
}

TEST(XplaneThroughTheHarness, FliesFallsSilentAndStopsTheSubscriptionsAtExit) {
  XplanePeer peer;
  ASSERT_TRUE(peer.bound());
  peer.set(kFlight);
  Folders folders;
  Process harness = harness_for(folders, peer.port());

  ASSERT_TRUE(XplanePeer::wait_until([&] { return peer.requests().size() >= 42; }));
  // The harness's port tells its requests from those of anyone else who might send to the peer.
  const std::uint16_t client = peer.requests().front().from;
  expect_subscriptions(peer.requests_from(client), 10);

  const auto state = state_when(harness, flying);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->at("simName"), "X-Plane 12");
  const Json& aircraft = state->at("aircraft");
  // As a float 47.4582 is really about 47.4581986, off by more than 1e-6, so this tolerance holds
  // only when the published value has been rounded.
  EXPECT_NEAR(aircraft.at("latitude").get<double>(), 47.4582, 1e-9);
  EXPECT_NEAR(aircraft.at("longitude").get<double>(), 8.5555, 1e-9);
  // 359.6 rounds to 360, which is published as 0.
  EXPECT_EQ(aircraft.at("heading"), 0.0);
  // The simulator gives the code as the number 421; the leading zero is put back to make four
  // digits.
  EXPECT_EQ(aircraft.at("transponder"), "0421");
  EXPECT_EQ(aircraft.at("altitudeFt"), 3512.0);
  EXPECT_EQ(aircraft.at("trueAltitudeFt"), 3500.0);
  EXPECT_EQ(aircraft.at("altitudeAglFt"), 2000.0);
  EXPECT_EQ(aircraft.at("groundSpeedKt"), 200.0);
  EXPECT_EQ(aircraft.at("onGround"), false);
  EXPECT_EQ(aircraft.at("engines"), 2);
  EXPECT_EQ(aircraft.at("paused"), false);
  // A value the peer never sent is null, not zero.
  EXPECT_TRUE(aircraft.at("iasKt").is_null());
  EXPECT_FALSE(aircraft.contains("simTime"));

  peer.answer(false);
  // 42 from the start and 42 more: silence makes the harness subscribe afresh on the same socket.
  ASSERT_TRUE(XplanePeer::wait_until([&] { return peer.requests_from(client).size() >= 84; }))
      << "asked again after the silence";
  const auto requests = peer.requests_from(client);
  expect_subscriptions({requests.begin() + 42, requests.begin() + 84}, 10);
  const auto closed = state_when(harness, [](const Json& s) { return s.at("sim") == "closed"; });
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(closed->at("aircraft").is_null());
  EXPECT_TRUE(closed->at("simName").is_null());

  // Counted anew, since the harness may have asked more than twice by now; what comes after this
  // has to be the stopping round.
  const std::size_t before_exit = peer.requests_from(client).size();
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
  // The process has ended, but its last datagrams may still wait to be read by the peer's side.
  ASSERT_TRUE(XplanePeer::wait_until([&] { return peer.requests_from(client).size() >= before_exit + 42; }));
  const auto all = peer.requests_from(client);
  expect_subscriptions({all.begin() + static_cast<std::ptrdiff_t>(before_exit), all.end()}, 0);

  // Read after the exit, so the log is complete. One line each shows that neither the repeated
  // requests nor the exit logged the change again.
  const std::string log = read_file(folders.log_file());
  EXPECT_EQ(occurrences(log, "xplane: connected"), 1u);
  EXPECT_EQ(occurrences(log, "xplane: disconnected"), 1u);
}

TEST(XplaneThroughTheHarness, TalksToPort49000OnThisComputer) {
  XplanePeer peer(49000, false);
  // A simulator running on this computer may hold the port, which is no failure of the program.
  if (!peer.bound()) GTEST_SKIP() << "port 49000 is taken";
  peer.set(kFlight);
  Folders folders;
  Process harness = harness_for(folders, std::nullopt);

  std::optional<std::uint16_t> client;
  // The socket may not exist on the first tries, so the port is looked up again on each one.
  // Passing also means `client` is set, which the lines below depend on.
  ASSERT_TRUE(XplanePeer::wait_until([&] {
    client = loopback_udp_port(harness.pid());
    return client && peer.requests_from(*client).size() >= 42;
  }));
  expect_subscriptions(peer.requests_from(*client), 10);

  // The peer is narrowed to the harness's port before answering is turned on, so no other program
  // on this well-known port gets an answer in between.
  peer.answer_only(*client);
  peer.answer(true);
  const auto state = state_when(harness, flying);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->at("aircraft").at("transponder"), "0421");

  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
  ASSERT_TRUE(XplanePeer::wait_until([&] { return peer.requests_from(*client).size() >= 84; }));
  const auto requests = peer.requests_from(*client);
  expect_subscriptions({requests.begin() + 42, requests.end()}, 0);
}

}  // namespace
