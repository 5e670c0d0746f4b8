// The real program on a display with no session bus: libsecret then autolaunches one, and the
// credential store may never answer. The program must still end as soon as it is asked to.
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/secrets.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;
using tbn::testing::Folders;
using tbn::testing::kHang;
using tbn::testing::Process;
using tbn::testing::program_path;
using tbn::testing::read_file;
namespace fs = std::filesystem;

// Waits for `done`, checking every few milliseconds; false after the bound against hangs.
template <class Done>
bool wait_for(Done done, std::chrono::steady_clock::duration limit = kHang) {
  const auto give_up_at = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up_at) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Whether the process is gone (or only waits to be reaped).
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto after_name = text.rfind(')');
  return after_name == std::string::npos || text.compare(after_name, 3, ") Z") == 0;
}

TEST(NoSessionBus, SigtermEndsTheProgramWithoutWaitingOnTheStoreThatDoesntAnswer) {
  Folders folders;
  const fs::path pid_file = folders.run() / "program.pid";
  // The environment has no DBUS_SESSION_BUS_ADDRESS and the runtime folder no bus: a display alone.
  Process program({TBN_XVFB_RUN, "-a", "-s", "-screen 0 1280x800x24 -nolisten tcp", "sh", "-c",
                   "echo $$ > \"$0\" && exec \"$1\"", pid_file.string(), program_path()},
                  folders);
  ASSERT_TRUE(program.line_with("main: Tailbeacon 0.5.1 started"));
  const pid_t pid = std::stoi(read_file(pid_file));
  // Whatever fails, the program goes, and then xvfb-run takes its display down.
  struct Ending {
    pid_t pid;
    Process& xvfb_run;
    ~Ending() {
      if (!ended(pid)) ::kill(pid, SIGKILL);
      xvfb_run.wait();
    }
  } ending{pid, program};
  // The monitor writes its file once it has asked the store for its secrets, and then gives the store
  // the secrets it made: the store is being waited on from here.
  ASSERT_TRUE(wait_for([&] { return fs::exists(folders.data() / "monitor.json"); }));

  const auto asked = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  const bool gone = wait_for([&] { return ended(pid); });
  const auto took = std::chrono::steady_clock::now() - asked;
  ASSERT_TRUE(gone);
  // Ending after the store's call gave up would take its whole limit.
  EXPECT_LT(took, tbn::platform::secret_service_limit / 2)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  EXPECT_EQ(program.wait(), 0);
  const std::string log = read_file(folders.log_file());
  EXPECT_NE(log.find("shell: asked to stop, so the program ends"), std::string::npos);
  EXPECT_NE(log.find("main: ended with exit code 0"), std::string::npos);
}

}  // namespace
