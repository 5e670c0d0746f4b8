// The tray and closing the main window, through the harness as a process.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;
using Json = nlohmann::json;

// Drives the harness by writing JSON lines to its input and matching the lines it prints, then
// checks the files and the log it leaves in the folders. The tests rest on order: each sends an
// event, waits for the line it should bring, and only then sends the next. What must not come is
// proved by collecting the lines up to one that must come and searching those. The log is read
// after the process has ended, so nothing is still to be written.
const std::string kClose = R"({"window":"main","event":"close"})";

// Every line up to the answer to a build_info asked now: what came before it.
std::vector<Json> lines_until_marker(Process& harness) {
  // That no line came can't be waited for, so a question with a sure answer bounds the wait.
  harness.send(R"({"window":"main","invoke":"build_info","args":{}})");
  std::vector<Json> seen;
  harness.json_line([&](const Json& v) {
    // The default for a missing key lets lines without "invoke" through to seen, where at would
    // throw.
    if (v.value("invoke", "") == "build_info") return true;
    seen.push_back(v);
    return false;
  });
  return seen;
}

// Both keys must match, so the same request for another window doesn't count.
bool is_request(const Json& v, const char* request) {
  return v.value("request", "") == request && v.value("window", "") == "main";
}

TEST(Tray, TheFirstCloseAsksThePageThenHideToTrayRemembersAndLaterClosesHideAtOnce) {
  Folders folders;
  Process harness({harness_path()}, folders);
  harness.send(R"({"open":"panel"})");
  harness.send(kClose);
  const auto closing = harness.json_line([](const Json& v) { return v.value("event", "") == "closing"; });
  ASSERT_TRUE(closing.has_value());
  EXPECT_EQ(closing->at("window"), "main");
  EXPECT_TRUE(closing->at("payload").is_null());
  // A second closing event, for another window, would show up among these lines.
  const auto after = lines_until_marker(harness);
  EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](const Json& v) {
    return v.value("event", "") == "closing";
  })) << "to main only";
  // Asking the page remembers nothing yet; only the answer hide_to_tray writes the file.
  EXPECT_FALSE(fs::exists(folders.data() / "tray.json"));

  harness.send(R"({"window":"main","invoke":"hide_to_tray","args":{}})");
  const auto hidden = harness.answer_to("hide_to_tray");
  ASSERT_TRUE(hidden.has_value());
  EXPECT_TRUE(hidden->at("answer").is_null());
  EXPECT_EQ(read_file(folders.data() / "tray.json"), R"({"told":true})");

  harness.send(kClose);
  // Kept up to and including the hide request, to show that the page wasn't asked again before it.
  std::vector<Json> seen;
  ASSERT_TRUE(harness.json_line([&](const Json& v) {
    seen.push_back(v);
    return is_request(v, "hide");
  }));
  EXPECT_TRUE(std::none_of(seen.begin(), seen.end(),
                           [](const Json& v) { return v.value("event", "") == "closing"; }));

  // The second process shares the folders of the one still running, so it ends with 0 by itself
  // and the first asks for the focus. That also brings the page back from the tray, which the log
  // must show below.
  Process second({harness_path()}, folders);
  EXPECT_EQ(second.wait(), 0) << "a later launch hands over";
  ASSERT_TRUE(harness.json_line([](const Json& v) { return is_request(v, "focus"); }));
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
  const std::string log = read_file(folders.log_file());
  EXPECT_NE(log.find("idle: the main window's page hidden (to the tray)"), std::string::npos);
  EXPECT_NE(log.find("idle: the main window's page shown (the tray)"), std::string::npos);
}

TEST(Tray, SharingInTheMenuTogglesSharingAndTheTitleAndMarkFollow) {
  Folders folders;
  Process harness({harness_path()}, folders);
  // Tests for "tray" first, as most lines have none and at would throw on them.
  const auto tray_titled = [&harness](const std::string& title) {
    return harness.json_line(
        [&](const Json& v) { return v.contains("tray") && v.at("tray").at("title") == title; });
  };
  // Sharing starts switched on, so this first choice turns it off and the same line sent again
  // turns it back on.
  harness.send(R"({"tray":"sharing"})");
  const auto off = tray_titled("Tailbeacon · Sharing off");
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(off->at("tray").at("checked").dump(), R"({"sharing":false})");
  // The State has to follow too, not just the tray's own title and mark.
  ASSERT_TRUE(state_when(harness, [](const Json& s) { return s.at("sharing") == false; }));

  harness.send(R"({"tray":"sharing"})");
  const auto on = tray_titled("Tailbeacon · Waiting for the sim");
  ASSERT_TRUE(on.has_value());
  EXPECT_EQ(on->at("tray").at("checked").dump(), R"({"sharing":true})");
  harness.send(R"({"tray":"quit"})");
  EXPECT_EQ(harness.wait(), 0);
}

TEST(Tray, WithoutATrayHostHidingMinimisesTheWindowInstead) {
  Folders folders;
  Process harness({harness_path(), "--no-tray-host"}, folders);
  // Hiding once is remembered, so the close after it doesn't ask the page. Both must end as a
  // minimise request.
  harness.send(R"({"window":"main","invoke":"hide_to_tray","args":{}})");
  harness.send(kClose);
  std::vector<Json> requests;
  ASSERT_TRUE(harness.json_line([&](const Json& v) {
    // Requests of other kinds are collected too, so a hide among the first two fails the check
    // below.
    if (v.contains("request")) requests.push_back(v);
    return requests.size() == 2;
  }));
  for (const auto& request : requests) EXPECT_TRUE(is_request(request, "minimise")) << request.dump();
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
  const std::string log = read_file(folders.log_file());
  const std::string said = "tray: nothing on this desktop shows the tray icon";
  const auto first = log.find(said);
  ASSERT_NE(first, std::string::npos);
  // Searches on from just past the first hit: two hides, but one line about the missing tray.
  EXPECT_EQ(log.find(said, first + 1), std::string::npos) << "said once";
  // The page counts as hidden even though its window was only minimised.
  EXPECT_NE(log.find("idle: the main window's page hidden (to the tray)"), std::string::npos);
}

}  // namespace
