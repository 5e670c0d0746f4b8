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

#include "../fakes/xplane_peer.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tbn::testing::XplanePeer;
using namespace std::chrono_literals;

// Only an upper bound against hangs; nothing here depends on how fast things run.
constexpr auto kHang = 60s;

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

class Folders {
 public:
  Folders() {
    std::string pattern = (fs::temp_directory_path() / "tbn-xp-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::create_directory(home());
    fs::create_directory(run());
    fs::permissions(run(), fs::perms::owner_all);
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path home() const { return root_ / "home"; }
  fs::path run() const { return root_ / "run"; }
  fs::path errors() const { return root_ / "stderr.txt"; }
  fs::path log_file() const { return home() / ".local/state/com.quillmarsh.tailbeacon/logs/tailbeacon.log"; }

 private:
  fs::path root_;
};

// The harness as a process: JSON lines in, JSON lines out.
class Harness {
 public:
  Harness(const Folders& folders, std::optional<std::uint16_t> xplane_port) {
    std::vector<std::string> env = {"HOME=" + folders.home().string(),
                                    "XDG_RUNTIME_DIR=" + folders.run().string()};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, folders.errors().c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::string program = TBN_HARNESS;
    std::string endpoint = "--xplane=127.0.0.1:" + std::to_string(xplane_port.value_or(49000));
    char* argv[] = {program.data(), endpoint.data(), nullptr};
    std::vector<char*> envp;
    for (auto& var : env) envp.push_back(var.data());
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }

  ~Harness() {
    if (input_ >= 0) ::close(input_);
    ::close(output_);
    if (!exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  void send(const std::string& line) {
    const std::string bytes = line + "\n";
    EXPECT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The State as get_state answers it.
  std::optional<Json> state() {
    send(R"({"window":"main","invoke":"get_state","args":{}})");
    while (auto text = line()) {
      Json value = Json::parse(*text, nullptr, false);
      if (!value.is_discarded() && value.value("invoke", "") == "get_state") return value.at("answer");
    }
    return std::nullopt;
  }

  // Asks for the State until `wanted` accepts it; none when it never does.
  std::optional<Json> state_when(const std::function<bool(const Json&)>& wanted) {
    const auto give_up_at = std::chrono::steady_clock::now() + kHang;
    while (std::chrono::steady_clock::now() < give_up_at) {
      auto state = this->state();
      if (!state) return std::nullopt;
      if (wanted(*state)) return state;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // The exit code; -1 when it ended by a signal or didn't end in time.
  int wait() {
    const auto give_up_at = std::chrono::steady_clock::now() + kHang;
    while (!exit_code_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else if (std::chrono::steady_clock::now() > give_up_at) {
        return -1;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    return *exit_code_;
  }

 private:
  std::optional<std::string> line() {
    const auto give_up_at = std::chrono::steady_clock::now() + kHang;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return text;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up_at - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd readable{output_, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::optional<int> exit_code_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The port of the process's UDP socket on the loopback address, found through /proc: other
// programs may be talking to a well-known port at the same time.
std::optional<std::uint16_t> loopback_udp_port(pid_t pid) {
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(proc / "fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream table(proc / "net/udp");
  std::string row;
  std::getline(table, row);
  while (std::getline(table, row)) {
    std::istringstream fields(row);
    std::vector<std::string> field;
    for (std::string f; fields >> f;) field.push_back(f);
    if (field.size() < 10 || !inodes.contains(field[9])) continue;
    if (!field[1].starts_with("0100007F:")) continue;
    return static_cast<std::uint16_t>(std::stoul(field[1].substr(9), nullptr, 16));
  }
  return std::nullopt;
}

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
  Harness harness(folders, peer.port());

  ASSERT_TRUE(XplanePeer::wait_until([&] { return peer.requests().size() >= 42; }));
  const std::uint16_t client = peer.requests().front().from;
  expect_subscriptions(peer.requests_from(client), 10);

  const auto state = harness.state_when(flying);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->at("simName"), "X-Plane 12");
  const Json& aircraft = state->at("aircraft");
  EXPECT_NEAR(aircraft.at("latitude").get<double>(), 47.4582, 1e-9);
  EXPECT_NEAR(aircraft.at("longitude").get<double>(), 8.5555, 1e-9);
  EXPECT_EQ(aircraft.at("heading"), 0.0);
  EXPECT_EQ(aircraft.at("transponder"), "0421");
  EXPECT_EQ(aircraft.at("altitudeFt"), 3512.0);
  EXPECT_EQ(aircraft.at("trueAltitudeFt"), 3500.0);
  EXPECT_EQ(aircraft.at("altitudeAglFt"), 2000.0);
  EXPECT_EQ(aircraft.at("groundSpeedKt"), 200.0);
  EXPECT_EQ(aircraft.at("onGround"), false);
  EXPECT_EQ(aircraft.at("engines"), 2);
  EXPECT_EQ(aircraft.at("paused"), false);
  EXPECT_TRUE(aircraft.at("iasKt").is_null());
  EXPECT_FALSE(aircraft.contains("simTime"));

  peer.answer(false);
  ASSERT_TRUE(XplanePeer::wait_until([&] { return peer.requests_from(client).size() >= 84; }))
      << "asked again after the silence";
  const auto requests = peer.requests_from(client);
  expect_subscriptions({requests.begin() + 42, requests.begin() + 84}, 10);
  const auto closed = harness.state_when([](const Json& s) { return s.at("sim") == "closed"; });
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(closed->at("aircraft").is_null());
  EXPECT_TRUE(closed->at("simName").is_null());

  const std::size_t before_exit = peer.requests_from(client).size();
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
  ASSERT_TRUE(XplanePeer::wait_until([&] { return peer.requests_from(client).size() >= before_exit + 42; }));
  const auto all = peer.requests_from(client);
  expect_subscriptions({all.begin() + static_cast<std::ptrdiff_t>(before_exit), all.end()}, 0);

  const std::string log = read_file(folders.log_file());
  EXPECT_EQ(occurrences(log, "xplane: connected"), 1u);
  EXPECT_EQ(occurrences(log, "xplane: disconnected"), 1u);
}

TEST(XplaneThroughTheHarness, TalksToPort49000OnThisComputer) {
  XplanePeer peer(49000, false);
  if (!peer.bound()) GTEST_SKIP() << "port 49000 is taken";
  peer.set(kFlight);
  Folders folders;
  Harness harness(folders, std::nullopt);

  std::optional<std::uint16_t> client;
  ASSERT_TRUE(XplanePeer::wait_until([&] {
    client = loopback_udp_port(harness.pid());
    return client && peer.requests_from(*client).size() >= 42;
  }));
  expect_subscriptions(peer.requests_from(*client), 10);

  peer.answer_only(*client);
  peer.answer(true);
  const auto state = harness.state_when(flying);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->at("aircraft").at("transponder"), "0421");

  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
  ASSERT_TRUE(XplanePeer::wait_until([&] { return peer.requests_from(*client).size() >= 84; }));
  const auto requests = peer.requests_from(*client);
  expect_subscriptions({requests.begin() + 42, requests.end()}, 0);
}

}  // namespace
