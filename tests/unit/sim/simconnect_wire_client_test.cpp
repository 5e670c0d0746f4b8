/*
 * Connects the wire client to a Unix socket on which a scripted peer plays the simulator from a
 * thread of its own. The peer first reads the client's 296-byte open packet, then answers, stays
 * silent, floods or hangs up, and the test checks what the client returns and logs. The peer must
 * be listening before the client connects, and its script must be able to end before its
 * destructor joins the thread. Where a wait has to run out, most of the time comes from a stepping
 * clock, so five seconds pass without being waited for.
 */
#include "sim/simconnect_wire_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "core/log.h"
#include "fakes/simconnect_fake/messages.h"
#include "sim/simconnect_types.h"
#include "stepping_clock.h"
#include "support/temp_dir.h"

namespace {

using namespace tbn::simconnect;
namespace msg = tbn::testing::simconnect_messages;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using tbn::testing::patient_timing;
using tbn::testing::SteppingClock;

// A message of the largest size there may be, of an id nobody reads.
Bytes largest_message() {
  Bytes bytes = msg::Writer(99).done();
  bytes.resize(0x100000);
  // The resize leaves the old size in the first word, so it is written again, lowest byte first:
  // 0x100000 becomes 00 00 10 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(bytes.size() >> (8 * i));
  return bytes;
}

// A simulator end of the stand-in pipe that runs one script on the accepted connection.
class ScriptedSim {
 public:
  // Binds and listens before the thread starts, so a client can connect as soon as the constructor
  // returns. The script owns the connection until it returns; then the descriptor is closed, which
  // the client sees as a hang-up.
  ScriptedSim(const std::string& path, std::function<void(int)> script) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has to fit sun_path with room for a final zero, which the zeroed address supplies.
    std::memcpy(address.sun_path, path.data(), path.size());
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    thread_ = std::thread([this, script = std::move(script)] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      script(fd);
      ::close(fd);
    });
  }
  ~ScriptedSim() {
    // Joins before closing the listener, which the thread still uses in accept(). This waits for
    // as long as the script runs, so a test must connect and then let the script finish.
    thread_.join();
    ::close(listener_);
  }

  // One recv may bring only part of the bytes, hence the loop. Returns fewer than asked for once
  // the client hangs up, so scripts also use a read of one byte to wait for that.
  static Bytes read_exactly(int fd, std::size_t count) {
    Bytes bytes(count);
    std::size_t got = 0;
    while (got < count) {
      const auto n = ::recv(fd, bytes.data() + got, count - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }
  // False once the client has hung up.
  static bool send_all(int fd, const Bytes& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      // Without MSG_NOSIGNAL, writing to a client that has hung up would raise SIGPIPE and end the
      // whole test program instead of returning an error.
      const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int listener_ = -1;
  std::thread thread_;
};

TEST(WireSimConnect, OpensSendsNumberedPacketsAndReadsMessages) {
  tbn::testing::TempDir dir;
  const std::string path = (dir.path() / "Prepar3D v5 SimConnect").string();
  Bytes open_seen, request_seen;
  const auto exception = msg::exception(5, 1, 0);
  const auto answer = msg::open_answer("Prepar3D", {5, 0, 24, 0});
  const auto quit = msg::quit();
  {
    // The inner block ends with the join, so the bytes that the script stored can be read after it
    // without a race.
    ScriptedSim sim(path, [&](int fd) {
      open_seen = ScriptedSim::read_exactly(fd, 296);
      // Both messages go out in one write, so the client has to split them itself. The exception
      // ahead of the answer mustn't end the wait, and both are handed over in order.
      Bytes both = exception;
      both.insert(both.end(), answer.begin(), answer.end());
      ScriptedSim::send_all(fd, both);
      request_seen = ScriptedSim::read_exactly(fd, 48);
      ScriptedSim::send_all(fd, quit);
      ScriptedSim::read_exactly(fd, 1);  // until the client hangs up
    });
    auto opened = open_wire_client(path, patient_timing());
    ASSERT_TRUE(std::holds_alternative<WireOpened>(opened)) << std::get<std::string>(opened);
    auto& [client, messages] = std::get<WireOpened>(opened);
    EXPECT_EQ(client->transport_name(), "the app's own client, pipe " + path);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], exception);
    EXPECT_EQ(messages[1], answer);
    EXPECT_TRUE(client->request_data(kNumbersDefinition));
    std::optional<std::span<const std::uint8_t>> got;
    while (!(got = client->next_dispatch())) std::this_thread::yield();
    // The span only refers to the message, so its bytes are copied for the comparison while the
    // client still exists.
    EXPECT_EQ(Bytes(got->begin(), got->end()), quit);
    // Hanging up lets the script's last read return, without which the join at the end of the
    // block would wait forever.
    client.reset();
  }
  ASSERT_EQ(open_seen.size(), 296u);
  EXPECT_EQ(word_at(open_seen, 12), 1u);
  ASSERT_EQ(request_seen.size(), 48u);
  EXPECT_EQ(word_at(request_seen, 8), 0xF000000Eu);
  // Packets are numbered in the order they are sent: the open packet was 1, so the request is 2.
  EXPECT_EQ(word_at(request_seen, 12), 2u);
}

TEST(WireSimConnect, OpenFailures) {
  tbn::testing::TempDir dir;
  const std::string path = (dir.path() / "pipe").string();
  // Nothing has been bound at this path yet, so the system's own error text is the reason.
  auto missing = open_wire_client(path);
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing), "No such file or directory");

  struct Case {
    Bytes reply;
    std::string reason;
  };
  // Each script replies and then closes. A quit is reported as such although the close follows it,
  // and an exception read before the close is named in the reason.
  const std::vector<Case> cases = {
      {msg::quit(), "the sim quit"},
      {msg::exception(5, 1, 0), "the sim closed the pipe, having said VERSION_MISMATCH"},
      {{}, "the sim closed the pipe"},
      {{1, 0, 0x10, 0, 4, 0, 0, 0, 2, 0, 0, 0}, "the sim closed the pipe"},  // 1048577 bytes: can't be
  };
  for (const auto& c : cases) {
    // Closing a socket leaves its file behind, and bind() fails on a path that exists.
    std::filesystem::remove(path);
    tbn::log::Capture capture;
    ScriptedSim sim(path, [&](int fd) {
      ScriptedSim::read_exactly(fd, 296);
      ScriptedSim::send_all(fd, c.reply);
    });
    auto opened = open_wire_client(path, patient_timing());
    ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << c.reason;
    EXPECT_EQ(std::get<std::string>(opened), c.reason);
  }
}

TEST(WireSimConnect, ImpossibleSizeKillsTheClient) {
  tbn::testing::TempDir dir;
  const std::string path = (dir.path() / "pipe").string();
  Bytes tail;
  ScriptedSim sim(path, [&](int fd) {
    ScriptedSim::read_exactly(fd, 296);
    ScriptedSim::send_all(fd, msg::open_answer("Prepar3D", {5, 0, 24, 0}));
    // Declares 11 bytes, one less than the 12-byte header, so no later message boundary could be
    // found.
    ScriptedSim::send_all(fd, Bytes{11, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0});
    tail = ScriptedSim::read_exactly(fd, 1);
  });
  tbn::log::Capture capture;
  auto opened = open_wire_client(path, patient_timing());
  ASSERT_TRUE(std::holds_alternative<WireOpened>(opened));
  auto& client = std::get<WireOpened>(opened).client;
  while (!client->dead()) EXPECT_FALSE(client->next_dispatch());
  EXPECT_TRUE(capture.contains("a message of 11 bytes, which can't be: giving up on it"));
  // Dead: nothing more goes out, and no packet id is used up.
  EXPECT_FALSE(client->subscribe_to_system_event(1, "Sim"));
  EXPECT_EQ(client->transmit_pause(PauseCommand::pause), "the sim's gone");
  client.reset();
}

// Three of the peers keep bytes coming or leave a message unfinished, and one is silent. None of
// them may stretch the wait beyond its 5 seconds.
TEST(WireSimConnect, TheWaitForTheOpenAnswerEndsOnItsClockWhateverThePeerSends) {
  tbn::testing::TempDir dir;
  const std::string path = (dir.path() / "pipe").string();
  const Bytes largest = largest_message();
  // The first 65536 bytes include the size word, so the client knows that 1048576 are coming but
  // doesn't have a whole message.
  const Bytes head(largest.begin(), largest.begin() + 65536);
  const Bytes tail(largest.begin() + 65536, largest.end());
  // Each peer calls `begun` once its first bytes are on their way.
  struct Case {
    std::string peer;
    std::function<void(int, const std::function<void()>&)> after_open;
  };
  const std::vector<Case> cases = {
      {"says nothing",
       [](int fd, const auto& begun) {
         begun();
         ScriptedSim::read_exactly(fd, 1);
       }},
      {"sends exceptions without end",
       [](int fd, const auto& begun) {
         while (ScriptedSim::send_all(fd, msg::exception(1, 1, 0))) begun();
       }},
      {"sends the largest messages without end",
       [&](int fd, const auto& begun) {
         ScriptedSim::send_all(fd, head);
         // Signalled after the head and not after the whole message: the rest may not fit the
         // socket's buffer, and the client doesn't read while its idle step waits for this flag.
         // Each side would wait for the other.
         begun();
         if (!ScriptedSim::send_all(fd, tail)) return;
         while (ScriptedSim::send_all(fd, largest)) {
         }
       }},
      {"begins the largest message and never ends it",
       [&](int fd, const auto& begun) {
         ScriptedSim::send_all(fd, head);
         begun();
         ScriptedSim::read_exactly(fd, 1);
       }},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    // Declared before the peer, so it outlives the thread that sets it.
    std::atomic<bool> begun = false;
    ScriptedSim sim(path, [&](int fd) {
      ScriptedSim::read_exactly(fd, 296);
      c.after_open(fd, [&] { begun = true; });
    });
    SteppingClock clock;
    auto timing = clock.timing();
    // The clock only starts once the peer has: otherwise the wait could end before a byte came.
    timing.idle = [&begun, step = timing.idle](std::chrono::milliseconds pause) {
      while (!begun) std::this_thread::sleep_for(1ms);
      step(pause);
    };
    auto opened = open_wire_client(path, timing);
    ASSERT_TRUE(std::holds_alternative<std::string>(opened)) << c.peer;
    // Only the start is compared, because the peer that sends exceptions adds their names to the
    // reason.
    EXPECT_TRUE(std::get<std::string>(opened).starts_with("no answer in 5 s")) << c.peer;
    EXPECT_GE(clock.passed(), 5s) << c.peer;
    EXPECT_LT(clock.passed(), 5s + 50ms) << c.peer;
  }
}

TEST(WireSimConnect, ConnectsAndWritesGiveUpOnASimulatorThatWontTakeThem) {
  tbn::testing::TempDir dir;
  const std::string path = (dir.path() / "pipe").string();
  {
    // A listener that never accepts: its queue holds the first connection, and then is full.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    SteppingClock clock;
    // The system completes the connection without an accept, so this attempt fails on the missing
    // answer. It keeps its place in the queue even after the client gives up, which leaves no room
    // for the second attempt.
    auto queued = open_wire_client(path, clock.timing(20ms));
    ASSERT_TRUE(std::holds_alternative<std::string>(queued));
    EXPECT_EQ(std::get<std::string>(queued), "no answer in 5 s");
    auto refused = open_wire_client(path, clock.timing(20ms));
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), "Resource temporarily unavailable");
    ::close(listener);
  }

  // A simulator that answers and then stops reading.
  std::filesystem::remove(path);
  // Keeps the peer connected but not reading until the test is done, so the client's writes fill
  // the buffers.
  std::promise<void> done;
  ScriptedSim sim(path, [&](int fd) {
    ScriptedSim::read_exactly(fd, 296);
    ScriptedSim::send_all(fd, msg::open_answer("Prepar3D", {5, 0, 24, 0}));
    done.get_future().wait();
  });
  tbn::log::Capture capture;
  auto opened = open_wire_client(path, patient_timing(20ms));
  // No ASSERT here: returning early would skip set_value(), and the peer's destructor would then
  // join a script that waits forever.
  if (auto* client = std::get_if<WireOpened>(&opened)) {
    std::size_t sent = 0;
    while (sent < 1000000 && client->client->request_data(kNumbersDefinition)) ++sent;
    // The cap ends the loop if writes never fail. A million packets of 48 bytes are 48 MB, far
    // more than the socket is expected to hold.
    EXPECT_LT(sent, 1000000u);
    EXPECT_TRUE(client->client->dead());
  } else {
    ADD_FAILURE() << std::get<std::string>(opened);
  }
  done.set_value();
  EXPECT_TRUE(capture.contains("can't send: Resource temporarily unavailable"));
}

}  // namespace
