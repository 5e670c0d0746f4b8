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

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// What the program left in the runtime folder, less the "dconf" folder that the desktop's settings
// library keeps there.
std::vector<std::string> left_in(const fs::path& run) {
  // Folder entries come in no fixed order, so a caller that expects more than an empty list would
  // have to sort the names first.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(run))
    if (entry.path().filename() != "dconf") names.push_back(entry.path().filename().string());
  return names;
}

// Both arguments are pasted in as they stand. That lets a test pass arguments of the wrong shape,
// such as [3], but a quote or backslash in the command would break the line.
std::string invoke(const std::string& command, const std::string& args = "{}") {
  return R"({"window":"main","invoke":")" + command + R"(","args":)" + args + "}";
}

// The three commands are sent before an answer is read, so quit_app must not cut off the answers
// to the two before it.
TEST(Harness, GetStateAndBuildInfoAnswerThenQuitAppEndsWithCodeZero) {
  Folders folders;
  Process harness({harness_path()}, folders);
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
  // The keys are compared in order, so adding, removing or moving a member of the state needs a
  // change to this list.
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(state->at("answer").at("parts").dump(), R"({"planes":[],"plan":null,"pending":null})");

  const auto info = harness.answer_to("build_info");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->at("answer").dump(), R"({"version":"0.5.1","channel":"release"})");

  // The null answer to quit_app has to come out before the process ends, so it is read ahead of
  // wait().
  const auto quit = harness.answer_to("quit_app");
  ASSERT_TRUE(quit.has_value());
  EXPECT_TRUE(quit->at("answer").is_null());
  EXPECT_EQ(harness.wait(), 0);
  // The log is read after the process has ended, since this line is among the last things written.
  EXPECT_NE(read_file(folders.log_file()).find("main: ended with exit code 0"), std::string::npos);
}

// The wording is compared in full, so a changed message fails even where the refusal itself still
// works.
TEST(Harness, RefusalsComeOutWordForWord) {
  // A raw input line and the exact error it must produce.
  struct Case {
    std::string line;
    std::string error;
  };
  // Command names must match exactly: another case, a trailing space or a shortened name is not
  // found. The trailing space shows as two spaces in the message. Numbers are checked by kind
  // before range: 3.0 is the wrong type for a u64, while -1 is an integer with a wrong value.
  // 4294967296 is 2 to the power 32, one more than a u32 can hold.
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
  Process harness({harness_path(), "--probes"}, folders);
  for (const auto& c : cases) harness.send(c.line);
  // Asynchronous answers may come after later synchronous ones: pair them by command, in order.
  std::vector<Json> answers;
  // Takes in one answer per case before any comparison. A command that never answers stops the
  // test here.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto answer = harness.json_line([](const Json& v) { return v.contains("invoke"); });
    ASSERT_TRUE(answer.has_value());
    answers.push_back(std::move(*answer));
  }
  for (const auto& c : cases) {
    const std::string command = Json::parse(c.line).at("invoke");
    // Many cases share waypoint_estimate, so the first answer left for a command belongs to the
    // earliest case not yet matched. This relies on answers to the same command keeping their
    // order.
    auto it = std::find_if(answers.begin(), answers.end(),
                           [&](const Json& a) { return a.at("invoke") == command; });
    ASSERT_NE(it, answers.end()) << c.line;
    // If a command is answered where a refusal was due, the fallback text puts that answer into
    // the failure message.
    EXPECT_EQ(it->value("error", "(answered " + it->value("answer", Json()).dump() + ")"), c.error) << c.line;
    // Removing the matched answer lets the next case with the same command find its own.
    answers.erase(it);
  }

  // What is well formed gets through, asynchronous or not, JSON or raw body alike.
  harness.send(invoke("direct_to", R"({"index":2,"planId":"p","revision":4,"app":1,"window":"x"})"));
  const auto direct = harness.answer_to("direct_to");
  ASSERT_TRUE(direct.has_value());
  // Read whole, the keys it doesn't take ignored: the plan's own refusal, as no plan "p" exists.
  EXPECT_EQ(direct->value("error", ""), "The route's just changed: try that again");
  // A raw body is refused above for a command that needs a key, but build_info reads no arguments
  // and so answers as usual.
  harness.send(R"({"window":"main","invoke":"build_info","body":"bytes"})");
  const auto info = harness.answer_to("build_info");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->value("answer", Json()).dump(), R"({"version":"0.5.1","channel":"release"})");

  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

TEST(SecondLaunch, PerfOnReachesTheRunningCopysMainWindowAndTheAnswerIsLogged) {
  Folders folders;
  Process first({harness_path()}, folders);
  first.send(invoke("build_info"));
  // The first copy must be up before the second starts. Otherwise the second would find no running
  // copy and, as the FirstLaunch test shows, end without doing anything.
  ASSERT_TRUE(first.answer_to("build_info").has_value()) << "the first copy is up";

  // Both processes share the same folders, and that is how the second finds the first. It hands
  // its request over and ends with code 0.
  Process second({program_path(), "--perf", "on"}, folders);
  EXPECT_EQ(second.wait(), 0);
  const auto asked = first.json_line([](const Json& v) { return v.value("event", "") == "perf-asked"; });
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->at("window"), "main");
  EXPECT_EQ(asked->at("payload"), true);

  // Plays the page's reply to the event. The log is expected to name the options as "blur,map":
  // the unknown "x" is dropped, and the order is not the one sent.
  first.send(
      R"({"window":"main","emit":"perf-set","payload":{"was":"custom","now":"on","options":["map","blur","x"]}})");
  // Another round trip before the input is closed shows that the harness still answers after
  // taking in the reply.
  first.send(invoke("build_info"));
  ASSERT_TRUE(first.answer_to("build_info").has_value());
  first.close_input();
  EXPECT_EQ(first.wait(), 0);

  const std::string log = read_file(folders.log_file());
  EXPECT_NE(log.find("perf: performance mode on asked from the command line (tailbeacon.exe --perf)"),
            std::string::npos);
  EXPECT_NE(log.find("perf: the main window's performance mode is on (it was custom: blur,map)"),
            std::string::npos);
  // Runs after the first copy has ended, so a socket left behind would show up here.
  EXPECT_EQ(left_in(folders.run()), std::vector<std::string>{}) << "the running copy's socket goes with it";
}

// With no running copy to tell, the option has nothing to act on, so the launch ends with code 0
// and leaves no trace. The unknown value "maybe" is treated like the valid ones.
TEST(FirstLaunch, WithAPerfOptionEndsAtOnceAndMakesNoFile) {
  for (const auto& program : {program_path(), harness_path()}) {
    for (const auto& value : {"on", "off", "maybe"}) {
      // Each of the six launches gets fresh folders, so a file made by one can't be blamed on
      // another.
      Folders folders;
      Process launch({program, "--perf", value}, folders);
      EXPECT_EQ(launch.wait(), 0) << program << " --perf " << value;
      EXPECT_TRUE(folders.made().empty()) << program << " --perf " << value;
    }
  }
}

TEST(Program, HoldsTheSingleInstanceAndEndsCleanlyOnSigterm) {
  Folders folders;
  // An unknown option doesn't stop the program from starting.
  Process program({program_path(), "--unknown"}, folders);
  // Waiting for this line makes sure the first launch is running before the second tries.
  ASSERT_TRUE(program.line_with("main: Tailbeacon 0.5.1 started"));

  Process second({program_path()}, folders);
  EXPECT_EQ(second.wait(), 0) << "a later launch hands over and ends";

  program.signal(SIGTERM);
  // Code 0 means that the program caught the signal and shut down in order. The log's last line
  // and the emptied runtime folder confirm the same.
  EXPECT_EQ(program.wait(), 0);
  EXPECT_NE(read_file(folders.log_file()).find("main: ended with exit code 0"), std::string::npos);
  EXPECT_EQ(left_in(folders.run()), std::vector<std::string>{});
}

}  // namespace
