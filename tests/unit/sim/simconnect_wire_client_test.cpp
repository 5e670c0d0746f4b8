#include "sim/simconnect_wire_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

#include "core/log.h"
#include "fakes/simconnect_fake/messages.h"
#include "sim/simconnect_types.h"
#include "support/temp_dir.h"

namespace {

using namespace tbn::simconnect;
namespace msg = tbn::testing::simconnect_messages;
using Bytes = std::vector<std::uint8_t>;

// A simulator end of the stand-in pipe that runs one script on the accepted connection.
class ScriptedSim {
 public:
  ScriptedSim(const std::string& path, std::function<void(int)> script) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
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
    thread_.join();
    ::close(listener_);
  }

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
  static void send_all(int fd, const Bytes& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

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
    ScriptedSim sim(path, [&](int fd) {
      open_seen = ScriptedSim::read_exactly(fd, 296);
      Bytes both = exception;
      both.insert(both.end(), answer.begin(), answer.end());
      ScriptedSim::send_all(fd, both);
      request_seen = ScriptedSim::read_exactly(fd, 48);
      ScriptedSim::send_all(fd, quit);
      ScriptedSim::read_exactly(fd, 1);  // until the client hangs up
    });
    auto opened = open_wire_client(path);
    ASSERT_TRUE(std::holds_alternative<WireOpened>(opened)) << std::get<std::string>(opened);
    auto& [client, messages] = std::get<WireOpened>(opened);
    EXPECT_EQ(client->transport_name(), "the app's own client, pipe " + path);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], exception);
    EXPECT_EQ(messages[1], answer);
    EXPECT_TRUE(client->request_data(kNumbersDefinition));
    std::optional<std::span<const std::uint8_t>> got;
    while (!(got = client->next_dispatch())) std::this_thread::yield();
    EXPECT_EQ(Bytes(got->begin(), got->end()), quit);
    client.reset();
  }
  ASSERT_EQ(open_seen.size(), 296u);
  EXPECT_EQ(word_at(open_seen, 12), 1u);
  ASSERT_EQ(request_seen.size(), 48u);
  EXPECT_EQ(word_at(request_seen, 8), 0xF000000Eu);
  EXPECT_EQ(word_at(request_seen, 12), 2u);
}

TEST(WireSimConnect, OpenFailures) {
  tbn::testing::TempDir dir;
  const std::string path = (dir.path() / "pipe").string();
  auto missing = open_wire_client(path);
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing), "No such file or directory");

  struct Case {
    Bytes reply;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {msg::quit(), "the sim quit"},
      {msg::exception(5, 1, 0), "the sim closed the pipe, having said VERSION_MISMATCH"},
      {{}, "the sim closed the pipe"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    tbn::log::Capture capture;
    ScriptedSim sim(path, [&](int fd) {
      ScriptedSim::read_exactly(fd, 296);
      ScriptedSim::send_all(fd, c.reply);
    });
    auto opened = open_wire_client(path);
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
    ScriptedSim::send_all(fd, Bytes{11, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0});
    tail = ScriptedSim::read_exactly(fd, 1);
  });
  tbn::log::Capture capture;
  auto opened = open_wire_client(path);
  ASSERT_TRUE(std::holds_alternative<WireOpened>(opened));
  auto& client = std::get<WireOpened>(opened).client;
  while (!client->dead()) EXPECT_FALSE(client->next_dispatch());
  EXPECT_TRUE(capture.contains("a message of 11 bytes, which can't be: giving up on it"));
  // Dead: nothing more goes out, and no packet id is used up.
  EXPECT_FALSE(client->subscribe_to_system_event(1, "Sim"));
  EXPECT_EQ(client->transmit_pause(PauseCommand::pause), "the sim's gone");
  client.reset();
}

}  // namespace
