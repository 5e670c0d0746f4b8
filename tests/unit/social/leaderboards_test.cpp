/*
 * Checks the leaderboards call in its two halves and then as a whole. leaderboard_query turns a
 * period and a scope into the query or a sentence of refusal, and leaderboard_answer turns the
 * site's status and body into the text for the page or a sentence. The site tests run
 * leaderboards() through both against a fake site, signed out first and then signed in. A refused
 * query ends the call before a request is sent.
 */
#include "social/leaderboards.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "account/accounts.h"
#include "support/run_task.h"
#include "unit/account/site_fixture.h"

namespace tbn::leaderboards {
namespace {

using tbn::testing::FakeSite;

// Spelt out here, so a change to the wording in the code makes the test fail.
constexpr std::string_view kSignedOut = "You're signed out: sign in again in Settings, Account";

TEST(LeaderboardQuery, ThePeriodIsJudgedBeforeTheScope) {
  struct Case {
    std::string period;
    std::string scope;
    std::string outcome;  // the query, or the sentence
  };
  // With both values wrong the period's sentence is the one given. The public scope adds nothing
  // to the query, and both values must match exactly, capitals included.
  const Case cases[] = {
      {"7d", "public", "period=7d"},
      {"30d", "public", "period=30d"},
      {"all", "friends", "period=all&scope=friends"},
      {"90d", "everyone", std::string(kNoSuchPeriod)},
      {"7d", "everyone", std::string(kNoSuchBoard)},
      {"7D", "public", std::string(kNoSuchPeriod)},
      {"", "public", std::string(kNoSuchPeriod)},
      {"all", "Friends", std::string(kNoSuchBoard)},
      {"all", "", std::string(kNoSuchBoard)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period + " " + c.scope);
    const app::Result<std::string> query = leaderboard_query(c.period, c.scope);
    EXPECT_EQ(query.ok() ? query.value() : query.sentence(), c.outcome);
  }
}

TEST(LeaderboardAnswer, FriendsBoardsMustSaySoAndTheirRefusalsMeanNone) {
  struct Case {
    std::string scope;
    std::uint16_t status;
    std::string body;
    std::string outcome;  // the answer's text as the page gets it, or the sentence
  };
  const Case cases[] = {
      {"friends", 200, R"({"scope":"friends","boards":[]})", R"({"scope":"friends","boards":[]})"},
      {"friends", 200, R"({"scope":"public","boards":[]})", std::string(NO_FRIENDS)},
      {"friends", 200, R"({"boards":[]})", std::string(NO_FRIENDS)},
      {"friends", 200, "null", std::string(NO_FRIENDS)},
      {"friends", 200, R"({"scope":"friends","scope":1})", std::string(NO_FRIENDS)},
      {"friends", 200, R"({"scope":"friends"} {})", std::string(NO_FRIENDS)},
      {"friends", 400, "{}", std::string(NO_FRIENDS)},
      {"friends", 401, "{}", std::string(NO_FRIENDS)},
      {"friends", 404, "{}", std::string(kNoBoards)},
      {"friends", 429, "{}", "That's a lot at once: try again in a minute"},
      {"public", 200, R"({"scope":"friends"})", R"({"scope":"friends"})"},
      {"public", 200, "null", "null"},
      {"public", 200, "<html>", "null"},
      {"public", 200, R"( {"boards":[{"rows":[{"name":"\u00e9"}]}]} )",
       R"( {"boards":[{"rows":[{"name":"\u00e9"}]}]} )"},
      {"public", 401, "{}", std::string(kSignedOut)},
      {"public", 400, R"({"error":"no"})", "Something went wrong on the site: try again"},
      {"public", 404, "{}", std::string(kNoBoards)},
      {"public", 502, R"({"error":"resting"})", "Resting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope + " " + std::to_string(c.status) + " " + c.body);
    const app::Result<app::JsonText> answer = leaderboard_answer(c.scope, c.status, c.body);
    // The text and the sentence share one column, so a refusal where an answer was due shows up as
    // a mismatch.
    EXPECT_EQ(answer.ok() ? answer.value().text : answer.sentence(), c.outcome);
  }
}

class LeaderboardsSiteTest : public account::AccountSiteTest {
 protected:
  std::string call(std::string period, std::optional<std::string> scope) {
    // Runs the coroutine to its end on the fixture's runtime, so the request has been recorded by
    // the time this returns.
    const app::Result<app::JsonText> result =
        tbn::testing::run_task(runtime, leaderboards(app, std::move(period), std::move(scope)));
    return result.ok() ? result.value().text : result.sentence();
  }
};

TEST_F(LeaderboardsSiteTest, AskedSignedInOrNotWithTheQueryAndRefusedBeforeSending) {
  // The same public answer is given to each ask, so the friends call below gets boards that don't
  // say "friends" and ends in NO_FRIENDS, although its request was sent.
  site.otherwise("/api/leaderboards", FakeSite::Answer::json(200, R"({"scope":"public","boards":[]})"));
  EXPECT_EQ(call("7d", std::nullopt), R"({"scope":"public","boards":[]})");
  EXPECT_EQ(call("all", "friends"), NO_FRIENDS);
  EXPECT_EQ(call("90d", "everyone"), kNoSuchPeriod);
  EXPECT_EQ(call("7d", "everyone"), kNoSuchBoard);
  std::ofstream(account_json())
      << R"({"token":"tok-1","account":{"handle":"kea","name":"Kea","avatar":"","private":false}})";
  // The account file has to be written first, as the account is started from it; requests after
  // this carry its token.
  account::start_account_with(app, {account_json(), std::nullopt}, secrets);
  call("30d", "public");

  const auto sent = site.requests_to("/api/leaderboards");
  // Five calls but three requests: "90d" and "everyone" were turned down before sending.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/api/leaderboards?period=7d");
  EXPECT_FALSE(sent[0].header("Authorization"));
  EXPECT_EQ(sent[1].target, "/api/leaderboards?period=all&scope=friends");
  EXPECT_EQ(sent[2].target, "/api/leaderboards?period=30d");
  EXPECT_EQ(sent[2].header("Authorization"), "Bearer tok-1");
  runtime.stop();
}

}  // namespace
}  // namespace tbn::leaderboards
