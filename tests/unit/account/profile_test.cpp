/*
 * Runs the profile, people and banner commands against a fake site and checks both the answer a
 * page gets and the HTTP request behind it. A call goes through the dispatcher into an answer box
 * that the test waits on, while the fake site records what it hears. A shared count marks how many
 * of those requests have been looked at, so a test has to look after each command that reaches the
 * site before it sends another. Refused input is checked the same way, by expecting that nothing
 * new was heard. The last test goes through the monitor's relay instead of the dispatcher.
 */
#include "account/profile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "account/accounts.h"
#include "account/banner.h"
#include "account/people.h"
#include "app/commands.h"
#include "app/state.h"
#include "fakes/fake_site.h"
#include "link/monitor_relay.h"
#include "net/site.h"
#include "support/answer_box.h"
#include "support/run_task.h"
#include "unit/account/site_fixture.h"

namespace tbn::account {
namespace {

using tbn::testing::Answered;
using tbn::testing::FakeSite;

constexpr std::string_view kKea = R"({"handle":"kea","name":"Kea","avatar":"","private":false})";
// Edit answers are compared with this text character for character, so the order of its keys
// matters.
const std::string kRenamed = R"({"handle":"kea","name":"Kea Renamed","avatar":"","private":false})";

FakeSite::Answer json(int status, std::string body) {
  return FakeSite::Answer::json(status, std::move(body));
}

// The commands as the pages call them, through the dispatcher.
class ProfileTest : public AccountSiteTest {
 protected:
  void SetUp() override {
    AccountSiteTest::SetUp();
    register_profile_commands(commands);
    register_people_commands(commands);
    register_banner_commands(commands);
  }

  // The account file has to be written before the account starts, since the token and handle are
  // read from it. A test may call this after start_signed_out to start again, this time with an
  // account.
  void sign_in() {
    std::ofstream(account_json()) << R"({"token":"tok","account":)" << kKea << "}";
    start_account_with(app, {account_json(), std::nullopt}, secrets);
    ASSERT_TRUE(Accounts::session(app));
  }
  // Signed out because no account file has been written yet, so it belongs before sign_in in a
  // test.
  void start_signed_out() { start_account_with(app, {account_json(), std::nullopt}, secrets); }

  // Sends JSON arguments with no bytes and no headers, the way an ordinary command is called.
  Answered call(const std::string& command, const std::string& args = "{}") {
    platform::Call c{"main", command, args, std::nullopt, {}};
    return dispatch(c);
  }
  // Sends bytes and headers with empty arguments. An empty string here still counts as bytes that
  // are present, unlike the nullopt that call() passes.
  Answered raw(const std::string& command, std::string bytes, std::map<std::string, std::string> headers) {
    platform::Call c{"main", command, "{}", std::move(bytes), std::move(headers)};
    return dispatch(c);
  }

  // The one request the site heard since the last look, or none.
  std::optional<FakeSite::Request> heard() {
    const auto all = site.requests();
    std::optional<FakeSite::Request> last;
    // The site's list keeps growing, so a new request shows as a size above the count: with 3 seen
    // and 4 stored, the fourth is returned.
    if (all.size() > seen) last = all.back();
    EXPECT_LE(all.size(), seen + 1) << "one request at most";
    // Moves to the end even when the check above failed, so one surplus request doesn't upset
    // later looks.
    seen = all.size();
    return last;
  }

  app::Commands commands;
  // How many of the site's requests heard() has already passed.
  std::size_t seen = 0;

 private:
  Answered dispatch(platform::Call& c) {
    tbn::testing::AnswerBox box;
    EXPECT_TRUE(app::dispatch_command(app, commands, c, box.answer()));
    // A missing answer becomes a failed one with its own text, so tests can compare fields without
    // unwrapping an optional.
    return box.wait().value_or(Answered{false, "no answer"});
  }
};

TEST(ProfileRules, HandlesSessionIdsAndAirportCodes) {
  // The longest handle allowed; one more letter is refused below.
  const std::string forty(40, 'a');
  for (const std::string& good : {std::string("kea"), std::string("K.e_a9"), forty})
    EXPECT_TRUE(is_handle(good)) << good;
  // A dot is fine inside a handle, as in "K.e_a9", but "." and ".." alone are refused: a handle
  // becomes a segment of the URL path, where those two have a meaning of their own.
  for (const std::string& bad :
       {std::string(""), forty + "a", std::string("@kea"), std::string("ke a"), std::string("ke-a"),
        std::string("kéa"), std::string("kea\n"), std::string("."), std::string("..")})
    EXPECT_FALSE(is_handle(bad)) << bad;

  // Sixteen hex digits in either case. Below, 15 and 17 characters, a letter past f and an empty
  // text all fail.
  EXPECT_TRUE(is_session_id("0123456789abcDEF"));
  for (const char* bad : {"0123456789abcde", "0123456789abcdef0", "0123456789abcdeg", ""})
    EXPECT_FALSE(is_session_id(bad)) << bad;

  // Spaces and tabs around the code are dropped and letters raised before the check, so " egll\t"
  // gives "EGLL". Three to eight ASCII letters or digits pass; two, nine, a hyphen or an inner
  // space don't.
  const std::vector<std::pair<std::string, std::optional<std::string>>> codes = {
      {" egll\t", "EGLL"},      {"K1G4", "K1G4"},       {"abc", "ABC"},
      {"ABCDEFGH", "ABCDEFGH"}, {"EG", std::nullopt},   {"ABCDEFGHI", std::nullopt},
      {"EG-LL", std::nullopt},  {"EGLé", std::nullopt}, {"", std::nullopt},
      {"EG LL", std::nullopt},
  };
  for (const auto& [given, code] : codes) EXPECT_EQ(airport_code(given), code) << given;
}

TEST_F(ProfileTest, ProfileAsksForTheHandleOrTheSignedInPilotsOwn) {
  start_signed_out();
  // A missing handle and a null one both ask for the signed-in pilot's own profile, which needs a
  // session.
  for (const char* args : {"{}", R"({"handle":null})"}) {
    const Answered answered = call("profile", args);
    EXPECT_FALSE(answered.ok);
    EXPECT_EQ(answered.text, "Not signed in") << args;
  }
  for (const std::string& handle : std::vector<std::string>{"@kea", std::string(41, 'k'), "", "k ea"}) {
    // Built as JSON rather than pasted into a string, so any handle in the list is quoted
    // correctly.
    const Answered answered = call("profile", nlohmann::json{{"handle", handle}}.dump());
    EXPECT_EQ(answered.text, "That isn't a handle") << handle;
  }
  // The refusals above happened before a request was made.
  EXPECT_FALSE(heard());

  sign_in();
  // No handle is passed in the call below, so the path must take "kea" from the saved account.
  site.otherwise("/api/profile/kea", json(200, R"({"me":true,"account":{"handle":"kea"}})"));
  const Answered own = call("profile");
  ASSERT_TRUE(own.ok) << own.text;
  EXPECT_EQ(own.text, R"({"me":true,"account":{"handle":"kea"}})");
  const auto asked = heard();
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->method, "GET");
  EXPECT_EQ(asked->header("Authorization"), "Bearer tok");

  struct Case {
    std::string handle;
    FakeSite::Answer answer;
    bool ok;
    std::string text;
  };
  // A 403 that says blocked is an answer for the page, not a failure. A 404 gets a sentence naming
  // the handle instead of the site's own error, while a 500's error is kept with a capital first
  // letter. A 200 that isn't JSON becomes null, and a 201 isn't accepted as success.
  const std::vector<Case> cases = {
      {"Kea", json(403, R"({"blocked":true})"), true, R"({"blocked":true})"},
      {"Kea", json(404, R"({"error":"gone"})"), false, "No one's called @Kea"},
      {std::string(40, 'z'), json(200, "not json"), true, "null"},
      {"Kea", json(500, R"({"error":"it broke"})"), false, "It broke"},
      {"Kea", json(201, "{}"), false, "Something went wrong on the site: try again"},
  };
  for (const Case& c : cases) {
    site.queue("/api/profile/" + c.handle, c.answer);
    const Answered answered = call("profile", nlohmann::json{{"handle", c.handle}}.dump());
    EXPECT_EQ(answered.ok, c.ok) << c.answer.body;
    EXPECT_EQ(answered.text, c.text);
    const auto sent = heard();
    ASSERT_TRUE(sent);
    // The handle keeps its letter case in the path: "Kea" isn't lowered to "kea".
    EXPECT_EQ(sent->target, "/api/profile/" + c.handle);
  }
}

TEST_F(ProfileTest, EditsSendTheChangesAndRefuseWithAValue) {
  sign_in();
  site.queue("/api/account", json(200, R"({"account":)" + kRenamed + "}"));
  const Answered saved = call("edit_profile", R"({"changes":{"name":"Kea Renamed"}})");
  ASSERT_TRUE(saved.ok) << saved.text;
  // The page gets the account itself, taken out of the reply's "account" key, and the stored state
  // below changes with it.
  EXPECT_EQ(saved.text, kRenamed);
  EXPECT_EQ(app.state<state::Store>().snapshot().account.account->name, "Kea Renamed");
  auto sent = heard();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "PATCH");
  EXPECT_EQ(sent->body, R"({"name":"Kea Renamed"})");
  EXPECT_EQ(sent->header("Content-Type"), "application/json");

  struct Case {
    std::optional<FakeSite::Answer> answer;  // none: the site can't be reached
    std::string value;
  };
  // A 422 is passed on whole, extra keys included, when its errors are an object. With errors as a
  // list, the reply is cut down to its error sentence, and "handle taken" becomes "Handle taken".
  const std::vector<Case> cases = {
      {json(422, R"({"errors":{"handle":"taken"},"x":1})"), R"({"errors":{"handle":"taken"},"x":1})"},
      {json(422, R"({"errors":["taken"],"error":"handle taken"})"), R"({"error":"Handle taken"})"},
      {json(500, R"({"error":"it broke"})"), R"({"error":"It broke"})"},
      {std::nullopt, R"({"error":"Can't reach the site: check your connection"})"},
  };
  for (const Case& c : cases) {
    if (c.answer) {
      site.queue("/api/account", *c.answer);
    } else {
      // Points the client at a port where no server is expected to listen. The real base is put
      // back right after the call, or later requests would miss the fake site.
      net::set_site_url("http://127.0.0.1:9");
    }
    const Answered refused = call("edit_profile", R"({"changes":{}})");
    net::set_site_url(site.base());
    EXPECT_FALSE(refused.ok);
    // The refusal arrives as a JSON value rather than a plain sentence, so a page can read the
    // errors of single fields.
    EXPECT_TRUE(refused.value) << refused.text;
    EXPECT_EQ(refused.text, c.value);
    // The unreachable row never gets to the fake site, so there is no request to look at.
    if (c.answer) {
      sent = heard();
      ASSERT_TRUE(sent);
      EXPECT_EQ(sent->body, "{}");
    }
  }
  // Still the name from the first, successful edit: refused ones leave the stored account alone.
  EXPECT_EQ(app.state<state::Store>().snapshot().account.account->name, "Kea Renamed");
}

TEST_F(ProfileTest, PicturesGoAsBytesOrComeDown) {
  sign_in();
  site.otherwise("/api/account/avatar", json(200, R"({"account":)" + kRenamed + "}"));
  // This reply has no account in it, which is why the banner row expects "null" as its answer.
  site.otherwise("/api/account/banner", json(200, R"({"other":1})"));
  struct Case {
    std::string path;
    std::string bytes;
    std::map<std::string, std::string> headers;
    std::string method;
    std::optional<std::string> type;  // the Content-Type sent
    std::string answer;
  };
  // The length is given because the literal holds a zero byte, which would otherwise end the
  // string after three bytes.
  const std::string jpeg("\xff\xd8\xff\x00", 4);
  // Header names match in any case, as "Kind" shows. A picture type that is missing or contains a
  // line break goes out as an empty Content-Type. Empty bytes mean removal: a DELETE with no
  // Content-Type at all, even though the row names one. That is why "" and nullopt are different
  // expectations here.
  const std::vector<Case> cases = {
      {"/api/account/avatar",
       jpeg,
       {{"Kind", "avatar"}, {"picture-type", "image/webp"}},
       "PUT",
       "image/webp",
       kRenamed},
      {"/api/account/avatar", jpeg, {{"kind", "avatar"}}, "PUT", "", kRenamed},
      {"/api/account/avatar",
       jpeg,
       {{"kind", "avatar"}, {"picture-type", "image/png\r\nX-Evil: 1"}},
       "PUT",
       "",
       kRenamed},
      {"/api/account/banner",
       "",
       {{"kind", "banner"}, {"picture-type", "image/png"}},
       "DELETE",
       std::nullopt,
       "null"},
  };
  for (const Case& c : cases) {
    const Answered answered = raw("profile_picture", c.bytes, c.headers);
    ASSERT_TRUE(answered.ok) << answered.text;
    EXPECT_EQ(answered.text, c.answer);
    const auto sent = heard();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->target, c.path);
    EXPECT_EQ(sent->method, c.method);
    EXPECT_EQ(sent->body, c.bytes);
    EXPECT_EQ(sent->header("Content-Type"), c.type) << c.method;
    // The line break in the third row's type must not turn into a header of its own.
    EXPECT_FALSE(sent->header("X-Evil"));
  }
  // The header's value, unlike its name, has to match exactly: a capital letter or a trailing tab
  // is refused, and nothing is sent.
  for (const auto& headers : std::vector<std::map<std::string, std::string>>{
           {{"kind", "Avatar"}}, {}, {{"kind", "avatar\t"}}, {{"kind", "photo"}}}) {
    EXPECT_EQ(raw("profile_picture", jpeg, headers).text, "no such picture");
  }
  EXPECT_FALSE(heard());
}

TEST_F(ProfileTest, TipsNeedATokenAndTheTesterTypeIsSetOrTakenAway) {
  start_signed_out();
  EXPECT_EQ(call("achievement_tips").text, "Not signed in");
  EXPECT_FALSE(heard());

  sign_in();
  site.otherwise("/api/me/achievement-tips", json(200, R"({"first-flight":"Fly once"})"));
  EXPECT_EQ(call("achievement_tips").text, R"({"first-flight":"Fly once"})");
  ASSERT_TRUE(heard());

  site.otherwise("/api/admin/Kiwi", json(200, R"({"account":{"handle":"Kiwi","type":null}})"));
  // The site gives the same reply both times, so the body sent is what tells the two apart. Taking
  // the type away sends an explicit null rather than leaving the key out.
  for (const bool on : {false, true}) {
    const Answered answered = call("set_tester", nlohmann::json{{"handle", "Kiwi"}, {"on", on}}.dump());
    EXPECT_EQ(answered.text, R"({"handle":"Kiwi","type":null})");
    const auto sent = heard();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, "PATCH");
    EXPECT_EQ(sent->body, on ? R"({"type":"tester"})" : R"({"type":null})");
  }
  EXPECT_EQ(call("set_tester", R"({"handle":"@Kiwi","on":false})").text, "That isn't a handle");
  // The reply to set_tester carries another person's account, Kiwi's, which must not replace the
  // signed-in one in the state.
  EXPECT_EQ(app.state<state::Store>().snapshot().account.account->handle, "kea");
}

TEST_F(ProfileTest, SessionsBlocksAndFriendsSendWhatTheyNameOnly) {
  sign_in();
  // Paths are compared whole, so a request for one session, with an id after the slash, falls
  // through to the last reply.
  site.respond_with([](const FakeSite::Request& r) {
    if (r.path() == "/api/account/sessions") return json(200, R"({"sessions":[{"id":"a"}],"signedOut":2})");
    if (r.path() == "/api/blocks") return json(200, R"({"other":[]})");
    return json(200, R"({"friendship":"asked"})");
  });
  struct Case {
    std::string command;
    std::string args;
    std::string method;
    std::string target;
    std::optional<std::string> body;  // none: no body and no Content-Type
    std::string answer;
  };
  // Commands differ in what they hand back. The two lists take one key from the reply, and
  // blocked_people gives null because "blocks" replies without it; block answers null whatever the
  // site said; the others pass the reply on. A null id signs out through the collection's path, a
  // given id is added to it unchanged.
  const std::vector<Case> cases = {
      {"account_sessions", "{}", "GET", "/api/account/sessions", std::nullopt, R"([{"id":"a"}])"},
      {"blocked_people", "{}", "GET", "/api/blocks", std::nullopt, "null"},
      {"sign_out_session", R"({"id":null})", "DELETE", "/api/account/sessions", std::nullopt,
       R"({"sessions":[{"id":"a"}],"signedOut":2})"},
      {"sign_out_session", R"({"id":"0123456789ABCDEF"})", "DELETE", "/api/account/sessions/0123456789ABCDEF",
       std::nullopt, R"({"friendship":"asked"})"},
      {"block", R"({"handle":"kiwi","on":true})", "POST", "/api/blocks/kiwi", "{}", "null"},
      {"block", R"({"handle":"kiwi","on":false})", "DELETE", "/api/blocks/kiwi", std::nullopt, "null"},
      {"befriend", R"({"handle":"kea","askThem":true})", "POST", "/api/friends/kea", "{}",
       R"({"friendship":"asked"})"},
      {"befriend", R"({"handle":"kea","askThem":false})", "DELETE", "/api/friends/kea", std::nullopt,
       R"({"friendship":"asked"})"},
  };
  for (const Case& c : cases) {
    const Answered answered = call(c.command, c.args);
    ASSERT_TRUE(answered.ok) << c.command << ": " << answered.text;
    EXPECT_EQ(answered.text, c.answer) << c.command;
    const auto sent = heard();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, c.method) << c.command;
    EXPECT_EQ(sent->target, c.target);
    // The site sees a missing body as an empty string, so the Content-Type check below is what
    // shows that none was meant.
    EXPECT_EQ(sent->body, c.body.value_or("")) << c.command;
    EXPECT_EQ(sent->header("Content-Type"),
              c.body ? std::optional<std::string>("application/json") : std::nullopt)
        << c.command;
    EXPECT_EQ(sent->header("Authorization"), "Bearer tok");
  }
  // One digit short, one letter past f and one digit too many for ids, then two malformed handles.
  // None may reach the site.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"sign_out_session", R"({"id":"0123456789abcde"})"},
      {"sign_out_session", R"({"id":"0123456789abcdeg"})"},
      {"sign_out_session", R"({"id":"0123456789abcdef0"})"},
      {"block", R"({"handle":"@kea","on":true})"},
      {"befriend", R"({"handle":"k ea","askThem":true})"},
  };
  for (const auto& [command, args] : refused) {
    const Answered answered = call(command, args);
    EXPECT_EQ(answered.text, command == "sign_out_session" ? "That isn't one of them" : "That isn't a handle")
        << args;
  }
  EXPECT_FALSE(heard());
}

TEST_F(ProfileTest, BannersGoUpAndComeDownUnderTheCheckedCode) {
  start_signed_out();
  site.respond_with(
      [](const FakeSite::Request&) { return json(200, R"({"banner":null,"canChange":true})"); });
  // The spaces go and the letters are raised before the path is built, so the site is asked about
  // EGLL.
  const Answered asked = call("airport_banner", R"({"code":" egll "})");
  EXPECT_EQ(asked.text, R"({"banner":null,"canChange":true})");
  auto sent = heard();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->target, "/api/airports/EGLL/banner");
  EXPECT_FALSE(sent->header("Authorization")) << "signed out, it asks without a token";

  const std::string jpeg("\xff\xd8\xff", 3);
  struct Case {
    std::string bytes;
    std::map<std::string, std::string> headers;
    std::string method;
    std::optional<std::string> type;
  };
  // The same rules as for profile pictures: bytes without a type go up with an empty Content-Type,
  // and empty bytes take the banner down without one.
  const std::vector<Case> cases = {
      {jpeg, {{"code", "egll"}, {"picture-type", "image/jpeg"}}, "PUT", "image/jpeg"},
      {jpeg, {{"code", "egll"}}, "PUT", ""},
      {"", {{"code", "egll"}, {"picture-type", ""}}, "DELETE", std::nullopt},
  };
  for (const Case& c : cases) {
    const Answered answered = raw("set_airport_banner", c.bytes, c.headers);
    EXPECT_TRUE(answered.ok) << answered.text;
    sent = heard();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->target, "/api/airports/EGLL/banner");
    EXPECT_EQ(sent->method, c.method);
    EXPECT_EQ(sent->body, c.bytes);
    EXPECT_EQ(sent->header("Content-Type"), c.type);
  }
  // A call that carries JSON has no picture: the banner comes down.
  platform::Call json_call{"main", "set_airport_banner", "{}", std::nullopt, {{"code", "KSEA"}}};
  // Dispatched by hand, as call() passes no headers and raw() always passes bytes, while this case
  // needs the code header and no bytes.
  tbn::testing::AnswerBox box;
  app::dispatch_command(app, commands, json_call, box.answer());
  ASSERT_TRUE(box.wait());
  sent = heard();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->method, "DELETE");

  // A missing code, one too short and one ending in a carriage return are refused alike, even with
  // a picture attached.
  for (const auto& headers : std::vector<std::map<std::string, std::string>>{
           {}, {{"code", "EG"}}, {{"code", "EGLL\r"}}, {{"picture-type", "image/jpeg"}}}) {
    EXPECT_EQ(raw("set_airport_banner", jpeg, headers).text, "That isn't an airport's code");
  }
  EXPECT_EQ(call("airport_banner", R"({"code":"EG"})").text, "That isn't an airport's code");
  EXPECT_FALSE(heard());
}

TEST_F(ProfileTest, TheMonitorsRelayOffersNoChangeOfABanner) {
  sign_in();
  site.otherwise("/api/airports/EGLL/banner",
                 json(200, R"({"banner":{"url":"u","by":{"handle":"kea"}},"canChange":true})"));
  site.otherwise("/api/profile/kiwi", json(200, R"({"me":false,"canChange":true})"));
  // Runs the relay's task to its end on the test's runtime and returns the outcome, which holds
  // either an answer or a failure.
  auto ask = [&](const char* command, monitor::AskArgs args) {
    return tbn::testing::run_task(runtime,
                                  monitor::answer_monitor_ask(app, monitor::monitor_asks(), command, args));
  };
  monitor::AskArgs banner;
  banner.code = "egll";
  const monitor::AskOutcome egll = ask("airport_banner", banner);
  const auto* answer = std::get_if<monitor::AskAnswer>(&egll);
  ASSERT_TRUE(answer);
  // The site said true for canChange; the relay turns it to false and leaves the rest of the reply
  // as it was.
  EXPECT_EQ(answer->json, R"({"banner":{"url":"u","by":{"handle":"kea"}},"canChange":false})");

  monitor::AskArgs profile;
  profile.handle = "kiwi";
  const monitor::AskOutcome kiwi = ask("profile", profile);
  ASSERT_TRUE(std::holds_alternative<monitor::AskAnswer>(kiwi));
  // A profile with the same key passes through unchanged, so the rewrite belongs to banners and
  // not to every reply.
  EXPECT_EQ(std::get<monitor::AskAnswer>(kiwi).json, R"({"me":false,"canChange":true})");
  // Reads the last request directly, because two have arrived by now and heard() accepts one per
  // look.
  EXPECT_EQ(site.requests().back().header("Authorization"), "Bearer tok");

  banner.code = "E";
  const monitor::AskOutcome refused = ask("airport_banner", banner);
  // Checked before std::get, which would throw if the outcome held the other type. The sentence is
  // the one the command itself gives.
  ASSERT_TRUE(std::holds_alternative<monitor::AskFailure>(refused));
  EXPECT_EQ(std::get<monitor::AskFailure>(refused).sentence, "That isn't an airport's code");
}

}  // namespace
}  // namespace tbn::account
