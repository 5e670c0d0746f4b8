/*
 * Checks how the friends list and the feed are asked for and how their answers are read. The first
 * tests call the pure steps on their own: counting requests in an answer, building the feed's
 * path, and turning a status and body into news or a sentence. The later ones run the whole
 * commands against a fake site, with the count of waiting requests held in the app's state store.
 * The last drives the background refresh by a hand-worked timer, so no real time passes.
 */
#include "social/friends.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "account/accounts.h"
#include "app/state.h"
#include "support/hand_timer.h"
#include "support/run_task.h"
#include "unit/account/site_fixture.h"

namespace tbn::friends {
namespace {

using namespace std::chrono_literals;
using tbn::testing::FakeSite;

TEST(FriendsRequests, OnlyAskingEntriesWithAHandleCount) {
  // An entry counts when it is an object whose handle is a string with something in it. In the
  // second case a and b count, while the bare string, the null, the nested list and the numeric
  // handle are passed over without spoiling the rest.
  const std::pair<std::string, std::uint32_t> cases[] = {
      {R"({"asking":[{"handle":"bob"},{"handle":""},{}],"friends":[]})", 1},
      {R"({"asking":[{"handle":"a"},{"handle":"b"},"c",null,[{"handle":"d"}],{"handle":5}]})", 2},
      {R"({"asking":{"handle":"bob"}})", 0},
      {R"({"asking":"bob"})", 0},
      {R"({"friends":[{"handle":"bob"}]})", 0},
      {R"([{"handle":"bob"}])", 0},
      {"null", 0},
  };
  for (const auto& [answer, count] : cases) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(asking_count(Json::parse(answer)), count);
  }
}

TEST(FriendsFeed, ThePathCarriesTheTimeInItsShortestPlainDigits) {
  // The digits are the fewest that read back as the same double, and no exponent is used: 1e21 is
  // written out as 22 digits and 5e-7 as 0.0000005.
  const std::pair<std::optional<double>, std::string> paths[] = {
      {std::nullopt, "/api/feed"},
      {1700000000.0, "/api/feed?before=1700000000"},
      {1700000000.25, "/api/feed?before=1700000000.25"},
      {0.1, "/api/feed?before=0.1"},
      {1e21, "/api/feed?before=1000000000000000000000"},
      {5e-7, "/api/feed?before=0.0000005"},
  };
  for (const auto& [before, path] : paths) {
    SCOPED_TRACE(path);
    const app::Result<std::string> made = feed_path(before);
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made.value(), path);
  }
  // A time must be finite and above zero. NaN has its own case because it compares false with
  // everything, so a check for before <= 0 alone would let it through.
  const double refused[] = {0.0,
                            -0.0,
                            -1.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::nan("")};
  for (double before : refused) {
    SCOPED_TRACE(before);
    const app::Result<std::string> made = feed_path(before);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.sentence(), kNotATime);
  }
}

TEST(FriendsFeed, AnswersWithoutItemsAreNoNews) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string outcome;  // the answer's text, or the sentence
  };
  // The status is judged before the body: a 404 is no news even with a list in it, and a 204 is an
  // error even with one. With a 200, items must be a list, though an empty one will do. The site's
  // own error text is shown with its first letter made a capital.
  const Case cases[] = {
      {200, R"({"items":[{"t":5}],"more":true})", R"({"items":[{"t":5}],"more":true})"},
      {200, R"({"items":[]})", R"({"items":[]})"},
      {200, R"({"items":null})", std::string(kNoNews)},
      {200, R"({"items":{}})", std::string(kNoNews)},
      {200, "null", std::string(kNoNews)},
      {404, R"({"items":[]})", std::string(kNoNews)},
      {401, "{}", "You're signed out: sign in again in Settings, Account"},
      {500, R"({"error":"down for a bit"})", "Down for a bit"},
      {204, R"({"items":[]})", "Something went wrong on the site: try again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    const app::Result<Json> answer = feed_answer(c.status, Json::parse(c.body));
    EXPECT_EQ(answer.ok() ? answer.value().dump() : answer.sentence(), c.outcome);
  }
}

class FriendsSiteTest : public account::AccountSiteTest {
 protected:
  // The stream is a temporary, closed at the end of its statement, so the account file is complete
  // on disk before the account is started from it.
  void sign_in() {
    std::ofstream(account_json())
        << R"({"token":"tok-1","account":{"handle":"kea","name":"Kea","avatar":"","private":false}})";
    account::start_account_with(app, {account_json(), std::nullopt}, secrets);
  }
  void set_count(std::uint32_t n) {
    app.state<state::Store>().update(app, [n](state::State& s) { s.friends.requests = n; });
  }
  std::uint32_t count() const { return app.state<state::Store>().snapshot().friends.requests; }
  std::string call_friends() { return outcome(tbn::testing::run_task(runtime, friends(app))); }
  std::string call_feed(std::optional<double> before) {
    return outcome(tbn::testing::run_task(runtime, friends_feed(app, before)));
  }
  // Folds both results into one string, so a test can compare an answer's JSON or a refusal's
  // sentence in the same way.
  static std::string outcome(const app::Result<Json>& result) {
    return result.ok() ? result.value().dump() : result.sentence();
  }
};

TEST_F(FriendsSiteTest, TheFriendsAnswerStoresTheRequestsWaiting) {
  sign_in();
  site.queue("/api/friends",
             FakeSite::Answer::json(200, R"({"asking":[{"handle":"bob"},{"handle":""},{}],"friends":[]})"));
  // The answer is handed on whole, with its blank and missing handles; those are left out of the
  // stored count alone.
  EXPECT_EQ(call_friends(), R"({"asking":[{"handle":"bob"},{"handle":""},{}],"friends":[]})");
  EXPECT_EQ(count(), 1u);
  const auto sent = site.requests_to("/api/friends");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");

  const std::pair<FakeSite::Answer, std::string> refusals[] = {
      {FakeSite::Answer::json(404, "{}"), std::string(kNoFriendsList)},
      {FakeSite::Answer::json(401, "{}"), "You're signed out: sign in again in Settings, Account"},
      {FakeSite::Answer::json(503, R"({"error":"busy"})"), "Busy"},
  };
  for (const auto& [answer, sentence] : refusals) {
    site.queue("/api/friends", answer);
    EXPECT_EQ(call_friends(), sentence);
    EXPECT_EQ(count(), 1u) << "a refusal keeps the count";
  }
  // A 200 whose asking is an object is still a success, so it overwrites the 1 with 0, where the
  // refusals above left it.
  site.queue("/api/friends", FakeSite::Answer::json(200, R"({"asking":{"handle":"bob"}})"));
  call_friends();
  EXPECT_EQ(count(), 0u) << "an asking that isn't a list";
}

TEST_F(FriendsSiteTest, SignedOutNothingIsAskedAndTheCountStays) {
  set_count(3);
  EXPECT_EQ(call_friends(), kNotSignedIn);
  EXPECT_EQ(call_feed(1700000000.0), kNotSignedIn);
  // The sign-in check comes before the time check, so -1.0 gets the same sentence as a good time.
  EXPECT_EQ(call_feed(-1.0), kNotSignedIn) << "whatever the time";
  EXPECT_EQ(count(), 3u);
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(FriendsSiteTest, TheFeedAsksItsPathAndABadTimeAsksNothing) {
  sign_in();
  site.otherwise("/api/feed", FakeSite::Answer::json(200, R"({"items":[],"more":false})"));
  EXPECT_EQ(call_feed(std::nullopt), R"({"items":[],"more":false})");
  EXPECT_EQ(call_feed(1700000000.0), R"({"items":[],"more":false})");
  EXPECT_EQ(call_feed(1700000000.25), R"({"items":[],"more":false})");
  EXPECT_EQ(call_feed(0.0), kNotATime);
  EXPECT_EQ(call_feed(-1.0), kNotATime);
  const auto sent = site.requests_to("/api/feed");
  // Five calls but three requests: 0.0 and -1.0 are refused before anything is sent.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/api/feed");
  EXPECT_EQ(sent[1].target, "/api/feed?before=1700000000");
  EXPECT_EQ(sent[2].target, "/api/feed?before=1700000000.25");
  site.queue("/api/feed", FakeSite::Answer::json(200, R"({"items":null})"));
  EXPECT_EQ(call_feed(std::nullopt), kNoNews);
}

using HandTimer = tbn::testing::HandTimer<std::chrono::seconds>;

TEST_F(FriendsSiteTest, TheRefreshWaitsFirstZeroesTheCountSignedOutAndKeepsItOnAFailure) {
  site.otherwise("/api/friends",
                 FakeSite::Answer::json(200, R"({"asking":[{"handle":"a"},{"handle":"b"}]})"));
  set_count(4);
  HandTimer timer;
  spawn_friends_poll_loop(app, timer.pause());
  EXPECT_EQ(timer.waits(1), std::vector<std::chrono::seconds>{120s});
  EXPECT_TRUE(site.requests().empty()) << "nothing before the first wait ends";
  EXPECT_EQ(count(), 4u);

  timer.release();
  // Waiting for the loop's second pause means its first round has finished, so the count can be
  // read without a race.
  timer.waits(2);
  // Here 4 becomes 0, unlike a direct call to friends while signed out, which leaves the count
  // alone.
  EXPECT_EQ(count(), 0u) << "signed out";
  EXPECT_TRUE(site.requests().empty());

  sign_in();
  timer.release();
  timer.waits(3);
  EXPECT_EQ(count(), 2u);

  // Queued, this failure is served ahead of the standing 200 for one request.
  site.queue("/api/friends", FakeSite::Answer::json(500, "{}"));
  timer.release();
  EXPECT_EQ(timer.waits(4), (std::vector<std::chrono::seconds>{120s, 120s, 120s, 120s}));
  EXPECT_EQ(count(), 2u) << "a failed refresh keeps it";
  // Three rounds made two requests: the signed-out round asked nothing. As the standing answer
  // would also give 2, this shows that the failed round did ask.
  EXPECT_EQ(site.requests_to("/api/friends").size(), 2u);
  // The loop still holds the pause made by timer, a local destroyed before the fixture, so the
  // runtime is stopped while timer is alive.
  runtime.stop();
}

}  // namespace
}  // namespace tbn::friends
