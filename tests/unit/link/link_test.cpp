/*
 * Checks the life of a claim, which is a code, its token and the sharing flag: how it is loaded,
 * kept, asked for again and renewed. Keeping puts the token in the secret store first and then
 * writes link.json without it, while the app's state follows along. Several tests run that path
 * against a concurrent sharing switch or a store that fails or hangs. The fixture uses a fake
 * site, a temporary folder and secrets in memory. The tests at the end cover opening links with a
 * replaced xdg-open.
 */
#include "link/link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/fake_site.h"
#include "fakes/hanging_secrets.h"
#include "fakes/memory_secrets.h"
#include "fakes/recording_shell.h"
#include "net/site.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace tbn::link {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tbn::testing::MemorySecrets;
using testing::FakeSite;

// The exact text expected on disk: two-space indent, no newline at the end and no token.
std::string link_json(const std::string& code, bool sharing) {
  return "{\n  \"code\": \"" + code + "\",\n  \"sharing\": " + (sharing ? "true" : "false") + "\n}";
}

// A file that doesn't exist reads as an empty string, which Opener::opened() relies on while the
// script hasn't run yet.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// text is on disk before the caller goes on.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

using tbn::testing::run_task;

// Gives Link a real path in a temporary folder and a store whose contents and call count can be
// read. The app comes last among the members, so it is destroyed before the things it was built
// from.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.listening());
    net::set_site_url(site.base());
    app.manage<state::Store>(state::no_aircraft_lookups());
    http::Client client(http::ClientOptions{net::user_agent(), 2000ms, std::nullopt, {}});
    app.manage<Link>(std::move(client), file(), secrets);
  }

  // Nothing is there at the start of a test: Link is built without the file, and a test that needs
  // one writes it first.
  fs::path file() const { return dir.path() / "link.json"; }
  Link& link() { return app.state<Link>(); }
  state::State state() { return app.state<state::Store>().snapshot(); }

  // The "extra" member is there to show that unknown fields in the site's answer do no harm.
  static std::string claimed(const std::string& code, const std::string& token) {
    return R"({"code":")" + code + R"(","token":")" + token + R"(","extra":[1,2]})";
  }

  FakeSite site;
  tbn::testing::TempDir dir;
  MemorySecrets secrets;
  tbn::testing::RecordingShell shell;
  Runtime runtime;
  app::App app{shell, runtime, real_clock()};
};

TEST_F(LinkTest, LoadsAClaimOnlyWithAGoodCodeAndAToken) {
  struct Case {
    std::string file;
    // Nullopt leaves the secret store empty for that case.
    std::optional<std::string> stored_token;
    std::optional<std::string> code, token;
    bool sharing = true;
  };
  // A token in the file wins over the stored one, which fills in when the file has none. A missing
  // sharing flag counts as true. The last code has six letters but seven bytes in UTF-8, as É
  // takes two, and is refused like the codes of wrong length or case.
  const std::vector<Case> cases = {
      {R"({"code":"ABCDEF","token":"in-file"})", "in-store", "ABCDEF", "in-file", true},
      {R"({"code":"ABCDEF","sharing":false,"more":{"x":1}})", "in-store", "ABCDEF", "in-store", false},
      {"{\n  \"code\": \"ABCDEF\",\n  \"sharing\": true\n}", std::nullopt, std::nullopt, std::nullopt},
      {R"({"code":"abcdef","token":"t"})", "t", std::nullopt, std::nullopt},
      {R"({"code":"ABCDE","token":"t"})", "t", std::nullopt, std::nullopt},
      {R"({"code":"ABCDEFG","token":"t"})", "t", std::nullopt, std::nullopt},
      {R"({"code":"ABCDÉF","token":"t"})", "t", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    write_file(file(), c.file);
    // The store is shared by all the cases, so a token left from the one before could turn a
    // refusal into a claim.
    secrets.kept.clear();
    if (c.stored_token) secrets.kept[std::string(token_key)] = *c.stored_token;
    const auto loaded = load_link(app);
    // Must be fatal: the lines below read the expected code and token, which are empty for a
    // refused file.
    ASSERT_EQ(loaded.has_value(), c.code.has_value()) << c.file;
    if (!loaded) continue;
    EXPECT_EQ(loaded->code, *c.code) << c.file;
    EXPECT_EQ(loaded->token, *c.token) << c.file;
    EXPECT_EQ(loaded->sharing, c.sharing) << c.file;
  }
}

// Without a code the file is no use even though it has a token. It is moved to link.bad.json, so
// its name is free for the next claim.
TEST_F(LinkTest, AFileWithoutACodeIsPutAside) {
  write_file(file(), R"({"token":"t","sharing":true})");
  EXPECT_FALSE(load_link(app).has_value());
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(fs::exists(dir.path() / "link.bad.json"));
}

// Starts from a file that still carries its token, which keep() has to turn into a stored token
// and a file without one.
TEST_F(LinkTest, KeepMovesTheTokenToTheStoreThenWritesTheFileWithoutIt) {
  write_file(file(), R"({"code":"ABCDEF","token":"tok-1","sharing":false})");
  const auto loaded = load_link(app);
  ASSERT_TRUE(loaded.has_value());
  link().keep(app, *loaded);

  EXPECT_EQ(secrets.kept.at(std::string(token_key)), "tok-1");
  EXPECT_EQ(read_file(file()), "{\n  \"code\": \"ABCDEF\",\n  \"sharing\": false\n}");
  const state::State s = state();
  EXPECT_EQ(s.code, "ABCDEF");
  // The page address is derived from the site's base and the code, so it changes along with the
  // code.
  EXPECT_EQ(s.url, site.base() + "/code/ABCDEF");
  EXPECT_FALSE(s.sharing);
  ASSERT_TRUE(link().saved().has_value());
  EXPECT_EQ(link().saved()->token, "tok-1");

  // The same token again doesn't go to the store: the sharing switch keeps from the GUI thread.
  set_sharing(app, true);
  // Still the single store made by keep() above, while the file has been written again with the
  // new flag.
  EXPECT_EQ(secrets.stores, 1);
  EXPECT_EQ(read_file(file()), "{\n  \"code\": \"ABCDEF\",\n  \"sharing\": true\n}");
  EXPECT_TRUE(state().sharing);
}

// With the token not stored, rewriting the file would drop the one copy on disk. So the file stays
// byte for byte as it was, and the new claim lives in memory and in the state.
TEST_F(LinkTest, WhenTheStoreFailsThePlainCopyStaysAndTheClaimIsKeptForThisRun) {
  const std::string legacy = R"({"code":"ABCDEF","token":"tok-1"})";
  write_file(file(), legacy);
  secrets.failure = "Cannot autolaunch D-Bus without X11 $DISPLAY";
  log::Capture capture;
  link().keep(app, Claim{"GHIJKL", "tok-2", true});

  EXPECT_EQ(read_file(file()), legacy);
  EXPECT_TRUE(capture.contains("link: can't save " + file().string() +
                               ": Cannot autolaunch D-Bus without X11 $DISPLAY"));
  // The failure is logged with the path and the store's own words; the token must not get into the
  // log.
  EXPECT_FALSE(capture.contains("tok-2"));
  EXPECT_EQ(state().code, "GHIJKL");
  EXPECT_EQ(link().saved()->token, "tok-2");
}

// There is no claim to write, so no file appears; the flag waits in the state until a code is
// claimed.
TEST_F(LinkTest, SharingBeforeAnyClaimChangesTheStateAlone) {
  set_sharing(app, false);
  EXPECT_FALSE(state().sharing);
  EXPECT_FALSE(state().code.has_value());
  EXPECT_FALSE(fs::exists(file()));
  // A wait of 0ms comes back true just when the wake was already given, so this can't pass by
  // waiting for it.
  EXPECT_TRUE(run_task(runtime, wait_for(link().wake(), 0ms))) << "the loop is woken";
  // There is no code and so no page address. The call has to return without failing on that.
  open_page(app);
}

// Six capitals counting up from AAAAAA.
std::string code_for(int n) {
  std::string code(6, 'A');
  // Writes n in base 26 from the right. For 27 the last place gets 27 % 26 = 1, a B, and n becomes
  // 1, which puts another B before it: AAAABB.
  for (int i = 5; i >= 0 && n > 0; --i, n /= 26) code[i] = static_cast<char>('A' + n % 26);
  return code;
}

// The switch rewrites the kept claim while new_code replaces it. If it wrote from a copy read too
// early, the retired code would return to the file or the state, so 50 rounds look for a mismatch.
TEST_F(LinkTest, TheSharingSwitchRacingNewCodesNeverBringsARetiredCodeBack) {
  site.otherwise("/api/unlink", FakeSite::Answer::json(204, ""));
  link().keep(app, Claim{code_for(0), "tok-0", true});
  for (int round = 1; round <= 50; ++round) {
    const std::string code = code_for(round);
    const std::string token = "tok-" + std::to_string(round);
    // Queued before the threads start, so that this round's renewal gets this round's code.
    site.queue("/api/link", FakeSite::Answer::json(200, claimed(code, token)));
    std::atomic<bool> renewed{false};
    std::vector<std::thread> switching;
    // Two threads start from opposite values, so both settings are being written at once. `first`
    // is captured by value because the loop variable is gone before the thread ends.
    for (bool first : {false, true}) {
      switching.emplace_back([&, first] {
        for (bool on = first; !renewed; on = !on) set_sharing(app, on);
      });
    }
    const auto answer = run_task(runtime, new_code(app));
    // The threads are stopped and joined before any ASSERT. A fatal one returns from the test, and
    // destroying a thread that is still joinable ends the process.
    renewed = true;
    for (auto& thread : switching) thread.join();
    ASSERT_TRUE(answer.ok()) << answer.sentence();

    const std::optional<Claim> kept = link().saved();
    ASSERT_EQ(kept->code, code) << "round " << round;
    EXPECT_EQ(kept->token, token);
    EXPECT_EQ(secrets.get(std::string(token_key)), token);
    // Which flag wins is a matter of timing, so it is taken from the kept claim; file and state
    // just have to agree with it.
    EXPECT_EQ(read_file(file()), link_json(code, kept->sharing)) << "round " << round;
    const state::State s = state();
    EXPECT_EQ(s.code, code);
    EXPECT_EQ(s.sharing, kept->sharing);
  }
}

// A claim comes back from the site some time after it was asked for. It may replace what is kept
// only if that is still the claim it was asked in place of.
TEST_F(LinkTest, AClaimAskedForBeforeANewerOneWasKeptIsDropped) {
  const Claim first{"ABCDEF", "tok-1", false};
  link().keep(app, first);
  struct Case {
    Claim claimed;
    std::optional<Claim> instead_of;
    std::string kept_code;
  };
  // The order matters, as the cases share one Link: the first is accepted and makes GHIJKL the
  // kept code, which the other three must leave alone. The last one names the right code with
  // another token, so comparing codes isn't enough.
  const std::vector<Case> cases = {
      {{"GHIJKL", "tok-2", true}, first, "GHIJKL"},         // the loop's re-claim of what is kept
      {{"MNOPQR", "tok-3", true}, first, "GHIJKL"},         // of a claim retired meanwhile
      {{"STUVWX", "tok-4", true}, std::nullopt, "GHIJKL"},  // a first claim, when one was kept meanwhile
      {{"STUVWX", "tok-4", true}, Claim{"GHIJKL", "tok-other", false}, "GHIJKL"},
  };
  for (const Case& c : cases) {
    // Returns the claim that is kept afterwards, which for a dropped one is the newer claim and
    // not the one passed in.
    const std::optional<Claim> kept = run_task(runtime, keep_claimed(app, c.claimed, c.instead_of));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->code, c.kept_code) << c.claimed.code;
    EXPECT_FALSE(kept->sharing) << "the flag kept stays, whatever the claim was asked with";
    EXPECT_EQ(read_file(file()), link_json(c.kept_code, false)) << c.claimed.code;
    EXPECT_EQ(state().code, c.kept_code);
  }
  // The tokens of dropped claims mustn't stay in the store either, or the next load would pair
  // GHIJKL with a token that isn't its own.
  EXPECT_EQ(secrets.get(std::string(token_key)), "tok-2");
}

// Storing a token can hang, for example while a keyring waits for its user. The switch must return
// meanwhile, so no lock it needs may be held across the store.
TEST(LinkWithAStoreThatDoesntAnswer, TheSharingSwitchDoesntWaitForAClaimsTokenToBeStored) {
  tbn::testing::HangingSecrets store;
  tbn::testing::TempDir dir;
  tbn::testing::RecordingShell shell;
  Runtime runtime;
  app::App app{shell, runtime, real_clock()};
  app.manage<state::Store>(state::no_aircraft_lookups());
  const fs::path file = dir.path() / "link.json";
  app.manage<Link>(http::Client(http::ClientOptions{net::user_agent(), 2000ms, std::nullopt, {}}), file, store);

  std::thread keeping([&] {
    run_task(runtime, keep_claimed(app, Claim{"ABCDEF", "tok-1", true}, std::nullopt));
  });
  // Outcomes are held in bools and asserted after the join: a fatal failure here would leave with
  // the thread still running and the store unanswered.
  const bool asked = store.asked();
  // Runs on its own thread so that a blocked switch shows up as a timed-out wait and not as a test
  // that hangs.
  auto switched = std::async(std::launch::async, [&] { set_sharing(app, false); });
  const bool answered = switched.wait_for(60s) == std::future_status::ready;
  const bool written_early = fs::exists(file);
  // Has to come before the join, as the keeping thread is held in the store until then.
  store.answer();
  keeping.join();

  ASSERT_TRUE(asked);
  EXPECT_TRUE(answered) << "the switch waited for the store";
  EXPECT_FALSE(written_early) << "no link.json before the store holds the token";
  // The claim was asked for with sharing on, but the switch turned it off while the token was
  // being stored, and the later choice is what gets written.
  EXPECT_EQ(read_file(file), link_json("ABCDEF", false));
  EXPECT_EQ(store.kept.get(std::string(token_key)), "tok-1");
  EXPECT_FALSE(app.state<state::Store>().sharing());
}

TEST(ReadClaim, TakesASixCapitalCodeFromA2xxAnswer) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string failure;  // empty: a claim
  };
  // The status is checked before the body, so a 503 fails even with a good claim in it. An array
  // of code and token is accepted as well as an object. The columns count from 1: in the 17
  // characters of {"code":"ABCDEF"} the token is found missing at the closing brace, and in the
  // next body null ends at 29.
  const std::vector<Case> cases = {
      {200, R"({"token":"t","code":"ABCDEF","viewers":3})", ""},
      {201, R"(["ABCDEF","t"])", ""},
      {503, R"({"code":"ABCDEF","token":"t"})", "the server answered 503 Service Unavailable to a code"},
      {409, R"({"error":"taken"})", "the server answered 409 Conflict to a code"},
      {200, R"({"code":"AB1DEF","token":"t"})", "the server's code wasn't six capitals"},
      {200, R"({"code":"abcdef","token":"t"})", "the server's code wasn't six capitals"},
      {200, R"({"code":"ABCDEF"})",
       "error decoding response body: missing field `token` at line 1 column 17"},
      {200, R"({"code":"ABCDEF","token":null})",
       "error decoding response body: invalid type: null, expected a string at line 1 column 29"},
      {200, "<html>", "error decoding response body: expected value at line 1 column 1"},
  };
  for (const auto& c : cases) {
    http::Response response;
    response.status = c.status;
    response.body = c.body;
    // The flag isn't part of the answer; the caller passes it in and it comes back in the claim.
    auto claim = read_claim(response, false);
    if (c.failure.empty()) {
      ASSERT_TRUE(claim.ok()) << c.body << ": " << claim.sentence();
      EXPECT_EQ(claim.value().code, "ABCDEF");
      EXPECT_EQ(claim.value().token, "t");
      EXPECT_FALSE(claim.value().sharing);
    } else {
      ASSERT_FALSE(claim.ok()) << c.body;
      EXPECT_EQ(claim.sentence(), c.failure) << c.body;
    }
  }
}

// A 409 to a re-claim means that the code is taken, so claim_code asks again with an empty object.
// The sharing flag of the lost claim carries over to the new one.
TEST_F(LinkTest, AReClaimAnswered409GetsANewCodeWithTheKeptFlag) {
  site.queue("/api/link", FakeSite::Answer::json(409, R"({"error":"taken"})"));
  site.queue("/api/link", FakeSite::Answer::json(200, claimed("GHIJKL", "tok-2")));
  log::Capture capture;
  auto claim = run_task(runtime, claim_code(app, link(), Claim{"ABCDEF", "tok-1", false}));
  ASSERT_TRUE(claim.ok()) << claim.sentence();
  EXPECT_EQ(claim.value().code, "GHIJKL");
  EXPECT_EQ(claim.value().token, "tok-2");
  EXPECT_FALSE(claim.value().sharing);
  EXPECT_TRUE(capture.contains("link: ABCDEF belongs to someone else now; getting a new code"));

  const auto requests = site.requests_to("/api/link");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"code":"ABCDEF","token":"tok-1"})");
  EXPECT_EQ(requests[1].body, "{}");
  // A claim carries its token in the body, unlike a push or an unlink, which send it as a bearer
  // token.
  EXPECT_FALSE(requests[0].header("Authorization").has_value());

  // A 409 to a new code is no special case.
  site.queue("/api/link", FakeSite::Answer::json(409, "{}"));
  // With no claim passed in there is no code to give up, so the same status ends the call after
  // one request.
  auto refused = run_task(runtime, claim_code(app, link(), std::nullopt));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.sentence(), "the server answered 409 Conflict to a code");
}

// Retiring the old code is a best effort: when the site hangs up on the unlink, that is logged and
// the new code is claimed and kept all the same.
TEST_F(LinkTest, NewCodeRetiresTheOldOneEvenUnansweredAndKeepsItsFlag) {
  link().keep(app, Claim{"ABCDEF", "tok-1", false});
  FakeSite::Answer silent;
  silent.hang_up = true;
  site.otherwise("/api/unlink", silent);
  site.otherwise("/api/link", FakeSite::Answer::json(200, claimed("GHIJKL", "tok-2")));
  log::Capture capture;

  const auto renewed = run_task(runtime, new_code(app));
  ASSERT_TRUE(renewed.ok()) << renewed.sentence();
  EXPECT_TRUE(capture.contains("link: couldn't retire ABCDEF: "));
  EXPECT_EQ(link().saved()->code, "GHIJKL");
  EXPECT_FALSE(link().saved()->sharing);
  EXPECT_EQ(state().code, "GHIJKL");
  EXPECT_EQ(secrets.kept.at(std::string(token_key)), "tok-2");
  EXPECT_EQ(read_file(file()), "{\n  \"code\": \"GHIJKL\",\n  \"sharing\": false\n}");
  // The loop is woken as well, so that it needn't sit out its wait before pushing under the new
  // code.
  EXPECT_TRUE(run_task(runtime, wait_for(link().wake(), 0ms)));

  const auto unlink = site.requests_to("/api/unlink");
  ASSERT_EQ(unlink.size(), 1u);
  EXPECT_EQ(unlink[0].body, R"({"code":"ABCDEF"})");
  // The unlink goes out with the old code's own token, even though the new token has replaced it
  // by the time this is read.
  EXPECT_EQ(unlink[0].header("Authorization"), "Bearer tok-1");
  const auto claims = site.requests_to("/api/link");
  ASSERT_EQ(claims.size(), 1u);
  // The old claim isn't named here; sending its code and token would ask for the same code again.
  EXPECT_EQ(claims[0].body, "{}");
  EXPECT_FALSE(claims[0].header("Authorization").has_value());
}

// The unlink succeeds here and the claim fails. The error is handed to the caller, and the kept
// claim and the state still show the old code.
TEST_F(LinkTest, ANewCodeThatCantBeClaimedChangesNothing) {
  link().keep(app, Claim{"ABCDEF", "tok-1", true});
  site.otherwise("/api/unlink", FakeSite::Answer::json(200, "{}"));
  site.otherwise("/api/link", FakeSite::Answer::json(500, "{}"));
  const auto renewed = run_task(runtime, new_code(app));
  ASSERT_FALSE(renewed.ok());
  EXPECT_EQ(renewed.sentence(), "the server answered 500 Internal Server Error to a code");
  EXPECT_EQ(link().saved()->code, "ABCDEF");
  EXPECT_EQ(state().code, "ABCDEF");
}

// With no claim to take the flag from, it comes from the state, where the switch left it. Nothing
// needs retiring, so no unlink is sent.
TEST_F(LinkTest, NewCodeWithoutAClaimTakesTheStatesFlag) {
  set_sharing(app, false);
  site.otherwise("/api/link", FakeSite::Answer::json(200, claimed("MNOPQR", "tok-3")));
  ASSERT_TRUE(run_task(runtime, new_code(app)).ok());
  EXPECT_FALSE(link().saved()->sharing);
  EXPECT_TRUE(site.requests_to("/api/unlink").empty());
}

// A stand-in for the desktop's URL opener on PATH that notes what it was given.
class Opener {
 public:
  // PATH is saved before it is replaced by the temporary folder alone, so no real browser can be
  // found. The script names /bin/sh in full and uses printf, a shell builtin, so it works without
  // the usual PATH. It appends the number of arguments and the first one.
  Opener() : path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    const fs::path script = dir_.path() / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '"
                          << (dir_.path() / "opened").string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("PATH", dir_.path().c_str(), 1);
  }
  // Puts PATH back for the tests that follow; one that wasn't set at first ends up empty.
  ~Opener() { ::setenv("PATH", path_.c_str(), 1); }

  std::string opened() const { return read_file(dir_.path() / "opened"); }

 private:
  tbn::testing::TempDir dir_;
  std::string path_;
};

TEST(OpenLink, OpensTheCheckedAddressAsOneArgument) {
  Opener opener;
  EXPECT_TRUE(open_link("  HTTPS://Example.com/a b;rm -rf ~ ").ok());
  // The opener runs as a process of its own, so its file may appear after open_link has returned.
  ASSERT_TRUE(FakeSite::wait_until([&] { return !opener.opened().empty(); }));
  // The blanks at both ends are gone, scheme and host are in lower case and inner spaces are %20.
  // The leading 1 shows that the semicolon and the rest arrived as a single argument, with no
  // shell splitting them.
  EXPECT_EQ(opener.opened(), "1|https://example.com/a%20b;rm%20-rf%20~\n");

  // A file address, one with a user name in it and plain text are all refused with the same
  // sentence.
  for (const char* refused : {"file:///etc/passwd", "https://user@example.com/", "not a link"}) {
    auto result = open_link(refused);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.sentence(), "That link can't be opened");
  }
}

TEST(OpenLink, SaysWhyTheBrowserDidntStart) {
  tbn::testing::TempDir empty;
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", empty.path().c_str(), 1);
  // PATH is restored right after this call and before the ASSERT, which could otherwise leave the
  // test with PATH still pointing at the empty folder.
  auto result = open_link("https://example.com/");
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.sentence().starts_with("The browser couldn't be opened: ")) << result.sentence();
  EXPECT_NE(result.sentence().find("xdg-open"), std::string::npos) << result.sentence();
}

}  // namespace
}  // namespace tbn::link
