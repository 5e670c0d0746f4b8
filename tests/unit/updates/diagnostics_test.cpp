/*
 * Checks the sharing of diagnostics from the setting and its key through sessions and reports to
 * sending and deletion. ProgramRun is one start of the program; the data folder, the secret store
 * and the fake site belong to the fixture, so starting again shows what survives a restart.
 * Commands change the session on the module's lane, and the helpers wait for that lane before they
 * look. Results are read as the view's text, the files on disk, the log and the requests the site
 * received. Reports are built from a session's samples, sent, and then counted, held or dropped by
 * the site's answer.
 */
#include "updates/diagnostics.h"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "account/sync_answers.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/fake_site.h"
#include "fakes/memory_secrets.h"
#include "net/site.h"
#include "platform/headless_shell.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace tbn::diagnostics {
namespace {

namespace fs = std::filesystem;
using testing::FakeSite;

// A file that can't be opened reads as "", so a missing one shows up as a failed comparison.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string view_text(const state::DiagnosticsView& v) {
  return rec::to_text(v);
}

// One run of the program over a data folder that outlives it.
class ProgramRun {
 public:
  // The site's address and the Store are in place before diagnostics start, because a setting
  // that's already on begins a session right there. The settle at the end lets a test see that
  // session as soon as it has its ProgramRun.
  ProgramRun(const fs::path& folder, testing::MemorySecrets& secrets, const std::string& site) {
    net::set_site_url(site);
    app.manage<state::Store>();
    start_diagnostics_with(app, Places{folder / "diagnostics.json", folder / "diagnostics.key"},
                           net::http_client(std::chrono::seconds(20)), secrets);
    settle();
  }

  // Waits for the key work handed to the module's lane so far.
  void settle() {
    // The lane runs jobs in order, so when this one runs those handed over earlier are done. Work
    // that a test starts outside the lane isn't covered by it.
    std::promise<void> done;
    app.runtime().in_order(lane, [&] { done.set_value(); });
    done.get_future().wait();
  }
  Diagnostics& d() { return app.state<Diagnostics>(); }
  // Settles before the snapshot, so the text shows the effect of the last command and not a state
  // halfway through it.
  std::string view() {
    settle();
    return view_text(app.state<state::Store>().snapshot().diagnostics);
  }
  // Gives a copy, which stays good for comparing after the session has ended or been replaced.
  std::optional<DiagnosticsSession> session() {
    settle();
    std::lock_guard lock(d().mutex);
    return d().session;
  }
  void set(bool on) {
    set_diagnostics(app, on);
    settle();
  }
  // No value means that the question was let go without an answer, which is counted apart from a
  // "no".
  void answer(std::optional<bool> answer) {
    diagnostics_asked(app, answer);
    settle();
  }
  // The next report of the session, with `samples` samples taken.
  std::optional<DiagnosticsReport> report(int samples) {
    // The samples are set and the report built under one lock, as the builder works on the session
    // directly. The samples are blank; just their number matters. With no session or no samples
    // there's no report to give, so callers that dereference the result need both.
    std::lock_guard lock(d().mutex);
    if (d().session) d().session->samples.resize(static_cast<std::size_t>(samples));
    return diagnostics_report_record(d(), false);
  }
  void send(DiagnosticsReport report) {
    // The App and the report are passed as parameters, not captured, so the coroutine keeps the
    // report in its own frame. The `true` merely gives run_task a value to return; what became of
    // the report is read from the view and the site.
    auto task = [](app::App& app, DiagnosticsReport r) -> boost::asio::awaitable<bool> {
      co_await send_report(app, std::move(r));
      co_return true;
    };
    testing::run_task(runtime, task(app, std::move(report)));
  }

  platform::HeadlessShell shell;
  FakeClock clock;
  Runtime runtime{1, 2};
  app::App app{shell, runtime, clock};
};

class DiagnosticsTest : public ::testing::Test {
 protected:
  // The folder and the secrets outlive the run, so a second call acts as a restart on what the
  // first one left. A test lets go of the earlier run before it starts the next.
  std::unique_ptr<ProgramRun> start() {
    return std::make_unique<ProgramRun>(home.path(), secrets, site.base());
  }
  fs::path settings() { return home.path() / "diagnostics.json"; }
  fs::path key_file() { return home.path() / "diagnostics.key"; }
  // Counts the records whose whole text matches. Records stay in the capture, so the count grows
  // over a test, and a check of one step takes the difference between before and after.
  std::size_t lines(std::string_view text) {
    std::size_t n = 0;
    for (const auto& record : capture.records()) n += record.text == text;
    return n;
  }

  testing::TempDir home;
  log::Capture capture;
  testing::MemorySecrets secrets;
  FakeSite site;
};

constexpr std::string_view kOff = R"({"on":false,"ask":false,"key":false,"sent":0,"held":0})";

// Each block is one run on the same folder. The first let-go leaves letGo at 1 and the question
// open for the next run; the second makes it 2 and sets answered, so the third run doesn't ask
// even a moderator.
TEST_F(DiagnosticsTest, AModeratorIsAskedUntilTheyDecideAndLettingGoTwiceDecides) {
  {
    auto run = start();
    EXPECT_EQ(run->view(), kOff);
    EXPECT_FALSE(fs::exists(settings())) << "nothing is written before a command changes the setting";
    Diagnostics::set_moderator(run->app, true);
    EXPECT_EQ(run->view(), R"({"on":false,"ask":true,"key":false,"sent":0,"held":0})");
    run->answer(std::nullopt);
    EXPECT_EQ(run->view(), kOff) << "asked once a run";
    EXPECT_EQ(read_file(settings()), "{\n  \"on\": false,\n  \"answered\": false,\n  \"letGo\": 1\n}");
  }
  {
    auto run = start();
    EXPECT_EQ(run->view(), kOff) << "unknown until the account sync says";
    Diagnostics::set_moderator(run->app, true);
    EXPECT_EQ(run->view(), R"({"on":false,"ask":true,"key":false,"sent":0,"held":0})");
    run->answer(std::nullopt);
    EXPECT_EQ(read_file(settings()), "{\n  \"on\": false,\n  \"answered\": true,\n  \"letGo\": 2\n}");
  }
  {
    auto run = start();
    Diagnostics::set_moderator(run->app, true);
    EXPECT_EQ(run->view(), kOff) << "decided for good";
  }
  EXPECT_TRUE(secrets.kept.empty()) << "no key without sharing";
}

TEST_F(DiagnosticsTest, WhomTheAccountAnswerMarksForTheQuestion) {
  struct Case {
    const char* answer;
    bool asked;
  };
  // A boolean moderator decides by itself, so false wins over a tester's account. When it's
  // missing or something else, such as "yes", the account type decides: a tester is asked, a pilot
  // isn't.
  const std::vector<Case> cases = {
      {R"({"moderator":true,"account":{"type":"pilot"}})", true},
      {R"({"moderator":false,"account":{"type":"tester"}})", false},
      {R"({"account":{"type":"tester"}})", true},
      {R"({"moderator":"yes","account":{"type":"tester"}})", true},
      {R"({"account":{"type":"pilot"}})", false},
  };
  // One run serves all the cases: nobody answers the question here, so `ask` follows the latest
  // set_moderator both ways.
  auto run = start();
  for (const Case& c : cases) {
    const auto read = account::read_account_answer(nlohmann::ordered_json::parse(c.answer));
    Diagnostics::set_moderator(run->app, read.moderator);
    EXPECT_EQ(run->view().find(R"("ask":true)") != std::string::npos, c.asked) << c.answer;
  }
}

TEST_F(DiagnosticsTest, AnswersAndSwitchesStartAndEndSessions) {
  auto run = start();
  // A plain "no" decides at once: answered is true while letGo stays 0.
  run->answer(false);
  EXPECT_FALSE(run->session());
  EXPECT_EQ(read_file(settings()), "{\n  \"on\": false,\n  \"answered\": true,\n  \"letGo\": 0\n}");

  run->answer(true);
  const auto first = run->session();
  ASSERT_TRUE(first);
  const std::string key = secrets.get(std::string(key_name));
  ASSERT_EQ(key, diagnostics_key(run->app).value_or(""));
  EXPECT_EQ(first->id.size(), 32u);
  // The tag is derived from the key and the session's id, so the second session below gets another
  // tag although the key stays the same.
  EXPECT_EQ(first->tag, session_tag(*parse_key_text(key), first->id));
  EXPECT_EQ(run->view(), R"({"on":true,"ask":false,"key":true,"sent":0,"held":0})");

  // Switching on what is on already must not begin a new session: the id stays, and the log line
  // isn't written again.
  run->set(true);
  EXPECT_EQ(run->session()->id, first->id) << "already sharing";
  EXPECT_EQ(lines("diagnostics: sharing"), 1u);

  // Switched on in the panel while the question was open: "No thanks" still stops it.
  run->answer(false);
  EXPECT_FALSE(run->session());
  EXPECT_EQ(lines("diagnostics: not sharing"), 1u);
  run->set(false);
  EXPECT_EQ(lines("diagnostics: not sharing"), 1u) << "nothing to end";

  // Set by hand to show that the count of sent reports belongs to the run and not to the session:
  // the new session's view still says 4.
  run->d().sent = 4;
  run->set(true);
  const auto second = run->session();
  ASSERT_TRUE(second);
  EXPECT_NE(second->id, first->id);
  EXPECT_NE(second->tag, first->tag);
  // The generation goes up by one with the new session, which is how work begun for an earlier one
  // is told apart.
  EXPECT_EQ(second->generation, first->generation + 1);
  EXPECT_EQ(diagnostics_key(run->app), key) << "the same key";
  EXPECT_EQ(run->view(), R"({"on":true,"ask":false,"key":true,"sent":4,"held":0})");
  // Two sessions but one write to the store: the second found the key already there.
  EXPECT_EQ(secrets.stores, 1);
  EXPECT_FALSE(fs::exists(key_file())) << "the key never reaches a plain file";
  for (const auto& record : capture.records())
    EXPECT_EQ(record.text.find(key), std::string::npos) << record.text;
}

TEST_F(DiagnosticsTest, TheSettingIsReadStrictlyAndSharingResumesAtStart) {
  fs::create_directories(home.path());
  // The test writes the file before the program starts, as the setting is read at the start. Which
  // of the two values would win doesn't matter, since the whole file is refused and put aside.
  std::ofstream(settings()) << R"({"on":true,"on":false})";
  {
    auto run = start();
    EXPECT_EQ(run->view(), kOff) << "a key given twice makes the file unreadable";
    EXPECT_TRUE(fs::exists(home.path() / "diagnostics.bad.json"));
  }
  // The refused file was moved away, so this one is new. The unknown key beside a valid `on` is
  // accepted.
  std::ofstream(settings()) << R"({"on":true,"other":1})";
  auto run = start();
  EXPECT_TRUE(run->session()) << "sharing begins at start when the setting is on";
  EXPECT_EQ(run->view(), R"({"on":true,"ask":false,"key":true,"sent":0,"held":0})");
}

TEST_F(DiagnosticsTest, AKeyFileIsMovedIntoTheStoreOnlyWhenItHoldsAKey) {
  // 64 digits in capitals with a line end after them: the move trims the text and stores the key
  // in small letters. The view then says key true while sharing stays off, and the file is gone.
  const std::string upper = "00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
  fs::create_directories(home.path());
  std::ofstream(key_file()) << upper << "\n";
  {
    auto run = start();
    EXPECT_EQ(run->view(), R"({"on":false,"ask":false,"key":true,"sent":0,"held":0})");
    EXPECT_EQ(secrets.get(std::string(key_name)),
              "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    EXPECT_FALSE(fs::exists(key_file()));
  }
  // The key moved in above would hide the outcome, so the store is emptied: the short file is then
  // the sole source, and it isn't accepted.
  secrets.kept.clear();
  std::ofstream(key_file()) << upper.substr(1);
  auto run = start();
  EXPECT_EQ(run->view(), kOff) << "63 digits are no key";
  run->set(true);
  EXPECT_EQ(secrets.get(std::string(key_name)).size(), 64u) << "a new key is made when sharing starts";
  EXPECT_NE(secrets.get(std::string(key_name)), upper.substr(1));
}

TEST(DiagnosticsKeyText, ReadsSixtyFourDigitsOfEitherCaseAndNothingElse) {
  const std::string digits(64, 'a');
  struct Case {
    std::string text;
    bool key;
  };
  // Space around the digits is trimmed, space among them isn't. The "g" case has the right length
  // and fails on the digit. So does the one with \xc3\xa9: 62 digits and one character of two
  // bytes make 64 bytes, so counting bytes alone would let it through.
  const std::vector<Case> cases = {
      {digits, true},
      {" \t" + std::string(64, 'F') + "\r\n", true},
      {digits.substr(1), false},
      {digits + "0", false},
      {digits.substr(1) + "g", false},
      {digits.substr(2) + "\xc3\xa9", false},
      {digits.substr(0, 32) + " " + digits.substr(32), false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_key_text(c.text).has_value(), c.key) << c.text;
}

TEST_F(DiagnosticsTest, AKeyThatCantBeKeptSharesNothing) {
  // The failure is set before the start, so neither reading nor storing a key can succeed during
  // the first switch.
  secrets.failure = "the keyring is locked";
  auto run = start();
  run->set(true);
  EXPECT_FALSE(run->session());
  EXPECT_TRUE(capture.contains("diagnostics: can't keep a key: the keyring is locked"));
  EXPECT_TRUE(capture.contains("diagnostics: no key, so nothing's shared"));
  // The choice and the session are apart: `on` is kept as true although no key could be stored and
  // no session began. That's why the same switch, given again once the store works, isn't taken as
  // already done.
  EXPECT_EQ(run->view(), R"({"on":true,"ask":false,"key":false,"sent":0,"held":0})");
  secrets.failure.reset();
  run->set(true);
  EXPECT_TRUE(run->session()) << "the next switch tries again";
}

TEST_F(DiagnosticsTest, ThePageTellsItsLookAndOptions) {
  struct Case {
    const char* look;
    const char* perf;
    std::optional<std::string> told_look;
    std::optional<std::vector<std::string>> options;
  };
  using Names = std::vector<std::string>;
  // A look must match a known name with its case, so "Dark" tells none, and that also clears the
  // "colour" told before it. Options that come as an object give a list, empty for {}, while null
  // or an array gives none at all. The last case shows that the list has the program's own order,
  // not the page's.
  const std::vector<Case> cases = {
      {"colour", R"({"blur":true,"map":1})", "colour", Names{"blur"}},
      {"Dark", "{}", std::nullopt, Names{}},
      {"satellite", "null", "satellite", std::nullopt},
      {"dark", R"(["blur"])", "dark", std::nullopt},
      {"dark", R"({"terrain":true,"lights":true,"motion":true,"pictures":true,"map":true,"blur":true})",
       "dark", Names{"blur", "motion", "map", "pictures", "lights", "terrain"}},
  };
  auto run = start();
  for (const Case& c : cases) {
    diagnostics_page(run->app, c.look, nlohmann::json::parse(c.perf));
    std::lock_guard lock(run->d().mutex);
    EXPECT_EQ(run->d().page_look, c.told_look) << c.look << c.perf;
    EXPECT_EQ(run->d().page_options, c.options) << c.look << c.perf;
  }
}

TEST(DiagnosticsReportForm, WritesEveryKeyInOrderWithRoundedFigures) {
  DiagnosticsReport report;
  report.session = "s";
  report.tag = "t";
  report.app = {"0.5.1", "release"};
  // A blank report still writes each key, with null where a figure is unknown, so a reader can
  // count on the keys being there.
  EXPECT_EQ(
      report_body(report),
      R"({"v":1,"session":"s","tag":"t","seq":0,"final":false,"app":{"version":"0.5.1","channel":"release"},)"
      R"("pc":{"windows":{"build":0,"release":null},"cpu":{"name":null,"cores":0,"threads":0},"gpus":[],)"
      R"("ramGb":0.0,"displays":{"count":0,"width":null,"height":null,"scale":null}},"samples":[]})");

  struct Case {
    double value;
    const char* text;
  };
  // Figures are rounded to three places and keep a decimal point, so 8 is written as 8.0 and
  // 12.34567 as 12.346. Rounding -0.0004 gives a negative zero, which loses its sign. JSON has no
  // NaN or infinity, so both become null.
  const std::vector<Case> figures = {
      {8, "8.0"},
      {-0.0, "0.0"},
      {-0.0004, "0.0"},
      {12.34567, "12.346"},
      {0.1 + 0.2, "0.3"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {1e300, "1e300"},
  };
  for (const Case& c : figures) {
    CpuUse use{c.value, 0, 0};
    EXPECT_EQ(rec::to_text(use), std::string(R"({"tbn":)") + c.text + R"(,"other":0.0,"total":0.0})")
        << c.text;
  }

  DiagnosticsSample sample;
  sample.m = 0.5;
  sample.ram = MemoryUse{8000, 1200, std::nullopt, std::nullopt};
  // An empty list and no list are told apart: perf is [] here, while the look, which was left
  // unset, is null.
  sample.perf = std::vector<std::string>{};
  EXPECT_EQ(
      rec::to_text(sample),
      R"({"m":0.5,"window":"tray","focused":false,"drawing":false,)"
      R"("windows":{"panel":false,"summary":false,"monitor":0,"overlay":0},"sim":"none","phase":"none",)"
      R"("look":null,"perf":[],"ram":{"totalMb":8000,"freeMb":1200,"tbnMb":null,"otherMb":null},)"
      R"("cpu":null,"gpu":null,"processes":0})");
  report.samples = {sample};
  const auto value = report_value(report).dump();
  // rfind with position 0 can match at the start alone, so this compares the beginning of the
  // text. The keys are sorted in this form, unlike in report_body, where they keep the order
  // they're declared in.
  EXPECT_EQ(value.rfind(R"({"app":{"channel":"release","version":"0.5.1"},"final":false,"pc":{"cpu":)", 0),
            0u)
      << "the page's form sorts its keys: " << value;
}

TEST_F(DiagnosticsTest, SendingCountsHoldsAndDropsByStatus) {
  struct Case {
    int status;
    std::uint32_t sent;
    std::uint32_t held;
    bool warned;
  };
  // Success counts the report as sent. 429 and 503 may pass, so the report is held without a
  // warning; 400 and 404 would come again, so it's dropped with one.
  const std::vector<Case> cases = {
      {200, 1, 0, false}, {201, 1, 0, false}, {204, 1, 0, false}, {404, 0, 0, true},
      {400, 0, 0, true},  {429, 0, 1, false}, {503, 0, 1, false},
  };
  auto run = start();
  for (const Case& c : cases) {
    // Off and on gives each case a new session with nothing held. The sent count outlasts
    // sessions, so it's set back by hand.
    run->set(false);
    run->set(true);
    run->d().sent = 0;
    capture.records();
    site.queue("/api/diagnostics", FakeSite::Answer::json(c.status, R"({"ok":true})"));
    const std::size_t before = site.requests_to("/api/diagnostics").size();
    // The same text may be in the capture from before, so the count is taken ahead of the send and
    // the difference checked below.
    const std::size_t warnings_before =
        lines("diagnostics: the site didn't take a report: the site answered " +
              http::status_line(static_cast<std::uint16_t>(c.status)));
    run->send(*run->report(3));
    const auto posted = site.requests_to("/api/diagnostics");
    ASSERT_EQ(posted.size(), before + 1) << c.status;
    EXPECT_EQ(posted.back().header("User-Agent"), net::user_agent());
    EXPECT_EQ(posted.back().header("Authorization"), std::nullopt);
    EXPECT_EQ(run->view(), R"({"on":true,"ask":false,"key":true,"sent":)" + std::to_string(c.sent) +
                               R"(,"held":)" + std::to_string(c.held) + "}")
        << c.status;
    const std::size_t warnings = lines("diagnostics: the site didn't take a report: the site answered " +
                                       http::status_line(static_cast<std::uint16_t>(c.status)));
    EXPECT_EQ(warnings - warnings_before, c.warned ? 1u : 0u) << c.status;
  }
  EXPECT_TRUE(capture.contains("diagnostics: a report's held: the site answered 503 Service Unavailable"));
}

TEST_F(DiagnosticsTest, FailuresKeepTheNewestTwoAndGoAgainInOrder) {
  auto run = start();
  run->set(true);
  site.otherwise("/api/diagnostics", FakeSite::Answer::json(503, ""));
  // The reports are numbered 0, 1 and 2. After the third failure there's room for two, so 0 is
  // dropped and 1 and 2 stay held.
  for (int i = 0; i < 3; ++i) run->send(*run->report(1));
  // 1 + 2 + 3 requests: each send posts the held ones, then the new one.
  EXPECT_EQ(site.requests_to("/api/diagnostics").size(), 6u);
  EXPECT_EQ(run->view(), R"({"on":true,"ask":false,"key":true,"sent":0,"held":2})");

  site.otherwise("/api/diagnostics", FakeSite::Answer::json(200, ""));
  run->send(*run->report(1));
  const auto posted = site.requests_to("/api/diagnostics");
  ASSERT_EQ(posted.size(), 9u);
  std::vector<std::uint32_t> seqs;
  // The first six requests were the failures, so the three from index 6 on belong to the last
  // send: the held 1 and 2, then the new 3. All of them succeed, which makes sent 3 and empties
  // the held ones.
  for (std::size_t i = 6; i < 9; ++i) seqs.push_back(nlohmann::json::parse(posted[i].body)["seq"]);
  EXPECT_EQ(seqs, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(run->view(), R"({"on":true,"ask":false,"key":true,"sent":3,"held":0})");
}

TEST_F(DiagnosticsTest, AReportOfAnEndedSessionIsDropped) {
  auto run = start();
  run->set(true);
  auto old = run->report(2);
  run->set(false);
  run->set(true);
  // Sharing is on again when this goes, but the report carries the first session's id, so it's
  // dropped without a request.
  run->send(*old);
  EXPECT_TRUE(site.requests_to("/api/diagnostics").empty()) << "replaced before the send began";

  // Ended while the request was under way: what failed isn't held for the new session.
  site.respond("/api/diagnostics", [&](const FakeSite::Request&) {
    set_diagnostics(run->app, false);
    return FakeSite::Answer::json(503, "");
  });
  run->send(*run->report(2));
  run->set(true);
  EXPECT_EQ(site.requests_to("/api/diagnostics").size(), 1u);
  EXPECT_EQ(run->view(), R"({"on":true,"ask":false,"key":true,"sent":0,"held":0})");
}

TEST_F(DiagnosticsTest, NoSecretOfTheProgramTravelsInAReport) {
  // Two secrets of other modules are put in the store first. Switching on adds the diagnostics key
  // to it, so the loop below looks for that key in the reports as well.
  secrets.kept["link-token"] = "LINKTOKEN1234";
  secrets.kept["monitor-secret"] = "MONITORSECRET99";
  auto run = start();
  run->set(true);
  diagnostics_page(run->app, "dark", nlohmann::json::parse(R"({"blur":true})"));
  run->send(*run->report(2));
  // The closing report has final set and ends the session, so the second call further down has
  // nothing to send.
  send_closing_report(run->app);
  const auto posted = site.requests_to("/api/diagnostics");
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_TRUE(capture.contains("diagnostics: the closing report didn't go")) << "404 from the fake";
  for (const auto& request : posted) {
    for (const auto& [name, secret] : secrets.kept)
      EXPECT_EQ(request.body.find(secret), std::string::npos) << name;
  }
  EXPECT_TRUE(nlohmann::json::parse(posted.back().body)["final"].get<bool>());
  send_closing_report(run->app);
  EXPECT_EQ(site.requests_to("/api/diagnostics").size(), 2u) << "a second call finds no session";
}

TEST_F(DiagnosticsTest, ThePreviewShowsTheNextReportWithoutTakingIt) {
  auto run = start();
  // Gives the text the page would get. It's "null" both without a session and with a session that
  // has no samples yet.
  auto preview = [&] { return testing::run_task(run->runtime, diagnostics_report(run->app)).text; };
  EXPECT_EQ(preview(), "null");
  run->set(true);
  EXPECT_EQ(preview(), "null") << "no sample yet";
  {
    std::lock_guard lock(run->d().mutex);
    // One blank sample is put in directly, since building a report through the helper would take
    // it.
    run->d().session->samples.resize(1);
  }
  const auto shown = nlohmann::json::parse(preview());
  EXPECT_EQ(shown["seq"], 0);
  EXPECT_EQ(shown["samples"].size(), 1u);
  // The sample is still there and the counter still 0, so the next real report is number 0 with
  // the same sample, as the preview said.
  EXPECT_EQ(run->session()->samples.size(), 1u);
  EXPECT_EQ(run->session()->counter, 0u);
  // This builds a report for real. Once the session has ended there's nothing coming up to show,
  // and the preview falls back to that report.
  run->report(1);
  run->set(false);
  EXPECT_EQ(nlohmann::json::parse(preview())["samples"].size(), 1u) << "the last report built";
}

TEST_F(DiagnosticsTest, DeletingJudgesTheSitesAnswer) {
  struct Case {
    int status;
    const char* body;
    std::optional<std::string> sentence;  // none: deleted
    bool warned;
  };
  // A 200 isn't enough: `deleted` must be a whole number from 0 up, so -1, 2.5, a missing key and
  // a page of HTML are refused. On an error the site's own words are used if it sent any,
  // otherwise a general sentence for the status. 429 is the one error status here that isn't
  // logged.
  const std::vector<Case> cases = {
      {200, R"({"deleted":3})", std::nullopt, false},
      {200, R"({"deleted":0})", std::nullopt, false},
      {429, "", "Too many tries just now: try again in a while", false},
      {503, R"({"error":"Down for upkeep"})", "The site says Down for upkeep", true},
      {503, "", "The site's having trouble just now: try again in a while", true},
      {404, "", "The site turned it down (error 404)", true},
      {200, R"({"deleted":-1})", "The site's answer made no sense", false},
      {200, R"({"deleted":2.5})", "The site's answer made no sense", false},
      {200, "{}", "The site's answer made no sense", false},
      {200, "<html>", "The site's answer made no sense", false},
  };
  auto run = start();
  for (const Case& c : cases) {
    run->set(true);
    // Read before the deletion, because a successful one replaces it and the request must carry
    // the old key.
    const std::string key = *diagnostics_key(run->app);
    const auto before = run->session()->id;
    site.queue("/api/diagnostics/delete", FakeSite::Answer::json(c.status, c.body));
    const auto warned_before =
        lines("diagnostics: the site answered " + http::status_line(static_cast<std::uint16_t>(c.status)) +
              " to deleting the shared reports");
    auto result = testing::run_task(run->runtime, diagnostics_delete(run->app));
    // The new session begins on the lane after the deletion has answered, so the lane is waited
    // for before the key and the id are compared.
    run->settle();
    const auto request = site.requests_to("/api/diagnostics/delete").back();
    EXPECT_EQ(request.body, R"({"key":")" + key + R"("})");
    ASSERT_EQ(result.ok(), !c.sentence) << c.status << c.body;
    if (c.sentence) {
      EXPECT_EQ(result.sentence(), *c.sentence);
      EXPECT_EQ(diagnostics_key(run->app), key) << "a failed deletion keeps the key";
    } else {
      EXPECT_EQ(result.value(), nlohmann::json::parse(c.body));
      // value_or(key) makes a missing key count as a failure too: it would then equal the old one.
      EXPECT_NE(diagnostics_key(run->app).value_or(key), key) << "a new key while sharing";
    }
    EXPECT_NE(run->session()->id, before) << "a new session either way";
    const auto warned =
        lines("diagnostics: the site answered " + http::status_line(static_cast<std::uint16_t>(c.status)) +
              " to deleting the shared reports");
    EXPECT_EQ(warned - warned_before, c.warned ? 1u : 0u) << c.status << c.body;
  }

  // With sharing off, a deletion leaves no key behind and makes no new one. The next call
  // therefore finds nothing to ask about and answers without a request, which the unchanged count
  // shows.
  run->set(false);
  site.queue("/api/diagnostics/delete", FakeSite::Answer::json(200, R"({"deleted":1})"));
  ASSERT_TRUE(testing::run_task(run->runtime, diagnostics_delete(run->app)).ok());
  EXPECT_TRUE(secrets.kept.empty());
  EXPECT_EQ(run->view(), kOff) << "deleted while off: no key, no session";
  const auto sent = site.requests_to("/api/diagnostics/delete").size();
  EXPECT_EQ(testing::run_task(run->runtime, diagnostics_delete(run->app)).sentence(),
            "Nothing's been shared from this PC");
  EXPECT_EQ(site.requests_to("/api/diagnostics/delete").size(), sent);
}

}  // namespace
}  // namespace tbn::diagnostics
