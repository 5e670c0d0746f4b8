// The X-Plane loop against a stand-in X-Plane on a free loopback port, with the clock in the
// test's hands.
#include "sim/xplane.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "fakes/xplane_peer.h"
#include "sim/sim.h"

namespace {

using namespace tbn;
using namespace std::chrono_literals;
using state::SimStatus;
using xplane::XPLANE_DATAREFS;

// The heading, the transponder code and the version each change on their way into the State, to 0,
// "2000" and "X-Plane 12", so the test that reads them back sees that the conversion took place.
const std::map<std::string, float> kFlight = {
    {"sim/flightmodel/position/latitude", 47.4582f}, {"sim/flightmodel/position/longitude", 8.5555f},
    {"sim/flightmodel/position/psi", 359.6f},        {"sim/cockpit/radios/transponder_code", 2000},
    {"sim/flightmodel/failures/onground_any", 1},    {"sim/version/xplane_internal_version", 121000},
};

// Matches the whole text, so the tests can tell a message logged once from one repeated on each
// pass.
std::size_t count(const log::Capture& log, std::string_view text) {
  std::size_t n = 0;
  for (const auto& record : log.records()) n += record.text == text;
  return n;
}

// Takes a view because some datagrams hold zero bytes: a bare literal would end at the first one,
// so callers with such bytes give the length themselves.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// The header, then for each pair the index and the bits of the float, least significant byte
// first. Without pairs it is a header alone, which still tells the loop that X-Plane is there.
std::vector<std::uint8_t> reply(const std::vector<std::pair<std::int32_t, float>>& pairs) {
  std::vector<std::uint8_t> out = bytes("RREF,");
  for (const auto& [index, value] : pairs) {
    for (std::uint32_t v : {static_cast<std::uint32_t>(index), std::bit_cast<std::uint32_t>(value)}) {
      for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  return out;
}

// An IPv4 address of this computer other than a loopback one, if it has one.
std::optional<in_addr> outside_address() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<in_addr> found;
  for (ifaddrs* i = list; i != nullptr && !found; i = i->ifa_next) {
    // An interface may come without an address, so the pointer is tested before the family, and
    // the family before the cast to sockaddr_in below.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
    // Copied, because the list it points into is freed before the function returns.
    const in_addr address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
    if ((ntohl(address.s_addr) >> 24) != 127) found = address;
  }
  ::freeifaddrs(list);
  return found;
}

// Drives the loop by hand on the test's own thread: a test sends datagrams, moves the clock, calls
// pass() and then looks at the store, the log or the peer's requests. The members are built in the
// order they are declared, and the later ones hold on to the earlier ones, so that order matters.
class XplaneLoop : public ::testing::Test {
 protected:
  XplaneLoop() {
    // A timer that does nothing, so that work the store puts off doesn't run in the middle of a
    // test.
    store.set_deferred_timer([](app::App&, std::chrono::steady_clock::duration) {});
    // This is shared by the whole process; it is reset here and in the destructor so that a test
    // ending while connected doesn't affect the next one.
    sim::reading_sim = sim::SimSource::none;
    // The peer stays quiet until a test calls reply_now or deliver, which keeps the moment of each
    // reply in the test's hands.
    peer.answer(false);
    peer.set(kFlight);
  }
  ~XplaneLoop() override { sim::reading_sim = sim::SimSource::none; }

  static xplane::UdpSocket open_socket() {
    std::error_code error;
    auto socket = xplane::UdpSocket::open(error);
    // EXPECT and not ASSERT, which returns without a value and so can't be used in a function that
    // returns a socket.
    EXPECT_TRUE(socket.is_open()) << error.message();
    return socket;
  }

  state::State now() const { return store.snapshot(); }

  // The first pass subscribes; then the peer knows the client.
  void connect_peer() {
    connection.pass();
    // The requests cross a real socket, so their arrival has to be waited for: 42 of them, one for
    // each dataref.
    ASSERT_TRUE(tbn::testing::XplanePeer::wait_until([&] { return peer.requests().size() >= 42; }));
  }

  // Sends `datagram` to the loop and lets one pass take it.
  void deliver(const std::vector<std::uint8_t>& datagram) {
    // Sent before the pass, so that the pass has a datagram to find and needn't wait out its
    // second.
    peer.send_raw(socket.port(), datagram);
    connection.pass();
  }

  // Unix seconds, 12:00 UTC on 2024-06-15. Only advance() moves this clock, so five seconds of
  // silence take no real time.
  FakeClock clock{1718452800};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>(state::no_aircraft_lookups());
  tbn::testing::XplanePeer peer;
  xplane::UdpSocket socket = open_socket();
  // While X-Plane answers, a pass sleeps: here it only notes for how long. While it is silent, a
  // pass waits for a datagram a second at most.
  std::vector<std::chrono::milliseconds> slept;
  xplane::XplaneConnection connection{app,
                                      socket,
                                      {0x7f000001, peer.port()},
                                      [this](std::chrono::milliseconds wait) { slept.push_back(wait); },
                                      1s};
};

TEST_F(XplaneLoop, SubscribesReadsNoticesSilenceAndSubscribesAgain) {
  log::Capture log;
  connect_peer();
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 42u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].from, socket.port());
    // Five header bytes, a 32-bit rate, a 32-bit index and a path field of 400 bytes: 5 + 4 + 4 +
    // 400 = 413.
    EXPECT_EQ(requests[i].size, 413u);
    // Ten replies a second keep ahead of the fastest readings, which are 200 ms apart.
    EXPECT_EQ(requests[i].rate, 10);
    // X-Plane sends this index back in place of the path, so it must be the dataref's position in
    // the table.
    EXPECT_EQ(requests[i].index, static_cast<std::int32_t>(i));
    EXPECT_EQ(requests[i].path, XPLANE_DATAREFS[i]);
  }
  EXPECT_EQ(now().sim, SimStatus::closed) << "nothing is read before X-Plane answers";

  peer.reply_now(socket.port());
  connection.pass();
  EXPECT_EQ(count(log, "xplane: connected"), 1u);
  const auto state = now();
  EXPECT_EQ(state.sim, SimStatus::flying);
  EXPECT_EQ(state.simName, "X-Plane 12");
  ASSERT_TRUE(state.aircraft.has_value());
  EXPECT_EQ(state.aircraft->heading, 0);
  EXPECT_EQ(state.aircraft->transponder, "2000");
  EXPECT_EQ(state.aircraft->onGround, true);
  EXPECT_EQ(sim::reading_sim.load(), sim::SimSource::xplane);

  // Five seconds of silence.
  clock.advance(5s);
  // Exactly five seconds already count as silence. The same pass that clears the aircraft also
  // asks for all the datarefs again, which takes the requests from 42 to 84.
  connection.pass();
  EXPECT_EQ(count(log, "xplane: disconnected"), 1u);
  EXPECT_EQ(now().sim, SimStatus::closed);
  EXPECT_FALSE(now().aircraft.has_value());
  EXPECT_EQ(sim::reading_sim.load(), sim::SimSource::none);
  ASSERT_TRUE(tbn::testing::XplanePeer::wait_until([&] { return peer.requests().size() >= 84; }));
  EXPECT_EQ(peer.requests()[42].index, 0);
  EXPECT_EQ(peer.requests()[83].index, 41);

  // Still silent: said once, and asked again only 5 s after the last request.
  clock.advance(4s);
  // The last requests went out at 5 s and it is now 9 s, so they are only four seconds old. One
  // more second brings the third round, 3 × 42 = 126.
  connection.pass();
  EXPECT_EQ(peer.requests().size(), 84u);
  clock.advance(1s);
  connection.pass();
  ASSERT_TRUE(tbn::testing::XplanePeer::wait_until([&] { return peer.requests().size() >= 126; }));
  EXPECT_EQ(count(log, "xplane: disconnected"), 1u);

  // X-Plane back: connected again.
  peer.reply_now(socket.port());
  connection.pass();
  EXPECT_EQ(count(log, "xplane: connected"), 2u);
  EXPECT_EQ(now().sim, SimStatus::flying);
}

TEST_F(XplaneLoop, ReadsOnlyWhenAReadingIsDue) {
  connect_peer();
  // 0 and 1 are latitude and longitude, without which a reading has no aircraft.
  deliver(reply({{0, 47}, {1, 8}, {xplane::onground_any, 0}, {xplane::vh_ind_fpm, -180}}));
  ASSERT_EQ(now().sim, SimStatus::flying);
  EXPECT_EQ(now().aircraft->verticalSpeedFpm, -180);

  // Not due within the second: the State keeps the last reading.
  deliver(reply({{xplane::vh_ind_fpm, -150}}));
  EXPECT_EQ(now().aircraft->verticalSpeedFpm, -180);
  clock.advance(1s);
  // This reply has no position; the one from the first reply is still in the state, so the
  // aircraft stays.
  deliver(reply({{xplane::onground_any, 1}, {xplane::vh_ind_fpm, -20}}));
  EXPECT_EQ(now().aircraft->verticalSpeedFpm, -20);
  EXPECT_EQ(now().aircraft->onGround, true);

  // While replies keep coming, nothing is asked again, however long ago the subscription was.
  clock.advance(4s);
  // A reply without values is enough to count as a sign of life. By the end the subscription is 1
  // + 4 + 4 = 9 s old, but the replies were never more than four seconds apart.
  deliver(reply({}));
  clock.advance(4s);
  deliver(reply({}));
  EXPECT_EQ(peer.requests().size(), 42u);
}

TEST_F(XplaneLoop, SleepsUntilAReadingIsDueAndThenTakesEveryReplyThatCame) {
  connect_peer();
  deliver(reply({{0, 47}, {1, 8}, {xplane::onground_any, 0}, {xplane::vh_ind_fpm, -180}}));
  ASSERT_EQ(now().aircraft->verticalSpeedFpm, -180);
  EXPECT_TRUE(slept.empty()) << "the first reply is waited for, not slept through";

  // Replies come while the loop sleeps; the pass after the sleep takes them all, the last one wins.
  for (float vs : {-170.f, -160.f, -150.f}) peer.send_raw(socket.port(), reply({{xplane::vh_ind_fpm, vs}}));
  clock.advance(400ms);
  connection.pass();
  // 400 ms have gone by since the last reading and the next is due at 1000 ms.
  EXPECT_EQ(slept.back(), 600ms);
  EXPECT_EQ(now().aircraft->verticalSpeedFpm, -180) << "not due yet";
  clock.advance(600ms);
  connection.pass();
  // The sleep is called even with nothing left to wait for, so a 0 follows the 600.
  EXPECT_EQ(slept.back(), 0ms);
  EXPECT_EQ(now().aircraft->verticalSpeedFpm, -150);

  // Low and fast: a reading every 200 ms.
  deliver(reply({{xplane::groundspeed, 70}, {xplane::y_agl, 30}}));
  clock.advance(1s);
  connection.pass();
  clock.advance(50ms);
  connection.pass();
  EXPECT_EQ(slept.back(), 150ms);
}

TEST_F(XplaneLoop, GarbageNeverConnectsOrMakesANumberThatIsNotOne) {
  log::Capture log;
  connect_peer();
  // The last of these would be a complete reply but for its small letters, so the header has to
  // match in case as well.
  for (const auto& garbage :
       {bytes(""), bytes("RRE"), bytes("RREF"), bytes(std::string_view("DATA*\x01\0\0\0", 9)),
        bytes(std::string_view("CMND\0sim/operation/pause_on", 27)),
        bytes(std::string_view("rref,\0\0\0\0\0\0\x40\x40", 13))}) {
    deliver(garbage);
  }
  EXPECT_EQ(count(log, "xplane: connected"), 0u);
  EXPECT_EQ(now().sim, SimStatus::closed);

  // A reply with its position not a number and a tail too short for a pair: data, but no aircraft.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The NaN takes the position away, 42 and -7 lie outside the table, and three bytes are less
  // than the eight of a pair. What is left still shows that X-Plane answers, hence connected and
  // in the menu.
  auto odd = reply({{0, nan}, {1, 8}, {42, 1}, {-7, 1}});
  odd.insert(odd.end(), {1, 2, 3});
  deliver(odd);
  EXPECT_EQ(count(log, "xplane: connected"), 1u);
  EXPECT_EQ(now().sim, SimStatus::menu);
  EXPECT_FALSE(now().aircraft.has_value());

  // Every other value not a number: the aircraft, with those members absent.
  std::vector<std::pair<std::int32_t, float>> nans = {{0, 47}, {1, 8}};
  for (std::int32_t i = 2; i < 42; ++i) nans.push_back({i, nan});
  // Without this second no new reading would be due, and the State would still show the menu.
  clock.advance(1s);
  deliver(reply(nans));
  const auto state = now();
  ASSERT_EQ(state.sim, SimStatus::flying);
  const auto& a = *state.aircraft;
  EXPECT_FALSE(a.heading || a.altitudeFt || a.simRate || a.transponder || a.engines || a.simTime);
  // Going through the written form also covers the members that the check above doesn't name.
  const auto written = a.to_value();
  for (const auto& [key, value] : written.items()) {
    EXPECT_TRUE(value.is_null() || !value.is_number() || std::isfinite(value.get<double>())) << key;
  }
}

TEST_F(XplaneLoop, DatagramsFromOutsideTheComputerAreIgnored) {
  const auto outside = outside_address();
  if (!outside) GTEST_SKIP() << "this computer has no address but loopback";
  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr = *outside;
  // Binding makes the outside address the source of what is sent, although it still goes to
  // 127.0.0.1. The port is left at 0, so the system picks a free one.
  ASSERT_EQ(::bind(sender, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
  auto send = [&](std::uint16_t port, const std::vector<std::uint8_t>& datagram) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };

  log::Capture log;
  connect_peer();
  // The road from that address to a loopback port is open: the peer hears it.
  send(peer.port(), bytes(std::string_view("CMND\0outside", 12)));
  ASSERT_TRUE(tbn::testing::XplanePeer::wait_until([&] { return !peer.commands().empty(); }));
  // With its position this reply would connect the loop and give an aircraft, as in the tests
  // above; what differs is the address it comes from.
  send(socket.port(), reply({{0, 47}, {1, 8}}));
  connection.pass();
  EXPECT_EQ(count(log, "xplane: connected"), 0u);
  EXPECT_EQ(now().sim, SimStatus::closed);
  ::close(sender);
}

// The process's own socket: pause requests and the exit step go through it to X-Plane's endpoint.
TEST(XplaneSocket, PauseRequestsAndTheExitStepReachXplane) {
  FakeClock clock;
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  tbn::testing::XplanePeer peer;
  peer.answer(false);
  // Must come before the first command, or the pause requests would go to X-Plane's default port.
  // The setting belongs to the whole process and outlasts this test, so the last line puts it
  // back.
  xplane::set_xplane_endpoint({.port = peer.port()});
  log::Capture log;

  const xplane::UdpSocket* socket = xplane::open_xplane_socket();
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(xplane::open_xplane_socket(), socket) << "the first socket stays";
  EXPECT_EQ(xplane::xplane_socket(), socket);

  // Pause requests go to the simulator being read. With none, the call below returns false and
  // sends nothing, which the count of exactly two commands confirms.
  sim::reading_sim = sim::SimSource::xplane;
  // The argument says whether the simulator is paused now, not what is wanted: false sends
  // pause_on and true sends pause_off.
  EXPECT_TRUE(sim::request_sim_pause(false));
  EXPECT_TRUE(sim::request_sim_pause(true));
  sim::reading_sim = sim::SimSource::none;
  EXPECT_FALSE(sim::request_sim_pause(false));
  ASSERT_TRUE(tbn::testing::XplanePeer::wait_until([&] { return peer.commands().size() >= 2; }));
  const auto commands = peer.commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].path, "sim/operation/pause_on");
  EXPECT_EQ(commands[1].path, "sim/operation/pause_off");
  EXPECT_EQ(commands[0].from, socket->port());
  EXPECT_TRUE(log.contains("xplane: sent Pause (sim/operation/pause_on)"));
  EXPECT_TRUE(log.contains("xplane: sent Resume (sim/operation/pause_off)"));

  xplane::stop_xplane_subscriptions(app);
  ASSERT_TRUE(tbn::testing::XplanePeer::wait_until([&] { return peer.requests().size() >= 42; }));
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 42u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // A rate of 0 ends a subscription. It goes out for the same indices and from the same socket
    // as the subscriptions, since X-Plane has to recognise which ones to stop.
    EXPECT_EQ(requests[i].rate, 0);
    EXPECT_EQ(requests[i].index, static_cast<std::int32_t>(i));
    EXPECT_EQ(requests[i].from, socket->port());
  }
  xplane::set_xplane_endpoint({});
}

TEST(XplaneEndpoint, ParsesAnAddressAndPort) {
  using xplane::Endpoint;
  EXPECT_EQ(xplane::parse_endpoint("127.0.0.1:49000"), (Endpoint{0x7f000001, 49000}));
  EXPECT_EQ(xplane::parse_endpoint("127.0.0.2:1"), (Endpoint{0x7f000002, 1}));
  // Both parts are required and neither gets a default. Ports run from 1 to 65535, host names
  // aren't looked up, and a stray character after the port spoils the whole text instead of being
  // cut off.
  for (const char* bad : {"", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "localhost:49000",
                          "127.0.0.1:49000x", ":49000"}) {
    EXPECT_FALSE(xplane::parse_endpoint(bad).has_value()) << bad;
  }
  // The socket test rests on these defaults: it gives only a port when it points to the peer, and
  // {} to go back.
  EXPECT_EQ(Endpoint{}, (Endpoint{0x7f000001, 49000})) << "X-Plane's own port on this computer";
}

}  // namespace
