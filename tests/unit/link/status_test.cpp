/*
 * A flight's status is followed here from typed text to the site's verdict. The first tests hand
 * State values straight to the tidying, slot and JSON functions. The StatusOnTheLink tests run the
 * whole path on an App with a fake site: a note set by command or call lands in the logbook
 * section of the store, push_once sends it, and the answer's "note" field comes back as noteHeard.
 * A "cleared" verdict also fills a slot in Link that blocks new statuses for that flight, so the
 * order of notes, pushes and take-off matters.
 */
#include "link/status.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/fake_site.h"
#include "fakes/no_secrets.h"
#include "fakes/recording_shell.h"
#include "link/link_loop.h"
#include "link/push_parts.h"
#include "logbook/logbook.h"
#include "net/site.h"
#include "platform/paths.h"
#include "support/answer_box.h"
#include "support/run_task.h"
#include "support/sim_samples.h"
#include "support/temp_dir.h"

namespace tbn::link {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using state::Json;
using state::State;
using testing::FakeSite;

constexpr const char* kTakenDown = "A moderator took your status down: there's no other for this flight";

// The text is cut first and its end trimmed afterwards, so a cut text can come out shorter than 80
// characters. When nothing visible is left the result is no value, not an empty string.
TEST(TidyStatus, KeepsOneLineOfVisibleText) {
  const std::string a80(80, 'a');
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> tidied;
  };
  // Some rows sit right at a limit. 639 spaces and "ab" put the a at place 640 and the b at 641,
  // so "a" remains. 78 letters, an emoji and a joiner fill 80 places; the second emoji is cut off
  // and the joiner, now last, goes too. The bad byte's literal is split before the b because a \x
  // escape would take that letter in as another hex digit.
  const std::vector<Case> cases = {
      {"white space squeezed and trimmed", " \t wheels \n\r up\u00A0\u3000soon\u2028 ", "wheels up soon"},
      {"next line is white space, not a control", "a\u0085b", "a b"},
      {"controls and invisible characters dropped",
       "a\u0007b\u200Bc\u202Ed\u00ADe\uFEFFf\u2066g\uE000h\U000F0000i\U000E0041j\u0090k", "abcdefghijk"},
      {"100 letters keep 80", std::string(100, 'a'), a80},
      {"only the first 640 characters are looked at", std::string(639, ' ') + "ab", "a"},
      {"cut at 80, then the space at the end goes", std::string(79, 'a') + " b", std::string(79, 'a')},
      {"cut at 80, then the joiner at the end goes", std::string(78, 'a') + "\U0001F600\u200D\U0001F600",
       std::string(78, 'a') + "\U0001F600"},
      {"three combining marks in a row", "e\u0301\u0301\u0301\u0301\u0301", "e\u0301\u0301\u0301"},
      {"another letter ends the run", "e\u0301\u0301\u0301x\u0301", "e\u0301\u0301\u0301x\u0301"},
      {"a style selector neither ends nor lengthens a run", "e\u0301\u0301\uFE0F\u0301\u0301",
       "e\u0301\u0301\uFE0F\u0301"},
      {"a lone emoji selector", "\uFE0F", std::nullopt},
      {"a selector after a space", "ok \uFE0F\uFE0E", "ok"},
      {"a selector after a heart", "\u2764\uFE0F", "\u2764\uFE0F"},
      {"a selector after a selector", "\u2764\uFE0F\uFE0E", "\u2764\uFE0F"},
      {"a joiner between two emoji", "\U0001F468\u200D\U0001F469", "\U0001F468\u200D\U0001F469"},
      {"a joiner between two letters", "a\u200Db", "ab"},
      {"a joiner before a digit", "\U0001F468\u200D1", "\U0001F4681"},
      {"a joiner at the end", "\U0001F44D\u200D", "\U0001F44D"},
      {"spaces, controls and joiners only", " \u0001\u200D\t\u200D ", std::nullopt},
      {"nothing", "", std::nullopt},
      {"a bad byte stands for the replacement character",
       "a\xff"
       "b",
       "a\uFFFDb"},
  };
  for (const auto& c : cases) EXPECT_EQ(tidy_status(c.text), c.tidied) << c.name;
}

// A note kept under key with no flight recording. With plan false, nothing is left for the note to
// belong to.
State set_up(const char* key, bool plan = true) {
  State s;
  s.logbook.note = Json::parse(R"({"text":"soon"})");
  s.logbook.noteFor = key;
  if (plan) s.plan.plan = Json::parse(R"({"id":"p1"})");
  return s;
}

// Built without a plan, so that the recording flight alone accounts for a status going out.
State recording(const char* id) {
  State s = set_up(id, false);
  s.logbook.flight = Json{{"id", id}};
  return s;
}

TEST(StatusSlots, ATakeDownFollowsTheFlightSetUpIntoTheFlightItBecame) {
  std::optional<std::string> cleared = "K";
  std::optional<LastStatus> last;
  EXPECT_TRUE(update_status_slots(cleared, last, set_up("K")));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->flight, "K");
  EXPECT_TRUE(last->upcoming);

  // The call before left K in last as upcoming, and cleared names K too. The flight now recording
  // is therefore taken for the same one, and cleared moves from K to F.
  EXPECT_TRUE(update_status_slots(cleared, last, recording("F")));
  EXPECT_EQ(cleared, "F");
  EXPECT_FALSE(last->upcoming);

  // A recorded flight's take-down stays with it.
  EXPECT_FALSE(update_status_slots(cleared, last, recording("G")));
  EXPECT_EQ(cleared, "F");

  State none;
  EXPECT_FALSE(update_status_slots(cleared, last, none));
  EXPECT_FALSE(last);
}

// "upcoming" is in the object for the flight set up and left out for one recording. The strings
// are compared whole, so an extra key fails a case too.
TEST(StatusObject, GoesOutWhileSharingForAFlightOrAPlan) {
  State friends_only = recording("F");
  friends_only.logbook.note = Json::parse(R"({"text":"cruising","friends":true})");
  State off = set_up("K");
  off.sharing = false;
  State no_note = recording("F");
  no_note.logbook.note = nullptr;
  struct Case {
    const char* name;
    State state;
    bool cleared;
    std::optional<std::string> object;
  };
  const std::vector<Case> cases = {
      {"the flight set up", set_up("K"), false,
       R"({"flight":"K","friends":false,"text":"soon","upcoming":true})"},
      {"the flight recording", friends_only, false, R"({"flight":"F","friends":true,"text":"cruising"})"},
      {"taken down", recording("F"), true, std::nullopt},
      {"sharing off", off, false, std::nullopt},
      {"no status", no_note, false, std::nullopt},
      {"no flight and no plan", set_up("K", false), false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto object = status_json(c.state, c.cleared);
    EXPECT_EQ(object ? std::optional<std::string>(object->dump()) : std::nullopt, c.object) << c.name;
  }
}

using tbn::testing::run_task;

using tbn::testing::NoSecrets;

// The status's whole road: the command, the logbook that keeps it, the push and the site's verdict.
class StatusOnTheLink : public ::testing::Test {
 protected:
  // XDG_DATA_HOME is set before data_dir() is asked for the folder, and the store is managed
  // before the plan goes into it. A note set before take-off would be refused without that plan.
  void SetUp() override {
    ASSERT_TRUE(site.listening());
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    net::set_site_url(site.base());
    app.manage<state::Store>(state::no_aircraft_lookups());
    app.manage<Link>(http::Client(http::ClientOptions{net::user_agent(), 5000ms, std::nullopt, {}}), std::nullopt,
                     secrets);
    app.manage<logbook::SharedLogbook>(logbook::Logbook::read_files(platform::data_dir(), clock));
    site.otherwise("/api/link", FakeSite::Answer::json(200, R"({"code":"ABCDEF","token":"tok-1"})"));
    register_link_commands(commands);
    store().update(app, [](State& s) { s.plan.plan = Json::parse(R"({"id":"p1"})"); });
  }
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  // The command as the pages call it.
  tbn::testing::Answered set_flight_note(std::string args) {
    // Going through the dispatcher tests the parsing of the JSON arguments and the text of the
    // answer as well.
    platform::Call call{"main", "set_flight_note", std::move(args), std::nullopt, {}};
    tbn::testing::AnswerBox box;
    EXPECT_TRUE(dispatch_command(app, commands, call, box.answer()));
    return box.wait().value_or(tbn::testing::Answered{false, "no answer"});
  }

  // One pass answered with `answer`; the status it carried.
  std::optional<json> push(const std::string& answer) {
    site.queue("/api/push", FakeSite::Answer::json(200, answer));
    const auto pass = run_task(runtime, push_once(app));
    EXPECT_TRUE(pass.ok()) << pass.sentence();
    const json body = json::parse(site.requests_to("/api/push").back().body);
    return body.contains("note") ? std::optional<json>(body.at("note")) : std::nullopt;
  }
  // Readings in the air start a flight of their own.
  void take_off() {
    for (int i = 0; i < 5; ++i) {
      clock.advance(1s);
      const auto sample = tbn::testing::cruising(47.0 + i * 0.001);
      // The view returned is put into the store here, since the tests look up noteFor there.
      auto view = logbook::Logbook::take_reading(app, sample, std::nullopt, "X-Plane 12");
      if (view) store().update(app, [&](State& s) { s.logbook = logbook::state_section(*view); });
    }
  }
  state::Store& store() { return app.state<state::Store>(); }
  State state() { return store().snapshot(); }

  // app is built from shell, runtime and clock, and Link is given secrets, so these stand before
  // app and outlive it.
  tbn::testing::TempDir home;
  FakeSite site;
  NoSecrets secrets;
  tbn::testing::RecordingShell shell;
  Runtime runtime;
  FakeClock clock{1797243700};
  app::App app{shell, runtime, clock};
  app::Commands commands;
};

TEST_F(StatusOnTheLink, IsTidiedPushedAndHeard) {
  const auto answered = set_flight_note(R"({"text":"  wheels\n\nup  soon ","friends":true})");
  ASSERT_TRUE(answered.ok) << answered.text;
  EXPECT_EQ(answered.text, "null");
  const std::string key = state().logbook.noteFor.value();
  EXPECT_EQ(push(R"({"note":"shown"})").value().dump(),
            R"({"flight":")" + key + R"(","friends":true,"text":"wheels up soon","upcoming":true})");
  EXPECT_EQ(state().noteHeard, state::NoteHeard::shown);

  ASSERT_TRUE(set_flight_note(R"({"text":" \u200D\t","friends":false})").ok) << "nothing visible clears it";
  EXPECT_TRUE(state().logbook.note.is_null());
  // A verdict is heard even when the pass carried no status, and an answer without a "note" field
  // counts as old.
  EXPECT_FALSE(push(R"({"note":"slow"})"));
  EXPECT_EQ(state().noteHeard, state::NoteHeard::slow);
  EXPECT_FALSE(push("{}"));
  EXPECT_EQ(state().noteHeard, state::NoteHeard::old);

  // The link loop is woken, so that the next push goes out at once.
  const auto woken = [](Notifier& wake) -> boost::asio::awaitable<bool> {
    co_await wake.wait();
    co_return true;
  };
  // The first wait uses up a wake left by the changes above, so the second one depends on the new
  // status.
  ASSERT_TRUE(run_task(runtime, woken(app.state<Link>().wake())));
  ASSERT_TRUE(set_status_note(app, "again", false).ok());
  EXPECT_TRUE(run_task(runtime, woken(app.state<Link>().wake())));
  set_sharing(app, false);
  EXPECT_FALSE(push(R"({"note":"shown"})"));
  EXPECT_EQ(state().noteHeard, state::NoteHeard::unheard) << "sharing off";
}

TEST_F(StatusOnTheLink, ATakeDownBlocksANewStatusForThatFlightEvenOnceItStarts) {
  ASSERT_TRUE(set_status_note(app, "soon", false).ok());
  const std::string key = state().logbook.noteFor.value();
  ASSERT_TRUE(push(R"({"note":"cleared"})"));
  EXPECT_EQ(state().noteHeard, state::NoteHeard::cleared);
  EXPECT_TRUE(state().logbook.note.is_null()) << "taken off the flight here too";
  EXPECT_EQ(app.state<Link>().cleared_status(), key);

  const auto refused = set_status_note(app, "back again", false);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.sentence(), kTakenDown);
  EXPECT_TRUE(state().logbook.note.is_null());
  EXPECT_TRUE(set_flight_note(R"({"friends":false})").ok) << "clearing is no new status";

  take_off();
  const std::string flight = state().logbook.noteFor.value();
  // Were the recorded flight's id equal to key, the checks below would pass without the block
  // having moved from one to the other.
  ASSERT_NE(flight, key);
  EXPECT_FALSE(push(R"({"note":"shown"})"));
  EXPECT_EQ(state().noteHeard, state::NoteHeard::cleared) << "whatever the site says";
  EXPECT_EQ(app.state<Link>().cleared_status(), flight);
  EXPECT_EQ(set_status_note(app, "airborne", false).sentence(), kTakenDown);

  // Sharing turned off gives unheard in the test above; a take-down outranks that.
  set_sharing(app, false);
  EXPECT_FALSE(push(R"({"note":"shown"})"));
  EXPECT_EQ(state().noteHeard, state::NoteHeard::cleared) << "with sharing off too";
}

TEST_F(StatusOnTheLink, AFailedClearingAfterATakeDownIsOneInfoLine) {
  // The store gets a recording flight and a note that the logbook doesn't have, and loses its
  // plan. Taking the note off then fails for want of a flight set up, and the note stays in the
  // store.
  store().update(app, [](State& s) {
    s.plan.plan = nullptr;
    s.logbook.note = Json::parse(R"({"text":"left over"})");
    s.logbook.noteFor = "20261214-090000";
    s.logbook.flight = Json{{"id", "20261214-090000"}};
  });
  log::Capture capture;
  ASSERT_TRUE(push(R"({"note":"cleared"})"));
  EXPECT_TRUE(capture.contains("link: a cleared status: There's no flight set up: make a New flight first"));
  // The note is still in the store; it stays out of the push because its flight is now marked as
  // cleared.
  EXPECT_FALSE(push(R"({"note":"cleared"})")) << "not pushed again";
  EXPECT_EQ(state().noteHeard, state::NoteHeard::cleared);
}

}  // namespace
}  // namespace tbn::link
