/*
 * Checks the browser sign-in from reading the site's answers to the state a finished, failed,
 * replaced or cancelled sign-in leaves behind. The SignInAnswers tests feed JSON straight to the
 * readers, with no network or fixture. The SignInTest ones run the real coroutine against a fake
 * site: a start answer gives a reference, a secret and a code, the browser is sent to a page named
 * by the reference, and the finish address is polled until it yields a session. A fake clock and a
 * recording opener stand in for waiting and for the browser, so 15 minutes of polling pass
 * quickly.
 */
#include "account/sign_in.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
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
#include "support/permit.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "unit/account/site_fixture.h"

namespace tbn::account {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tbn::testing::FakeSite;

// 32 hex digits in mixed case, so a check that took lower case alone, or changed the case, would
// fail here. It's the reference inside kStart too, and the two must stay equal.
constexpr std::string_view kReference = "0123456789abcdef0123456789ABCDEF";
constexpr std::string_view kStart =
    R"({"reference":"0123456789abcdef0123456789ABCDEF","secret":"s3","code":"QX7P"})";
// The reference and the secret are echoed from kStart, with `deleting` added. It's compared as
// text, so the order of the members counts.
constexpr std::string_view kFinishBody =
    R"({"reference":"0123456789abcdef0123456789ABCDEF","secret":"s3","deleting":true})";
// Carries a `created` of its own, inside the account. That lets a test tell it from the `created`
// beside the account, which is the one a session takes.
constexpr std::string_view kKea =
    R"({"handle":"kea","name":"Kea","avatar":"https://x/a.png","private":false,"level":3,"created":1700000000})";

// `more` is spliced in just before the closing brace, so it must be empty or begin with a comma.
std::string finished(std::string_view more = "") {
  return R"({"token":"t0k","account":)" + std::string(kKea) + R"(,"created":1700000000)" + std::string(more) +
         "}";
}

// The reference becomes part of an address, so its length and its digits are checked before
// anything uses it.
TEST(SignInAnswers, AStartIsTakenOnlyWithAReferenceFitForAnAddress) {
  struct Case {
    std::string body;
    std::string failure;  // empty: taken
  };
  const std::string couldnt = "The site couldn't start a sign-in";
  // The bad references have 31 digits, 33 digits, a "g" among the hex digits, and path characters.
  // Of the rest, one lacks its secret and one has a null code. A failed start shows the site's own
  // `error` when that's a string; the number 5 isn't, so the general sentence is used. Answers
  // that aren't objects must fail in the same way and not throw.
  const std::vector<Case> cases = {
      {std::string(kStart), ""},
      {R"({"reference":"0123456789abcdef0123456789abcde","secret":"s","code":"c"})", couldnt},
      {R"({"reference":"0123456789abcdef0123456789abcdef0","secret":"s","code":"c"})", couldnt},
      {R"({"reference":"0123456789abcdef0123456789abcdeg","secret":"s","code":"c","error":"no"})",
       "The site says no"},
      {R"({"reference":"../../0123456789abcdef0123456789ab","secret":"s","code":"c"})", couldnt},
      {R"({"reference":"0123456789abcdef0123456789abcdef","code":"c","error":5})", couldnt},
      {R"({"reference":"0123456789abcdef0123456789abcdef","secret":"s","code":null})", couldnt},
      {R"({"error":"Slow down"})", "The site says Slow down"},
      {"null", couldnt},
      {"[1]", couldnt},
  };
  for (const Case& c : cases) {
    const auto start = read_start_answer(Json::parse(c.body));
    // An assertion, because sentence() below is for a start that failed; the body names the row.
    ASSERT_EQ(start.ok(), c.failure.empty()) << c.body;
    if (!start.ok()) {
      EXPECT_EQ(start.sentence(), c.failure) << c.body;
    }
  }
  const auto start = read_start_answer(Json::parse(kStart)).value();
  EXPECT_EQ(start.reference, kReference);
  EXPECT_EQ(start.code, "QX7P");
  // The start that was read must hold enough to write the poll's body, the secret included.
  EXPECT_EQ(finish_body(start), kFinishBody);
}

// The status is judged before the body: a 404 cancels and a 500 waits even with a complete session
// in the body, and 201 doesn't pass for 200.
TEST(SignInAnswers, OnlyA200WithATokenAndAnAccountFinishes) {
  struct Case {
    std::uint16_t status;
    std::string body;
    Finish finish;
  };
  // Under a 200, a token that's missing, empty or not a string makes the answer unreadable, and so
  // does an account that's missing or has just a handle.
  const std::vector<Case> cases = {
      {200, finished(), Finish::finished},
      {404, finished(), Finish::cancelled},
      {404, "null", Finish::cancelled},
      {500, finished(), Finish::waiting},
      {401, "null", Finish::waiting},
      {429, "null", Finish::waiting},
      {201, finished(), Finish::waiting},
      {200, R"({"account":)" + std::string(kKea) + "}", Finish::unreadable},
      {200, R"({"token":"","account":)" + std::string(kKea) + "}", Finish::unreadable},
      {200, R"({"token":7,"account":)" + std::string(kKea) + "}", Finish::unreadable},
      {200, R"({"token":"t0k"})", Finish::unreadable},
      {200, R"({"token":"t0k","account":{"handle":"kea"}})", Finish::unreadable},
      {200, "null", Finish::unreadable},
  };
  for (const Case& c : cases) {
    const FinishRead read = read_finish_answer(c.status, Json::parse(c.body));
    EXPECT_EQ(read.finish, c.finish) << c.status << " " << c.body;
    // A session comes with `finished` and with no other outcome, so a caller can't pick one up
    // from a poll that's still waiting.
    EXPECT_EQ(read.session.has_value(), c.finish == Finish::finished) << c.status << " " << c.body;
  }
}

// A pending deletion hangs on a numeric `purge`; `at` is optional and falls back to it.
TEST(SignInAnswers, TheSessionTakesTheCreationTimeAndAPendingDeletion) {
  struct Case {
    std::string more;
    std::optional<double> at;  // none: no pending deletion
    std::optional<double> purge;
  };
  // With both members given, each is kept, fractions included. With `purge` alone, 1702592000
  // serves for both. A `purge` in quotes, a missing one, or a null `deleting` means no pending
  // deletion, and the session itself is still read.
  const std::vector<Case> cases = {
      {"", std::nullopt, std::nullopt},
      {R"(,"deleting":{"purge":1702592000.5,"at":1700000001})", 1700000001, 1702592000.5},
      {R"(,"deleting":{"purge":1702592000})", 1702592000, 1702592000},
      {R"(,"deleting":{"purge":"1702592000","at":1})", std::nullopt, std::nullopt},
      {R"(,"deleting":{"at":1})", std::nullopt, std::nullopt},
      {R"(,"deleting":null)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto session = read_finish_answer(200, Json::parse(finished(c.more))).session.value();
    EXPECT_EQ(session.token, "t0k");
    EXPECT_EQ(session.created, 1700000000.0);
    EXPECT_EQ(session.account->level, 3u);
    ASSERT_EQ(session.pendingDeletion.has_value(), c.at.has_value()) << c.more;
    if (c.at) {
      EXPECT_EQ(session.pendingDeletion->at, *c.at);
      EXPECT_EQ(session.pendingDeletion->purge, *c.purge);
      // The deletion's handle and avatar are copies of the account's, as the answer's `deleting`
      // has neither.
      EXPECT_EQ(session.pendingDeletion->handle, "kea");
      EXPECT_EQ(session.pendingDeletion->avatar, "https://x/a.png");
    }
  }
  // kKea holds a `created`, yet the session has none: the one inside the account isn't used as a
  // fallback.
  const auto no_created =
      read_finish_answer(200, Json::parse(R"({"token":"t","account":)" + std::string(kKea) + "}"));
  EXPECT_EQ(no_created.session.value().created, std::nullopt);
}

// Runs sign_in with a clock and an opener the test controls. Answers a test queues are used up
// first; after them the standing answers set in SetUp apply.
class SignInTest : public AccountSiteTest {
 protected:
  // The base goes first, since it puts the Store in the app and points the site's address at the
  // fake. A finish answered 500 counts as waiting, so a sign-in with nothing queued polls on till
  // its deadline or till it's ended.
  void SetUp() override {
    AccountSiteTest::SetUp();
    start_account_with(app, {account_json(), std::nullopt}, secrets);
    site.otherwise("/api/account/start", FakeSite::Answer::json(200, std::string(kStart)));
    site.otherwise("/api/account/finish", FakeSite::Answer::json(500, "{}"));
  }

  // Pauses on the fake clock, giving the other tasks a turn.
  SignInClock fake_clock() {
    // Time is read from the same clock that the pause below moves, so the deadline comes after
    // enough pauses and not after real minutes.
    return {[this] { return clock.mono_now(); },
            [this](std::chrono::steady_clock::duration pause) -> boost::asio::awaitable<void> {
              {
                // The lock has a block of its own so that it's released before the co_await: a
                // mutex held over a suspension could block other users or be unlocked on another
                // thread.
                std::lock_guard lock(mutex);
                pauses.push_back(pause);
              }
              // With time_stands the pause is still recorded, but the deadline gets no nearer.
              if (!time_stands) clock.advance(pause);
              co_await sleep_for(1ms);
            }};
  }
  BrowserOpener opener() {
    // Gives nullopt for a browser that opened and a text for one that didn't. The address is
    // recorded in both cases.
    return [this](const std::string& address) -> std::optional<std::string> {
      std::lock_guard lock(mutex);
      opened.push_back(address);
      return open_failure;
    };
  }
  // Returns a copy made under the lock, so a test can look while a sign-in is still running.
  std::vector<std::string> opened_pages() {
    std::lock_guard lock(mutex);
    return opened;
  }
  // Leaves the sign-in running on the app's strand and hands back its future, for tests that act
  // while it waits. sign_in_to_end is for those that need just the result.
  std::future<app::Result<>> start() {
    return boost::asio::co_spawn(runtime.strand(), sign_in(app, fake_clock(), opener()),
                                 boost::asio::use_future);
  }
  app::Result<> sign_in_to_end() {
    return tbn::testing::run_task(runtime, sign_in(app, fake_clock(), opener()));
  }

  state::AccountView view() { return app.state<state::Store>().snapshot().account; }
  std::optional<std::string> code() { return view().code; }
  std::size_t finish_requests() { return site.requests_to("/api/account/finish").size(); }
  bool woken() { return tbn::testing::take_permit(app.state<Accounts>().wake_notifier()); }
  // A sign-in that hangs aborts the test program after 60 real seconds, where get() alone would
  // block for good. get() also empties the future, so it can be answered once.
  static app::Result<> answer(std::future<app::Result<>>& future) {
    if (future.wait_for(60s) != std::future_status::ready) std::abort();
    return future.get();
  }

  // Drives just the sign-in's pauses and deadline: the base fixture has built the app on the real
  // clock.
  FakeClock clock;
  // Pauses that take no time, for sign-ins that must wait till the test ends them.
  bool time_stands = false;
  // Guards the recorded pauses and addresses, which the sign-in writes while the test's thread may
  // be reading.
  std::mutex mutex;
  std::vector<std::chrono::steady_clock::duration> pauses;
  std::vector<std::string> opened;
  std::optional<std::string> open_failure;
};

TEST_F(SignInTest, FinishesAfterRefusalsAndKeepsTheSessionWithoutLoggingSecrets) {
  // Two refusals before the session: the sign-in has to outlast them, and send the same body on
  // each poll.
  site.queue("/api/account/finish", FakeSite::Answer::json(500, "{}"));
  site.queue("/api/account/finish", FakeSite::Answer::json(500, "{}"));
  site.queue("/api/account/finish", FakeSite::Answer::json(200, finished()));
  log::Capture capture;
  const auto result = sign_in_to_end();
  EXPECT_TRUE(result.ok()) << result.sentence();

  const auto start = site.requests_to("/api/account/start").at(0);
  EXPECT_EQ(start.body, "{}");
  EXPECT_EQ(start.header("Authorization"), std::nullopt);
  const auto finishes = site.requests_to("/api/account/finish");
  ASSERT_EQ(finishes.size(), 3u);
  for (const auto& request : finishes) {
    EXPECT_EQ(request.body, kFinishBody);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
  }
  // Three polls, three pauses of 2 s: a refusal doesn't lengthen the next pause.
  EXPECT_EQ(pauses, (std::vector<std::chrono::steady_clock::duration>(3, 2s)));
  EXPECT_EQ(opened_pages(), std::vector<std::string>{site.base() + "/login?app=" + std::string(kReference)});

  EXPECT_EQ(code(), std::nullopt);
  EXPECT_EQ(view().account.value().handle, "kea");
  EXPECT_EQ(Accounts::token(app), "t0k");
  // The token goes to the credential store. The text of account.json below has none.
  EXPECT_EQ(secrets.kept.at(std::string(token_key)), "t0k");
  std::stringstream file;
  file << std::ifstream(account_json()).rdbuf();
  // Compared to the letter, so the order of the members, the indentation and the ".0" of `created`
  // are part of what's checked. The account's inner `created` isn't written.
  EXPECT_EQ(
      file.str(),
      "{\n  \"created\": 1700000000.0,\n  \"account\": {\n    \"handle\": \"kea\",\n    \"name\": \"Kea\",\n"
      "    \"avatar\": \"https://x/a.png\",\n    \"private\": false,\n    \"level\": 3\n  },\n"
      "  \"deleting\": [],\n  \"synced\": []\n}");
  EXPECT_TRUE(woken());
  EXPECT_TRUE(capture.contains("account: signed in as @kea"));
  // "s3" is the secret from kStart and "t0k" the token from finished(); neither may turn up in the
  // text of a record.
  for (const auto& record : capture.records()) {
    EXPECT_EQ(record.text.find("s3"), std::string::npos) << record.text;
    EXPECT_EQ(record.text.find("t0k"), std::string::npos) << record.text;
  }
}

TEST_F(SignInTest, EndsOfASignInThatDoesntFinish) {
  struct Case {
    std::string name;
    std::optional<FakeSite::Answer> finish;  // none: the standing 500 till the deadline
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"cancelled in the browser", FakeSite::Answer::json(404, "{}"),
       "Signing in was cancelled in the browser"},
      {"no token", FakeSite::Answer::json(200, R"({"account":)" + std::string(kKea) + "}"),
       "Signing in took too long; try again"},
      {"an account that can't be read", FakeSite::Answer::json(200, R"({"token":"t0k","account":[]})"),
       "Signing in took too long; try again"},
      {"the deadline", std::nullopt, "Signing in took too long; try again"},
  };
  // The cases share one fixture, so each must leave it signed out for the next. The clock isn't
  // set back either, which shows that the deadline runs from a sign-in's own start.
  for (const Case& c : cases) {
    if (c.finish) site.queue("/api/account/finish", *c.finish);
    // The fake keeps the requests of earlier cases, so this case's polls are counted as a
    // difference.
    const std::size_t before = finish_requests();
    const auto result = sign_in_to_end();
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.sentence(), c.sentence) << c.name;
    EXPECT_EQ(code(), std::nullopt) << c.name;
    EXPECT_FALSE(Accounts::session(app)) << c.name;
    EXPECT_FALSE(fs::exists(account_json())) << c.name;
    EXPECT_FALSE(woken()) << c.name;
    // No poll starts once 900 s have passed.
    if (!c.finish) {
      // One poll for each 2 s pause: 900 / 2 = 450.
      EXPECT_EQ(finish_requests() - before, 450u);
    }
  }
  EXPECT_TRUE(secrets.kept.empty());
}

TEST_F(SignInTest, AStartThatFailsShowsAndOpensNothing) {
  struct Case {
    FakeSite::Answer answer;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {FakeSite::Answer::json(200,
                              R"({"reference":"0123456789abcdef0123456789abcde","secret":"s","code":"c"})"),
       "The site couldn't start a sign-in"},
      {FakeSite::Answer::json(503, R"({"error":"Down for a bit"})"), "The site says Down for a bit"},
  };
  for (const Case& c : cases) {
    site.queue("/api/account/start", c.answer);
    const auto result = sign_in_to_end();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.sentence(), c.sentence);
  }
  // An address apart from the fake's, for a start that gets no answer at all. It's put back below,
  // or the last sign-in of this test couldn't reach the fake.
  net::set_site_url("http://127.0.0.1:9");
  EXPECT_EQ(sign_in_to_end().sentence(), "Can't reach the site: check your connection");
  net::set_site_url(site.base());
  // Covers the three failed starts above together: none of them polled, opened a page or left a
  // code.
  EXPECT_EQ(finish_requests(), 0u);
  EXPECT_TRUE(opened_pages().empty());
  EXPECT_EQ(code(), std::nullopt);
  EXPECT_EQ(app.state<Accounts>().sign_in_page(), std::nullopt);

  // A refusal's status alone doesn't stop a start whose answer holds a sign-in.
  site.queue("/api/account/start", FakeSite::Answer::json(500, std::string(kStart)));
  // Queued so that the sign-in ends with its first poll; the standing 500 would hold it to the
  // deadline.
  site.queue("/api/account/finish", FakeSite::Answer::json(200, finished()));
  EXPECT_TRUE(sign_in_to_end().ok());
}

TEST_F(SignInTest, ASetDeletionComesBackWithTheSignInAndWakesNothing) {
  site.queue("/api/account/finish",
             FakeSite::Answer::json(200, finished(R"(,"deleting":{"purge":1702592000})")));
  log::Capture capture;
  ASSERT_TRUE(sign_in_to_end().ok());
  EXPECT_TRUE(capture.contains("account: signed in as @kea, which is set to be deleted"));
  // The view shows the pending deletion in place of the account. `at` equals `purge` because the
  // answer gave no `at`.
  EXPECT_EQ(view().account, std::nullopt);
  EXPECT_EQ(view().pendingDeletion.value().at, 1702592000);
  // The session is kept with its token, but Accounts::token withholds it while the deletion is
  // pending, so code that asks there acts as if signed out.
  EXPECT_EQ(Accounts::token(app), std::nullopt);
  EXPECT_EQ(Accounts::session(app).value().token, "t0k");
  EXPECT_FALSE(woken());
}

TEST_F(SignInTest, ANewerSignInOrACancelTakesOver) {
  // Otherwise the quick pauses would carry the fake clock past 900 s, and the first sign-in could
  // end by its deadline and not by being replaced.
  time_stands = true;
  auto first = start();
  // Once a poll has been seen, the first sign-in has used its start answer, so the one queued next
  // goes to the second.
  ASSERT_TRUE(FakeSite::wait_until([&] { return finish_requests() > 0; }));
  EXPECT_EQ(code(), "QX7P");
  site.queue("/api/account/start",
             FakeSite::Answer::json(
                 200, R"({"reference":"ffffffffffffffffffffffffffffffff","secret":"s4","code":"ZZ9"})"));
  auto second = start();
  // Being replaced isn't a failure: the older sign-in ends well, with no sentence to show.
  EXPECT_TRUE(answer(first).ok());
  ASSERT_TRUE(FakeSite::wait_until([&] { return code() == "ZZ9"; }));
  EXPECT_EQ(app.state<Accounts>().sign_in_page(),
            site.base() + "/login?app=ffffffffffffffffffffffffffffffff");

  // The page opens again while the sign-in waits, and a browser that won't open is told.
  ASSERT_TRUE(reopen_sign_in(app, opener()).ok());
  EXPECT_EQ(opened_pages().back(), *app.state<Accounts>().sign_in_page());
  open_failure = "no opener";
  // The opener's own text, "no opener", isn't passed on; a fixed sentence takes its place.
  EXPECT_EQ(reopen_sign_in(app, opener()).sentence(), "Windows wouldn't open the browser");
  open_failure.reset();

  cancel_sign_in(app);
  // Checked before the second sign-in's future is awaited, so the cancel itself must clear the
  // code and not leave it to the task.
  EXPECT_EQ(code(), std::nullopt) << "at once";
  EXPECT_TRUE(answer(second).ok());
  const auto opened_before = opened_pages().size();
  EXPECT_EQ(reopen_sign_in(app, opener()).sentence(), "There's no sign-in waiting: sign in again");
  // With nothing waiting, the opener isn't called at all.
  EXPECT_EQ(opened_pages().size(), opened_before);
  EXPECT_FALSE(Accounts::session(app));
}

}  // namespace
}  // namespace tbn::account
