// The real program or the harness as a process of its own, with its own HOME and XDG folders:
// JSON lines in on standard input, JSON lines out on standard output.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/hang.h"

namespace tbn::testing {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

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
  fs::path data() const { return home() / ".local/share/com.quillmarsh.tailbeacon"; }

  std::vector<std::string> environment() const {
    std::vector<std::string> env = {"HOME=" + home().string(), "XDG_RUNTIME_DIR=" + run().string()};
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    env.insert(env.end(), more_environment.begin(), more_environment.end());
    return env;
  }
  // Variables the process gets beside those above ("NAME=value").
  std::vector<std::string> more_environment;

  // Hands the test's session bus (and the keyring on it) to the process; false when there is none.
  [[nodiscard]] bool share_session_bus() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus) more_environment.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + bus);
    return bus != nullptr;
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

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Process {
 public:
  pid_t pid() const { return pid_; }

  // `more` adds variables to the folders' environment ("NAME=value").
  Process(const std::vector<std::string>& args, const Folders& folders,
          const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = folders.environment();
    env.insert(env.end(), more.begin(), more.end());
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
    // A spawn that failed leaves -1, which kill() would take for every process there is.
    if (!exit_code_ && pid_ > 0) {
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

  // Whether a line holding `text` comes; the lines before it are skipped.
  bool line_with(std::string_view text) {
    while (auto next = line()) {
      if (next->find(text) != std::string::npos) return true;
    }
    return false;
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

  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }

  // The exit code; -1 when it ended by a signal or didn't end within `bound`.
  int wait(std::chrono::steady_clock::duration bound = kHang) {
    const auto give_up_at = std::chrono::steady_clock::now() + bound;
    if (pid_ <= 0) return -1;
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

// The State as get_state answers it, through the window "main".
// Invokes a command from the main window; the answer line (with "answer" or "error").
inline Json ask(Process& harness, const std::string& command, const Json& args = Json::object()) {
  harness.send(Json{{"window", "main"}, {"invoke", command}, {"args", args}}.dump());
  auto answer = harness.answer_to(command);
  EXPECT_TRUE(answer) << command;
  return answer.value_or(Json::object());
}

inline std::optional<Json> state_of(Process& process) {
  process.send(R"({"window":"main","invoke":"get_state","args":{}})");
  auto answer = process.answer_to("get_state");
  if (!answer) return std::nullopt;
  return answer->at("answer");
}

// Asks for the State until `wanted` accepts it; none when it never does.
inline std::optional<Json> state_when(Process& process, const std::function<bool(const Json&)>& wanted) {
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  while (std::chrono::steady_clock::now() < give_up_at) {
    auto state = state_of(process);
    if (!state) return std::nullopt;
    if (wanted(*state)) return state;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

}  // namespace tbn::testing
