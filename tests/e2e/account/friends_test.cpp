// Friends, their news and the leaderboards through the harness against the fake site: the requests
// waiting reach the State, a bad time or board is refused before anything is sent, the site's
// refusals become the sentences the pages compare, and the flight monitor's relay answers the same.
#include <gtest/gtest.h>

#include <string>

#include "e2e/account/signed_in.h"
#include "support/build_paths.h"
#include "support/loopback.h"

namespace {

using namespace tbn::testing;

// Of the three entries only bob has a handle that isn't empty, so the count expected from this
// body is 1.
constexpr std::string_view kFriends = R"({"asking":[{"handle":"bob"},{"handle":""},{}],"friends":[]})";

class FriendsThroughTheHarness : public SignedInHarness {
 protected:
  // Flattens an answer line to one string, so that a test compares successes and refusals alike:
  // the answer as compact JSON, else the error's text, else "no answer". A null answer comes out
  // as "null".
  static std::string outcome(const Json& line) {
    return line.contains("answer") ? line.at("answer").dump() : line.value("error", "no answer");
  }
  std::string call(Process& process, const std::string& command, const Json& args = Json::object()) {
    return outcome(ask(process, command, args));
  }
  static std::uint64_t requests_waiting(Process& process) {
    return state_of(process)->at("friends").at("requests").get<std::uint64_t>();
  }
};

TEST_F(FriendsThroughTheHarness, TheRequestsWaitingAreCountedFromTheFriendsAnswer) {
  site.queue("/api/friends", FakeSite::Answer::json(200, std::string(kFriends)));
  // Here "asking" is a string instead of a list. The body is still handed on as it came, but the
  // count falls back to 0 and doesn't keep the earlier 1.
  site.queue("/api/friends", FakeSite::Answer::json(200, R"({"asking":"bob"})"));
  Process process = signed_in();
  EXPECT_EQ(call(process, "friends"), kFriends);
  EXPECT_EQ(requests_waiting(process), 1u);
  EXPECT_EQ(call(process, "friends"), R"({"asking":"bob"})");
  EXPECT_EQ(requests_waiting(process), 0u);
  EXPECT_EQ(site.requests_to("/api/friends")[0].header("Authorization"), "Bearer abc");

  // The monitor's relay gives the same body.
  site.queue("/api/friends", FakeSite::Answer::json(200, std::string(kFriends)));
  const MonitorAddress monitor = monitor_on(process);
  // The relay's path is the monitor's base, then "ask/" and the command's name. The reply read
  // here includes the status line and headers, hence the checks on its start and its end.
  const std::string relayed = loopback_get(monitor.port, monitor.base + "ask/friends");
  EXPECT_TRUE(relayed.starts_with("HTTP/1.1 200")) << relayed;
  EXPECT_TRUE(relayed.ends_with(kFriends)) << relayed;
  quit(process);
}

TEST_F(FriendsThroughTheHarness, TheFeedAsksForTheTimeGivenAndNoNewsIsOneSentence) {
  site.otherwise("/api/feed", FakeSite::Answer::json(200, R"({"items":[{"t":1}],"more":false})"));
  Process process = signed_in();
  EXPECT_EQ(call(process, "friends_feed", {{"before", 1700000000}}), R"({"items":[{"t":1}],"more":false})");
  // Only the request matters here: the fraction must reach the query unrounded, as the second
  // target below shows.
  call(process, "friends_feed", {{"before", 1700000000.25}});
  // Zero and negative times are refused before anything is sent, so the four calls leave just two
  // requests at the site.
  EXPECT_EQ(call(process, "friends_feed", {{"before", 0}}), "That isn't a time");
  EXPECT_EQ(call(process, "friends_feed", {{"before", -1}}), "That isn't a time");
  const auto sent = site.requests_to("/api/feed");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/api/feed?before=1700000000");
  EXPECT_EQ(sent[1].target, "/api/feed?before=1700000000.25");

  // This queued answer goes ahead of the standing one. Its status is 200, but "items" isn't a
  // list, which is taken to mean that the site has no such feed.
  site.queue("/api/feed", FakeSite::Answer::json(200, R"({"items":null})"));
  EXPECT_EQ(call(process, "friends_feed"), "The site doesn't have friends' news");
  quit(process);
}

TEST_F(FriendsThroughTheHarness, LeaderboardsRefuseWhatTheSiteHasntAndAFriendslessSiteIsSaidSo) {
  Process process = signed_in();
  // Both arguments are bad, and the sentence is the period's, so the period is checked before the
  // scope. The next call has a good period and gets as far as the scope.
  EXPECT_EQ(call(process, "leaderboards", {{"period", "90d"}, {"scope", "everyone"}}),
            "There's no such period");
  EXPECT_EQ(call(process, "leaderboards", {{"period", "7d"}, {"scope", "everyone"}}),
            "There's no such board");
  // Periods are matched with their case: "7d" is accepted, "7D" is not.
  EXPECT_EQ(call(process, "leaderboards", {{"period", "7D"}}), "There's no such period");
  EXPECT_TRUE(site.requests_to("/api/leaderboards").empty());

  site.queue("/api/leaderboards", FakeSite::Answer::json(200, R"({"scope":"public","boards":[]})"));
  EXPECT_EQ(call(process, "leaderboards", {{"period", "7d"}}), R"({"scope":"public","boards":[]})");
  // A 200 without "boards" also counts as the site not having them, and the sentence names the
  // Friends boards because that scope was asked for.
  site.queue("/api/leaderboards", FakeSite::Answer::json(200, R"({"scope":"public"})"));
  EXPECT_EQ(call(process, "leaderboards", {{"period", "all"}, {"scope", "friends"}}),
            "The site doesn't have Friends boards");
  // The same 401 is read by scope: for friends it means that the site lacks those boards, while
  // for public, in the next case, it means that the sign-in no longer holds.
  site.queue("/api/leaderboards", FakeSite::Answer::json(401, "{}"));
  EXPECT_EQ(call(process, "leaderboards", {{"period", "30d"}, {"scope", "friends"}}),
            "The site doesn't have Friends boards");
  site.queue("/api/leaderboards", FakeSite::Answer::json(401, "{}"));
  EXPECT_EQ(call(process, "leaderboards", {{"period", "30d"}, {"scope", "public"}}),
            "You're signed out: sign in again in Settings, Account");
  // A 404 means there are no leaderboards at all, so both scopes get the same sentence.
  site.otherwise("/api/leaderboards", FakeSite::Answer::json(404, "{}"));
  EXPECT_EQ(call(process, "leaderboards", {{"period", "7d"}}), "The site doesn't have leaderboards");
  EXPECT_EQ(call(process, "leaderboards", {{"period", "7d"}, {"scope", "friends"}}),
            "The site doesn't have leaderboards");

  const auto sent = site.requests_to("/api/leaderboards");
  // The three refused calls sent nothing; the six after them sent one request each.
  ASSERT_EQ(sent.size(), 6u);
  // A scope that wasn't given is left out of the query, not filled in with a default.
  EXPECT_EQ(sent[0].target, "/api/leaderboards?period=7d");
  EXPECT_EQ(sent[1].target, "/api/leaderboards?period=all&scope=friends");

  // The relay passes the period and scope through.
  const MonitorAddress monitor = monitor_on(process);
  // The args are percent-encoded JSON, here {"period":"90d"}. The command's refusal comes back
  // through the relay as an object with an "error" member.
  const std::string relayed =
      loopback_get(monitor.port, monitor.base + "ask/leaderboards?args=%7B%22period%22%3A%2290d%22%7D");
  EXPECT_TRUE(relayed.ends_with(R"({"error":"There's no such period"})")) << relayed;
  quit(process);
}

TEST_F(FriendsThroughTheHarness, SignedOutFriendsAreNotAskedForAndTheCountStays) {
  // Removed before the harness is launched, since the account is read from this file at the start.
  fs::remove(folders.data() / "account.json");
  Process process({harness_path(), "--site=" + site.base()}, folders);
  ASSERT_TRUE(state_of(process));
  EXPECT_EQ(call(process, "friends"), "Not signed in");
  // The time is bad as well, yet the answer is about signing in: that check comes first.
  EXPECT_EQ(call(process, "friends_feed", {{"before", -1}}), "Not signed in");
  EXPECT_EQ(requests_waiting(process), 0u);
  EXPECT_TRUE(site.requests_to("/api/friends").empty());
  EXPECT_TRUE(site.requests_to("/api/feed").empty());
  quit(process);
}

}  // namespace
