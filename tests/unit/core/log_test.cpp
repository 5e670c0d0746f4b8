/*
 * Checks logging and the text made from nested exceptions. A Capture records what is logged while
 * it lives, so it has to exist before the call under test. Module names lead to cached loggers,
 * and init points the file output at a folder for the whole process, which is why those tests use
 * temporary folders. The last part throws exceptions inside one another and checks that
 * error_chain joins their messages without repeating itself.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tbn::log {
namespace {

namespace fs = std::filesystem;

using tbn::testing::TempDir;

// Opens the file afresh on each call, so it sees what was logged since the last look.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Log, CaptureSeesLevelTargetAndText) {
  Capture capture;
  info("state", "state: sharing on");
  warn("windows", "windows: kept from going to {}", "https://example.invalid/");
  // With arguments the text is a format string, so doubled braces come out single.
  error("link", "link: {} {{braces}} kept", 3);
  // Without arguments the text is taken as it stands, and a lone pair of braces neither fails nor
  // changes.
  info("plan", "plan: {} stays as it is");

  const auto records = capture.records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].level, spdlog::level::info);
  EXPECT_EQ(records[0].target, "tailbeacon::state");
  EXPECT_EQ(records[0].text, "state: sharing on");
  EXPECT_EQ(records[1].level, spdlog::level::warn);
  EXPECT_EQ(records[1].target, "tailbeacon::windows");
  EXPECT_EQ(records[1].text, "windows: kept from going to https://example.invalid/");
  EXPECT_EQ(records[2].level, spdlog::level::err);
  EXPECT_EQ(records[2].text, "link: 3 {braces} kept");
  EXPECT_EQ(records[3].text, "plan: {} stays as it is");
  EXPECT_TRUE(capture.contains("kept from going"));
  EXPECT_FALSE(capture.contains("not logged"));
}

TEST(Log, BelowInfoIsDroppedAndEndedCaptureStopsRecording) {
  Capture outer;
  {
    Capture inner;
    // Below the info level, so neither capture may see it.
    target("state").debug("state: detail");
    info("state", "state: both see this");
    EXPECT_EQ(inner.records().size(), 1u);
  }
  info("state", "state: only the outer one");
  // One record from inside the block and one from after it: captures overlap without taking
  // records from each other.
  EXPECT_EQ(outer.records().size(), 2u);
  EXPECT_FALSE(outer.contains("detail"));
}

TEST(Log, TargetIsCachedPerModule) {
  // Compares addresses: asking twice must give the same logger object, not an equal copy.
  EXPECT_EQ(&target("sim"), &target("sim"));
  EXPECT_NE(&target("sim"), &target("xplane"));
  EXPECT_EQ(target("xplane").name(), "tailbeacon::xplane");
}

TEST(Log, CaptureIsSafeAcrossThreads) {
  Capture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // Each thread logs under its own new name, so loggers are also created while other threads
      // are logging.
      for (int i = 0; i < 50; ++i) info(fmt::format("worker{}", t), "worker: record {}", i);
    });
  }
  // The count is final only after the joins: 4 threads with 50 records each make 200.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(capture.records().size(), 200u);
}

TEST(Log, InitWritesRotatingFileInMissingFolder) {
  TempDir temp;
  const fs::path dir = temp.path() / "state" / "logs";
  init(dir);
  info("main", "main: started for the file");
  const fs::path file = dir / "tailbeacon.log";
  ASSERT_TRUE(fs::exists(file));
  // Read straight after logging, with no flush by the test, so a record has to reach the file by
  // itself.
  const std::string text = read_file(file);
  EXPECT_NE(text.find("tailbeacon::main"), std::string::npos) << text;
  EXPECT_NE(text.find("main: started for the file"), std::string::npos) << text;

  // A second init moves the file output; the old file gets nothing more.
  TempDir other;
  init(other.path());
  info("main", "main: after the move");
  EXPECT_EQ(read_file(file).find("after the move"), std::string::npos);
  EXPECT_NE(read_file(other.path() / "tailbeacon.log").find("after the move"), std::string::npos);
}

TEST(Log, InitWithoutFolderSaysSoAndKeepsLogging) {
  TempDir temp;
  const fs::path blocker = temp.path() / "blocker";
  // A plain file in the folder's place makes creation fail even for root.
  std::ofstream(blocker) << "a file where the folder should be";

  // Starts before init, because init reports its own failure through the log; that record and the
  // next one make two.
  Capture capture;
  init(blocker / "logs");
  info("main", "main: still logging");
  EXPECT_EQ(capture.records().size(), 2u);
  EXPECT_TRUE(capture.contains("couldn't make the log folder"));
  EXPECT_TRUE(capture.contains("still logging"));
  EXPECT_FALSE(fs::exists(blocker / "logs"));
}

// Throws inner, then outer from its handler, so that outer carries inner as its cause. The types
// are template parameters because a cause may be anything, even an int.
template <typename Outer, typename Inner>
std::string chain_of(const Outer& outer, const Inner& inner) {
  try {
    try {
      throw inner;
    } catch (...) {
      // Has to run inside the handler: it picks up the exception being handled and stores it with
      // the new one.
      std::throw_with_nested(outer);
    }
  } catch (const std::exception& e) {
    return error_chain(e);
  }
  // Both throws end in the handler above when outer is a std::exception; this line gives the
  // remaining path a value.
  return {};
}

TEST(ErrorChain, AddsOnlyCausesNotAlreadySaid) {
  EXPECT_EQ(error_chain(std::runtime_error("plain")), "plain");
  EXPECT_EQ(chain_of(std::runtime_error("couldn't save plan.json"), std::runtime_error("disk full")),
            "couldn't save plan.json: disk full");
  // The outer text already contains the cause, so it isn't added again.
  EXPECT_EQ(chain_of(std::runtime_error("couldn't save: disk full"), std::runtime_error("disk full")),
            "couldn't save: disk full");
  // An int carries no message, so the chain ends at the outer text.
  EXPECT_EQ(chain_of(std::runtime_error("couldn't save"), 42), "couldn't save");

  // Three levels: the middle repeats the innermost, which must then not appear twice.
  std::string three;
  try {
    try {
      try {
        throw std::runtime_error("refused");
      } catch (...) {
        std::throw_with_nested(std::runtime_error("connect: refused"));
      }
    } catch (...) {
      std::throw_with_nested(std::runtime_error("site request"));
    }
  } catch (const std::exception& e) {
    // Built from the outside in: "connect: refused" is new and is added, while "refused" is
    // already part of it and is left out.
    three = error_chain(e);
  }
  EXPECT_EQ(three, "site request: connect: refused");
}

}  // namespace
}  // namespace tbn::log
