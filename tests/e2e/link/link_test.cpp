// The live link through the harness, against the fake site and a real Secret Service (a throwaway
// GNOME keyring on a private session bus, set up by the test's CTest wrapper): the claim, the token
// in the keyring, the pushes and what the State makes of the answers, the commands, a restart, and
// the pushes while the fake X-Plane flies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_site.h"
#include "fakes/xplane_peer.h"
#include "platform/secrets.h"
#include "support/build_paths.h"
#include "support/keyring.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using tbn::testing::FakeSite;
using tbn::testing::harness_path;
using tbn::testing::XplanePeer;
using namespace std::chrono_literals;

// Only an upper bound against hangs; nothing here depends on how fast things run.
constexpr auto kHang = 60s;

// Compared with the request body as text, so the order of the keys and the absence of blanks are
// part of what is checked.
const std::string kNothingFlying =
    R"({"aircraft":null,"code":"ABCDEF","flight":null,"sharing":true,"sim":"closed","simName":null})";

// Gives an empty string for a file that doesn't exist, so the waits below can poll a file before
// anything has written it.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the desktop's own tool finds in the keyring under the link's key.
std::string keyring_token() {
  return tbn::testing::keyring_secret("link-token");
}

// A private home, runtime folder and program folder for one test, deleted with the object. It must
// outlive the harnesses that run in it, so it is declared before them. Two harnesses run one after
// the other in the same object make a restart, since the second finds what the first left.
class Folders {
 public:
  // mkdtemp() writes the unique name over the X's in `pattern` and returns a pointer into that
  // same string; `root_` takes its own copy before the string goes.
  Folders() {
    std::string pattern = (fs::temp_directory_path() / "tbn-link-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::create_directories(home());
    fs::create_directory(run());
    // The XDG rules want the runtime folder open to its owner alone, and some programs refuse one
    // that isn't.
    fs::permissions(run(), fs::perms::owner_all);
    fs::create_directory(bin());
  }
  // The form with an error code doesn't throw, which matters in a destructor: a file that can't be
  // deleted must not end the test program.
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path home() const { return root_ / "home"; }
  fs::path run() const { return root_ / "run"; }
  fs::path bin() const { return root_ / "bin"; }
  fs::path errors() const { return root_ / "stderr.txt"; }
  // Follows from HOME alone, as the harness is started without XDG_DATA_HOME.
  fs::path data() const { return home() / ".local/share/com.quillmarsh.tailbeacon"; }
  fs::path link_json() const { return data() / "link.json"; }
  fs::path log_file() const { return home() / ".local/state/com.quillmarsh.tailbeacon/logs/tailbeacon.log"; }

  // A stand-in for the desktop's URL opener that notes each address it is given.
  void add_opener() const {
    const fs::path script = bin() / "xdg-open";
    // Appends, so the file keeps the addresses in the order the opener ran, one to a line. printf
    // with %s writes the address as it is, where a backslash or percent sign in it has no effect.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened().string() << "'\n";
    // A freshly written file isn't executable; the owner's full rights make it so.
    fs::permissions(script, fs::perms::owner_all);
  }
  fs::path opened() const { return root_ / "opened.txt"; }

 private:
  fs::path root_;
};

// The harness as a process: JSON lines in, JSON lines out.
class Harness {
 public:
  // Starts the harness with pipes on its input and output. `options` come after the program's
  // name. `bus` replaces the session bus of the test run, which is how a test gives the harness a
  // bus that is missing or silent.
  Harness(const Folders& folders, std::vector<std::string> options,
          std::optional<std::string> bus = std::nullopt) {
    // The environment is built from nothing, so settings of the desktop that runs the tests don't
    // reach the harness beyond the variables named here.
    std::vector<std::string> env = {"HOME=" + folders.home().string(),
                                    "XDG_RUNTIME_DIR=" + folders.run().string()};
    const char* path = std::getenv("PATH");
    env.push_back("PATH=" + folders.bin().string() + (path ? std::string(":") + path : std::string()));
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Three cases: a given bus wins, else the test's own bus is passed on, and with neither the
    // variable is left out and not set to an empty address.
    if (bus || session) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.value_or(session ? session : ""));
    ::signal(SIGPIPE, SIG_IGN);
    int in[2];
    int out[2];
    // Close-on-exec on all four ends keeps them out of the child. The duplicates made below for
    // its input and output don't carry the flag, so the child holds just those, and closing our
    // end of the input is seen there as the end of input.
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Opened for appending, so after a restart in the same folder the file holds the errors of
    // both runs.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, folders.errors().c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<std::string> args = {harness_path()};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // The pointers go into the strings of `args`, which therefore must not change or move until
    // the process is started. The same holds for `env` below.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& var : env) envp.push_back(var.data());
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Our ends of the two pipes; the child's ends were closed above, so that a read here meets the
    // end of the output once the harness is gone.
    input_ = in[1];
    output_ = out[0];
  }

  // Covers the tests that stop early: a harness that hasn't been reaped is killed and waited for,
  // so it doesn't linger as a zombie. Once quit() has reaped it, its number may belong to another
  // process and must not be signalled.
  ~Harness() {
    if (input_ >= 0) ::close(input_);
    ::close(output_);
    // A spawn that failed leaves -1, which kill() would take for every process there is.
    if (!exit_code_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // The newline ends the command. With SIGPIPE ignored, writing to a harness that has died returns
  // -1 and fails the expectation, where the signal would have ended the whole test program.
  void send(const std::string& line) {
    const std::string bytes = line + "\n";
    EXPECT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // The answer line of the next call of `command`.
  std::optional<Json> invoke(const std::string& command, const std::string& args = "{}") {
    // `args` is pasted in as JSON text, so it has to be a valid object already.
    send(R"({"window":"main","invoke":")" + command + R"(","args":)" + args + "}");
    // Lines read on the way to the answer are gone for later calls. A test that needs an event
    // sent before the answer has to use line_where() instead.
    while (auto text = line()) {
      Json value = Json::parse(*text, nullptr, false);
      if (!value.is_discarded() && value.value("invoke", "") == command) return value;
    }
    return std::nullopt;
  }

  // The first line that `wanted` accepts; the lines before it are skipped.
  std::optional<Json> line_where(const std::function<bool(const Json&)>& wanted) {
    while (auto text = line()) {
      // Parsing without exceptions gives a discarded value for a line that isn't JSON, which is
      // then skipped.
      Json value = Json::parse(*text, nullptr, false);
      if (!value.is_discarded() && wanted(value)) return value;
    }
    return std::nullopt;
  }

  // Asks for the State until `wanted` accepts it.
  std::optional<Json> state_when(const std::function<bool(const Json&)>& wanted) {
    // Bounds the asking as a whole, but is looked at between two questions; a single question can
    // wait up to kHang for a line by itself.
    const auto give_up_at = std::chrono::steady_clock::now() + kHang;
    while (std::chrono::steady_clock::now() < give_up_at) {
      auto answer = invoke("get_state");
      // No answer means the output ended or a line didn't come in time. Asking again would just
      // add another wait.
      if (!answer) return std::nullopt;
      if (wanted(answer->at("answer"))) return answer->at("answer");
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // Gives the exit code, or -1 when the harness wasn't started, was ended by a signal or didn't
  // end in time. Tests call it before they read the log, so that the harness has finished writing.
  int quit() {
    send(R"({"quit":true})");
    const auto give_up_at = std::chrono::steady_clock::now() + kHang;
    if (pid_ <= 0) return -1;
    while (!exit_code_) {
      int status = 0;
      // Doesn't block, so the deadline can be checked in between. The process can be reaped once;
      // storing the code here tells the destructor to leave the number alone.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      } else if (std::chrono::steady_clock::now() > give_up_at) {
        // `exit_code_` stays empty, so the destructor still kills the harness that didn't end.
        return -1;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    return *exit_code_;
  }

 private:
  // Takes the next whole line, reading more when the buffer has none. If `{"a":1}\n{"b"` arrives,
  // the first call returns `{"a":1}` and `{"b"` stays until its rest comes. Nothing is returned on
  // timeout, on an error or at the end of the output.
  std::optional<std::string> line() {
    // Set once per line, so output that trickles in without a newline can't stretch the wait.
    const auto give_up_at = std::chrono::steady_clock::now() + kHang;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return text;
      }
      // Cut down to whole milliseconds: less than one left counts as none, which also keeps poll()
      // from being called with 0 over and over.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up_at - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd readable{output_, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[65536];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      // 0 is the end of the output, after the harness closed it or ended. A last piece without a
      // newline stays in the buffer and isn't handed out.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  // Bytes read past the last line handed out. One read can bring several lines, so these must be
  // used up before polling again.
  std::string buffer_;
  // Set once the process has been reaped, and empty as long as there is something left to kill.
  std::optional<int> exit_code_;
};

// What the site answers to a claim. Code and token are pasted in without escaping, so they must be
// free of quotes and backslashes.
std::string claimed(const std::string& code, const std::string& token) {
  return R"({"code":")" + code + R"(","token":")" + token + R"("})";
}

// The link's requests, in order: the planes poller asks the same site meanwhile.
std::vector<FakeSite::Request> link_requests(const FakeSite& site) {
  std::vector<FakeSite::Request> found;
  for (auto& request : site.requests())
    if (request.path() != "/api/planes") found.push_back(std::move(request));
  return found;
}

// Waits for the fake to have had `count` pushes.
bool pushes_reach(const FakeSite& site, std::size_t count) {
  // `count` is the total since the fake began, not since the last call. To wait for a further
  // push, pass the present number plus one.
  return FakeSite::wait_until([&] { return site.requests_to("/api/push").size() >= count; });
}

// Asks for a push now: the sharing switch wakes the link loop.
void wake(Harness& harness, bool sharing = true) {
  // An ASSERT in a helper leaves the helper and not the test that called it; the failure is
  // recorded and the test goes on. Setting sharing to the value it already has serves to wake the
  // loop as well.
  ASSERT_TRUE(harness.invoke("set_sharing", sharing ? R"({"on":true})" : R"({"on":false})"));
}

// Two runs in one folder. In the first, the link claims a code, has to swap it for another and
// sees the site fail; the second must carry on with the second code and its token, without a new
// claim.
TEST(LinkThroughTheHarness, ClaimsKeepsTheTokenInTheKeyringAndFollowsTheSite) {
  FakeSite site;
  ASSERT_TRUE(site.listening());
  site.otherwise("/api/link", FakeSite::Answer::json(200, claimed("ABCDEF", "tok-e2e-1")));
  site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":2})"));
  Folders folders;
  {
    // The slash at the end of the address is on purpose: the paths and the User-Agent checked
    // below must come out without a doubled slash.
    Harness harness(folders, {"--site=" + site.base() + "/"});
    ASSERT_TRUE(pushes_reach(site, 1));

    const auto requests = link_requests(site);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/link");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].header("User-Agent"), "tailbeacon/0.5.1 (+" + site.base() + ")");
    EXPECT_EQ(requests[1].target, "/api/push");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-e2e-1");
    EXPECT_EQ(requests[1].header("User-Agent"), "tailbeacon/0.5.1 (+" + site.base() + ")");
    EXPECT_EQ(requests[1].body, kNothingFlying);

    // Code and sharing are all the file holds; the token must be in the keyring instead, which the
    // next check confirms.
    EXPECT_EQ(read_file(folders.link_json()), "{\n  \"code\": \"ABCDEF\",\n  \"sharing\": true\n}");
    EXPECT_EQ(keyring_token(), "tok-e2e-1");

    auto online = harness.state_when([](const Json& s) { return s.at("server") == "online"; });
    ASSERT_TRUE(online.has_value());
    EXPECT_EQ(online->at("code"), "ABCDEF");
    EXPECT_EQ(online->at("url"), site.base() + "/code/ABCDEF");
    EXPECT_EQ(online->at("viewers"), 2);
    EXPECT_EQ(online->at("sharing"), true);

    // Replaces the standing answer. The new number arrives with the next push, so the loop is
    // woken and the State watched until it shows 5.
    site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":5})"));
    wake(harness);
    EXPECT_TRUE(harness.state_when([](const Json& s) { return s.at("viewers") == 5; }));

    // The site forgot the code, and someone else has it now.
    site.queue("/api/push", FakeSite::Answer::json(404, "{}"));
    // Queued answers are used before the standing one. Together with the 404 above they force the
    // whole way round: the push is refused, the old code is claimed again with its token, that is
    // refused with 409, and an empty claim brings the new code.
    site.queue("/api/link", FakeSite::Answer::json(409, R"({"error":"taken"})"));
    site.queue("/api/link", FakeSite::Answer::json(200, claimed("GHIJKL", "tok-e2e-2")));
    wake(harness);
    auto renewed = harness.state_when([](const Json& s) { return s.at("code") == "GHIJKL"; });
    ASSERT_TRUE(renewed.has_value());
    EXPECT_EQ(renewed->at("url"), site.base() + "/code/GHIJKL");
    const auto claims = site.requests_to("/api/link");
    // The first claim, the refused one for the old code, and the empty one that brought GHIJKL.
    ASSERT_EQ(claims.size(), 3u);
    EXPECT_EQ(claims[1].body, R"({"code":"ABCDEF","token":"tok-e2e-1"})");
    EXPECT_EQ(claims[2].body, "{}");
    EXPECT_EQ(read_file(folders.link_json()), "{\n  \"code\": \"GHIJKL\",\n  \"sharing\": true\n}");
    EXPECT_EQ(keyring_token(), "tok-e2e-2");
    // The new token must also be in use, not just stored: a later push has to carry it.
    ASSERT_TRUE(FakeSite::wait_until(
        [&] { return site.requests_to("/api/push").back().header("Authorization") == "Bearer tok-e2e-2"; }));

    site.otherwise("/api/push", FakeSite::Answer::json(500, R"({"error":"down"})"));
    wake(harness);
    EXPECT_TRUE(harness.state_when([](const Json& s) { return s.at("server") == "offline"; }));
    EXPECT_EQ(harness.quit(), 0);
  }
  const std::string log = read_file(folders.log_file());
  EXPECT_NE(log.find("link: ABCDEF belongs to someone else now; getting a new code"), std::string::npos);
  EXPECT_NE(log.find("link: the server answered 500 Internal Server Error to a push"), std::string::npos);

  // After a restart the kept code goes on, with the token from the keyring.
  site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":1})"));
  // Remembers where the requests of the first run end, so that index `before` is the first link
  // request of the second.
  const std::size_t before = link_requests(site).size();
  {
    Harness harness(folders, {"--site=" + site.base()});
    // The harness is already running when the number is read, so a very early push may be counted
    // in it; the loop keeps pushing, so one more still comes.
    ASSERT_TRUE(pushes_reach(site, site.requests_to("/api/push").size() + 1));
    const auto after = link_requests(site);
    EXPECT_EQ(after[before].target, "/api/push");
    EXPECT_EQ(after[before].header("Authorization"), "Bearer tok-e2e-2");
    EXPECT_NE(after[before].body.find(R"("code":"GHIJKL")"), std::string::npos);
    EXPECT_EQ(harness.quit(), 0);
  }
  // Still the three claims of the first run, so the restart made none.
  EXPECT_EQ(site.requests_to("/api/link").size(), 3u);
  // Both tokens begin with "tok-e2e", so one search covers them, in the log and in the error
  // output of both runs.
  const std::string all_logs = read_file(folders.log_file()) + read_file(folders.errors());
  EXPECT_EQ(all_logs.find("tok-e2e"), std::string::npos) << "no token in a log line";
}

TEST(LinkThroughTheHarness, ATokenFoundInLinkJsonMovesToTheKeyring) {
  FakeSite site;
  site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":0})"));
  Folders folders;
  fs::create_directories(folders.data());
  // An older shape of the file with the token inside. Sharing is off here so the test can tell a
  // value that was read from the file from one set by default.
  std::ofstream(folders.link_json()) << R"({"code":"MNOPQR","token":"tok-legacy","sharing":false})";

  Harness harness(folders, {"--site=" + site.base()});
  ASSERT_TRUE(pushes_reach(site, 1));
  // The first link request is a push, so the code found in the file was used at once and no new
  // one was claimed.
  const auto first = link_requests(site).front();
  EXPECT_EQ(first.target, "/api/push");
  EXPECT_EQ(first.header("Authorization"), "Bearer tok-legacy");
  EXPECT_NE(first.body.find(R"("sharing":false)"), std::string::npos);
  EXPECT_EQ(keyring_token(), "tok-legacy");
  // The file was written again without the token, while the code and the sharing switch were kept.
  EXPECT_EQ(read_file(folders.link_json()), "{\n  \"code\": \"MNOPQR\",\n  \"sharing\": false\n}");
  EXPECT_EQ(harness.quit(), 0);
}

TEST(LinkThroughTheHarness, CommandsChangeTheCodeTheSharingAndOpenPages) {
  FakeSite site;
  site.otherwise("/api/link", FakeSite::Answer::json(200, claimed("ABCDEF", "tok-c-1")));
  site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":0})"));
  site.otherwise("/api/unlink", FakeSite::Answer::json(204, ""));
  Folders folders;
  folders.add_opener();
  Harness harness(folders, {"--site=" + site.base()});
  ASSERT_TRUE(pushes_reach(site, 1));

  auto opened = harness.invoke("open_page");
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->at("answer").is_null());
  // Each page opens in a program of its own: wait for the first before asking for the second.
  ASSERT_TRUE(
      FakeSite::wait_until([&] { return read_file(folders.opened()).find("ABCDEF") != std::string::npos; }));
  // Three things have to be put right before the address is opened: the blanks around it go, the
  // host becomes lower case and the blank inside the path becomes %20.
  auto link = harness.invoke("open_link", R"({"url":" https://Example.com/flight board "})");
  EXPECT_TRUE(link->at("answer").is_null());
  ASSERT_TRUE(FakeSite::wait_until([&] {
    return read_file(folders.opened()).size() > 0 &&
           read_file(folders.opened()).find("example") != std::string::npos;
  }));
  // Compares the whole file, so a third opening or another order would fail as well.
  EXPECT_EQ(read_file(folders.opened()), site.base() + "/code/ABCDEF\nhttps://example.com/flight%20board\n");
  // Not a web address, so it has to be refused with an error and not handed to the opener.
  auto refused = harness.invoke("open_link", R"({"url":"javascript:history.back"})");
  EXPECT_EQ(refused->value("error", ""), "That link can't be opened");

  site.otherwise("/api/link", FakeSite::Answer::json(200, claimed("STUVWX", "tok-c-2")));
  auto renewed = harness.invoke("new_code");
  ASSERT_TRUE(renewed.has_value());
  EXPECT_TRUE(renewed->at("answer").is_null()) << renewed->dump();
  // Looked at without a wait: by the time new_code has answered, the old code must have been given
  // back, with the token that belongs to it.
  const auto unlink = site.requests_to("/api/unlink");
  ASSERT_EQ(unlink.size(), 1u);
  EXPECT_EQ(unlink[0].body, R"({"code":"ABCDEF"})");
  EXPECT_EQ(unlink[0].header("Authorization"), "Bearer tok-c-1");
  EXPECT_TRUE(harness.state_when([](const Json& s) { return s.at("code") == "STUVWX"; }));

  wake(harness, false);
  // The push comes from the link loop and not from the command, so it may follow the command's
  // answer and has to be waited for.
  ASSERT_TRUE(FakeSite::wait_until([&] {
    const auto pushes = site.requests_to("/api/push");
    return pushes.back().body.find(R"("sharing":false)") != std::string::npos;
  }));
  const auto last = site.requests_to("/api/push").back();
  EXPECT_EQ(last.header("Authorization"), "Bearer tok-c-2");
  EXPECT_EQ(
      last.body,
      R"({"aircraft":null,"code":"STUVWX","flight":null,"sharing":false,"sim":"closed","simName":null})");
  EXPECT_EQ(read_file(folders.link_json()), "{\n  \"code\": \"STUVWX\",\n  \"sharing\": false\n}");

  // A failed claim reaches the page as an error text that names the status.
  site.otherwise("/api/link", FakeSite::Answer::json(503, "{}"));
  auto failed = harness.invoke("new_code");
  EXPECT_EQ(failed->value("error", ""), "the server answered 503 Service Unavailable to a code");
  EXPECT_EQ(harness.quit(), 0);
}

TEST(LinkThroughTheHarness, WithoutASecretServiceNothingIsSavedButTheLinkWorks) {
  FakeSite site;
  site.otherwise("/api/link", FakeSite::Answer::json(200, claimed("ABCDEF", "tok-n-1")));
  site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":4})"));
  Folders folders;
  // Nothing listens at this path, so connecting to the bus fails at once. The test with the silent
  // bus covers the other case, where connecting works and no reply comes.
  Harness harness(folders, {"--site=" + site.base()}, "unix:path=" + (folders.run() / "no-bus").string());
  ASSERT_TRUE(pushes_reach(site, 1));
  EXPECT_EQ(site.requests_to("/api/push").front().header("Authorization"), "Bearer tok-n-1");
  EXPECT_TRUE(
      harness.state_when([](const Json& s) { return s.at("viewers") == 4 && s.at("code") == "ABCDEF"; }));
  EXPECT_EQ(harness.quit(), 0);
  // Without a store for the token the file isn't written either, and the log says why. The code
  // and the token live on in memory for this run.
  EXPECT_FALSE(fs::exists(folders.link_json()));
  const std::string log = read_file(folders.log_file());
  EXPECT_NE(log.find("link: can't save " + folders.link_json().string() + ": "), std::string::npos);
  EXPECT_EQ(log.find("tok-n-1"), std::string::npos);
}

// A session bus that takes connections and never says a word: no Secret Service ever answers, and
// every call to it waits until the program stops waiting.
class SilentBus {
 public:
  explicit SilentBus(const fs::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address is zeroed and one byte is left over, so the path stays ended by a zero. A path
    // longer than the field would be cut short, so the folder has to have a short name.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Nothing here calls accept(). The kernel completes connections up to the backlog by itself,
    // so a client connects, sends its greeting and waits for a reply that doesn't come.
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 64) == 0;
  }
  ~SilentBus() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  SilentBus(const SilentBus&) = delete;
  SilentBus& operator=(const SilentBus&) = delete;

  bool listening() const { return listening_; }
  std::string address() const { return "unix:path=" + path_.string(); }

 private:
  fs::path path_;
  int fd_ = -1;
  // Tells whether all three steps worked. A test checks it first, because a bus that failed to
  // listen would refuse connections at once and so test something else.
  bool listening_ = false;
};

TEST(LinkThroughTheHarness, WithAStoreThatNeverAnswersTheCommandsAnswerWithoutWaitingForIt) {
  FakeSite site;
  site.otherwise("/api/link", FakeSite::Answer::json(200, claimed("ABCDEF", "tok-s-1")));
  site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":1})"));
  Folders folders;
  SilentBus bus(folders.run() / "silent-bus");
  ASSERT_TRUE(bus.listening());
  Harness harness(folders, {"--site=" + site.base()}, bus.address());
  // Waits for the harness to be up, so that its start doesn't count in the times measured below.
  ASSERT_TRUE(harness.invoke("get_state"));

  struct Call {
    std::string command;
    std::string args;
  };
  // The order matters: the monitor and the overlay are switched on before their links and the QR
  // code are asked for, and switched off after.
  const std::vector<Call> calls = {
      {"set_sharing", R"({"on":false})"},          {"set_monitor", R"({"on":true})"},
      {"set_overlay", R"({"on":true})"},           {"new_monitor_link", "{}"},
      {"new_monitor_link", R"({"overlay":true})"}, {"monitor_qr", "{}"},
      {"set_monitor", R"({"on":false})"},          {"set_overlay", R"({"on":false})"},
      {"set_sharing", R"({"on":true})"},
  };
  // A command that waited on the store would take its whole limit; half of it leaves a busy machine
  // all the time it needs.
  auto answers_in_time = [&harness](const Call& call) {
    // Times the call from sending the command to reading its answer. An ASSERT that fails in here
    // ends this one call; the loop below goes on with the rest.
    const auto asked = std::chrono::steady_clock::now();
    const std::optional<Json> answer = harness.invoke(call.command, call.args);
    const auto took = std::chrono::steady_clock::now() - asked;
    ASSERT_TRUE(answer) << call.command;
    ASSERT_TRUE(answer->contains("answer")) << answer->dump();
    // The QR command is the one in the list that has something to hand back, so it is left out of
    // the check for null.
    if (call.command != "monitor_qr") {
      EXPECT_TRUE(answer->at("answer").is_null()) << answer->dump();
    }
    EXPECT_LT(took, tbn::platform::secret_service_limit / 2) << call.command << " " << call.args;
  };
  for (const Call& call : calls) answers_in_time(call);

  // And once the loop has claimed a code whose token the store never took.
  ASSERT_TRUE(pushes_reach(site, 1));
  // Asked again now, because saving has more to do once there is a token: the command must still
  // not wait for the store.
  answers_in_time({"set_sharing", R"({"on":false})"});
  EXPECT_TRUE(
      harness.state_when([](const Json& s) { return s.at("code") == "ABCDEF" && s.at("sharing") == false; }));
  EXPECT_EQ(harness.quit(), 0);
  // The store didn't confirm the token in time, so the file must not appear, and the log must give
  // the reason without showing the token.
  EXPECT_FALSE(fs::exists(folders.link_json()));
  const std::string log = read_file(folders.log_file());
  EXPECT_NE(log.find("link: can't save " + folders.link_json().string() +
                     ": the credential store didn't answer in time"),
            std::string::npos);
  EXPECT_EQ(log.find("tok-s-1"), std::string::npos);
}

// X-Plane gives heights in metres and speed in metres per second, so this is about 3500 feet above
// the sea, 2000 above the ground and 200 knots.
const std::map<std::string, float> kFlight = {
    {"sim/flightmodel/position/latitude", 47.4582f},  {"sim/flightmodel/position/longitude", 8.5555f},
    {"sim/flightmodel/position/elevation", 1066.8f},  {"sim/flightmodel/position/y_agl", 609.6f},
    {"sim/flightmodel/position/groundspeed", 102.9f}, {"sim/flightmodel/position/psi", 359.6f},
    {"sim/flightmodel/failures/onground_any", 0},     {"sim/aircraft/engine/acf_num_engines", 2},
    {"sim/version/xplane_internal_version", 121000},
};

// Expects the key to be there even when nothing flies, as a null; a body without it makes at()
// throw.
bool carries_aircraft(const FakeSite::Request& push) {
  return !Json::parse(push.body).at("aircraft").is_null();
}

// What the link loop says of its waits (--link-waits), in order: {"asked": s} as a wait begins,
// {"waited": s} once it has run out; a wait that something woke early has no "waited".
struct LinkWait {
  // True as a wait begins, false once it has run its full time.
  bool asked = false;
  int seconds = 0;
};

std::optional<LinkWait> next_link_wait(Harness& harness) {
  const auto line = harness.line_where([](const Json& v) { return v.contains("link"); });
  if (!line) return std::nullopt;
  const Json& link = line->at("link");
  const bool asked = link.contains("asked");
  // A line carries one of the two keys, so the one found decides both the kind and where the
  // number is read.
  return LinkWait{asked, link.at(asked ? "asked" : "waited").get<int>()};
}

// The seconds of the next wait the loop asks for.
std::optional<int> next_asked(Harness& harness) {
  // Passes over the reports of waits that ran out, and ends with nothing once the harness stops
  // giving lines.
  for (auto wait = next_link_wait(harness); wait; wait = next_link_wait(harness))
    if (wait->asked) return wait->seconds;
  return std::nullopt;
}

// Skips the loop's waits until it asks for `seconds`.
bool asks_for(Harness& harness, int seconds) {
  // Needed on top of the limit on a single line: a loop that goes on asking for another length
  // would otherwise keep this busy without end.
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  while (std::chrono::steady_clock::now() < give_up_at) {
    const auto asked = next_asked(harness);
    if (!asked) return false;
    if (*asked == seconds) return true;
  }
  return false;
}

// Checks the pace through what the loop says of its waits and not with a clock, so a slow machine
// doesn't change the result. The pushes are then checked for their content.
TEST(LinkThroughTheHarness, PushesTheFlyingAircraftEverySecondAndEveryFiveOtherwise) {
  XplanePeer xplane;
  ASSERT_TRUE(xplane.bound());
  xplane.set(kFlight);
  FakeSite site;
  site.otherwise("/api/link", FakeSite::Answer::json(200, claimed("ABCDEF", "tok-x-1")));
  site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":3})"));
  Folders folders;
  Harness harness(folders, {"--site=" + site.base(), "--xplane=127.0.0.1:" + std::to_string(xplane.port()),
                            "--link-waits"});
  harness.send(R"({"window":"main","event":"focus","value":true})");

  // Once the aircraft flies, the loop waits a second after each pass: three in a row.
  ASSERT_TRUE(asks_for(harness, 1));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(next_asked(harness), 1) << "the aircraft goes out every second";

  // Four pushes in a row with the aircraft.
  std::size_t first_flying = 0;
  // Finds the first push with an aircraft and waits until three more have followed. With the first
  // at index 2, six pushes are needed and the checks below look at 2 to 5.
  ASSERT_TRUE(FakeSite::wait_until([&] {
    const auto pushes = site.requests_to("/api/push");
    for (std::size_t i = 0; i < pushes.size(); ++i) {
      if (!carries_aircraft(pushes[i])) continue;
      first_flying = i;
      return pushes.size() >= i + 4;
    }
    return false;
  }));
  // Taken afresh after the wait. The list just grows, so `first_flying` still points at the same
  // push.
  auto pushes = site.requests_to("/api/push");
  for (std::size_t i = first_flying; i < first_flying + 4; ++i) EXPECT_TRUE(carries_aircraft(pushes[i])) << i;
  const Json sent = Json::parse(pushes[first_flying].body);
  EXPECT_EQ(sent.at("sim"), "flying");
  // The latitude was set as a float, so it can't come back as exactly 47.4582; the tolerance
  // allows for that.
  EXPECT_NEAR(sent.at("aircraft").at("latitude").get<double>(), 47.4582, 1e-4);
  EXPECT_EQ(sent.at("aircraft").at("engines"), 2);
  EXPECT_TRUE(harness.state_when([](const Json& s) { return s.at("viewers") == 3; }));

  // X-Plane falls silent: the sim closes, and the loop waits 5 seconds after each pass, each wait
  // running out, nothing waking it meanwhile. The first may be cut short by the change of the
  // sim's state.
  xplane.answer(false);
  // Skips the waits of one second still coming in until the loop has noticed the silence. This
  // first wait of 5 may be cut short, so the strict check starts with the one after it.
  ASSERT_TRUE(asks_for(harness, 5));
  std::optional<LinkWait> wait;
  ASSERT_EQ(next_asked(harness), 5) << "nothing flies: every 5 seconds";
  for (int i = 0; i < 2; ++i) {
    // The very next report has to be that the wait ran out. Had something woken the loop, the
    // report would be a new "asked" and the check would fail.
    wait = next_link_wait(harness);
    ASSERT_TRUE(wait);
    EXPECT_FALSE(wait->asked) << "a wait while nothing flies was cut short";
    EXPECT_EQ(wait->seconds, 5);
    EXPECT_EQ(next_asked(harness), 5) << "nothing flies: every 5 seconds";
  }
  std::size_t first_closed = 0;
  ASSERT_TRUE(FakeSite::wait_until([&] {
    const auto all = site.requests_to("/api/push");
    // Starts at the first push with an aircraft, because pushes from before the sim was found can
    // say "closed" too and would be taken for the ones after the silence.
    for (std::size_t i = first_flying; i < all.size(); ++i) {
      if (Json::parse(all[i].body).at("sim") != "closed") continue;
      first_closed = i;
      return all.size() >= i + 3;
    }
    return false;
  }));
  pushes = site.requests_to("/api/push");
  // Three pushes from the first closed one on: the aircraft must be gone from all of them, not
  // linger for a push or two.
  for (std::size_t i = first_closed; i < first_closed + 3; ++i)
    EXPECT_FALSE(carries_aircraft(pushes[i])) << i;
  EXPECT_EQ(harness.quit(), 0);
}

TEST(LinkThroughTheHarness, TheTrayTitleSaysSharingLiveWithTheSitesViewersWhileFlying) {
  XplanePeer xplane;
  ASSERT_TRUE(xplane.bound());
  xplane.set(kFlight);
  FakeSite site;
  site.otherwise("/api/link", FakeSite::Answer::json(200, claimed("ABCDEF", "tok-t-1")));
  site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":2})"));
  Folders folders;
  Harness harness(folders, {"--site=" + site.base(), "--xplane=127.0.0.1:" + std::to_string(xplane.port())});
  // Titles from before the flight and before the site's first answer are skipped, so the test
  // waits for the one that has both the live state and the viewers.
  const auto live = harness.line_where([](const Json& v) {
    return v.contains("tray") && v.at("tray").at("title") == "Tailbeacon · Sharing live, 2 watching";
  });
  ASSERT_TRUE(live.has_value());
  // Compared as text, so a further checked item in the tray menu would fail it too.
  EXPECT_EQ(live->at("tray").at("checked").dump(), R"({"sharing":true})");
  EXPECT_EQ(harness.quit(), 0);
}

}  // namespace
