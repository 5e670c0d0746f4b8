// Sharing diagnostics through the harness, against a real Secret Service (a throwaway GNOME keyring
// on a private session bus, set up by the test's CTest wrapper) and the fake site: the setting, the
// key in the keyring and nowhere else, the closing report at exit, and deleting what was shared.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/fake_site.h"
#include "support/build_paths.h"
#include "support/keyring.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Checks sharing from four sides: the harness's answers, its State, the secret in the keyring and
// the requests the fake site recorded. The keyring outlives a test's folders, so the fixture
// clears the key before each test. A site's answer is set before the request it is for, and
// requests are counted after the harness has sent them. This constant is the State's diagnostics
// with nothing shared and no key, which holds at the start and again after a deletion.
constexpr const char* kOff = R"({"on":false,"ask":false,"key":false,"sent":0,"held":0})";

// The tag as OpenSSL makes it: HMAC-SHA-256 of the session id under the key.
std::string openssl_tag(const std::string& key, const std::string& id) {
  // printf adds no newline, so the digest covers the id alone. Both values go into a shell
  // command, so callers check first that they are plain hex digits.
  const std::string out =
      command_output("printf %s '" + id + "' | openssl dgst -sha256 -mac HMAC -macopt hexkey:" + key + " -r");
  // With -r the digest comes first, then a space and the input's name: "ab12 *stdin" gives "ab12".
  return out.substr(0, out.find(' '));
}

// Exact length and lower case only: "AB" with a count of 2 is refused, "ab" passes.
bool hex_digits(const std::string& text, std::size_t count) {
  return text.size() == count && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Gives each test its own folders and site, with a key-free keyring. A test's Process is a local,
// so it is destroyed before the folders it works in and the site it talks to.
class DiagnosticsThroughTheHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folders.share_session_bus()) << "run under the keyring wrapper";
    // A key left by an earlier test would make this one start with a key it never made.
    command_output("secret-tool clear key diagnostics-key");
    ASSERT_TRUE(site.listening());
  }
  // Each start uses the same folders, so a second harness in one test finds the files of the
  // first.
  Process start() { return Process({harness_path(), "--site=" + site.base()}, folders); }
  std::string diagnostics(Process& harness) {
    // If no State comes, at throws on the empty Json and the test fails there, rather than
    // comparing nothing.
    return state_of(harness).value_or(Json()).at("diagnostics").dump();
  }
  fs::path key_file() const { return folders.data() / "diagnostics.key"; }
  // Both files together, so a line counts whichever of them it went to, and a key is looked for in
  // both.
  std::string logs() const { return read_file(folders.log_file()) + read_file(folders.errors()); }
  // True only when the process also ends with 0.
  bool quit(Process& harness) {
    harness.send(R"({"quit":true})");
    return harness.wait() == 0;
  }

  Folders folders;
  FakeSite site;
};

TEST_F(DiagnosticsThroughTheHarness, SharingKeepsTheKeyInTheKeyringAndSendsOneClosingReport) {
  site.otherwise("/api/diagnostics", FakeSite::Answer::json(204, ""));
  Process harness = start();
  EXPECT_EQ(diagnostics(harness), kOff);
  EXPECT_TRUE(ask(harness, "set_diagnostics", {{"on", true}}).contains("answer"));
  // Compared as whole text, so a change in layout or an added field fails here too.
  EXPECT_EQ(read_file(folders.data() / "diagnostics.json"),
            "{\n  \"on\": true,\n  \"answered\": true,\n  \"letGo\": 0\n}");
  const std::string key = ask(harness, "diagnostics_key").value("answer", "");
  // Stops the test here if the key is malformed, as it goes into the openssl command below.
  ASSERT_TRUE(hex_digits(key, 64)) << key;
  EXPECT_EQ(keyring_secret("diagnostics-key"), key);
  // Nothing counts as sent yet: the only report of this test goes out at the quit.
  EXPECT_EQ(diagnostics(harness), R"({"on":true,"ask":false,"key":true,"sent":0,"held":0})");
  EXPECT_TRUE(ask(harness, "quit_app").contains("answer"));
  // The closing report goes while the program ends, so the site's requests are read only after
  // this wait.
  EXPECT_EQ(harness.wait(), 0);

  const auto posted = site.requests_to("/api/diagnostics");
  ASSERT_EQ(posted.size(), 1u);
  const Json body = Json::parse(posted[0].body);
  const std::string id = body.value("session", "");
  ASSERT_TRUE(hex_digits(id, 32)) << posted[0].body;
  // The tag is worked out again from the key in the keyring and the id in the report, so it
  // matches only if the harness signed this session with that key. seq is 0 as no report went
  // before this one, and samples is empty.
  EXPECT_EQ(posted[0].body,
            R"({"v":1,"session":")" + id + R"(","tag":")" + openssl_tag(key, id) +
                R"(","seq":0,"final":true,"app":{"version":"0.5.1","channel":"release"},)"
                R"("pc":{"windows":{"build":0,"release":null},"cpu":{"name":null,"cores":0,"threads":0},)"
                R"("gpus":[],"ramGb":0.0,"displays":{"count":0,"width":null,"height":null,"scale":null}},)"
                R"("samples":[]})");
  EXPECT_EQ(posted[0].header("Content-Type"), "application/json");
  const std::string logged = logs();
  EXPECT_NE(logged.find("diagnostics: sharing"), std::string::npos);
  EXPECT_NE(logged.find("diagnostics: the closing report went"), std::string::npos);
  // Looks through each regular file under the folders for the key, as it may be in the keyring
  // only. Directories are passed over, having no text to read.
  for (const auto& path : folders.made()) {
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(read_file(path).find(key), std::string::npos) << path;
    }
  }
}

TEST_F(DiagnosticsThroughTheHarness, AClosingReportNobodyAnswersIsGivenUp) {
  FakeSite::Answer never;
  // Far longer than a quit may take, so the harness has to stop waiting by itself.
  never.delay = std::chrono::minutes(5);
  site.otherwise("/api/diagnostics", never);
  Process harness = start();
  EXPECT_TRUE(ask(harness, "set_diagnostics", {{"on", true}}).contains("answer"));
  // The report's tag is made with the key, so the quit waits until the State shows there is one.
  ASSERT_TRUE(state_when(harness, [](const Json& s) { return s.at("diagnostics").at("key") == true; }));
  EXPECT_TRUE(quit(harness));
  // The site records a request when it comes, answered or not, so this shows that the report was
  // tried once.
  EXPECT_EQ(site.requests_to("/api/diagnostics").size(), 1u);
  EXPECT_NE(logs().find("diagnostics: the closing report didn't go"), std::string::npos);
}

TEST_F(DiagnosticsThroughTheHarness, DeletingAnswersAsTheSiteDoes) {
  struct Case {
    int status;
    std::string body;
    std::string outcome;  // the answer, or the error sentence
    bool warned;
  };
  // The order matters: the last case is the one that deletes the key, and each before it must
  // leave the key for the next. An error sentence in the body is passed on, while an empty body
  // gets a sentence for its status. With status 200 the count must still be a whole number from 0
  // up, so -1 and 2.5 are refused.
  const std::vector<Case> cases = {
      {503, R"({"error":"Down for upkeep"})", "The site says Down for upkeep", true},
      {503, "", "The site's having trouble just now: try again in a while", true},
      {404, "", "The site turned it down (error 404)", true},
      {429, "", "Too many tries just now: try again in a while", false},
      {200, R"({"deleted":-1})", "The site's answer made no sense", false},
      {200, R"({"deleted":2.5})", "The site's answer made no sense", false},
      {200, "{}", "The site's answer made no sense", false},
      {200, "not json", "The site's answer made no sense", false},
      {200, R"({"deleted":3})", R"({"deleted":3})", false},
  };
  Process harness = start();
  // Before the first sharing there is no key, so there is nothing to ask the site to delete.
  EXPECT_EQ(ask(harness, "diagnostics_delete").value("error", ""), "Nothing's been shared from this PC");
  EXPECT_EQ(ask(harness, "diagnostics_key").at("answer"), nullptr);
  // Switching on makes the key and switching off keeps it, so what was shared can still be deleted
  // while sharing is off.
  ask(harness, "set_diagnostics", {{"on", true}});
  const std::string key = ask(harness, "diagnostics_key").value("answer", "");
  ask(harness, "set_diagnostics", {{"on", false}});
  for (const Case& c : cases) {
    // One answer is queued for the one deletion asked next, so cases don't run into each other.
    site.queue("/api/diagnostics/delete", FakeSite::Answer::json(c.status, c.body));
    const Json answer = ask(harness, "diagnostics_delete");
    // An answer is compared as its JSON text and an error as its sentence, which is why outcome
    // can hold either.
    EXPECT_EQ(answer.contains("answer") ? answer.at("answer").dump() : answer.value("error", ""), c.outcome);
    // The last request is the one just made, and the key is all that it carries.
    EXPECT_EQ(site.requests_to("/api/diagnostics/delete").back().body, R"({"key":")" + key + R"("})");
    if (answer.contains("error")) {
      EXPECT_EQ(keyring_secret("diagnostics-key"), key) << "a failed deletion keeps the key";
    }
  }
  // After the deletion that worked the key is gone, and the State is back to where it began.
  EXPECT_EQ(keyring_secret("diagnostics-key"), "");
  EXPECT_EQ(diagnostics(harness), kOff);
  EXPECT_TRUE(quit(harness));
  const std::string logged = logs();
  // These two statuses are logged and the 429 isn't: being asked to slow down is told to the user
  // only.
  for (const char* status : {"503 Service Unavailable", "404 Not Found"}) {
    EXPECT_NE(logged.find(std::string("diagnostics: the site answered ") + status), std::string::npos)
        << status;
  }
  EXPECT_EQ(logged.find("diagnostics: the site answered 429"), std::string::npos);
  EXPECT_EQ(logged.find(key), std::string::npos);
}

TEST_F(DiagnosticsThroughTheHarness, AKeyFileMovesIntoTheKeyringOnlyWhenItHoldsAKey) {
  const std::string upper(64, 'A');
  fs::create_directories(folders.data());
  // 64 upper-case digits and a newline still make a key: the newline is dropped and each A becomes
  // a.
  std::ofstream(key_file()) << upper << "\n";
  {
    // In its own scope, so that this harness is gone before another starts on the same folders.
    Process harness = start();
    ASSERT_TRUE(state_when(harness, [](const Json& s) { return s.at("diagnostics").at("key") == true; }));
    EXPECT_EQ(ask(harness, "diagnostics_key").value("answer", ""), std::string(64, 'a'));
    EXPECT_TRUE(quit(harness));
  }
  EXPECT_EQ(keyring_secret("diagnostics-key"), std::string(64, 'a'));
  // Moved, not copied: the file goes once the keyring holds the key.
  EXPECT_FALSE(fs::exists(key_file()));

  // With the keyring emptied, the file is the only place a key could come from.
  command_output("secret-tool clear key diagnostics-key");
  // Dropping one character leaves 63 digits, one short of a key.
  std::ofstream(key_file()) << upper.substr(1);
  Process harness = start();
  EXPECT_EQ(ask(harness, "diagnostics_key").at("answer"), nullptr) << "63 digits are no key";
  EXPECT_EQ(diagnostics(harness), kOff);
  EXPECT_TRUE(quit(harness));
}

TEST_F(DiagnosticsThroughTheHarness, ShortRoundsBringAReportOfSixtySamplesAndTheMachinesFacts) {
  site.otherwise("/api/diagnostics", FakeSite::Answer::json(200, ""));
  // Rounds of 100 ms bring a full report while the test waits.
  Process harness({harness_path(), "--site=" + site.base(), "--diagnostics-round=100ms"}, folders);
  EXPECT_TRUE(ask(harness, "set_diagnostics", {{"on", true}}).contains("answer"));
  ASSERT_TRUE(FakeSite::wait_until([&] { return !site.requests_to("/api/diagnostics").empty(); }));
  const Json report = Json::parse(site.requests_to("/api/diagnostics")[0].body);
  // Sent in mid-session, unlike the closing report, and the first of its session.
  EXPECT_EQ(report.at("final"), false);
  EXPECT_EQ(report.at("seq"), 0);
  ASSERT_EQ(report.at("samples").size(), 60u);
  for (const Json& sample : report.at("samples")) {
    // At least the harness's own process is counted.
    EXPECT_GE(sample.at("processes").get<int>(), 1) << sample.dump();
    EXPECT_TRUE(sample.at("cpu").is_object()) << sample.dump();
    EXPECT_TRUE(sample.at("ram").at("tbnMb").is_number_integer()) << sample.dump();
    EXPECT_TRUE(sample.at("gpu").is_null()) << "no graphics client here: " << sample.dump();
  }
  // Commands end their output with a newline and dump doesn't: "8\n" becomes "8".
  const auto trimmed = [](std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  const Json& cpu = report.at("pc").at("cpu");
  // Takes what follows the first colon, makes each run of blanks one space and cuts the ends: "
  // Some  CPU " becomes "Some CPU".
  const std::string name = trimmed(command_output(
      "grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | tr -s ' \\t' ' ' | sed 's/^ //;s/ $//'"));
  // Some processors have no "model name" line, and then there is nothing to compare with.
  if (!name.empty()) {
    EXPECT_EQ(cpu.at("name"), name);
  }
  EXPECT_EQ(cpu.at("threads").dump(), trimmed(command_output("getconf _NPROCESSORS_ONLN")));
  // lscpu prints a line for each thread, and threads of one core print the same pair. Four cores
  // of two threads give eight lines, and four once sorted and made unique.
  EXPECT_EQ(cpu.at("cores").dump(),
            trimmed(command_output("lscpu -p=CORE,SOCKET | grep -v '^#' | sort -u | wc -l")));
  EXPECT_TRUE(quit(harness));
}

}  // namespace
