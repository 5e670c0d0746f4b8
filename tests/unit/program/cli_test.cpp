/*
 * Checks what happens to a second launch's command line once the running copy has it.
 * parse_perf_arg() sorts the arguments into none, on, off or invalid, and take_second_launch()
 * acts on that: it shows the main window, sends it a "perf-asked" event, or only logs a warning.
 * The window's later answer comes back as JSON, which describe_perf_mode() turns into a line and
 * read_perf_answer() logs. The fixture runs this on a shell without a screen.
 */
#include "program/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform/headless_shell.h"

namespace tbn::cli {
namespace {

using platform::HeadlessShell;

TEST(Cli, ParsePerfArg) {
  struct Case {
    std::vector<std::string> args;
    PerfArg expected;
  };
  // An argument that begins with "--perf" makes the whole line a perf request, and then only the
  // program's name, "--perf" and a lower-case on or off, in that order and with nothing after
  // them, is accepted. That is why "--performance" is invalid while "-perf", with one dash, is
  // simply not a request. An empty list must be survived too.
  const std::vector<Case> cases = {
      {{}, PerfArg::none},
      {{"tailbeacon"}, PerfArg::none},
      {{"tailbeacon", "--minimized", "x"}, PerfArg::none},
      {{"tailbeacon", "-perf", "on"}, PerfArg::none},
      {{"tailbeacon", "--perf", "on"}, PerfArg::on},
      {{"tailbeacon", "--perf", "off"}, PerfArg::off},
      {{"tailbeacon", "--perf"}, PerfArg::invalid},
      {{"tailbeacon", "--perf=on"}, PerfArg::invalid},
      {{"tailbeacon", "--performance", "on"}, PerfArg::invalid},
      {{"tailbeacon", "--perf", "ON"}, PerfArg::invalid},
      {{"tailbeacon", "--perf", "maybe"}, PerfArg::invalid},
      {{"tailbeacon", "--perf", "on", "now"}, PerfArg::invalid},
      {{"tailbeacon", "x", "--perf", "on"}, PerfArg::invalid},
      {{"tailbeacon", "on", "--perf"}, PerfArg::invalid},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& arg : c.args) shown += arg + " ";
    EXPECT_EQ(parse_perf_arg(c.args), c.expected) << shown;
  }
}

TEST(Cli, DescribePerfMode) {
  struct Case {
    std::string payload;
    std::optional<std::string> line;
  };
  const std::string prefix = "perf: the main window's performance mode is ";
  // Options are named only when the old mode was custom. Unknown ones and repeats are dropped and
  // the order is fixed, so map, blur, sparkle, map reads "blur,map". Extra members are ignored,
  // but a repeated member, text after the object, a mode in capitals or options that are no list
  // make the whole answer unreadable.
  const std::vector<Case> cases = {
      {R"({"was":"custom","now":"on","options":["map","blur","sparkle","map"]})",
       prefix + "on (it was custom: blur,map)"},
      {R"({"was":"custom","now":"off"})", prefix + "off (it was custom: )"},
      {R"({"was":"on","now":"custom","options":["blur"]})", prefix + "custom (it was on)"},
      {R"({"was":"off","now":"on","extra":{"a":1}})", prefix + "on (it was off)"},
      {R"({"was":"ON","now":"on"})", std::nullopt},
      {R"({"was":"on"})", std::nullopt},
      {R"({"was":"on","now":"off"} x)", std::nullopt},
      {R"({"was":"on","was":"off","now":"off"})", std::nullopt},
      {R"({"was":"on","now":"off","options":"blur"})", std::nullopt},
      {"true", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_perf_mode(c.payload), c.line) << c.payload;
}

TEST(Cli, ReadPerfAnswerLogsTheLineOrThatItWasNotUnderstood) {
  log::Capture capture;
  read_perf_answer(R"({"was":"on","now":"off"})");
  // An object without its two modes is valid JSON, so it must be refused for its content and end
  // as a warning, not an exception.
  read_perf_answer("{}");
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, spdlog::level::info);
  EXPECT_EQ(records[0].text, "perf: the main window's performance mode is off (it was on)");
  EXPECT_EQ(records[1].level, spdlog::level::warn);
  EXPECT_EQ(records[1].text, "perf: the main window's answer wasn't understood");
}

class SecondLaunch : public ::testing::Test {
 protected:
  // The main window starts hidden, so a test can tell whether a launch brought it up. The panel is
  // there to show that events don't go to every window.
  SecondLaunch() {
    shell.open_window("main", false);
    shell.open_window("panel");
    shell.set_event_sink([this](const HeadlessShell::Event& event) { events.push_back(event); });
  }

  void take(std::vector<std::string> args) {
    // Work that the launch leaves queued in the shell runs only in run_pending(), so events and
    // visibility are settled when this returns.
    take_second_launch(app, args);
    shell.run_pending();
  }

  // Members are built in this order, and the app needs the shell and the runtime to exist before
  // it.
  HeadlessShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, real_clock()};
  std::vector<HeadlessShell::Event> events;
  log::Capture capture;
};

TEST_F(SecondLaunch, PerfTellsTheMainWindowOnlyAndLeavesItAsItIs) {
  take({"tailbeacon", "--perf", "on"});
  take({"tailbeacon", "--perf", "off"});
  // The exact list also proves that the panel was sent nothing.
  const std::vector<HeadlessShell::Event> expected = {{"main", "perf-asked", "true"},
                                                      {"main", "perf-asked", "false"}};
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(shell.visible("main"));
  EXPECT_TRUE(
      capture.contains("perf: performance mode on asked from the command line (tailbeacon.exe --perf)"));
  EXPECT_TRUE(
      capture.contains("perf: performance mode off asked from the command line (tailbeacon.exe --perf)"));
}

TEST_F(SecondLaunch, InvalidPerfIsLoggedAndDoesNothingElse) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"tailbeacon", "--perf", "maybe"},
                                                                {"tailbeacon", "--perf"},
                                                                {"tailbeacon", "--performance", "on"}}) {
    take(args);
  }
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(shell.visible("main"));
  const auto records = capture.records();
  // One warning for each launch and no other line. A mistyped request must not fall back to
  // showing the window, as a launch without "--perf" would.
  ASSERT_EQ(records.size(), 3u);
  for (const auto& record : records) {
    EXPECT_EQ(record.level, spdlog::level::warn);
    EXPECT_EQ(record.text,
              "perf: a second launch's --perf ignored: only `--perf on` or `--perf off` is taken");
  }
}

TEST_F(SecondLaunch, WithoutPerfShowsTheMainWindow) {
  // "--minimized" has no effect on a copy that already runs: the window is shown all the same.
  take({"tailbeacon", "--minimized"});
  EXPECT_TRUE(shell.visible("main"));
  EXPECT_TRUE(events.empty());
}

TEST_F(SecondLaunch, MainWindowMissingIsLogged) {
  // This shell has no windows, so sending the event fails. The failure has to end in the log
  // within the call itself, since nothing pending is run before the check.
  HeadlessShell bare;
  app::App other(bare, runtime, real_clock());
  const std::vector<std::string> args = {"tailbeacon", "--perf", "on"};
  take_second_launch(other, args);
  EXPECT_TRUE(capture.contains("perf: the main window wasn't told: "));
}

}  // namespace
}  // namespace tbn::cli
