// The real program and the harness as processes, with their own HOME and XDG folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Only an upper bound against hangs; nothing here depends on how fast things run.
constexpr auto kHang = 60s;

// A HOME and a runtime folder of the test's own; the data and log folders follow HOME.
class Folders {
 public:
  Folders() {
    std::string pattern = (fs::temp_directory_path() / "tbn-e2e-XXXXXX").string();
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

  std::vector<std::string> environment() const {
    std::vector<std::string> env = {"HOME=" + home().string(), "XDG_RUNTIME_DIR=" + run().string()};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    return env;
  }

  // Every file and folder made under the test's folders.
  std::vector<fs::path> made() const {
    std::vector<fs::path> found;
    for (const auto& top : {home(), run()}) {
      for (const auto& entry : fs::recursive_directory_iterator(top)) found.push_back(entry.path());
    }
    return found;
  }

 private:
  fs::path root_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Process {
 public:
  Process(const std::vector<std::string>& args, const Folders& folders) {
    const std::vector<std::string> env = folders.environment();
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
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& var : env) envp.push_back(const_cast<char*>(var.c_str()));
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }

  ~Process() {
    close_input();
    ::close(output_);
    if (!exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void send(const std::string& line) {
    const std::string bytes = line + "\n";
    EXPECT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void close_input() {
    if (input_ >= 0) ::close(std::exchange(input_, -1));
  }

  // The next line of standard output; none at its end or when it hangs.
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

  // The first JSON line that `wanted` accepts; the lines before it are skipped.
  std::optional<Json> json_line(const std::function<bool(const Json&)>& wanted) {
    while (auto text = line()) {
      Json value = Json::parse(*text, nullptr, false);
      if (!value.is_discarded() && wanted(value)) return value;
    }
    return std::nullopt;
  }

  std::optional<Json> answer_to(const std::string& command) {
    return json_line([&](const Json& v) { return v.value("invoke", "") == command; });
  }

  void signal(int number) { ::kill(pid_, number); }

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
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffer_;
  std::optional<int> exit_code_;
};

std::string invoke(const std::string& command, const std::string& args = "{}") {
  return R"({"window":"main","invoke":")" + command + R"(","args":)" + args + "}";
}

TEST(Harness, GetStateAndBuildInfoAnswerThenQuitAppEndsWithCodeZero) {
  Folders folders;
  Process harness({TBN_HARNESS}, folders);
  harness.send(invoke("get_state"));
  harness.send(invoke("build_info"));
  harness.send(invoke("quit_app"));

  const auto state = harness.answer_to("get_state");
  ASSERT_TRUE(state.has_value());
  std::vector<std::string> keys;
  for (const auto& [key, value] : state->at("answer").items()) keys.push_back(key);
  const std::vector<std::string> expected = {
      "code",        "url",       "server",       "viewers",      "sharing",      "sim",      "simName",
      "simError",    "aircraft",  "aircraftKind", "aircraftType", "aircraftCode", "simMonth", "volanta",
      "simbrief",    "plan",      "descent",      "weather",      "logbook",      "account",  "pilots",
      "friends",     "group",     "shots",        "update",       "discord",      "monitor",  "appearance",
      "diagnostics", "noteHeard", "streamer",     "parts"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(state->at("answer").at("parts").dump(), R"({"planes":[],"plan":null,"pending":null})");

  const auto info = harness.answer_to("build_info");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->at("answer").dump(), R"({"version":"0.5.1","channel":"release"})");

  const auto quit = harness.answer_to("quit_app");
  ASSERT_TRUE(quit.has_value());
  EXPECT_TRUE(quit->at("answer").is_null());
  EXPECT_EQ(harness.wait(), 0);
  EXPECT_NE(read_file(folders.log_file()).find("main: ended with exit code 0"), std::string::npos);
}

TEST(Harness, RefusalsComeOutWordForWord) {
  struct Case {
    std::string line;
    std::string error;
  };
  const std::vector<Case> cases = {
      {invoke("Get_state"), "Command Get_state not found"},
      {invoke("get_state "), "Command get_state  not found"},
      {invoke("shot"), "Command shot not found"},
      {invoke("get_stat"), "Command get_stat not found"},
      {invoke("waypoint_estimate"),
       "invalid args `index` for command `waypoint_estimate`: command waypoint_estimate missing required key "
       "index"},
      {invoke("waypoint_estimate", "[3]"),
       "invalid args `index` for command `waypoint_estimate`: command waypoint_estimate missing required key "
       "index"},
      {invoke("waypoint_estimate", R"({"index":"3"})"),
       "invalid args `index` for command `waypoint_estimate`: invalid type: string \"3\", expected u64"},
      {invoke("waypoint_estimate", R"({"index":3.0})"),
       "invalid args `index` for command `waypoint_estimate`: invalid type: floating point `3.0`, expected "
       "u64"},
      {invoke("waypoint_estimate", R"({"index":-1})"),
       "invalid args `index` for command `waypoint_estimate`: invalid value: integer `-1`, expected u64"},
      {invoke("set_pilots_shown", R"({"who":"nobody"})"),
       "invalid args `who` for command `set_pilots_shown`: unknown variant `nobody`, expected one of "
       "`everyone`, "
       "`friends`, `you`"},
      {invoke("direct_to", R"({"index":1,"planId":"p","revision":4294967296})"),
       "invalid args `revision` for command `direct_to`: invalid value: integer `4294967296`, expected u32"},
      {R"({"window":"main","invoke":"waypoint_estimate","body":"bytes","headers":{"x-flight":"1"}})",
       "invalid args `index` for command `waypoint_estimate`: command waypoint_estimate expected a value for "
       "key "
       "index but the IPC call used a bytes payload"},
  };

  Folders folders;
  Process harness({TBN_HARNESS, "--probes"}, folders);
  for (const auto& c : cases) harness.send(c.line);
  // Asynchronous answers may come after later synchronous ones: pair them by command, in order.
  std::vector<Json> answers;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto answer = harness.json_line([](const Json& v) { return v.contains("invoke"); });
    ASSERT_TRUE(answer.has_value());
    answers.push_back(std::move(*answer));
  }
  for (const auto& c : cases) {
    const std::string command = Json::parse(c.line).at("invoke");
    auto it = std::find_if(answers.begin(), answers.end(),
                           [&](const Json& a) { return a.at("invoke") == command; });
    ASSERT_NE(it, answers.end()) << c.line;
    EXPECT_EQ(it->value("error", "(answered " + it->value("answer", Json()).dump() + ")"), c.error) << c.line;
    answers.erase(it);
  }

  // What is well formed gets through, asynchronous or not, JSON or raw body alike.
  harness.send(invoke("direct_to", R"({"index":2,"planId":"p","revision":4,"app":1,"window":"x"})"));
  const auto direct = harness.answer_to("direct_to");
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(direct->value("answer", Json()).dump(), R"("p/2/4")");
  harness.send(R"({"window":"main","invoke":"build_info","body":"bytes"})");
  const auto info = harness.answer_to("build_info");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->value("answer", Json()).dump(), R"({"version":"0.5.1","channel":"release"})");

  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

TEST(SecondLaunch, PerfOnReachesTheRunningCopysMainWindowAndTheAnswerIsLogged) {
  Folders folders;
  Process first({TBN_HARNESS}, folders);
  first.send(invoke("build_info"));
  ASSERT_TRUE(first.answer_to("build_info").has_value()) << "the first copy is up";

  Process second({TBN_PROGRAM, "--perf", "on"}, folders);
  EXPECT_EQ(second.wait(), 0);
  const auto asked = first.json_line([](const Json& v) { return v.value("event", "") == "perf-asked"; });
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->at("window"), "main");
  EXPECT_EQ(asked->at("payload"), true);

  first.send(
      R"({"window":"main","emit":"perf-set","payload":{"was":"custom","now":"on","options":["map","blur","x"]}})");
  first.send(invoke("build_info"));
  ASSERT_TRUE(first.answer_to("build_info").has_value());
  first.close_input();
  EXPECT_EQ(first.wait(), 0);

  const std::string log = read_file(folders.log_file());
  EXPECT_NE(log.find("perf: performance mode on asked from the command line (tailbeacon.exe --perf)"),
            std::string::npos);
  EXPECT_NE(log.find("perf: the main window's performance mode is on (it was custom: blur,map)"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(folders.run())) << "the running copy's socket goes with it";
}

TEST(FirstLaunch, WithAPerfOptionEndsAtOnceAndMakesNoFile) {
  for (const auto& program : {TBN_PROGRAM, TBN_HARNESS}) {
    for (const auto& value : {"on", "off", "maybe"}) {
      Folders folders;
      Process launch({program, "--perf", value}, folders);
      EXPECT_EQ(launch.wait(), 0) << program << " --perf " << value;
      EXPECT_TRUE(folders.made().empty()) << program << " --perf " << value;
    }
  }
}

TEST(Program, HoldsTheSingleInstanceAndEndsCleanlyOnSigterm) {
  Folders folders;
  Process program({TBN_PROGRAM, "--unknown"}, folders);
  bool started = false;
  while (auto line = program.line()) {
    if (line->find("main: Tailbeacon 0.5.1 started") != std::string::npos) {
      started = true;
      break;
    }
  }
  ASSERT_TRUE(started);

  Process second({TBN_PROGRAM}, folders);
  EXPECT_EQ(second.wait(), 0) << "a later launch hands over and ends";

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(), 0);
  EXPECT_NE(read_file(folders.log_file()).find("main: ended with exit code 0"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(folders.run()));
}

}  // namespace
