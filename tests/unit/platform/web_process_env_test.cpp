/*
 * Checks that settings meant for the web processes enter this program's environment but stay out
 * of the programs it starts. set_for_web_processes() sets a variable and remembers it as ours,
 * unless the user had set it already; programs_environment() then leaves ours out. The second test
 * follows this through a real child process.
 */
#include "platform/web_process_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/browser.h"
#include "support/temp_dir.h"

namespace tbn::platform {
namespace {

// Compares whole "NAME=value" entries, so a right name with a wrong value doesn't count.
bool has(const std::vector<std::string>& environment, const std::string& entry) {
  return std::find(environment.begin(), environment.end(), entry) != environment.end();
}

// What a test sets stays for the rest of its process: the names are the tests' own.
TEST(WebProcessEnvironment, SetsWhatTheUserDidntAndKeepsItFromOtherPrograms) {
  setenv("TBN_ENV_TEST_USERS", "theirs", 1);
  set_for_web_processes("TBN_ENV_TEST_USERS", "ours");
  set_for_web_processes("TBN_ENV_TEST_OURS", "2");
  EXPECT_STREQ(std::getenv("TBN_ENV_TEST_USERS"), "theirs");
  EXPECT_STREQ(std::getenv("TBN_ENV_TEST_OURS"), "2");

  const auto environment = programs_environment();
  EXPECT_TRUE(has(environment, "TBN_ENV_TEST_USERS=theirs"));
  EXPECT_TRUE(std::none_of(environment.begin(), environment.end(),
                           [](const std::string& e) { return e.starts_with("TBN_ENV_TEST_OURS="); }));
  EXPECT_TRUE(has(environment, std::string("PATH=") + std::getenv("PATH")));
}

TEST(WebProcessEnvironment, TheBrowserStartsWithoutTheWebProcessesSettings) {
  const testing::TempDir dir;
  const auto seen = dir.path() / "seen";
  const auto opener = dir.path() / "xdg-open";
  std::ofstream(opener) << "#!/bin/sh\n{ echo \"$1\"; env; } > '" << seen.string() << ".part'\nmv '"
                        << seen.string() << ".part' '" << seen.string() << "'\n";
  ::chmod(opener.c_str(), 0755);
  setenv("PATH", (dir.path().string() + ":" + std::getenv("PATH")).c_str(), 1);
  set_for_web_processes("TBN_ENV_TEST_OURS", "2");

  ASSERT_EQ(open_in_browser("https://example.org/a b"), std::nullopt);
  // The opener runs on its own after the call returns, so its file is awaited for up to 30
  // seconds.
  for (int waited = 0; !std::filesystem::exists(seen) && waited < 30000; waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::stringstream text;
  text << std::ifstream(seen).rdbuf();
  EXPECT_TRUE(text.str().starts_with("https://example.org/a b\n")) << text.str();
  // Finding PATH proves that the environment was really written down; without that, the missing
  // name below would prove nothing.
  EXPECT_NE(text.str().find("\nPATH="), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("TBN_ENV_TEST_OURS"), std::string::npos) << text.str();
}

}  // namespace
}  // namespace tbn::platform
