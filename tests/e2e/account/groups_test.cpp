// Group flights through the harness against the fake site, signed in: the pilot's group and invites
// reach the State, the plan is tied to the group, the commands' checks hold before anything is
// sent, and a finished group's results are kept, announced once and answered from the kept file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/fake_site.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

constexpr std::string_view kMine =
    R"({"group":{"id":"g0123456789ab","share":"AbCdEfGh_-123456","you":{"letter":"A"},"mode":"separate",)"
    R"("origin":{"code":"EDDF"},"destination":{"code":"EGLL"}},)"
    R"("invites":[{"id":"g00000000000f","host":"x"},{"id":"G00000000000F"}]})";
constexpr std::string_view kNone = R"({"group":null,"invites":[]})";
constexpr std::string_view kResults = R"({"id":"g0123456789ab","final":1792857600})";

class GroupsThroughTheHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folders.share_session_bus()) << "run under the keyring wrapper";
    ASSERT_TRUE(site.listening());
    fs::create_directories(folders.data());
    std::ofstream(folders.data() / "account.json")
        << R"({"token":"tok-groups","account":{"handle":"kea","name":"Kea","avatar":"","private":false}})";
    site.otherwise("/api/link", FakeSite::Answer::json(200, R"({"code":"QWERTY","token":"tok-link"})"));
    site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":0})"));
    site.respond("/api/groups/mine", [this](const FakeSite::Request&) {
      return FakeSite::Answer::json(200, in_group ? std::string(kMine) : std::string(kNone));
    });
    site.otherwise("/api/groups/g0123456789ab",
                   FakeSite::Answer::json(200, R"({"group":)" + std::string(kResults) + "}"));
    site.otherwise("/api/groups/g0123456789ab/time",
                   FakeSite::Answer::json(200, R"({"group":{"id":"g0123456789ab"}})"));
    site.otherwise("/api/groups/g00000000000f/decline", FakeSite::Answer::json(200, "{}"));
  }

  // Reads lines until `wanted` accepts one, counting the events to the main window on the way.
  std::optional<Json> line_when(Process& process, const std::function<bool(const Json&)>& wanted) {
    return process.json_line([&](const Json& l) {
      if (l.value("window", "") == "main" && l.value("event", "") == "group-invite") invites.push_back(l);
      return wanted(l);
    });
  }
  // Invokes a command from the main window; its answer line.
  Json call(Process& process, const std::string& command, const Json& args) {
    process.send(Json{{"window", "main"}, {"invoke", command}, {"args", args}}.dump());
    auto answer = line_when(process, [&](const Json& l) { return l.value("invoke", "") == command; });
    EXPECT_TRUE(answer) << command;
    return answer.value_or(Json::object());
  }
  std::optional<Json> plan() const {
    const fs::path file = folders.data() / "plan.json";
    if (!fs::exists(file)) return std::nullopt;
    return Json::parse(read_file(file), nullptr, false);
  }
  std::size_t asked(std::string_view path) const { return site.requests_to(path).size(); }
  // plan.json as a program closed during a group flight leaves it.
  void tie_the_plan() const {
    std::ofstream(folders.data() / "plan.json")
        << R"({"id":"tbn-5","revision":3,"origin":{"code":"EDDF","latitude":50.0333,"longitude":8.5706},)"
           R"("destination":{"code":"EGLL","latitude":51.4706,"longitude":-0.4619},)"
           R"("group":{"id":"g0123456789ab","letter":"A","mode":"separate"}})";
  }

  FakeSite site;
  Folders folders;
  std::atomic<bool> in_group{true};
  std::vector<Json> invites;
};

TEST_F(GroupsThroughTheHarness, TheGroupComesInAndItsResultsAreKeptAnnouncedAndAnsweredFromTheFile) {
  Process process({harness_path(), "--site=" + site.base()}, folders);
  const std::string link = site.base() + "/group/AbCdEfGh_-123456";
  const auto shown = line_when(process, [&](const Json& l) {
    return l.value("event", "") == "state" && l.value("window", "") == "main" &&
           l.at("payload").at("group").at("group").is_object();
  });
  ASSERT_TRUE(shown);
  const Json& section = shown->at("payload").at("group");
  EXPECT_EQ(section.at("group").at("link"), link);
  EXPECT_EQ(section.at("invites").dump(), R"([{"id":"g00000000000f","host":"x"}])");
  const auto tied = plan();
  ASSERT_TRUE(tied);
  EXPECT_EQ(tied->at("origin").at("code"), "EDDF");
  EXPECT_EQ(tied->at("destination").at("code"), "EGLL");
  EXPECT_EQ(tied->at("group").dump(), R"({"id":"g0123456789ab","letter":"A","mode":"separate"})");

  // The checks come before any request.
  EXPECT_EQ(call(process, "set_group_time", {{"departs", 100000000000}}).value("error", ""),
            "That isn't a time");
  EXPECT_EQ(call(process, "invite_to_group", {{"handles", Json(std::vector<std::string>(10, "kea"))}})
                .value("error", ""),
            "Those aren't handles");
  EXPECT_EQ(call(process, "kick_from_group", {{"handle", ".."}}).value("error", ""), "That isn't a handle");
  EXPECT_EQ(call(process, "cancel_invite", {{"handle", "a-b"}}).value("error", ""), "That isn't a handle");
  for (const auto& request : site.requests()) EXPECT_NE(request.method, "DELETE") << request.target;

  // An accepted change wakes the poller, whose same answer brings nothing new.
  const std::size_t cycles = asked("/api/groups/mine");
  EXPECT_EQ(call(process, "set_group_time", {{"departs", 1700000000.5}}).at("answer").dump(),
            R"({"id":"g0123456789ab"})");
  EXPECT_EQ(site.requests_to("/api/groups/g0123456789ab/time").at(0).body, R"({"departs":1700000001})");
  ASSERT_TRUE(FakeSite::wait_until([&] { return asked("/api/groups/mine") > cycles; }));

  // The group ends: a decline wakes the poller, which finds it gone.
  in_group = false;
  EXPECT_EQ(call(process, "decline_group", {{"id", "g00000000000f"}}).at("answer"), nullptr);
  const auto results =
      line_when(process, [](const Json& l) { return l.value("event", "") == "group-results"; });
  ASSERT_TRUE(results);
  EXPECT_EQ(results->at("payload").dump(), kResults);
  EXPECT_EQ(read_file(folders.data() / "groups" / "g0123456789ab.json"), kResults);
  ASSERT_TRUE(FakeSite::wait_until([&] { return plan() && !plan()->contains("group"); }));

  const std::size_t fetched = asked("/api/groups/g0123456789ab");
  EXPECT_EQ(call(process, "group", {{"id", "g0123456789ab"}}).at("answer").dump(), kResults);
  EXPECT_EQ(asked("/api/groups/g0123456789ab"), fetched) << "the kept file answered";

  process.send(R"({"quit":true})");
  while (line_when(process, [](const Json&) { return false; })) {
  }
  EXPECT_EQ(process.wait(), 0);
  ASSERT_EQ(invites.size(), 1u) << "one invite, announced once";
  EXPECT_EQ(invites[0].at("payload").dump(), R"({"id":"g00000000000f","host":"x"})");
}

// A program closed during a group flight that has ended since, or closed signed in and signed out
// since: the poller's first cycle lets the plan go, not its second two minutes on.
TEST_F(GroupsThroughTheHarness, ARestartLetsThePlanGoOfAGroupGoneMeanwhileInTheFirstCycle) {
  in_group = false;
  const std::string account = read_file(folders.data() / "account.json");
  for (const bool signed_in : {false, true}) {
    SCOPED_TRACE(signed_in ? "the group gone from the site" : "signed out");
    if (signed_in)
      std::ofstream(folders.data() / "account.json") << account;
    else
      fs::remove(folders.data() / "account.json");
    tie_the_plan();
    Process process({harness_path(), "--site=" + site.base()}, folders);
    // The State goes out again once the plan lets go; long before a second cycle could.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto let_go = [&] { return plan() && !plan()->contains("group"); };
    line_when(process, [&](const Json&) { return let_go() || std::chrono::steady_clock::now() > give_up; });
    EXPECT_TRUE(let_go());
    EXPECT_EQ(asked("/api/groups/mine"), signed_in ? 1u : 0u);
    process.send(R"({"quit":true})");
    while (line_when(process, [](const Json&) { return false; })) {
    }
    EXPECT_EQ(process.wait(), 0);
  }
}

}  // namespace
