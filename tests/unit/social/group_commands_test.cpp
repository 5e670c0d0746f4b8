/*
 * Runs the group-flight commands against a fake site and checks what they refuse, what they send
 * and what they leave behind. A command checks its arguments, finds its group or plan, makes its
 * request and then reads the answer. Three things may change afterwards: the result handed back,
 * the tie to a group kept in plan.json, and the poller's wake-ups. The group can be set in the
 * state store or tied to the plan, separately, so tests can tell which of the two a command used.
 * Counts of group requests show that a refusal came before anything was sent.
 */
#include "social/group_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "airports/airports.h"
#include "plan/plan.h"
#include "unit/social/groups_fixture.h"

namespace tbn::groups {
namespace {

using tbn::testing::FakeSite;

// The accepted form of a group id: g and twelve lowercase hex digits.
constexpr std::string_view kId = "g0123456789ab";
// A complete answer to creating or joining. Its id differs from kId, so a tie made from this
// answer can't be confused with the group set by in_group.
constexpr std::string_view kJoined =
    R"({"group":{"id":"g00000000000c","you":{"letter":"B"},"mode":"joint","origin":{"code":"NZWN"},)"
    R"("destination":{"code":"NZQN"},"flight":{"callsign":"ANZ5","flightNumber":"5","airline":"Air NZ",)"
    R"("aircraft":"A320"},"pilots":3}})";

class GroupCommandsTest : public GroupsSiteTest {
 protected:
  // The base must go first: it sets up the app's plans and groups that the tests reach.
  void SetUp() override {
    GroupsSiteTest::SetUp();
    sign_in();
  }

  // Puts a bare id in the state store, with no request made and no tie written to the plan.
  void in_group(std::string_view id = kId) {
    app.state<state::Store>().update(app, [id](state::State& s) { s.group.group = Json{{"id", id}}; });
  }
  // The callsign, type and destination can each be left out, to reach the refusals of create_group
  // one at a time.
  void own_plan(std::optional<std::string> callsign, std::optional<std::string> type,
                bool destination = true) {
    plan::FlightPlan made = plan::FlightPlan::make_new(plan::PlanSource::Blank, 1'700'000'000);
    made.origin = airports::airport_by_code("NZWN");
    if (destination) made.destination = airports::airport_by_code("NZQN");
    made.callsign = std::move(callsign);
    made.aircraftType = std::move(type);
    plan::Plans::adopt(app, std::move(made));
  }
  // Ties the plan to a group without touching the state store. The id isn't checked on this path,
  // which lets a test tie a malformed one. A failed ASSERT here ends this helper but not the test
  // that called it.
  void tie(std::string id) {
    plan::GroupFlight group{std::move(id), "A", "separate", "NZWN", "NZQN", {}, {}, {}, {}};
    ASSERT_FALSE(plan::Plans::fit_group(app, group));
  }
  // A standing answer for the path; calling again for the same path replaces it.
  void answer(const std::string& path, int status, std::string body) {
    site.otherwise(path, FakeSite::Answer::json(status, std::move(body)));
  }
  std::vector<FakeSite::Request> sent() const { return site.requests(); }
  // Requests other than the account's own.
  std::size_t group_requests() const {
    std::size_t n = 0;
    for (const auto& request : site.requests()) n += request.path().starts_with("/api/groups");
    return n;
  }
  // The prefix keeps a refusal apart from a success whose JSON happens to hold text, and a success
  // with no value reads as null.
  std::string text(const app::Result<Json>& answer) const {
    return answer.ok() ? answer.value().dump() : "refused: " + answer.sentence();
  }
  std::string text(const app::Result<>& done) const {
    return done.ok() ? "done" : "refused: " + done.sentence();
  }
};

TEST_F(GroupCommandsTest, TheTimeToLeaveIsCheckedBeforeTheGroupAndSentAsWholeSeconds) {
  const std::string path = "/api/groups/g0123456789ab/time";
  answer(path, 200, R"({"group":{"id":"g0123456789ab","departs":1700000001}})");
  EXPECT_EQ(text(run(set_group_time(app, 0.0))), "refused: That isn't a time") << "outside a group too";
  in_group();
  // Zero, a negative and 100000000000 are all refused, so the time has an upper limit as well as a
  // lower one.
  for (double bad : {0.0, -5.0, 100000000000.0})
    EXPECT_EQ(text(run(set_group_time(app, bad))), "refused: That isn't a time") << bad;
  EXPECT_EQ(group_requests(), 0u);

  EXPECT_EQ(text(run(set_group_time(app, 1700000000.5))), R"({"id":"g0123456789ab","departs":1700000001})");
  // The fake gives the same answer to both calls, so the results say nothing of the time sent; the
  // request bodies below do.
  EXPECT_EQ(text(run(set_group_time(app, std::nullopt))), R"({"id":"g0123456789ab","departs":1700000001})");
  const auto requests = site.requests_to(path);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  // The half second goes up: 1700000000.5 is sent as 1700000001, where cutting it off would give
  // 1700000000.
  EXPECT_EQ(requests[0].body, R"({"departs":1700000001})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-1");
  // Having no time is sent as an explicit null, not by leaving the field out.
  EXPECT_EQ(requests[1].body, R"({"departs":null})");

  answer(path, 200, "{}");
  EXPECT_EQ(text(run(set_group_time(app, std::nullopt))), "null") << "an answer without its group";
}

TEST_F(GroupCommandsTest, InvitesTakeOneToNineHandles) {
  in_group();
  const std::string path = "/api/groups/g0123456789ab/invite";
  answer(path, 200, R"({"invited":["a","b"]})");
  const std::vector<std::string> nine = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  std::vector<std::string> ten = nine;
  ten.push_back("j");
  // One bad handle refuses the whole list, even beside a good one. The bad ones here are blank, 41
  // letters long, holding a hyphen, or made of dots alone.
  const std::vector<std::vector<std::string>> refused = {
      {}, ten, {"a", ""}, {std::string(41, 'a')}, {"a-b"}, {"."}, {"kea", ".."},
  };
  for (const auto& handles : refused)
    EXPECT_EQ(text(run(invite_to_group(app, handles))), "refused: Those aren't handles");
  EXPECT_EQ(group_requests(), 0u);

  // What comes back is the site's invited list, not the nine handles sent.
  EXPECT_EQ(text(run(invite_to_group(app, nine))), R"(["a","b"])");
  ASSERT_EQ(site.requests_to(path).size(), 1u);
  EXPECT_EQ(site.requests_to(path)[0].body, R"({"handles":["a","b","c","d","e","f","g","h","i"]})");
  answer(path, 200, R"({"sent":1})");
  EXPECT_EQ(text(run(invite_to_group(app, {"kea"}))), "null");
}

TEST_F(GroupCommandsTest, TheHandleCommandsRefuseDotStepsAndBadHandlesBeforeLookingForTheGroup) {
  // ".." would have become a DELETE of the group itself once the dot steps were taken out.
  EXPECT_EQ(text(run(kick_from_group(app, ".."))), "refused: That isn't a handle");
  EXPECT_EQ(text(run(cancel_invite(app, "a-b"))), "refused: That isn't a handle");
  // A good handle gets as far as the search for a group, which shows that the two refusals above
  // came from the handle check.
  EXPECT_EQ(text(run(kick_from_group(app, "kea"))), "refused: You're not in a group flight");
  in_group();
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a b", std::string(41, 'x')}) {
    EXPECT_EQ(text(run(kick_from_group(app, bad))), "refused: That isn't a handle") << bad;
    EXPECT_EQ(text(run(cancel_invite(app, bad))), "refused: That isn't a handle") << bad;
  }
  EXPECT_EQ(group_requests(), 0u);

  // 38 + 2 = 40 characters, the longest handle taken. A dot is fine inside a handle; it is refused
  // when the handle is nothing but dots.
  const std::string forty = std::string(38, 'K') + "._";
  answer("/api/groups/g0123456789ab/members/" + forty, 200, "{}");
  answer("/api/groups/g0123456789ab/invite/kea", 403, R"({"error":"only the host can do that"})");
  WakeCount woken(app.state<Groups>());
  EXPECT_EQ(text(run(kick_from_group(app, forty))), "done");
  EXPECT_EQ(woken.count(), 1);
  EXPECT_EQ(text(run(cancel_invite(app, "kea"))), "refused: Only the host can do that");
  EXPECT_EQ(woken.count(), 1) << "a refusal doesn't wake the poller";
  const auto requests = sent();
  // The account's own requests are in this list too, so the two commands are counted from its end:
  // the kick, then the cancelled invite.
  EXPECT_EQ(requests[requests.size() - 2].method, "DELETE");
  EXPECT_EQ(requests[requests.size() - 2].target, "/api/groups/g0123456789ab/members/" + forty);
  EXPECT_EQ(requests.back().target, "/api/groups/g0123456789ab/invite/kea");
  EXPECT_TRUE(requests.back().body.empty());
}

TEST_F(GroupCommandsTest, CreateChecksTheTimeThenThePlanThenWhatAJointFlightNeeds) {
  // There is no plan yet, so this refusal shows that the time is checked before the plan.
  EXPECT_EQ(text(run(create_group(app, false, -1.0))), "refused: That isn't a time");
  EXPECT_EQ(text(run(create_group(app, false, std::nullopt))),
            "refused: Make a plan first: where from, and where to");
  own_plan(std::nullopt, "A320", false);
  EXPECT_EQ(text(run(create_group(app, false, std::nullopt))),
            "refused: The plan needs where it's from and where it's to");
  // The callsign is still missing. That stops a joint flight here, but the separate one below goes
  // through and sends null for it.
  own_plan(std::nullopt, "A320");
  EXPECT_EQ(text(run(create_group(app, true, std::nullopt))),
            "refused: A joint flight needs the plan's callsign and aircraft type: everyone flies them");
  EXPECT_EQ(group_requests(), 0u);

  answer("/api/groups", 200, std::string(kJoined));
  WakeCount woken(app.state<Groups>());
  const app::Result<Json> made = run(create_group(app, false, 1700000000.5));
  ASSERT_TRUE(made.ok()) << made.sentence();
  EXPECT_EQ(made.value().dump(), Json::parse(kJoined)["group"].dump());
  EXPECT_EQ(woken.count(), 1);
  const auto requests = site.requests_to("/api/groups");
  ASSERT_EQ(requests.size(), 1u);
  // Plain nlohmann::json compares objects whatever order their keys came in, so the test doesn't
  // depend on the order in which the fields are written.
  const nlohmann::json body = nlohmann::json::parse(requests[0].body);
  const auto wellington = *airports::airport_by_code("NZWN");
  EXPECT_EQ(body["origin"], (nlohmann::json{{"code", "NZWN"},
                                            {"name", *wellington.name},
                                            {"lat", wellington.latitude},
                                            {"lon", wellington.longitude}}));
  EXPECT_EQ(body["destination"]["code"], "NZQN");
  EXPECT_EQ(body["mode"], "separate");
  EXPECT_EQ(body["callsign"], nullptr);
  EXPECT_EQ(body["aircraftType"], "A320");
  EXPECT_EQ(body["flightNumber"], nullptr);
  EXPECT_EQ(body["departs"], 1700000001);
  // A field added to the body or dropped from it shows up here, even one not read above.
  EXPECT_EQ(body.size(), 8u);
  // The tie follows the answer and not the request: separate was asked for, but the site's joint
  // is what the plan keeps.
  EXPECT_EQ(plan_file()["group"].dump(), R"({"id":"g00000000000c","letter":"B","mode":"joint"})");
  // The plan had no callsign. It takes the flight's ANZ5 from the answer with the pilot's letter B
  // after it.
  EXPECT_EQ(plan_file()["callsign"], "ANZ5B");
}

TEST_F(GroupCommandsTest, JoinTiesThePlanOnlyToAGroupItCanRead) {
  const std::string path = "/api/groups/g00000000000c/join";
  // One hex digit short, capital letters, and a path step: each fails the id check before a path
  // is built from it.
  for (const std::string bad : {"g0123456789a", "g0123456789AB", "../account"}) {
    EXPECT_EQ(text(run(join_group(app, bad))), "refused: That isn't a group flight") << bad;
    EXPECT_EQ(text(run(decline_group(app, bad))), "refused: That isn't a group flight") << bad;
  }
  EXPECT_EQ(group_requests(), 0u);

  WakeCount woken(app.state<Groups>());
  // Each comes with status 200 and is refused all the same: no group at all, an id of the wrong
  // form, and no letter for this pilot.
  const std::vector<std::string> unreadable = {
      "{}",
      R"({"group":{"id":"../../account","you":{"letter":"B"},"mode":"joint","origin":{"code":"NZWN"},)"
      R"("destination":{"code":"NZQN"}}})",
      R"({"group":{"id":"g00000000000c","mode":"joint","origin":{"code":"NZWN"},"destination":{"code":"NZQN"}}})",
  };
  for (const std::string& body : unreadable) {
    answer(path, 200, body);
    EXPECT_EQ(text(run(join_group(app, "g00000000000c"))), "refused: The site's answer wasn't a group")
        << body;
  }
  EXPECT_EQ(woken.count(), 0);
  // Nothing in this test has made a plan, so a plan.json here could come only from an unreadable
  // join.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "plan.json"));

  answer(path, 200, std::string(kJoined));
  EXPECT_EQ(text(run(join_group(app, "g00000000000c"))), Json::parse(kJoined)["group"].dump());
  EXPECT_EQ(site.requests_to(path).back().body, "{}");
  EXPECT_EQ(woken.count(), 1);
  EXPECT_EQ(plan_file()["group"]["id"], "g00000000000c");

  answer("/api/groups/g00000000000d/decline", 200, R"({"ok":true})");
  EXPECT_EQ(text(run(decline_group(app, "g00000000000d"))), "done");
  // Declining wakes the poller as well, though it ties nothing to the plan.
  EXPECT_EQ(woken.count(), 2);
}

TEST_F(GroupCommandsTest, LeaveFallsBackOnThePlansGroupAndWakesThePollerWhateverTheAnswer) {
  EXPECT_EQ(text(run(leave_group(app))), "refused: You're not in a group flight");
  EXPECT_EQ(text(run(end_group(app))), "refused: You're not in a group flight");
  EXPECT_EQ(group_requests(), 0u);

  // The store holds no group in this test, so the id in the leave path can come only from the
  // plan's tie.
  tie("g0123456789ab");
  WakeCount woken(app.state<Groups>());
  answer("/api/groups/g0123456789ab/leave", 500, "{}");
  EXPECT_EQ(text(run(leave_group(app))), "refused: Something went wrong on the site: try again");
  EXPECT_EQ(woken.count(), 1) << "woken although refused";
  // A failed leave keeps the tie, so the next call can still find the group to leave.
  EXPECT_EQ(plan_file()["group"]["id"], "g0123456789ab");

  answer("/api/groups/g0123456789ab/leave", 200, "{}");
  EXPECT_EQ(text(run(leave_group(app))), "done");
  EXPECT_EQ(woken.count(), 2);
  EXPECT_FALSE(plan_file().contains("group"));
  EXPECT_EQ(site.requests_to("/api/groups/g0123456789ab/leave").back().body, "{}");

  // A tie that isn't a group id builds no path.
  tie("g7");
  EXPECT_EQ(text(run(leave_group(app))), "refused: You're not in a group flight");
}

TEST_F(GroupCommandsTest, ARefusedEndKeepsTheTieAndAnAcceptedOneLetsItGo) {
  tie("g0123456789ab");
  in_group();
  WakeCount woken(app.state<Groups>());
  answer("/api/groups/g0123456789ab/end", 403, R"({"error":"only the host can end it"})");
  EXPECT_EQ(text(run(end_group(app))), "refused: Only the host can end it");
  EXPECT_EQ(plan_file()["group"]["id"], "g0123456789ab");
  // Unlike leave_group, a refused end doesn't wake the poller.
  EXPECT_EQ(woken.count(), 0);

  answer("/api/groups/g0123456789ab/end", 200, "{}");
  EXPECT_EQ(text(run(end_group(app))), "done");
  // The tie goes once the site has accepted the end, and the poller is woken that one time.
  EXPECT_FALSE(plan_file().contains("group"));
  EXPECT_EQ(woken.count(), 1);
}

}  // namespace
}  // namespace tbn::groups
