/*
 * Checks the group-flight code at two levels: small functions that judge ids, shares, handles,
 * times and JSON, and whole poll cycles against a fake site. In the site tests an answer is set
 * first, then cycle() runs one ask, and its effects are read from the State's section, plan.json,
 * the events and the kept results files. cycle() gives the wait before the next ask: 10 s in a
 * group, 120 s otherwise. The State's group is the memory between cycles: when the site stops
 * naming it, its results are asked for. The last tests run the poll loop itself on a hand-driven
 * timer.
 */
#include "social/groups.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/log.h"
#include "link/monitor_relay.h"
#include "social/group_commands.h"
#include "support/hand_timer.h"
#include "support/run_task.h"
#include "unit/social/groups_fixture.h"

namespace tbn::groups {
namespace {

using namespace std::chrono_literals;
using tbn::testing::FakeSite;

Json parse(std::string_view text) {
  return Json::parse(text);
}

TEST(GroupIds, OnlyGAndTwelveLowerCaseHexDigits) {
  // A "g" and exactly 12 digits make 13 characters. The refused ids have 11 or 13 digits, a letter
  // past f, a capital, another first letter, or nothing at all.
  const std::pair<std::string_view, bool> cases[] = {
      {"g0123456789ab", true},   {"gffffffffffff", true},  {"g0123456789AB", false}, {"g0123456789a", false},
      {"g0123456789abc", false}, {"h0123456789ab", false}, {"g0123456789ag", false}, {"", false},
      {"G0123456789ab", false},
  };
  for (const auto& [id, valid] : cases) EXPECT_EQ(is_group_id(id), valid) << id;
}

TEST(GroupPage, OnlyASixteenCharacterShareGivesTheAddress) {
  // A share is 16 characters out of letters, digits, "-" and "_", so it can go into the address
  // unescaped. The text with é has 16 characters but 17 bytes in UTF-8, and its space rules it out
  // as well.
  const std::pair<Json, std::optional<std::string>> cases[] = {
      {"AbCdEfGh_-123456", "https://site.test/group/AbCdEfGh_-123456"},
      {"AbCdEfGh_-12345", std::nullopt},
      {"AbCdEfGh_-1234567", std::nullopt},
      {"AbCdEfGh/-123456", std::nullopt},
      {"AbCdEfGh.-123456", std::nullopt},
      {"AbCdEfGh é123456", std::nullopt},
      {16, std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& [share, url] : cases) EXPECT_EQ(group_page_url(share, "https://site.test"), url) << share;
}

TEST(GroupFromSite, NeedsAGroupIdAndEveryRequiredText) {
  const Json whole = parse(R"({"id":"g0123456789ab","you":{"letter":"B"},"mode":"joint",
    "origin":{"code":"EDDF"},"destination":{"code":"EGLL"},
    "flight":{"callsign":"DLH1","flightNumber":7,"airline":"Lufthansa","aircraft":"A320"},"extra":[1]})");
  const auto info = group_from_site(whole);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->id, "g0123456789ab");
  EXPECT_EQ(info->letter, "B");
  EXPECT_EQ(info->mode, "joint");
  EXPECT_EQ(info->origin, "EDDF");
  EXPECT_EQ(info->destination, "EGLL");
  EXPECT_EQ(info->callsign, "DLH1");
  // The flight's texts are optional one by one: the number 7 leaves flightNumber unset, while the
  // group and its other texts still come through.
  EXPECT_FALSE(info->flightNumber) << "a number isn't a text";
  EXPECT_EQ(info->airline, "Lufthansa");
  EXPECT_EQ(info->aircraft, "A320");

  // The flight object as a whole is optional too: without it there is still a group, just one with
  // no callsign.
  Json no_flight = whole;
  no_flight.erase("flight");
  EXPECT_FALSE(group_from_site(no_flight)->callsign);

  // Each required key spoilt in turn; an id that isn't a group id would later build site paths.
  const std::vector<std::pair<std::string, std::function<void(Json&)>>> spoilt = {
      {"id missing", [](Json& g) { g.erase("id"); }},
      {"id a number", [](Json& g) { g["id"] = 5; }},
      {"id a path", [](Json& g) { g["id"] = "../../account"; }},
      {"id upper-case", [](Json& g) { g["id"] = "g0123456789AB"; }},
      {"no letter", [](Json& g) { g["you"] = Json::object(); }},
      {"you a text", [](Json& g) { g["you"] = "B"; }},
      {"mode null", [](Json& g) { g["mode"] = nullptr; }},
      {"no origin code", [](Json& g) { g["origin"] = Json::object(); }},
      {"destination a text", [](Json& g) { g["destination"] = "EGLL"; }},
  };
  for (const auto& [why, spoil] : spoilt) {
    // Each case spoils a fresh copy, so the faults don't add up and a refusal is due to this one
    // alone.
    Json group = whole;
    spoil(group);
    EXPECT_FALSE(group_from_site(group)) << why;
  }
  EXPECT_FALSE(group_from_site(Json(nullptr)));
  EXPECT_FALSE(group_from_site(parse("[]")));
}

TEST(GroupInvites, OnlyObjectsWithAGroupIdPassInTheirOrder) {
  // Of the six entries four fall out: a capital "G", an id of 11 digits, a bare text and an object
  // without an id. The two kept ones stay in the site's order, f before a, with their other
  // members untouched.
  const Json invites = parse(R"([{"id":"g00000000000f","host":"x"},{"id":"G00000000000F"},
    {"id":"g0000000000f"},"g00000000000e",{"host":"y"},{"id":"g00000000000a","n":2}])");
  const std::vector<Json> kept = site_invites(invites);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].dump(), R"({"id":"g00000000000f","host":"x"})");
  EXPECT_EQ(kept[1].dump(), R"({"id":"g00000000000a","n":2})");
  // A single invite that isn't inside a list counts as no invites.
  EXPECT_TRUE(site_invites(parse(R"({"id":"g00000000000f"})")).empty());
}

TEST(GroupChecks, HandlesAndTimesToLeave) {
  // 38 letters and "._" make 40 characters, the longest handle allowed; one more "x" is refused.
  // "." and ".." are refused because they mean a folder in a path, while "..." is an ordinary
  // name.
  const std::string forty = std::string(38, 'a') + "._";
  const std::pair<std::string, bool> handles[] = {
      {forty, true},  {"kea", true},  {"Kea_1.2", true}, {"...", true}, {forty + "x", false}, {"", false},
      {"a-b", false}, {"a b", false}, {".", false},      {"..", false}, {"k\xc3\xa9", false}, {"a/b", false},
  };
  for (const auto& [handle, valid] : handles) EXPECT_EQ(is_handle(handle), valid) << handle;

  // The time is rounded to the nearest second first and judged after that: 0.5 becomes 1 and
  // passes, and 99999999999.4 rounds down to the largest value allowed. Infinity and NaN have to
  // be refused before the conversion, as casting them to an integer is undefined in C++.
  const std::pair<double, std::optional<std::int64_t>> times[] = {
      {1700000000.5, 1700000001},
      {1700000000.49, 1700000000},
      {0.5, 1},
      {99999999999.4, 99999999999},
      {0, std::nullopt},
      {-1, std::nullopt},
      {100000000000, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
  };
  for (const auto& [seconds, sent] : times) EXPECT_EQ(time_to_leave(seconds), sent) << seconds;
}

TEST(GroupHeard, ANewNumberWakesThePollerButAFirstZeroDoesNot) {
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, real_clock()};
  Groups& groups = app.manage<Groups>(std::nullopt);

  WakeCount woken(groups);
  std::vector<int> after;
  // A number wakes the poller when it differs from the one before, not only when it is larger: the
  // 0 after the 1 counts, the second 1 doesn't. The wakes so far are therefore 0, 0, 1, 1, 2, 3.
  for (std::uint64_t heard : {0, 0, 1, 1, 0, 7}) {
    Groups::heard_version(app, heard);
    after.push_back(woken.count());
  }
  EXPECT_EQ(after, (std::vector<int>{0, 0, 1, 1, 2, 3}));
}

// A group with a share but no flight, and two invites, of which the one with the capital "G" has
// to be dropped.
constexpr std::string_view kMine =
    R"({"group":{"id":"g0123456789ab","share":"AbCdEfGh_-123456","you":{"letter":"A"},"mode":"separate",)"
    R"("origin":{"code":"EDDF"},"destination":{"code":"EGLL"}},)"
    R"("invites":[{"id":"g00000000000f","host":"x"},{"id":"G00000000000F"}]})";
constexpr std::string_view kNone = R"({"group":null,"invites":[]})";
// The "final" member is what makes this an ended group with results to announce; compare the
// called-off group below, which has "ended" instead.
constexpr std::string_view kResults =
    R"({"group":{"id":"g0123456789ab","final":1792857600,"pilots":[{"a":1}]}})";

TEST_F(GroupsSiteTest, TheGroupAndItsInvitesComeInAndTheResultsFollowWhenItEnds) {
  sign_in();
  mine(kMine);
  EXPECT_EQ(cycle(), 10s);
  // The link is built from the share and the site's base address and added as the group's last
  // member. Json keeps the order of its members, so the whole section can be compared as text.
  EXPECT_EQ(section(), R"({"group":{"id":"g0123456789ab","share":"AbCdEfGh_-123456","you":{"letter":"A"},)"
                       R"("mode":"separate","origin":{"code":"EDDF"},"destination":{"code":"EGLL"},)"
                       R"("link":")" +
                           site.base() +
                           R"(/group/AbCdEfGh_-123456"},)"
                           R"("invites":[{"id":"g00000000000f","host":"x"}]})");
  EXPECT_EQ(events("group-invite"), std::vector<std::string>{R"({"id":"g00000000000f","host":"x"})"});
  const nlohmann::json plan = plan_file();
  EXPECT_EQ(plan["origin"]["code"], "EDDF");
  EXPECT_EQ(plan["destination"]["code"], "EGLL");
  // plan_file() is read into a plain nlohmann::json, which sorts its keys, so this text is
  // alphabetical whatever the order in the file.
  EXPECT_EQ(plan["group"].dump(), R"({"id":"g0123456789ab","letter":"A","mode":"separate"})");
  ASSERT_EQ(site.requests_to("/api/groups/mine").size(), 1u);
  EXPECT_EQ(site.requests_to("/api/groups/mine")[0].header("Authorization"), "Bearer tok-1");

  // Noted after the first cycle, so that two more cycles with an equal answer can be seen to leave
  // the State alone.
  const auto changes = app.state<state::Store>().changes().version();
  EXPECT_EQ(cycle(), 10s);
  EXPECT_EQ(cycle(), 10s);
  EXPECT_EQ(events("group-invite").size(), 1u) << "an invite is announced once";
  EXPECT_EQ(app.state<state::Store>().changes().version(), changes) << "the same answer changes nothing";

  // The site now names no group while the State still holds g0123456789ab; that difference makes
  // the cycle ask for the group's results. Both answers must be in place before the cycle runs.
  mine(kNone);
  site.otherwise("/api/groups/g0123456789ab", FakeSite::Answer::json(200, std::string(kResults)));
  EXPECT_EQ(cycle(), 120s);
  // The event and the file get the same text: the inner group, without the "group" wrapper of the
  // site's answer.
  const std::string results = R"({"id":"g0123456789ab","final":1792857600,"pilots":[{"a":1}]})";
  EXPECT_EQ(events("group-results"), std::vector<std::string>{results});
  EXPECT_EQ(file_text(folder() / "g0123456789ab.json"), results);
  EXPECT_FALSE(plan_file().contains("group")) << "the plan lets go of the group";
  EXPECT_EQ(section(), R"({"group":null,"invites":[]})");

  // The requests are counted before the two reads below, one direct and one through the monitor's
  // relay, so that neither can go to the site unnoticed.
  const auto asked = site.requests_to("/api/groups/g0123456789ab").size();
  const app::Result<Json> kept = run(group(app, "g0123456789ab"));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept.value().dump(), results);
  monitor::AskArgs args;
  args.id = "g0123456789ab";
  const monitor::AskOutcome relayed =
      run(monitor::answer_monitor_ask(app, monitor::monitor_asks(), "group", std::move(args)));
  ASSERT_TRUE(std::holds_alternative<monitor::AskAnswer>(relayed)) << "the monitor's screens ask it too";
  EXPECT_EQ(std::get<monitor::AskAnswer>(relayed).json, results);
  EXPECT_EQ(site.requests_to("/api/groups/g0123456789ab").size(), asked) << "the kept file answers";
  EXPECT_EQ(Groups::results(app, "g0123456789ab")->dump(), results);
  // A well-formed id, but nothing was kept under it, so there is nothing to give.
  EXPECT_FALSE(Groups::results(app, "g0000000000aa"));

  // The State's group is already empty here, so this cycle finds no group that has ended.
  cycle();
  EXPECT_EQ(events("group-results").size(), 1u) << "a group ends once";
}

TEST_F(GroupsSiteTest, ACalledOffGroupIsKeptButNotAnnouncedAndAGroupStillRunningIsNotKept) {
  sign_in();
  // With neither "final" nor "ended" the group is still running: the caller gets the answer, but
  // no file is written, as a kept file would go on answering with an unfinished group.
  site.otherwise("/api/groups/g00000000000a",
                 FakeSite::Answer::json(200, R"({"group":{"id":"g00000000000a"}})"));
  const app::Result<Json> running = run(group(app, "g00000000000a"));
  ASSERT_TRUE(running.ok());
  EXPECT_FALSE(std::filesystem::exists(folder() / "g00000000000a.json"));
  EXPECT_EQ(site.requests_to("/api/groups/g00000000000a").size(), 1u);

  mine(kMine);
  cycle();
  mine(kNone);
  // "ended" without "final" means there are no results to show, so the file is written but no
  // event goes out.
  site.otherwise("/api/groups/g0123456789ab",
                 FakeSite::Answer::json(200, R"({"group":{"id":"g0123456789ab","ended":1792857600}})"));
  cycle();
  EXPECT_TRUE(events("group-results").empty());
  EXPECT_EQ(file_text(folder() / "g0123456789ab.json"), R"({"id":"g0123456789ab","ended":1792857600})");
}

TEST_F(GroupsSiteTest, AFailedOrRefusedAnswerChangesNothingAndOnlyTheRefusalIsLogged) {
  sign_in();
  mine(kMine);
  cycle();
  const std::string before = section();
  // The failure is logged at debug level, which the info level set again below would filter out.
  log::target("groups").set_level(spdlog::level::debug);
  log::Capture logs;
  mine(R"({"error":"down"})", 500);
  EXPECT_EQ(cycle(), 10s);
  // The body says "no group", but under a 404 it isn't believed: the group stays in the State and
  // in the plan, and the wait stays at 10 s.
  mine(kNone, 404);
  EXPECT_EQ(cycle(), 10s);
  log::target("groups").set_level(spdlog::level::info);
  EXPECT_EQ(section(), before);
  EXPECT_EQ(plan_file()["group"]["id"], "g0123456789ab");
  std::vector<std::string> said;
  for (const auto& record : logs.records())
    if (record.target == "tailbeacon::groups") said.push_back(record.text);
  // Only the 500 leaves a line, with the site's "down" turned into "Down"; the 404 adds none.
  EXPECT_EQ(said, std::vector<std::string>{"groups: Down"});
  EXPECT_EQ(logs.records().front().level, spdlog::level::debug);
}

TEST_F(GroupsSiteTest, SigningOutEmptiesTheSectionAtOnceAndDropsThePlansTie) {
  sign_in();
  mine(kMine);
  cycle();
  // No cycle runs between this and the checks: signing out itself clears the State and the plan.
  account::sign_out_here(app);
  EXPECT_EQ(section(), R"({"group":null,"invites":[]})");
  EXPECT_FALSE(plan_file().contains("group"));

  // Counted after the sign-out, so that only requests made by the cycle itself would show.
  const auto asked = site.requests().size();
  EXPECT_EQ(cycle(), 120s);
  EXPECT_EQ(site.requests().size(), asked) << "signed out, the poller asks nothing";
}

TEST_F(GroupsSiteTest, ThePlanThatCantTakeTheGroupIsTriedAgainEachCycle) {
  sign_in();
  // ZZZZ is a good enough code for the group to be shown, but the plan needs an airport it can
  // find in its list.
  mine(R"({"group":{"id":"g0123456789ab","you":{"letter":"A"},"mode":"separate",)"
       R"("origin":{"code":"ZZZZ"},"destination":{"code":"EGLL"}},"invites":[]})");
  log::Capture logs;
  cycle();
  cycle();
  std::size_t warned = 0;
  for (const auto& record : logs.records())
    warned += record.text == "groups: the plan can't be the group's: ZZZZ isn't in the list of airports";
  // One warning for each of the two cycles: the second answer is the same as the first, yet the
  // plan is tried again because it still lacks the group.
  EXPECT_EQ(warned, 2u);
  EXPECT_EQ(section().find(R"("link":null)") != std::string::npos, true) << "no share, no address";
}

TEST_F(GroupsSiteTest, MovingStraightIntoAnotherGroupAsksForTheFirstsResults) {
  sign_in();
  mine(kMine);
  cycle();
  // The id changes with no empty answer in between, so a group's end has to be noticed by
  // comparing ids, not by waiting for null.
  mine(R"({"group":{"id":"g00000000000b","you":{"letter":"C"},"mode":"joint","origin":{"code":"EGLL"},)"
       R"("destination":{"code":"EDDF"},"flight":{"callsign":"BAW9","aircraft":"A320"}},"invites":[]})");
  site.otherwise("/api/groups/g0123456789ab", FakeSite::Answer::json(404, R"({"error":"no such group"})"));
  // The first group's 404 doesn't disturb the cycle: the pilot is in the second group, so the wait
  // is 10 s.
  EXPECT_EQ(cycle(), 10s);
  EXPECT_EQ(site.requests_to("/api/groups/g0123456789ab").size(), 1u);
  EXPECT_TRUE(events("group-results").empty());
  const nlohmann::json plan = plan_file();
  EXPECT_EQ(plan["group"].dump(), R"({"id":"g00000000000b","letter":"C","mode":"joint"})");
  // The flight's callsign BAW9 with the pilot's letter C after it.
  EXPECT_EQ(plan["callsign"], "BAW9C");
  EXPECT_EQ(plan["origin"]["code"], "EGLL");

  // No file was kept for this group, so the site is asked again and its 404 comes back as the
  // sentence. The id with capitals below fails the id check and gets a sentence of its own.
  const app::Result<Json> unknown = run(group(app, "g0123456789ab"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.sentence(), "No such group");
  EXPECT_EQ(run(group(app, "g0123456789AB")).sentence(), "That isn't a group flight");
}

TEST_F(GroupsSiteTest, StartingSignedOutLetsAPlanTiedToAGroupGo) {
  plan::GroupFlight tied{"g0123456789ab", "A", "separate", "EDDF", "EGLL", {}, {}, {}, {}};
  // The plan is tied directly, without a cycle, so the State doesn't know of the group. fit_group
  // gives back nothing when the plan has taken it.
  ASSERT_FALSE(plan::Plans::fit_group(app, tied));
  ASSERT_TRUE(plan_file().contains("group"));
  EXPECT_EQ(cycle(), 120s);
  EXPECT_FALSE(plan_file().contains("group"));
  EXPECT_TRUE(site.requests().empty());
}

using HandTimer = tbn::testing::HandTimer<std::chrono::seconds>;

// A start with plan.json still tied to a group: Plans holds the plan, the State doesn't show it yet.
class GroupsAtStartTest : public GroupsSiteTest {
 protected:
  void SetUp() override {
    // Written before the base class's SetUp, so that the file is already there when the fixture
    // starts up.
    std::ofstream(dir.path() / "plan.json")
        << R"({"id":"tbn-5","revision":3,"origin":{"code":"EDDF","latitude":50.0333,"longitude":8.5706},)"
           R"("destination":{"code":"EGLL","latitude":51.4706,"longitude":-0.4619},)"
           R"("group":{"id":"g0123456789ab","letter":"A","mode":"separate"}})";
    GroupsSiteTest::SetUp();
  }

  // The poller started as at the program's start: the tie is gone once its first cycle is done.
  void first_cycle_lets_the_plan_go() {
    ASSERT_TRUE(plan_file().contains("group"));
    HandTimer timer;
    spawn_groups_poll_loop(app, timer.pause());
    // The loop pauses after its cycle, so once the first wait is seen the cycle is done and the
    // plan can be read without a race.
    EXPECT_EQ(timer.waits(1), std::vector<std::chrono::seconds>{120s});
    EXPECT_FALSE(plan_file().contains("group"));
    // The loop pauses through the local timer, so it has to stop before the timer goes out of
    // scope.
    runtime.stop();
  }
};

TEST_F(GroupsAtStartTest, SignedOutTheFirstCycleLetsThePlanGo) {
  first_cycle_lets_the_plan_go();
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(GroupsAtStartTest, WithTheGroupGoneFromTheSiteTheFirstCycleLetsThePlanGo) {
  sign_in();
  mine(kNone);
  first_cycle_lets_the_plan_go();
  EXPECT_EQ(site.requests_to("/api/groups/mine").size(), 1u);
}

TEST_F(GroupsSiteTest, ThePollerWaitsTenSecondsInAGroupAndAWakeUpCutsAWaitShort) {
  sign_in();
  mine(kNone);
  HandTimer timer;
  spawn_groups_poll_loop(app, timer.pause());
  EXPECT_EQ(timer.waits(1), std::vector<std::chrono::seconds>{120s});
  // The new answer must be set before the push: the wake-up starts a cycle at once, without the
  // timer being released.
  mine(kMine);
  Groups::heard_version(app, 3);
  EXPECT_EQ(timer.waits(2), (std::vector<std::chrono::seconds>{120s, 10s})) << "woken by the push's number";
  // This ends the 10 s pause as if the time had passed. The three asks are then the start, the
  // wake-up and this one.
  timer.release();
  EXPECT_EQ(timer.waits(3).back(), 10s);
  EXPECT_EQ(site.requests_to("/api/groups/mine").size(), 3u);
  runtime.stop();
}

}  // namespace
}  // namespace tbn::groups
