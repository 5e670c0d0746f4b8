#include "net/requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "account/accounts.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/fake_site.h"
#include "fakes/memory_secrets.h"
#include "fakes/recording_shell.h"
#include "net/site.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "unit/account/site_fixture.h"

namespace tbn::account {
namespace {

using namespace std::chrono_literals;
using tbn::testing::FakeSite;
using tbn::testing::run_task;
using namespace tbn::net;

constexpr std::string_view kGeneral = "Something went wrong on the site: try again";

class SiteRequestsTest : public AccountSiteTest {
 protected:
  void sign_in(std::string_view more = "") {
    std::ofstream(account_json())
        << R"({"token":"tok-1","account":{"handle":"kea","name":"Kea","avatar":"","private":false})" << more
        << "}";
    start_account_with(app, {account_json(), std::nullopt}, secrets);
  }

  app::Result<Json> get(const std::string& path) {
    return run_task(runtime, site_json(app, http::Request{http::Method::get, site.base() + path, {}, {}}));
  }
};

TEST_F(SiteRequestsTest, SiteJsonGivesTheBodyOrOneSentenceAndLogsWhatThePilotIsntTold) {
  struct Case {
    FakeSite::Answer answer;
    std::optional<std::string> body;  // the JSON given back, as compact text
    std::string sentence;             // when refused
    std::string warning = {};         // under tailbeacon::profile; empty: none
  };
  auto html = [](int status) {
    FakeSite::Answer a;
    a.status = status;
    a.body = "<html><body>oops</body></html>";
    a.headers = {{"Content-Type", "text/html"}};
    return a;
  };
  auto json = FakeSite::Answer::json;
  // A JSON text of exactly the cap, and the same with a blank after it, which is dropped unread.
  const std::string at_cap = "\"" + std::string(site_answer_cap - 2, 'a') + "\"";
  const std::vector<Case> cases = {
      {json(200, at_cap), at_cap, ""},
      {json(200, at_cap + " "), "null", ""},
      {json(200, R"({"a":[1,2]})"), R"({"a":[1,2]})", ""},
      {json(204, ""), "null", ""},
      {json(200, "not json"), "null", ""},
      {json(200, ""), "null", ""},
      {html(500), std::nullopt, std::string(kGeneral), "site: answered 500 Internal Server Error"},
      {html(502), std::nullopt, std::string(kGeneral), "site: answered 502 Bad Gateway"},
      {json(409, ""), std::nullopt, std::string(kGeneral), "site: answered 409 Conflict"},
      {json(499, ""), std::nullopt, std::string(kGeneral), "site: answered 499 <unknown status code>"},
      {json(429, R"({"error":"slow down"})"), std::nullopt, "That's a lot at once: try again in a minute"},
      {json(429, ""), std::nullopt, "That's a lot at once: try again in a minute"},
      {json(429, R"({"error":"  easy there \n"})"), std::nullopt, "Easy there"},
      {json(429, R"({"error":"Slow down"})"), std::nullopt, "Slow down"},
      {json(404, R"({"error":"ßomething"})"), std::nullopt, "SSomething"},
      {json(404, R"({"error":"no such pilot"})"), std::nullopt, "No such pilot"},
      {json(400, R"({"error":"bad field x"})"), std::nullopt, std::string(kGeneral),
       "site: answered 400 Bad Request (bad field x)"},
      {json(413, R"({"error":"too big"})"), std::nullopt, std::string(kGeneral),
       "site: answered 413 Payload Too Large (too big)"},
      {json(403, R"({"error":5})"), std::nullopt, std::string(kGeneral), "site: answered 403 Forbidden"},
      {json(403, R"({"error":" \u3000\t"})"), std::nullopt, std::string(kGeneral),
       "site: answered 403 Forbidden"},
      {json(403, R"({"error":""})"), std::nullopt, std::string(kGeneral), "site: answered 403 Forbidden"},
      {json(403, R"(["error"])"), std::nullopt, std::string(kGeneral), "site: answered 403 Forbidden"},
      {json(401, R"({"error":"who?"})"), std::nullopt,
       "You're signed out: sign in again in Settings, Account"},
  };
  sign_in();
  for (const Case& c : cases) {
    site.queue("/api/x", c.answer);
    log::Capture capture;
    auto result = get("/api/x");
    const std::string what = std::to_string(c.answer.status) + " " + c.answer.body;
    ASSERT_EQ(result.ok(), c.body.has_value()) << what;
    if (c.body) {
      EXPECT_EQ(result.value().dump(), *c.body) << what;
    } else {
      EXPECT_EQ(result.sentence(), c.sentence) << what;
    }
    std::vector<std::string> warnings;
    for (const auto& record : capture.records()) {
      if (record.target == "tailbeacon::profile" && record.level == spdlog::level::warn)
        warnings.push_back(record.text);
    }
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
        << what;
  }
  // A 401 words the answer and no more: still signed in.
  EXPECT_EQ(Accounts::token(app), "tok-1");
  EXPECT_TRUE(app.state<state::Store>().snapshot().account.account);
}

TEST_F(SiteRequestsTest, NoAnswerIsWordedForTheSite) {
  FakeSite::Answer gone;
  gone.hang_up = true;
  site.queue("/api/x", gone);
  auto result = get("/api/x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.sentence(), "Can't reach the site: check your connection");
}

TEST_F(SiteRequestsTest, SiteSendKeepsTheStatusForItsCaller) {
  site.queue("/api/x", FakeSite::Answer::json(403, R"({"error":"private"})"));
  auto answer =
      run_task(runtime, site_send(app, http::Request{http::Method::get, site.base() + "/api/x", {}, {}}));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value().status, 403);
  EXPECT_EQ(answer.value().body.dump(), R"({"error":"private"})");
}

TEST_F(SiteRequestsTest, TheBearerGoesOnlyWhileSignedInWithNoDeletionPending) {
  site.otherwise("/api/x", FakeSite::Answer::json(200, "{}"));
  auto header = [&] {
    get("/api/x");
    return site.requests_to("/api/x").back().header("Authorization");
  };
  EXPECT_EQ(header(), std::nullopt) << "before the account starts";
  sign_in();
  EXPECT_EQ(header(), "Bearer tok-1");
  auto session = Accounts::session(app).value();
  session.pendingDeletion = PendingDeletion{1, 2, "kea", "Kea", ""};
  Accounts::save(app, session);
  EXPECT_EQ(header(), std::nullopt) << "set to be deleted";
  session.pendingDeletion.reset();
  session.token.clear();
  Accounts::save(app, session);
  EXPECT_EQ(header(), std::nullopt) << "an empty token";
  sign_out_here(app);
  EXPECT_EQ(header(), std::nullopt) << "signed out";
}

TEST(SiteErrorMessage, WordsTheStatusAndTheSitesText) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {411, R"({"error":"length"})", std::string(kGeneral)},
      {415, R"({"error":"type"})", std::string(kGeneral)},
      {418, R"({"error":"\u00e9tag\u00e8re "})", "Étagère"},
      {500, R"({"error":"down for a bit"})", "Down for a bit"},
      {503, "null", std::string(kGeneral)},
      {401, "null", "You're signed out: sign in again in Settings, Account"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(site_error_message(c.status, Json::parse(c.body)), c.sentence) << c.status;
}

}  // namespace
}  // namespace tbn::account
