/*
 * Checks that one copy of the program runs at a time and that later launches pass it their command
 * lines. The first claim on a folder and name gets a guard, whose listen() starts taking launches
 * over a Unix socket; a further claim then connects, hands over its arguments and working folder,
 * and reports so. Dropping the guard frees the name. The tests play all copies within one process,
 * and Received collects what the listener delivers so that a test can wait for it.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "support/temp_dir.h"

namespace tbn::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Role = SingleInstance::Role;

// Only an upper bound against hangs.
constexpr auto kHang = 60s;

using tbn::testing::TempDir;

// The launches a running copy took, as its listener hands them over.
class Received {
 public:
  // The handler may run on another thread than the test's, hence the lock. It keeps a pointer to
  // this object, so no launch may arrive after the object is gone.
  SingleInstance::Handler handler() {
    return [this](Launch launch) {
      const std::lock_guard lock(mutex_);
      launches_.push_back(std::move(launch));
      changed_.notify_all();
    };
  }

  // Launches that came before the call count too, as the condition is checked before sleeping.
  // After the time limit it returns whatever is there, perhaps fewer than asked for, so callers
  // check the size.
  std::vector<Launch> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kHang, [&] { return launches_.size() >= count; });
    return launches_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Launch> launches_;
};

const Launch kSecond{{"/usr/bin/tailbeacon", "--perf", "on"}, "/home/pilot"};

TEST(SingleInstance, LaterLaunchHandsItsCommandLineToTheRunningCopy) {
  TempDir dir;
  auto first = SingleInstance::claim(dir.path(), "app", {{"/usr/bin/tailbeacon"}, "/"});
  ASSERT_EQ(first.role, Role::first);
  ASSERT_NE(first.guard, nullptr);
  Received received;
  first.guard->listen(received.handler());

  EXPECT_EQ(SingleInstance::claim(dir.path(), "app", kSecond).role, Role::handed_over);
  EXPECT_EQ(SingleInstance::claim(dir.path(), "app", {{"tailbeacon"}, ""}).role, Role::handed_over);
  // The claims' results alone don't show that the handler has run, so the test waits for both
  // launches before looking at them. They arrive in the order in which they were made.
  const auto launches = received.wait_for(2);
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].args, kSecond.args);
  EXPECT_EQ(launches[0].cwd, kSecond.cwd);
  EXPECT_EQ(launches[1].args, std::vector<std::string>{"tailbeacon"});
}

TEST(SingleInstance, EndedCopyLeavesNothingAndTheNextLaunchIsFirst) {
  TempDir dir;
  {
    auto first = SingleInstance::claim(dir.path(), "app", kSecond);
    ASSERT_EQ(first.role, Role::first);
    first.guard->listen([](Launch) {});
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(SingleInstance::claim(dir.path(), "app", kSecond).role, Role::first);
}

TEST(SingleInstance, SocketLeftByACrashedCopyIsTakenOver) {
  TempDir dir;
  const fs::path stale = dir.path() / "app.sock";
  {
    // Binding creates the socket file and closing the descriptor doesn't remove it, which is the
    // state a crash leaves: a file that nobody listens on. The claim has to tell this from a
    // running copy, or the program could never start again.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  auto first = SingleInstance::claim(dir.path(), "app", kSecond);
  ASSERT_EQ(first.role, Role::first);
  Received received;
  first.guard->listen(received.handler());
  EXPECT_EQ(SingleInstance::claim(dir.path(), "app", kSecond).role, Role::handed_over);
  EXPECT_EQ(received.wait_for(1).size(), 1u);
}

TEST(SingleInstance, MessageThatIsNoCommandLineIsLoggedAndServingGoesOn) {
  TempDir dir;
  log::Capture capture;
  auto first = SingleInstance::claim(dir.path(), "app", kSecond);
  Received received;
  first.guard->listen(received.handler());
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (dir.path() / "app.sock").c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Valid JSON, but a list of numbers and no command line. Closing only the writing side
    // afterwards marks the end of the message and keeps the other side open for a reply, so a read
    // of 0 means the listener hung up without one.
    ASSERT_EQ(::write(fd, "[1,2]", 5), 5);
    ::shutdown(fd, SHUT_WR);
    char reply[8];
    EXPECT_EQ(::read(fd, reply, sizeof reply), 0) << "no acknowledgement for what wasn't understood";
    ::close(fd);
  }
  EXPECT_EQ(SingleInstance::claim(dir.path(), "app", kSecond).role, Role::handed_over);
  EXPECT_EQ(received.wait_for(1).size(), 1u);
  EXPECT_TRUE(capture.contains("single instance: a later launch's command line wasn't understood"));
}

TEST(SingleInstance, SocketPathTooLongRunsWithoutTheGuard) {
  TempDir dir;
  // A Unix socket address on Linux holds 108 bytes of path, fewer than this folder's name alone.
  // The claim still says first so that the program can start, but callers must check the guard for
  // null before listening.
  const fs::path deep = dir.path() / std::string(120, 'x');
  auto claim = SingleInstance::claim(deep, "app", kSecond);
  EXPECT_EQ(claim.role, Role::first);
  EXPECT_EQ(claim.guard, nullptr);
}

TEST(SingleInstance, FolderIsTheRuntimeDirElseAPrivateTemporaryOne) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied, because changing the variable may invalidate the text that getenv pointed to.
  const std::string kept = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(SingleInstance::folder("app-test"), fs::path("/run/user/1000"));

  ::unsetenv("XDG_RUNTIME_DIR");
  const auto fallback = SingleInstance::folder("tbn-single-instance-test");
  ASSERT_TRUE(fallback.has_value());
  struct stat info {};
  ASSERT_EQ(::stat(fallback->c_str(), &info), 0);
  // The mask drops the file type bits. Nobody but the owner may enter, since the folder will hold
  // the socket that takes command lines.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());
  std::error_code ec;
  fs::remove(*fallback, ec);
  if (saved) ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
}

}  // namespace
}  // namespace tbn::platform
