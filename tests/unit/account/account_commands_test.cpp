/*
 * Runs the commands for signing out, privacy, deletion and calling a deletion off against a fake
 * site, and checks what they send and what they leave behind. A test writes account.json, starts
 * the account from it, queues the site's answer and runs the command's coroutine to its end with
 * run_task(). It then compares the requests with the session, the file, the secret store, the
 * State's account section and the log. Cases in a table share one app, so a case that ends signed
 * out needs a new sign_in() before the next.
 */
#include "account/account_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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
using tbn::testing::run_task;

// Not private, so that a change to private shows in the view.
constexpr std::string_view kKea = R"({"handle":"kea","name":"Kea","avatar":"","private":false})";
// Starts with a comma because sign_in() puts it straight after the account object in account.json.
constexpr std::string_view kPending =
    R"(,"pendingDeletion":{"at":1,"purge":2,"handle":"kea","name":"Kea","avatar":""})";
// The sentence for a 401 to deleting or to calling it off. Signing out and privacy treat a 401 in
// their own way.
const std::string kRefused =
    "The account's gone already (or was signed out on the site), so it's signed out here too";

FakeSite::Answer json(int status, std::string body) {
  return FakeSite::Answer::json(status, std::move(body));
}

// sign_out gives nothing; the test waits for its end.
boost::asio::awaitable<bool> signing_out(app::App& app) {
  // run_task() keeps the result in a std::optional, which can't hold void, so a value has to come
  // back.
  co_await sign_out(app);
  co_return true;
}

// Adds helpers to the site fixture for getting into a known session and for checking that nothing
// of it is left.
class AccountCommandsTest : public AccountSiteTest {
 protected:
  // Signed in as kea with the token "tok"; `more` adds members to account.json.
  void sign_in(std::string_view more = "") {
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the start below reads it.
    std::ofstream(account_json()) << R"({"token":"tok","account":)" << kKea << more << "}";
    start_account_with(app, {account_json(), std::nullopt}, secrets);
    // A failed ASSERT leaves only this helper, and the test goes on. The session exists for an
    // account set to be deleted too.
    ASSERT_TRUE(Accounts::session(app));
  }
  // Signed out only as long as no earlier step has left an account.json with a token.
  void start_signed_out() { start_account_with(app, {account_json(), std::nullopt}, secrets); }
  state::AccountView view() { return app.state<state::Store>().snapshot().account; }
  // Looks at each place a session leaves traces: memory, the file, the secret store and the State,
  // whose account section must read like a new one.
  bool signed_out_here() {
    return !Accounts::session(app) && !fs::exists(account_json()) && secrets.kept.empty() &&
           rec::to_text(view()) == rec::to_text(state::AccountView{});
  }
  std::vector<FakeSite::Request> requests() { return site.requests(); }
  // Takes the warning level alone, so info lines and errors don't change the counts.
  std::vector<std::string> warnings(const log::Capture& capture) {
    std::vector<std::string> found;
    for (const auto& record : capture.records()) {
      if (record.level == spdlog::level::warn) found.push_back(record.text);
    }
    return found;
  }
  // Nothing is expected to listen on this local port, so connecting fails at once. The address
  // stays until set_site_url() is called again.
  void unreachable() { net::set_site_url("http://127.0.0.1:9"); }
};

TEST_F(AccountCommandsTest, SigningOutSignsOutHereWhateverTheSiteSays) {
  struct Case {
    std::string name;
    std::string more;                        // in account.json
    std::optional<FakeSite::Answer> answer;  // none: the site can't be reached
    std::size_t warnings;
  };
  // Neither a refusal, a server error nor a pending deletion keeps the user signed in, and none of
  // them is worth a warning. Only a site that can't be reached is.
  const std::vector<Case> cases = {
      {"401", "", json(401, R"({"error":"who?"})"), 0},
      {"500", "", json(500, "oops"), 0},
      {"set to be deleted", std::string(kPending), json(200, "{}"), 0},
      {"unreachable", "", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    sign_in(c.more);
    if (c.answer) {
      site.queue("/api/account/signout", *c.answer);
    } else {
      unreachable();
    }
    log::Capture capture;
    run_task(runtime, signing_out(app));
    // The last case leaves the site unreachable. Without this, the final check that nothing is
    // sent would pass for the wrong reason.
    net::set_site_url(site.base());
    EXPECT_TRUE(signed_out_here()) << c.name;
    const auto found = warnings(capture);
    ASSERT_EQ(found.size(), c.warnings) << c.name;
    if (c.warnings) {
      EXPECT_TRUE(found[0].starts_with("account: couldn't tell the site about signing out: ")) << found[0];
    }
  }
  const auto sent = site.requests_to("/api/account/signout");
  // Four cases, but the unreachable one never got to the site. The account set to be deleted still
  // sent its token.
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& request : sent) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  }
  // Signed out already: nothing is sent.
  run_task(runtime, signing_out(app));
  EXPECT_EQ(requests().size(), 3u);
}

TEST_F(AccountCommandsTest, PrivacyChangesOnlyWithTheAccountTheSiteGivesBack) {
  struct Case {
    FakeSite::Answer answer;
    std::string failure;  // empty: changed
  };
  // The account in the body decides, not the status: a 200 with a null account fails, while a 403
  // with a whole account counts as changed.
  const std::vector<Case> cases = {
      {json(401, R"({"error":"who?"})"), "The site didn't change it"},
      {json(200, R"({"account":null})"), "The site didn't change it"},
      {json(200, "<html>"), "The site's answer made no sense: try again later"},
      {json(403, R"({"account":{"handle":"kea","name":"Kea","avatar":"","private":true}})"), ""},
  };
  // Once is enough, as a failure here doesn't sign out, not even the 401. The case that succeeds
  // comes last, since the others expect the account to be public still.
  sign_in();
  for (const Case& c : cases) {
    site.queue("/api/account", c.answer);
    const auto result = run_task(runtime, set_account_private(app, true));
    ASSERT_EQ(result.ok(), c.failure.empty()) << c.answer.body;
    if (!result.ok()) {
      EXPECT_EQ(result.sentence(), c.failure);
    }
    // value() throws if the account is gone, so this also checks that the user is still signed in.
    EXPECT_EQ(view().account.value().isPrivate, c.failure.empty()) << "signed in still";
  }
  EXPECT_EQ(Accounts::token(app), "tok");
  const auto sent = site.requests_to("/api/account");
  ASSERT_EQ(sent.size(), cases.size());
  EXPECT_EQ(sent[0].method, "PATCH");
  EXPECT_EQ(sent[0].body, R"({"private":true})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  std::stringstream file;
  file << std::ifstream(account_json()).rdbuf();
  // The space after the colon comes from the indented form in which the file is saved.
  EXPECT_NE(file.str().find("\"private\": true"), std::string::npos);
}

TEST_F(AccountCommandsTest, PrivacyNeedsAnAccountThatIsntSetToBeDeleted) {
  start_signed_out();
  EXPECT_EQ(run_task(runtime, set_account_private(app, false)).sentence(), "Not signed in");
  // The account is there but set to be deleted, and gets the same sentence as no account at all.
  // Neither try reaches the site.
  sign_in(kPending);
  EXPECT_EQ(run_task(runtime, set_account_private(app, false)).sentence(), "Not signed in");
  EXPECT_TRUE(requests().empty());
}

TEST_F(AccountCommandsTest, DeletingSignsOutHereOnceTheSiteTookIt) {
  struct Case {
    bool now;
    std::string more;
    FakeSite::Answer answer;
    std::string target;
    std::string answered;  // the JSON answer; empty: failed with `failure`
    std::string failure = {};
    std::string logged = {};
  };
  // Deleting later answers with the site's purge time as JSON, so 1702592000.5 keeps its fraction.
  // Deleting at once answers null and doesn't look at the body: an empty one or a purge of "soon"
  // does no harm.
  const std::vector<Case> cases = {
      {false, "", json(200, R"({"deleting":{"purge":1702592000,"at":1700000000}})"), "/api/account",
       "1702592000", "", "profile: the account's set to be deleted"},
      {false, "", json(200, R"({"deleting":{"purge":1702592000.5}})"), "/api/account", "1702592000.5", "",
       "profile: the account's set to be deleted"},
      {true, std::string(kPending), json(200, ""), "/api/account?now=1", "null", "",
       "profile: the account's deleted"},
      {true, "", json(204, R"({"deleting":{"purge":"soon"}})"), "/api/account?now=1", "null", "",
       "profile: the account's deleted"},
      {false, "", json(401, "{}"), "/api/account", "", kRefused,
       "account: the site doesn't know the token any more"},
  };
  for (const Case& c : cases) {
    // Each case ends signed out, the 401 included, so each needs a new session.
    sign_in(c.more);
    // Queued under the bare path; the request with ?now=1 gets this answer as well.
    site.queue("/api/account", c.answer);
    log::Capture capture;
    const auto result = run_task(runtime, delete_account(app, c.now));
    ASSERT_EQ(result.ok(), !c.answered.empty()) << c.answer.body;
    if (result.ok()) {
      EXPECT_EQ(result.value().text, c.answered);
    } else {
      EXPECT_EQ(result.sentence(), c.failure);
    }
    EXPECT_TRUE(capture.contains(c.logged)) << c.logged;
    EXPECT_TRUE(signed_out_here()) << c.answer.body;
    // Requests from earlier cases are still in the list, so the last one is this case's.
    const auto sent = site.requests().back();
    EXPECT_EQ(sent.method, "DELETE");
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.body, "");
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
  }
}

TEST_F(AccountCommandsTest, ARefusedDeletionChangesNothing) {
  // Nothing has started the account on this app yet. The command must fail with an error and not
  // crash.
  EXPECT_FALSE(run_task(runtime, delete_account(app, true)).ok()) << "before the account starts";
  start_signed_out();
  EXPECT_EQ(run_task(runtime, delete_account(app, true)).sentence(), "Not signed in");
  EXPECT_TRUE(requests().empty());
  sign_in();
  site.queue("/api/account", json(403, R"({"error":"not while flying"})"));
  // The site's own words become the sentence, with a capital first letter. The 403 doesn't end the
  // session, or the next try would say "Not signed in".
  EXPECT_EQ(run_task(runtime, delete_account(app, false)).sentence(), "Not while flying");
  unreachable();
  EXPECT_EQ(run_task(runtime, delete_account(app, false)).sentence(),
            "Can't reach the site: check your connection");
  EXPECT_EQ(Accounts::token(app), "tok");
  EXPECT_TRUE(fs::exists(account_json()));
}

TEST_F(AccountCommandsTest, CallingOffADeletionHasItsOwnWordingForRefusals) {
  struct Case {
    FakeSite::Answer answer;
    std::string failure;
    std::string warning = {};
  };
  // A bare 404 shows its number, while 500 and 429 pass as trouble on the site. A reason from the
  // site follows "The site says", unlike in deleting, where it stands alone. A 200 without an
  // account is a failure too, but gives no warning.
  const std::vector<Case> cases = {
      {json(404, "{}"), "The site turned it down (error 404)",
       "account: the site answered 404 Not Found to calling off deleting"},
      {json(500, "<html>"), "The site's having trouble just now",
       "account: the site answered 500 Internal Server Error to calling off deleting"},
      {json(429, "{}"), "The site's having trouble just now",
       "account: the site answered 429 Too Many Requests to calling off deleting"},
      {json(400, R"({"error":"too late now"})"), "The site says too late now",
       "account: the site answered 400 Bad Request to calling off deleting"},
      {json(200, R"({"ok":true})"), "The site didn't call it off"},
  };
  sign_in(kPending);
  for (const Case& c : cases) {
    site.queue("/api/account/restore", c.answer);
    log::Capture capture;
    EXPECT_EQ(run_task(runtime, restore_account(app)).sentence(), c.failure);
    EXPECT_EQ(warnings(capture),
              c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    // The deletion stays pending after each refusal, so the next case can use the same session.
    EXPECT_TRUE(view().pendingDeletion) << c.answer.body;
  }
  // Comes last because a 401 signs out here and leaves nothing to call off.
  site.queue("/api/account/restore", json(401, "{}"));
  EXPECT_EQ(run_task(runtime, restore_account(app)).sentence(), kRefused);
  EXPECT_TRUE(signed_out_here());
}

TEST_F(AccountCommandsTest, CallingOffADeletionSignsBackInAndWakesTheSync) {
  sign_in();
  // Without a pending deletion the command refuses by itself and sends nothing.
  EXPECT_EQ(run_task(runtime, restore_account(app)).sentence(), "It isn't set to be deleted");
  EXPECT_TRUE(requests().empty());

  sign_in(kPending);
  // The name differs from the one in the file, so the check below shows that the site's account
  // replaced the saved one.
  site.queue(
      "/api/account/restore",
      json(200, R"({"account":{"handle":"kea","name":"Kea K","avatar":"","private":false,"level":4}})"));
  log::Capture capture;
  ASSERT_TRUE(run_task(runtime, restore_account(app)).ok());
  EXPECT_TRUE(capture.contains("account: deleting @kea called off"));
  const auto sent = site.requests_to("/api/account/restore").at(0);
  EXPECT_EQ(sent.body, "{}");
  EXPECT_EQ(sent.header("Authorization"), "Bearer tok");
  EXPECT_EQ(view().pendingDeletion, std::nullopt);
  EXPECT_EQ(view().account.value().name, "Kea K");
  EXPECT_EQ(Accounts::token(app), "tok");
  // The permit waits until it is taken, so the test needs no sync running to see the wake-up.
  EXPECT_TRUE(tbn::testing::take_permit(app.state<Accounts>().wake_notifier()));
}

}  // namespace
}  // namespace tbn::account
