/*
 * The logbook's commands and the calls it offers to other parts run here against real files in a
 * temporary data folder. Commands go through the dispatcher and are answered as JSON or as a
 * refusal sentence; the tests then compare the locked logbook, the files under flights, the store
 * and the events sent to the shell. Several tests delete a file first, so that its return or
 * absence shows whether a call wrote it. Saving a flight and keeping awards need written() before
 * the files are read. The last tests cover imports, which leave writing the index to their caller.
 */
#include "logbook/commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "logbook/services.h"
#include "platform/paths.h"
#include "support/answer_box.h"
#include "support/sim_samples.h"
#include "support/temp_dir.h"

namespace tbn::logbook {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;
// Flight ids come from the clock's seconds: t0 gives 20260615-120000, and one second later gives
// 20260615-120001.
constexpr double t0 = 1781524800;
constexpr std::string_view kNoPlan = "There's no flight set up: make a New flight first";

using tbn::testing::cruising;

using tbn::testing::Answered;

// The logbook with a data folder of its own, its commands reached through the dispatcher.
class LogbookCommands : public ::testing::Test {
 protected:
  LogbookCommands() {
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    // The folder is read from the environment set just before, so the logbook starts empty.
    // write_for ties its writing to this App.
    app.manage<SharedLogbook>(Logbook::read_files(platform::data_dir(), clock)).write_for(app);
    register_logbook_commands(commands);
  }
  ~LogbookCommands() override {
    // The writer's last jobs end before the App goes, as at the program's end.
    runtime.finish();
    ::unsetenv("XDG_DATA_HOME");
  }

  // A refusal comes back with ok false and its sentence in text; a command without a result
  // answers "null".
  Answered call(std::string command, std::string args = "{}") {
    platform::Call c{"main", std::move(command), std::move(args), std::nullopt, {}};
    tbn::testing::AnswerBox box;
    EXPECT_TRUE(dispatch_command(app, commands, c, box.answer()));
    return box.wait().value_or(Answered{false, "no answer"});
  }
  // One reading a second northwards from t0 + from; a flight begins at the first when logging is automatic.
  void fly(int seconds = 30, int from = 0) {
    // from lets a second stretch go on where the first ended, as in fly(30, 30) after fly(30), so
    // time doesn't run backwards. A step of 250/3600/60 degrees is about 0.00116 degrees a second;
    // with sixty nautical miles to a degree of latitude that makes 250 knots.
    for (int i = from; i < from + seconds; ++i) {
      clock.set_unix_seconds(t0 + i);
      Logbook::take_reading(app, cruising(47.0 + i * 250.0 / 3600 / 60), std::nullopt, "X-Plane 12");
    }
  }
  std::string flight_id() { return book()->recorder.flight.value().id; }
  // A logged flight with its file and index entry; the events of its landing aren't the test's.
  void logged(Logged flight) {
    // The save is finished and checked before the events are cleared, so that the counts in a test
    // start at zero and hold that test's own events.
    auto& shared = app.state<SharedLogbook>();
    shared.lock()->save_flight(std::move(flight));
    shared.written();
    ASSERT_TRUE(book()->unsaved_flights.empty());
    shell.events.clear();
  }
  // The times are the same whatever the id, so tests can't rely on the start to tell two of these
  // flights apart.
  void logged(const std::string& id) {
    Logged flight;
    flight.id = id;
    flight.started = t0;
    flight.ended = t0 + 600;
    logged(std::move(flight));
  }
  void set_plan(const std::string& id) {
    store.update(app, [&](state::State& s) { s.plan.plan = state::Json{{"id", id}}; });
  }
  // The lock lasts as long as the returned value, in most uses to the end of the statement. Where
  // a test keeps it in a variable, a block ends it before the next call that needs the logbook.
  LockedLogbook book() { return app.state<SharedLogbook>().lock(); }
  fs::path flights() const { return *platform::data_dir() / "flights"; }
  long events(std::string_view name) const {
    return std::count(shell.events.begin(), shell.events.end(), name);
  }

  tbn::testing::TempDir home;
  FakeClock clock{t0};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 2};
  app::App app{shell, runtime, clock};
  // A reference to the store that app owns, so it has to be declared after app.
  state::Store& store = app.manage<state::Store>();
  app::Commands commands;
};

TEST_F(LogbookCommands, StartFlightNeedsAReadingAndLeavesAFlightUnderWayAlone) {
  const auto refused = call("start_flight");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "there's no aircraft to start it with: load a flight in the sim first");
  EXPECT_FALSE(fs::exists(flights() / "current.json"));

  // With automatic logging off, fly(1) supplies the reading that start_flight needs without
  // starting a flight itself.
  EXPECT_TRUE(call("set_auto_log", R"({"on":false})").ok);
  fly(1);
  ASSERT_FALSE(book()->recorder.flight) << "automatic logging is off";
  EXPECT_EQ(call("start_flight").text, "null");
  const std::string id = flight_id();
  EXPECT_FALSE(book()->stop_handled);
  EXPECT_TRUE(fs::exists(flights() / "current.json"));
  EXPECT_EQ(store.snapshot().logbook.flight.at("id"), id);

  // Both marks of a start are undone by hand. The second call has to bring them back, which shows
  // that it does its work on the running flight and keeps its id.
  book()->stop_handled = true;
  fs::remove(flights() / "current.json");
  EXPECT_TRUE(call("start_flight").ok);
  EXPECT_EQ(flight_id(), id) << "no new flight in place of the one under way";
  EXPECT_FALSE(book()->stop_handled);
  EXPECT_TRUE(fs::exists(flights() / "current.json"));
}

TEST_F(LogbookCommands, PauseAndResumeByThePilot) {
  const std::string none = "There's no flight going to pause";
  // Without a flight a pause is refused, while resuming is accepted and does nothing.
  EXPECT_EQ(call("pause_flight", R"({"on":true})").text, none);
  EXPECT_EQ(call("pause_flight", R"({"on":false})").text, "null");
  fly(2);
  const double paused_at = t0 + 10;
  clock.set_unix_seconds(paused_at);
  EXPECT_TRUE(call("pause_flight", R"({"on":true})").ok);
  EXPECT_EQ(call("pause_flight", R"({"on":true})").text, none) << "already paused";
  EXPECT_EQ(book()->recorder.held_since, paused_at);

  // Resuming in the same instant keeps no pause.
  EXPECT_TRUE(call("pause_flight", R"({"on":false})").ok);
  EXPECT_FALSE(book()->recorder.held_since);
  // The pause would run from t0 + 10 to t0 + 10, with no length, so it is dropped.
  EXPECT_TRUE(book()->recorder.flight->pauses.empty());

  EXPECT_TRUE(call("pause_flight", R"({"on":true})").ok);
  // Sixty seconds later the same two calls do leave a pause, from t0 + 10 to t0 + 70.
  clock.set_unix_seconds(paused_at + 60);
  EXPECT_TRUE(call("pause_flight", R"({"on":false})").ok);
  const auto pauses = book()->recorder.flight->pauses;
  ASSERT_EQ(pauses.size(), 1u);
  EXPECT_EQ(pauses[0].from, paused_at);
  EXPECT_EQ(pauses[0].to, paused_at + 60);

  // Resuming while not paused writes nothing.
  fs::remove(flights() / "current.json");
  EXPECT_EQ(call("pause_flight", R"({"on":false})").text, "null");
  EXPECT_FALSE(fs::exists(flights() / "current.json"));
}

TEST_F(LogbookCommands, AutoLogIsKeptInItsSettingsFile) {
  EXPECT_EQ(call("set_auto_log", R"({"on":false})").text, "null");
  EXPECT_FALSE(book()->autoLog);
  // Read right after the answer with no wait for the writer, so the setting has to be on disk
  // before the command answers.
  EXPECT_EQ(Json::parse(read_file_quietly(*platform::data_dir() / "logbook.json").value()),
            Json({{"auto", false}}));
  EXPECT_FALSE(store.snapshot().logbook.autoLog);
}

TEST_F(LogbookCommands, EndFlightRefusesAFlightThatIsNotUnderWay) {
  const std::string ended = "That flight had already ended by itself";
  const std::string ended_drop = ended + ": delete it from the logbook if you don't want it";
  EXPECT_EQ(call("end_flight", R"({"id":"20260101-120000","keep":true})").text, ended);
  EXPECT_EQ(call("end_flight", R"({"id":"20260101-120000","keep":false})").text, ended_drop);
  fly(2);
  const std::string id = flight_id();
  // The id decides, not the fact that a flight is recording: naming another flight must not end
  // this one, and the refusal says so.
  const auto other = call("end_flight", R"({"id":"20260101-120000","keep":false})");
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.text, ended_drop + ". The one recording now is left as it is");
  EXPECT_EQ(flight_id(), id);
}

TEST_F(LogbookCommands, EndFlightKeepsOrDropsTheFlightUnderWay) {
  fly();
  std::string id = flight_id();
  EXPECT_EQ(call("end_flight", Json{{"id", id}, {"keep", false}}.dump()).text, "null");
  EXPECT_FALSE(book()->recorder.flight);
  EXPECT_FALSE(fs::exists(flights() / (id + ".json")));
  EXPECT_TRUE(book()->index_entries.empty());
  // A dropped flight leaves no file, no entry and no landing event, so the one kept below accounts
  // for the single entry and event.
  EXPECT_EQ(events("landed"), 0);
  EXPECT_TRUE(store.snapshot().logbook.flight.is_null());

  EXPECT_TRUE(call("start_flight").ok);
  // Readings go on from second 30, after the thirty already flown.
  fly(30, 30);
  id = flight_id();
  EXPECT_EQ(call("end_flight", Json{{"id", id}, {"keep", true}}.dump()).text, "null");
  EXPECT_TRUE(fs::exists(flights() / (id + ".json")));
  ASSERT_EQ(book()->index_entries.size(), 1u);
  EXPECT_EQ(book()->index_entries[0].id, id);
  EXPECT_EQ(events("landed"), 1);
  EXPECT_FALSE(fs::exists(flights() / "current.json"));
}

TEST_F(LogbookCommands, DeleteFlightRefusesIdsOfAnotherForm) {
  logged("20260101-120000");
  // Two of these are as long as a proper id, 15 characters, so length is no test: the form is
  // eight digits, a hyphen and six digits. The path would otherwise lead out of the flights
  // folder.
  for (const std::string id :
       {"../../etc", "", "2026-01-01-1200", "20260101-12000x", "20260101-120000.json"}) {
    const auto answer = call("delete_flight", Json{{"id", id}}.dump());
    EXPECT_FALSE(answer.ok) << id;
    EXPECT_EQ(answer.text, "no such flight") << id;
  }
  EXPECT_EQ(book()->index_entries.size(), 1u);
  EXPECT_EQ(events("logbook"), 0);
}

TEST_F(LogbookCommands, DeleteFlightRemovesFileAndEntryEvenWhenTheFileIsGone) {
  logged("20260101-120000");
  logged("20260102-120000");
  // One flight has its file and the other doesn't; deleting has to take out the entry in both
  // cases.
  fs::remove(flights() / "20260101-120000.json");
  for (const std::string id : {"20260102-120000", "20260101-120000"}) {
    EXPECT_EQ(call("delete_flight", Json{{"id", id}}.dump()).text, "null") << id;
    EXPECT_FALSE(fs::exists(flights() / (id + ".json")));
  }
  EXPECT_TRUE(book()->index_entries.empty());
  const auto index = Json::parse(*read_file_quietly(flights() / "index.json"));
  EXPECT_TRUE(index.at("entries").empty()) << "index.json written again";
  EXPECT_EQ(events("logbook"), 2);
}

TEST_F(LogbookCommands, DeleteFlightThatCantBeRemovedKeepsItsEntry) {
  logged("20260101-120000");
  fs::remove(flights() / "20260101-120000.json");
  // A folder with something in it stands where the file was. Removing it fails whatever rights the
  // test runs with, which a write-protected file wouldn't ensure.
  fs::create_directories(flights() / "20260101-120000.json" / "in the way");
  const auto answer = call("delete_flight", R"({"id":"20260101-120000"})");
  EXPECT_FALSE(answer.ok);
  // Compares the beginning alone, because the system's own reason follows and its wording differs.
  EXPECT_EQ(answer.text.rfind("couldn't delete it: ", 0), 0u) << answer.text;
  EXPECT_EQ(book()->index_entries.size(), 1u);
  EXPECT_EQ(events("logbook"), 0);
}

TEST_F(LogbookCommands, FlightAndLandingReportReadTheStoredFlight) {
  logged("20260101-120000");
  const auto found = call("flight", R"({"id":"20260101-120000"})");
  ASSERT_TRUE(found.ok) << found.text;
  const Json flight = Json::parse(found.text);
  EXPECT_EQ(flight.at("id"), "20260101-120000");
  // at() would throw on a missing key, so the key is checked first: it has to be there and hold
  // null.
  ASSERT_TRUE(flight.contains("airS"));
  EXPECT_TRUE(flight.at("airS").is_null()) << "no takeoff, no time in the air";
  EXPECT_EQ(call("landing_report", R"({"id":"20260101-120000"})").text, "null") << "no touchdown";

  struct Case {
    std::string id;
    std::string refusal;
  };
  // An id of the wrong form and a proper one that isn't logged get different refusals from
  // "flight", while landing_report answers null to both.
  for (const Case& c : {Case{"../index", "no such flight"},
                        Case{"20260101-130000", "that flight isn't in the logbook any more"}}) {
    const auto answer = call("flight", Json{{"id", c.id}}.dump());
    EXPECT_FALSE(answer.ok) << c.id;
    EXPECT_EQ(answer.text, c.refusal);
    EXPECT_EQ(call("landing_report", Json{{"id", c.id}}.dump()).text, "null");
  }
}

TEST_F(LogbookCommands, TrackAndEntriesAreCopiedFromTheLogbook) {
  EXPECT_EQ(call("flight_track").text, "[]");
  EXPECT_EQ(call("logbook_entries").text, "[]");
  logged("20260101-120000");
  logged("20260102-120000");
  fly(3);
  const Json track = Json::parse(call("flight_track").text);
  // Held against the recorder's own points and not against 3, so the test doesn't depend on which
  // readings are kept.
  ASSERT_EQ(track.size(), book()->recorder.flight->points.size());
  EXPECT_EQ(track.front().at("t"), t0);
  const Json entries = Json::parse(call("logbook_entries").text);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].at("id"), "20260102-120000") << "newest first";
  EXPECT_EQ(entries[1].at("id"), "20260101-120000");
}

TEST_F(LogbookCommands, NoteOfTheFlightUnderWayIsSavedOnlyWhenItChanges) {
  fly(2);
  const Note note{.text = "over the Alps", .friends = true};
  // set_note returns the refusal if there is one, so an empty result means that the note was
  // accepted.
  ASSERT_FALSE(Logbook::set_note(app, note));
  EXPECT_EQ(book()->recorder.flight->note->text, "over the Alps");
  EXPECT_TRUE(fs::exists(flights() / "current.json"));
  // take() also empties the list, so the check further down sees just what the second call sent.
  const std::size_t sent = shell.take().size();
  EXPECT_GE(sent, 1u);

  fs::remove(flights() / "current.json");
  ASSERT_FALSE(Logbook::set_note(app, note));
  EXPECT_FALSE(fs::exists(flights() / "current.json")) << "the same note again writes nothing";
  EXPECT_TRUE(shell.take().empty());

  ASSERT_FALSE(Logbook::set_note(app, std::nullopt));
  ASSERT_FALSE(Logbook::set_note(app, std::nullopt));
  EXPECT_FALSE(book()->recorder.flight->note);
}

TEST_F(LogbookCommands, NoteBeforeAFlightBelongsToTheFlightSetUpForThePlan) {
  EXPECT_EQ(Logbook::set_note(app, Note{.text = "soon", .friends = false}), kNoPlan);
  EXPECT_EQ(Logbook::set_note(app, std::nullopt), kNoPlan) << "clearing too";
  EXPECT_FALSE(book()->set_up);

  set_plan("p1");
  // With a plan, even clearing makes the set-up flight, keyed by the clock's time and tied to the
  // plan, with no note in it.
  ASSERT_FALSE(Logbook::set_note(app, std::nullopt));
  {
    auto held = book();
    ASSERT_TRUE(held->set_up);
    EXPECT_EQ(held->set_up->key, "20260615-120000");
    EXPECT_EQ(held->set_up->plan, "p1");
    EXPECT_FALSE(held->set_up->note);
  }
  EXPECT_TRUE(fs::exists(flights() / "upcoming.json"));

  ASSERT_FALSE(Logbook::set_note(app, Note{.text = "soon", .friends = false}));
  set_plan("p2");
  // The file is removed so that its return proves a write: the text is unchanged, but the plan it
  // belongs to is not.
  fs::remove(flights() / "upcoming.json");
  ASSERT_FALSE(Logbook::set_note(app, Note{.text = "soon", .friends = false}));
  EXPECT_EQ(book()->set_up->plan, "p2") << "the same note moves to the new plan";
  EXPECT_TRUE(fs::exists(flights() / "upcoming.json"));

  // Read back at start-up: the same note ties it to the plan again.
  {
    // The flag is set in the live logbook and in its saved copy alike, so the two agree beforehand
    // and the write can be put down to set_note confirming the plan.
    auto held = book();
    held->set_up_unconfirmed = true;
    held->set_up_saved->unconfirmed = true;
  }
  fs::remove(flights() / "upcoming.json");
  ASSERT_FALSE(Logbook::set_note(app, Note{.text = "soon", .friends = false}));
  EXPECT_FALSE(book()->set_up_unconfirmed);
  EXPECT_TRUE(fs::exists(flights() / "upcoming.json"));
}

using OJson = nlohmann::ordered_json;

TEST(Award, IsHeldToWhatThePagesCanShow) {
  // Sixteen parts go in, with the "weather" one at index 4. Cutting to twelve before sorting it
  // out would leave eleven; twelve remain, and index 4 holds n = 4, so parts of an unknown kind
  // are dropped first.
  OJson fifteen = OJson::array();
  for (int i = 0; i < 15; ++i) {
    fifteen.push_back({{"what", "air"}, {"n", i}});
    if (i == 3) fifteen.push_back({{"what", "weather"}});
  }
  const auto many = award_of({{"xp", 10}, {"parts", fifteen}});
  ASSERT_TRUE(many);
  ASSERT_EQ(many->parts.size(), 12u);
  EXPECT_EQ(many->parts[4].at("n"), 4) << "the other kind does not count";

  // No xp means that the whole award is refused. No level means that just levelUp is dropped and
  // the rest stands.
  struct Case {
    OJson award;
    std::optional<std::uint32_t> xp;
    std::optional<std::uint32_t> level;
  };
  const OJson none = OJson::array();
  // The rows sit on both sides of the limits: xp passes at 100000 and fails at 100001, levelUp
  // passes from 1 to 99. A fraction or a string is no number of points, and parts has to be an
  // array.
  const std::vector<Case> cases = {
      {{{"xp", 100000}, {"parts", none}}, 100000, std::nullopt},
      {{{"xp", 100001}, {"parts", none}}, std::nullopt, std::nullopt},
      {{{"xp", 12.5}, {"parts", none}}, std::nullopt, std::nullopt},
      {{{"xp", "12"}, {"parts", none}}, std::nullopt, std::nullopt},
      {{{"xp", 12}, {"parts", OJson::object()}}, std::nullopt, std::nullopt},
      {{{"xp", 12}, {"parts", none}, {"levelUp", 1}}, 12, 1},
      {{{"xp", 12}, {"parts", none}, {"levelUp", 99}}, 12, 99},
      {{{"xp", 12}, {"parts", none}, {"levelUp", 0}}, 12, std::nullopt},
      {{{"xp", 12}, {"parts", none}, {"levelUp", 100}}, 12, std::nullopt},
      {{{"xp", 12}, {"parts", none}, {"levelUp", 2.5}}, 12, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto award = award_of(c.award);
    EXPECT_EQ(award.has_value(), c.xp.has_value()) << c.award.dump();
    // A refused award has nothing further to compare, and reading through the empty optional must
    // be avoided.
    if (!award || !c.xp) continue;
    EXPECT_EQ(award->xp, *c.xp) << c.award.dump();
    EXPECT_EQ(award->levelUp, c.level) << c.award.dump();
  }
}

using LogbookServices = LogbookCommands;

TEST_F(LogbookServices, AwardsGoIntoTheFlightFileAndEntryOnce) {
  logged("20260101-120000");
  const OJson award = {{"xp", 140}, {"parts", {{{"what", "landing"}, {"xp", 40}}}}, {"levelUp", 3}};
  // The second id isn't in the logbook. Its award is passed over without stopping the first, and
  // the call sends one event.
  Logbook::keep_xp(app, {{"20260101-120000", award}, {"20260101-130000", award}});
  app.state<SharedLogbook>().written();
  const auto stored = read_flight_file(flights(), "20260101-120000");
  ASSERT_TRUE(stored && stored->xp);
  EXPECT_EQ(stored->xp->xp, 140u);
  EXPECT_EQ(stored->xp->levelUp, 3u);
  ASSERT_EQ(book()->index_entries.size(), 1u);
  EXPECT_EQ(book()->index_entries[0].xp->parts.at(0).at("what"), "landing");
  EXPECT_NE(read_file_quietly(flights() / "index.json")->find("\"xp\":140"), std::string::npos);
  EXPECT_EQ(events("logbook"), 1);

  // With the file gone, a second write would bring it back, so its absence shows that an equal
  // award is left alone.
  fs::remove(flights() / "20260101-120000.json");
  Logbook::keep_xp(app, {{"20260101-120000", award}});
  app.state<SharedLogbook>().written();
  EXPECT_EQ(events("logbook"), 1) << "the same award again changes nothing";
  EXPECT_FALSE(fs::exists(flights() / "20260101-120000.json"));
}

TEST_F(LogbookServices, FlightAtAMoment) {
  // Two logged flights overlapping from t0 - 3000 to t0 - 2000; the older one has a track.
  Logged older;
  older.id = "20260615-100000";
  older.started = t0 - 7200;
  older.ended = t0 - 2000;
  older.points = {Point{.t = t0 - 7200, .lat = 46, .lon = 8, .alt = 0, .gnd = 0, .gs = 0},
                  Point{.t = t0 - 2000, .lat = 47, .lon = 8, .alt = 1000, .gnd = 0, .gs = 0}};
  Logged newer;
  newer.id = "20260615-110000";
  newer.started = t0 - 3000;
  newer.ended = t0 - 1000;
  logged(older);
  logged(newer);
  fly(3);
  const std::string under_way = flight_id();

  const auto now = Logbook::flight_at(app, t0 + 1, std::nullopt);
  ASSERT_TRUE(now && now->position);
  EXPECT_EQ(now->id, under_way);
  EXPECT_NEAR(now->position->lat, 47.0, 0.01);

  // t0 - 2500 lies in both flights. The newer one wins although it has no track, so an id comes
  // back without a position.
  const auto overlap = Logbook::flight_at(app, t0 - 2500, std::nullopt);
  ASSERT_TRUE(overlap);
  EXPECT_EQ(overlap->id, newer.id) << "the newer of two";
  EXPECT_FALSE(overlap->position) << "the newer flight has no track";

  // The older track runs for 5200 seconds from t0 - 7200, and t0 - 4600 is 2600 seconds in,
  // exactly half way: latitude 46.5 between 46 and 47, altitude 500 between 0 and 1000.
  const auto named = Logbook::flight_at(app, t0 - 4600, older.id);
  ASSERT_TRUE(named && named->position);
  EXPECT_NEAR(named->position->lat, 46.5, 1e-9);
  EXPECT_NEAR(named->position->alt, 500, 1e-9);
  // A flight asked for by id is returned even for a moment after its end; it just has no position
  // then.
  const auto outside = Logbook::flight_at(app, t0 - 500, older.id);
  ASSERT_TRUE(outside);
  EXPECT_EQ(outside->id, older.id);
  EXPECT_FALSE(outside->position);

  EXPECT_FALSE(Logbook::flight_at(app, t0 - 9000, std::nullopt));
  EXPECT_FALSE(Logbook::flight_at(app, t0 - 9000, "../../etc")) << "an id of another form counts as none";
}

TEST_F(LogbookServices, FlightUnderWayOnceItMovedLeftTheGroundOrWaits) {
  EXPECT_FALSE(Logbook::flight_under_way(app));
  {
    // The recorder is set by hand to a flight that stands on the ground and hasn't moved, which
    // doesn't count as under way. Movement alone, or the landed phase alone, is enough below.
    auto held = book();
    held->recorder.flight = Logged{};
    held->recorder.phase = FlightPhase::ground;
    held->recorder.moved = false;
  }
  EXPECT_FALSE(Logbook::flight_under_way(app));
  book()->recorder.moved = true;
  EXPECT_TRUE(Logbook::flight_under_way(app));
  {
    auto held = book();
    held->recorder.moved = false;
    held->recorder.phase = FlightPhase::landed;
  }
  EXPECT_TRUE(Logbook::flight_under_way(app));
}

TEST_F(LogbookServices, QueriesOfTheFlightUnderWayAndTheKnownFlights) {
  // Two optionals, one in the other: the outer is empty when no Logbook is managed, the inner when
  // no flight is recording.
  const auto nothing = Logbook::current_flight_id(app);
  ASSERT_TRUE(nothing) << "the Logbook is managed";
  EXPECT_FALSE(*nothing);
  logged("20260101-120000");
  // Flights still waiting to be saved count as known too, although they have no index entry yet.
  book()->unsaved_flights.push_back(Logged{});
  book()->unsaved_flights.back().id = "20260102-120000";
  EXPECT_TRUE(Logbook::has_flight(app, "20260101-120000"));
  EXPECT_TRUE(Logbook::has_flight(app, "20260102-120000"));
  EXPECT_FALSE(Logbook::has_flight(app, "20260103-120000"));
  fly(1);
  EXPECT_EQ(Logbook::current_flight_id(app), std::optional<std::optional<std::string>>(flight_id()));
}

TEST(LogbookServicesUnmanaged, AnswerAsIfThereWereNoLogbook) {
  FakeClock clock{t0};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  EXPECT_FALSE(Logbook::current_flight_id(app));
  EXPECT_FALSE(Logbook::has_flight(app, "20260101-120000"));
  EXPECT_FALSE(Logbook::flight_under_way(app));
  // Without a logbook a named flight is taken at its word: the id is accepted, but there is no
  // track to place it with.
  const auto named = Logbook::flight_at(app, t0, "20260101-120000");
  ASSERT_TRUE(named);
  EXPECT_FALSE(named->position);
  EXPECT_FALSE(Logbook::flight_at(app, t0, std::nullopt));
  EXPECT_TRUE(flight_track(app).empty());
  EXPECT_TRUE(logbook_entries(app).empty());
  EXPECT_FALSE(start_flight(app).ok());
  // Nothing to check afterwards; the call just has to return without a logbook to write to.
  Logbook::keep_xp(app, {{"20260101-120000", OJson{{"xp", 1}, {"parts", OJson::array()}}}});
}

Logged imported(double started, std::string batch = "b1") {
  Logged flight;
  // add_imported replaces this id with one made from the start time, as the expected ids show.
  flight.id = "ignored";
  flight.started = started;
  flight.ended = started + 3600;
  Imported from;
  from.from = "csv";
  from.batch = std::move(batch);
  flight.imported = from;
  return flight;
}

TEST_F(LogbookServices, ImportsTakeTheFirstFreeIdAndNeverReplaceAFile) {
  auto& shared = app.state<SharedLogbook>();
  fs::create_directories(flights());
  // This id is taken on disk although the index doesn't have it. Three imports that start at t0
  // therefore get second 00, skip 01, and go on to 02 and 03.
  std::ofstream(flights() / "20260615-120001.json") << "on disk, not in the index";
  const std::vector<std::string> expected = {"20260615-120000", "20260615-120002", "20260615-120003"};
  for (const auto& id : expected) EXPECT_EQ(Logbook::add_imported(shared, imported(t0)).id, id);
  EXPECT_EQ(read_file_quietly(flights() / "20260615-120001.json"), "on disk, not in the index");
  EXPECT_TRUE(read_flight_file(flights(), "20260615-120002").value().imported);
  EXPECT_FALSE(fs::exists(flights() / "index.json")) << "the caller writes the index";
  // An import must not leave its temporary file behind once the flight has its final name.
  for (const auto& entry : fs::directory_iterator(flights()))
    EXPECT_NE(entry.path().extension(), ".importing") << entry.path();

  logged("20260615-130000");
  // t0 + 1800 is half an hour on, so the id ends in 123000. Added last, it still takes second
  // place in the index, since entries stand newest first by id.
  EXPECT_EQ(Logbook::add_imported(shared, imported(t0 + 1800)).id, "20260615-123000");
  std::vector<std::string> order;
  for (const auto& e : book()->index_entries) order.push_back(e.id);
  EXPECT_EQ(order, (std::vector<std::string>{"20260615-130000", "20260615-123000", "20260615-120003",
                                             "20260615-120002", "20260615-120000"}));

  Logged plain = imported(t0);
  plain.imported.reset();
  EXPECT_EQ(Logbook::add_imported(shared, plain).error, "not an imported flight");
  EXPECT_EQ(Logbook::add_imported(shared, imported(std::nan(""))).error, "not an imported flight");
}

TEST_F(LogbookServices, ImportFailsWhenTheWholeHourIsTaken) {
  auto& shared = app.state<SharedLogbook>();
  {
    // The 3600 seconds from t0 on are taken in the index, without files. The search gives up at
    // the end of that hour, and it does so before it makes the flights folder.
    auto held = book();
    for (int k = 0; k < 3600; ++k) {
      held->index_entries.emplace_back();
      held->index_entries.back().id = flight_id_at(t0 + k);
    }
  }
  const auto added = Logbook::add_imported(shared, imported(t0));
  EXPECT_FALSE(added.id);
  EXPECT_EQ(added.error, "there's no free id for it");
  EXPECT_FALSE(fs::exists(flights()));
}

TEST_F(LogbookServices, BatchesAreTakenOutAndMended) {
  auto& shared = app.state<SharedLogbook>();
  const auto a = *Logbook::add_imported(shared, imported(t0, "b1")).id;
  const auto gone = *Logbook::add_imported(shared, imported(t0 + 100, "b1")).id;
  const auto other = *Logbook::add_imported(shared, imported(t0 + 200, "b2")).id;
  logged("20260615-140000");
  fs::remove(flights() / (gone + ".json"));
  // Newest first, and from the index alone: the flight whose file is gone is still listed.
  EXPECT_EQ(Logbook::ids_imported_from(shared, "b1"), (std::vector<std::string>{gone, a}));

  // Of the six ids just a is taken out. Two have the wrong form, one has lost its file, one
  // belongs to batch b2 and one wasn't imported.
  const auto out =
      Logbook::read_flights(shared, "b1", {"../20260615-120000", "", a, gone, other, "20260615-140000"});
  EXPECT_EQ(out, std::vector<std::string>{a});
  EXPECT_FALSE(fs::exists(flights() / (a + ".json")));
  EXPECT_EQ(Logbook::ids_imported_from(shared, "b1"), std::vector<std::string>{gone}) << "unreadable: stays";
  EXPECT_EQ(book()->index_entries.size(), 3u);

  // An entry that lost its import origin is made again from its file.
  book()->index_entries[1].imported.reset();
  ASSERT_EQ(book()->index_entries[1].id, other);
  EXPECT_TRUE(Logbook::index_flights(shared, {"../x", other}));
  EXPECT_TRUE(book()->index_entries[1].imported);
  // The result tells whether an entry changed, so a second run over the same flight gives false.
  EXPECT_FALSE(Logbook::index_flights(shared, {other})) << "already marked imported";
  // The index file is read back after written(), so that it holds the three entries left in
  // memory.
  Logbook::save_index(shared);
  shared.written();
  EXPECT_EQ(Json::parse(*read_file_quietly(flights() / "index.json")).at("entries").size(), 3u);
}

}  // namespace
}  // namespace tbn::logbook
