/*
 * Replays recorded flights and short hand-made series of readings through step_flight, then checks
 * which flights end, what is logged and what state is left in the recorder. Replay tests go from
 * load to replay to expect_logs_in_order, and then look at run.ended and run.book.recorder. The
 * other tests build a Logbook with at(), flying() or landed_and_standing() and step it themselves,
 * often setting recorder members directly to reach a state quickly. Since the recorder judges by
 * the time between readings, the t values have to rise as planned: many tests sit one second
 * either side of a limit.
 */
#include "logbook/recorder.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "support/flight_fixture.h"

namespace tbn::logbook {
namespace {

namespace fs = std::filesystem;

// A recorded flight as the recorder's readings.
struct Fixture {
  // Readings and events in the order they were recorded. A string is an event: replay knows
  // "stop", "stopped", "slew" and "pause", and takes any other word as a restart of the program.
  std::vector<std::variant<Reading, std::string>> steps;
  // Pieces of log lines the replay has to produce, in this order; other lines may come between
  // them.
  std::vector<std::string> logs;
};

// Flags count as true for any value but 0. An unknown column fails the test without throwing, so
// the rest of the fixture is still read. The member agl has no column here, so a fixture that
// needs it has to have one added first.
void set_member(Reading& r, const std::string& name, double v) {
  if (name == "t")
    r.t = v;
  else if (name == "lat")
    r.lat = v;
  else if (name == "lon")
    r.lon = v;
  else if (name == "alt")
    r.alt = v;
  else if (name == "true_alt")
    r.true_alt = v;
  else if (name == "gnd")
    r.gnd = v;
  else if (name == "gs")
    r.gs = v;
  else if (name == "vs")
    r.vs = v;
  else if (name == "heading")
    r.heading = v;
  else if (name == "on_ground")
    r.on_ground = v != 0;
  else if (name == "fuel_kg")
    r.fuel_kg = v;
  else if (name == "engines_running")
    r.engines_running = v != 0;
  else if (name == "parking_brake")
    r.parking_brake = v != 0;
  else if (name == "touchdown_fpm")
    r.touchdown_fpm = v;
  else if (name == "g")
    r.g = v;
  else if (name == "ias")
    r.ias = v;
  else if (name == "bank")
    r.bank = v;
  else if (name == "gear_down")
    r.gear_down = v != 0;
  else if (name == "rate")
    r.rate = v;
  else if (name == "rate_unknown")
    r.rate_unknown = v != 0;
  else if (name == "sim_time")
    r.sim_time = v;
  else if (name == "crashed")
    r.crashed = v != 0;
  else
    ADD_FAILURE() << "unknown column " << name;
}

Fixture load(const std::string& name) {
  const auto recorded = tbn::testing::read_flight_fixture(name);
  Fixture fixture;
  fixture.logs = recorded.logs;
  for (const auto& step : recorded.steps) {
    if (const auto* values = std::get_if<tbn::testing::FlightFixture::Values>(&step)) {
      Reading r;
      // Set before the columns, so a fixture without a rate column reads as rate 1 and a recorded
      // rate still replaces it.
      r.rate = 1;
      for (const auto& [column, v] : *values) set_member(r, column, v);
      fixture.steps.emplace_back(r);
    } else {
      fixture.steps.emplace_back(std::get<std::string>(step));
    }
  }
  return fixture;
}

// Leaves the events out, so an index into the result is not an index into fixture.steps.
std::vector<Reading> readings_of(const Fixture& fixture) {
  std::vector<Reading> readings;
  for (const auto& step : fixture.steps) {
    if (const auto* r = std::get_if<Reading>(&step)) readings.push_back(*r);
  }
  return readings;
}

// What a replay leaves behind. replay points book.clock at the clock in the same object, so a
// Replay must not be copied or moved afterwards. The clock is declared before the book so that it
// outlives it.
struct Replay {
  FakeClock clock;
  Logbook book;
  std::vector<Logged> ended;
  std::vector<std::string> logs;
  int alerts = 0;  // times the pilot was called to the window
};

// Feeds every reading to the step as the connection would, with the clock following the readings.
void replay(const Fixture& fixture, Replay& run) {
  run.book.clock = &run.clock;
  log::Capture capture;
  auto& rec = run.book.recorder;
  rec.gap = rec.may_begin = true;  // as at start-up
  for (const auto& step : fixture.steps) {
    if (const auto* r = std::get_if<Reading>(&step)) {
      // The clock stays at the last reading's time during the events that follow, so a "pause"
      // step is marked at that time.
      run.clock.set_unix_seconds(r->t);
      // A reading makes the next stop a new one. While this is set note_stop does nothing more for
      // the same stop, so a fixture's later stops would go unnoticed.
      run.book.stop_handled = false;
      if (auto flight = step_flight(run.book, rec, *r)) run.ended.push_back(std::move(*flight));
      // Taken and cleared together, so one request for the pilot is counted once and not again at
      // each later reading.
      if (std::exchange(rec.alert_pilot, false)) ++run.alerts;
      continue;
    }
    const auto& what = std::get<std::string>(step);
    if (what == "stop" || what == "stopped") {
      // A stop can end a flight as well as a reading can; both ways add to run.ended, which so
      // stays in order of ending.
      if (auto noted = run.book.note_stop(what == "stopped"); noted.ended)
        run.ended.push_back(std::move(*noted.ended));
    } else if (what == "slew") {
      rec.slew_seen();
    } else if (what == "pause") {
      rec.mark_paused(run.clock.now_unix_seconds());
    } else {
      // A restart: the recorder goes through its stored text and comes back, so whatever that text
      // doesn't carry is lost as it would be in a real restart. rec is a reference, so the
      // assignment replaces run.book.recorder itself.
      std::string stored;
      rec.serialize(stored);
      rec = FlightRecorder(deserialize_recorder(stored));
      drop_loading_readings(run.book, rec);
      // After the reload, because the assignment overwrites the whole recorder and anything set
      // before it.
      rec.gap = true;
      rec.may_begin = true;
    }
  }
  for (const auto& record : capture.records()) {
    // Lines logged under other targets are left out, so they can't match an expected line by
    // chance.
    if (record.target == "tailbeacon::logbook") run.logs.push_back(record.text);
  }
}

// Walks both lists once. For expected lines a, b and logged lines x, a, y, b, the position stops
// at 1, moves on to 2 and stops at 3. Logged b, a fails: b is passed over in the search for a, and
// nothing is left to match.
void expect_logs_in_order(const Fixture& fixture, const Replay& run) {
  std::size_t at = 0;
  for (const auto& expected : fixture.logs) {
    while (at < run.logs.size() && run.logs[at].find(expected) == std::string::npos) ++at;
    ASSERT_LT(at, run.logs.size()) << "missing, or out of order: " << expected << "\nlogged:\n"
                                   << fmt::format("{}", fmt::join(run.logs, "\n"));
    // Moves past the match, so the same text expected twice needs two logged lines.
    ++at;
  }
}

// Replays a recorded flight and checks that it logs the fixture's lines in order.
class RecorderReplay : public ::testing::Test {
 protected:
  // An ASSERT that fails in here leaves just the helper it is in; the test goes on with its own
  // checks, so those must not count on play having succeeded.
  void play(const std::string& name) {
    fixture = load(name);
    replay(fixture, run);
    expect_logs_in_order(fixture, run);
  }

  // gtest makes a new object of this class for each test, so every test starts with an empty
  // logbook.
  Fixture fixture;
  Replay run;
};

TEST_F(RecorderReplay, CircuitWithANormalLanding) {
  play("circuit");
  ASSERT_EQ(run.ended.size(), 1u);
  const Logged& flight = run.ended[0];
  // The checks below dereference all four, so the test has to stop here if one is missing.
  ASSERT_TRUE(flight.takeoff && flight.origin && flight.destination && flight.touchdown);
  EXPECT_EQ(flight.origin->code, "EGLL");
  EXPECT_EQ(flight.destination->code, "EGLL");
  // The takeoff fix is the last reading on the ground.
  const auto readings = readings_of(fixture);
  const auto first_air =
      std::find_if(readings.begin(), readings.end(), [](const Reading& r) { return !r.on_ground; });
  // std::prev needs a reading before the first one in the air, so this fixture has to start on the
  // ground.
  EXPECT_EQ(flight.takeoff->t, std::prev(first_air)->t);
  const Touchdown& td = *flight.touchdown;
  EXPECT_EQ(td.rateFpm, 185);  // the sim's own figure, new at the touchdown
  // Kept apart from rateFpm: the two figures come from different sources and differ by 5 fpm in
  // this fixture.
  EXPECT_EQ(td.descentFpm, 180);
  EXPECT_EQ(td.g, 1.3);
  EXPECT_EQ(td.bounces, 0u);
  ASSERT_TRUE(td.runway);
  EXPECT_EQ(td.runway->end, "27L");
  EXPECT_NEAR(td.runway->alongFt, 1200, 150);
  EXPECT_TRUE(td.runway->rolloutAcrossFt);
  ASSERT_TRUE(td.approach);
  EXPECT_EQ(td.approach->gates.size(), 2u);
  EXPECT_EQ(flight.touchAndGoes, 0u);
  EXPECT_FALSE(flight.slewed);
  EXPECT_EQ(flight.nightLandings, 0u);
  EXPECT_GT(flight.distanceNm, 15);
  EXPECT_EQ(flight.maxAltitudeFt, 1580);
  EXPECT_TRUE(flight.parked);
  EXPECT_LT(*flight.fuelEndKg, *flight.fuelStartKg);
  // Straight legs give a point every 20 s, the turns more often; far fewer than the readings.
  EXPECT_GT(flight.points.size(), 30u);
  EXPECT_LT(flight.points.size(), readings.size() / 3);
  // The ended flight has been handed over to run.ended, and the recorder holds none until another
  // begins.
  EXPECT_FALSE(run.book.recorder.flight);
}

// Leaving the ground for a moment must not leave traces: the flight goes on in the ground phase,
// with neither a takeoff nor a lift-off still waiting to be confirmed.
TEST_F(RecorderReplay, BumpIsNoTakeoff) {
  play("bump");
  EXPECT_TRUE(run.ended.empty());
  const auto& rec = run.book.recorder;
  ASSERT_TRUE(rec.flight);
  EXPECT_FALSE(rec.flight->takeoff);
  EXPECT_EQ(rec.phase, FlightPhase::ground);
  EXPECT_FALSE(rec.lift_off);
}

// A landing followed by another takeoff is counted and then forgotten as a landing. Touchdown and
// destination have to be empty again, or the flight would look finished while it is in the air.
TEST_F(RecorderReplay, TouchAndGo) {
  play("touch_and_go");
  EXPECT_TRUE(run.ended.empty());
  const auto& rec = run.book.recorder;
  ASSERT_TRUE(rec.flight);
  EXPECT_EQ(rec.flight->touchAndGoes, 1u);
  EXPECT_FALSE(rec.flight->touchdown);
  EXPECT_FALSE(rec.flight->destination);
  EXPECT_EQ(rec.phase, FlightPhase::air);
  EXPECT_LE(rec.recent.size(), 5u);  // emptied at the touch-and-go
}

TEST_F(RecorderReplay, BounceCountedOnce) {
  play("bounce");
  ASSERT_EQ(run.ended.size(), 1u);
  ASSERT_TRUE(run.ended[0].touchdown);
  // The second contact adds to the bounces of the one touchdown instead of making a touch-and-go
  // or a new landing, and the rate stays at 185.
  EXPECT_EQ(run.ended[0].touchdown->bounces, 1u);
  EXPECT_EQ(run.ended[0].touchAndGoes, 0u);
  EXPECT_EQ(run.ended[0].touchdown->rateFpm, 185);
}

// A reading at a fixed place at Heathrow. On the ground alt equals gnd, so the height above ground
// is 0. The place doesn't change with t, so a series at 250 kt still shows no distance covered;
// tests that need movement change lat or lon themselves.
Reading at(double t, bool on_ground = true, double gs = 0) {
  Reading r;
  r.t = t;
  r.lat = 51.4775;
  r.lon = -0.4614;
  r.alt = on_ground ? 80 : 3000;
  r.gnd = 80;
  r.gs = gs;
  r.on_ground = on_ground;
  r.rate = 1;
  return r;
}

// A recorder with a flight in the air, begun at t.
Logbook flying(double t) {
  Logbook book;
  book.begin_flight(book.recorder, at(t, false, 250));
  // begin_flight leaves last empty, as the test of the loading place shows, so it is set here to
  // give the next step a reading to compare with.
  book.recorder.last = at(t, false, 250);
  return book;
}

// Landed and rolled out, then standing still from t = 2000 on.
Logbook landed_and_standing() {
  Logbook book;
  auto& rec = book.recorder;
  book.begin_flight(rec, at(1000, false, 250));
  // The flight begins in the air here, so its takeoff is put in by hand, 10 s before the first
  // reading.
  rec.flight->takeoff = Fix{990, 51.4775, -0.4614};
  step_flight(book, rec, at(1900, false, 140));
  // One reading in the air and one on the ground a second later make the landing. 1901 is also the
  // time the aircraft was last seen, from which the absence test counts.
  step_flight(book, rec, at(1901, true, 130));
  EXPECT_EQ(rec.phase, FlightPhase::landed);
  return book;
}

// Readings made while the sim loads may neither begin nor end a flight, and may_begin has to
// survive them so that the real flight can still start.
TEST_F(RecorderReplay, SimLoadingLeavesNothing) {
  play("sim_loading");
  EXPECT_TRUE(run.ended.empty());
  EXPECT_FALSE(run.book.recorder.flight);
  EXPECT_TRUE(run.book.recorder.may_begin);
}

TEST_F(RecorderReplay, SlewsAddUpTillTheFlightIsSlewed) {
  play("slew");
  ASSERT_TRUE(run.book.recorder.flight);
  EXPECT_NEAR(run.book.recorder.slewed_nm, 1.2, 0.01);
  EXPECT_TRUE(run.book.recorder.flight->slewed);
  // With the watch closed nothing is left to decide, so the total and the flag above are final.
  EXPECT_FALSE(run.book.recorder.slew_watch);
}

TEST_F(RecorderReplay, SaveFromEarlierInTheFlightIsNoSlew) {
  play("earlier_save");
  const auto& rec = run.book.recorder;
  ASSERT_TRUE(rec.flight);
  EXPECT_FALSE(rec.flight->slewed);
  // An empty jump means the change of place has been settled, so the flight isn't about to be
  // marked as slewed by a later reading.
  EXPECT_FALSE(rec.jump);
  EXPECT_TRUE(run.ended.empty());
}

TEST_F(RecorderReplay, CrashUndoneByALoadedSave) {
  play("crash_loaded_save");
  const auto& rec = run.book.recorder;
  ASSERT_TRUE(rec.flight);
  EXPECT_FALSE(rec.flight->crashed);
  EXPECT_FALSE(rec.flight->slewed);
  // A crash holds the flight through both of these, so a loaded save has to clear both before
  // recording goes on.
  EXPECT_FALSE(rec.crash_waiting || rec.waiting);
  EXPECT_EQ(rec.phase, FlightPhase::air);
  // The time spent crashed and loading is a pause of the flight, once.
  ASSERT_EQ(rec.flight->pauses.size(), 1u);
  EXPECT_EQ(rec.flight->pauses[0].to - rec.flight->pauses[0].from, 88);
  EXPECT_TRUE(run.ended.empty());
}

// The aircraft turns up elsewhere, so the first flight waits while the pilot is told; taking off
// there ends it and a second flight takes its place. Different ids show that it isn't the old
// flight carrying on, and ended_waiting keeps hold of the one that was ended.
TEST_F(RecorderReplay, JumpToAnotherAirportWaitsThenGoesOnFromThere) {
  play("jump");
  EXPECT_EQ(run.alerts, 1);  // told once, taxiing and taking off
  ASSERT_EQ(run.ended.size(), 1u);
  const Logged& waited = run.ended[0];
  EXPECT_FALSE(waited.crashed);
  EXPECT_GT(waited.distanceNm, 20);
  const auto& rec = run.book.recorder;
  ASSERT_TRUE(rec.flight);
  EXPECT_NE(rec.flight->id, waited.id);
  ASSERT_TRUE(rec.flight->origin);
  EXPECT_EQ(rec.flight->origin->code, "EGKK");
  EXPECT_EQ(rec.phase, FlightPhase::air);
  EXPECT_FALSE(rec.waiting || rec.inner);
  ASSERT_TRUE(rec.ended_waiting);
  EXPECT_EQ(rec.ended_waiting->id, waited.id);
}

// A flight left in the air by the program's last run, with the aircraft now flying on elsewhere: with
// flights logged by themselves it ends where it was last seen and the flight flying now is recorded;
// without, it waits for the pilot to end it.
TEST_F(RecorderReplay, FlightLeftInTheAirEndsWhenTheAircraftFliesOnElsewhere) {
  play("restart_elsewhere");
  EXPECT_EQ(run.alerts, 1);
  ASSERT_EQ(run.ended.size(), 1u);
  const Logged& waited = run.ended[0];
  EXPECT_LT(waited.ended, 1781524921);  // where it was last seen, before the program's end
  const auto& rec = run.book.recorder;
  ASSERT_TRUE(rec.flight);
  EXPECT_NE(rec.flight->id, waited.id);
  EXPECT_EQ(rec.phase, FlightPhase::air);
  EXPECT_FALSE(rec.waiting || rec.inner);
  ASSERT_TRUE(rec.ended_waiting);
  EXPECT_EQ(rec.ended_waiting->id, waited.id);
}

TEST_F(RecorderReplay, FlightLeftInTheAirWaitsForThePilotWhenFlightsAreNotLoggedByThemselves) {
  // Hides the member of the same name. play() can't be used, because autoLog and the flight's
  // start have to be set before the replay; the fixture's expected lines belong to a run that logs
  // by itself, so they aren't checked here.
  const Fixture fixture = load("restart_elsewhere");
  run.book.autoLog = false;
  run.book.begin_flight(run.book.recorder, readings_of(fixture).front());  // the pilot started it
  replay(fixture, run);
  EXPECT_TRUE(run.ended.empty());
  const auto& rec = run.book.recorder;
  ASSERT_TRUE(rec.flight && rec.waiting);
  EXPECT_FALSE(rec.inner);
  // Matched at the end of a line, so whatever the recorder puts in front of it doesn't matter.
  const std::string told = "moving off somewhere else: it's another flight's only once this one's ended";
  EXPECT_TRUE(std::any_of(run.logs.begin(), run.logs.end(),
                          [&](const std::string& line) { return line.ends_with(told); }));
}

TEST_F(RecorderReplay, LandedFlightEndsWhenTheProgramIsBackLater) {
  play("long_absence");
  ASSERT_EQ(run.ended.size(), 1u);
  const Logged& flight = run.ended[0];
  ASSERT_TRUE(flight.touchdown);
  EXPECT_EQ(flight.destination->code, "EGLL");
  // Ended at the last reading before the program stopped, not when it came back.
  EXPECT_LT(flight.ended, run.clock.now_unix_seconds() - 100);
  EXPECT_FALSE(run.book.recorder.flight);
}

// Standing is counted from t = 2000, the first reading without speed. Stopped engines end the
// flight on that reading, the brake at 2030, and with neither at 2600. An empty optional means the
// sim reports nothing, which has to fall back on time and not be taken for engines that have
// stopped.
TEST(Parking, LandedFlightEndsByEnginesBrakeOrTime) {
  struct Case {
    const char* name;
    std::optional<bool> engines;
    std::optional<bool> brake;
    double ends_after_s;  // of standing still
  };
  const std::vector<Case> cases = {
      {"engines stopped", false, {}, 0},
      {"brake set", true, true, 30},
      {"neither", true, false, 600},
      {"nothing reported", {}, {}, 600},
  };
  for (const auto& c : cases) {
    Logbook book = landed_and_standing();
    std::optional<double> ended_at;
    // Runs 100 s past the longest limit, so a flight that doesn't end leaves ended_at empty and
    // fails by name instead of looping on.
    for (double t = 2000; t <= 2700 && !ended_at; ++t) {
      Reading r = at(t);
      r.engines_running = c.engines;
      r.parking_brake = c.brake;
      if (step_flight(book, book.recorder, r)) ended_at = t;
    }
    ASSERT_TRUE(ended_at) << c.name;
    EXPECT_EQ(*ended_at - 2000, c.ends_after_s) << c.name;
  }
}

TEST(Parking, SimPausesDoNotCountAsStanding) {
  Logbook book = landed_and_standing();
  auto& rec = book.recorder;
  Reading r = at(2000);
  r.engines_running = true;
  r.parking_brake = true;
  step_flight(book, rec, r);
  // Set by hand in place of a call to mark_paused; the next reading closes the pause, which so
  // lasts from 2001 to 2021.
  rec.paused_since = 2001;
  r.t = 2021;  // 20 s of the pause, 1 s standing
  EXPECT_FALSE(step_flight(book, rec, r));
  // 49 s after 2000, less the 20 s pause, is 29 s of standing: one short of the 30 s the brake
  // needs. The reading at 2050 reaches it.
  r.t = 2049;
  EXPECT_FALSE(step_flight(book, rec, r));
  r.t = 2050;
  EXPECT_TRUE(step_flight(book, rec, r));
}

TEST(Absence, LandedFlightEndsWhenTheAppIsBackMuchLater) {
  for (const double away_s : {60.0, 61.0}) {
    Logbook book = landed_and_standing();
    book.recorder.gap = true;
    log::Capture capture;
    // Back at 1961 or 1962, when last seen at 1901. Rolling at 10 kt keeps the parking rules out
    // of it, so just the length of the absence can end the flight, and it has to be more than 60
    // s.
    const auto ended = step_flight(book, book.recorder, at(1901 + away_s, true, 10));
    EXPECT_EQ(ended.has_value(), away_s > 60) << away_s;
    EXPECT_EQ(capture.contains("landed, and the app's back 61 s after it was last seen: over there"),
              away_s > 60);
    // The first reading after a gap uses it up whether or not the flight ended; left set, it would
    // make the next reading count as a return as well.
    EXPECT_FALSE(book.recorder.gap);
  }
}

TEST(JumpWatch, EndsAfterThirtySeconds) {
  for (const bool rewind : {false, true}) {
    Logbook book;
    auto& rec = book.recorder;
    book.begin_flight(rec, at(1000, false, 250));
    // The watch runs from t = 1000: still open after 29 s, closed at 30. The last member decides
    // the verdict, since a place that a loaded save went back to is no slew, and any other jump
    // that lasts is one.
    rec.jump = Jump{at(990, false, 250), 1000, 0, {}, {}, rewind};
    log::Capture capture;
    step_flight(book, rec, at(1029, false, 250));
    EXPECT_TRUE(rec.jump);
    step_flight(book, rec, at(1030, false, 250));
    EXPECT_FALSE(rec.jump);
    EXPECT_EQ(rec.flight->slewed, !rewind);
    EXPECT_TRUE(capture.contains(rewind ? "still where a save put it back: not slewed"
                                        : "still where a jump took it: slewed"));
  }
}

TEST(RunningFigures, RateAndApproachHistory) {
  Logbook book;
  auto& rec = book.recorder;
  book.begin_flight(rec, at(1000, false, 250));
  Reading r = at(1001, false, 250);
  r.rate = 1.04;
  step_flight(book, rec, r);
  // A rate of 1.04 is too close to 1 to count and leaves maxRate empty; 1.06 is stored as it is.
  EXPECT_FALSE(rec.flight->maxRate);
  r.t = 1002;
  r.rate = 1.06;
  step_flight(book, rec, r);
  EXPECT_EQ(rec.flight->maxRate, 1.06);
  r.rate_unknown = true;
  // Six readings 10 s apart, each counted as 5 s, come to exactly 30 s, which isn't enough. The
  // seventh, at 1072, makes 35 and marks the flight.
  for (double t = 1012; t <= 1062; t += 10) {
    r.t = t;
    step_flight(book, rec, r);
  }
  EXPECT_EQ(rec.flight->unknownRateS, 30);  // 5 s at most per reading, and only above 30 s
  EXPECT_FALSE(rec.flight->rateUnknown);
  r.t = 1072;
  step_flight(book, rec, r);
  EXPECT_TRUE(rec.flight->rateUnknown);
  for (int i = 0; i < 601; ++i) {
    r.t += 1;
    step_flight(book, rec, r);
  }
  // More than 600 readings have gone in by now, so the oldest were dropped and the newest is still
  // at the back.
  ASSERT_EQ(rec.recent.size(), 600u);
  EXPECT_EQ(rec.recent.back().t, r.t);
}

// Fuel that rises by 12 kg while standing was put in before the flight, so it moves the starting
// figure up to 1012. At 5 kt the start stays at 1000. The end figure follows the latest reading in
// both cases.
TEST(RunningFigures, RefuellingOnlyWhenStandingStill) {
  for (const double gs : {0.0, 5.0}) {
    Logbook book;
    auto& rec = book.recorder;
    Reading r = at(1000, true, 10);
    r.fuel_kg = 1000;
    book.begin_flight(rec, r);
    for (double t = 1001; t <= 1003; ++t) {
      r.t = t;
      step_flight(book, rec, r);
    }
    r.gs = gs;
    r.fuel_kg = 1012;
    for (double t = 1004; t <= 1006; ++t) {
      r.t = t;
      step_flight(book, rec, r);
    }
    EXPECT_EQ(rec.flight->fuelStartKg, gs < 1 ? 1012 : 1000) << gs;
    EXPECT_EQ(rec.flight->fuelEndKg, 1012) << gs;
  }
}

TEST(OwnPath, OnTheTrackGoingItsWay) {
  // Eastward along 51 N, then a leg north.
  const std::vector<Point> track = {
      {0, 51, 0, 3000, 0, 250}, {60, 51, 0.1, 3000, 0, 250}, {120, 51.1, 0.1, 3000, 0, 250}};
  // A reading is on the path when it is within 1 nm of a leg and its heading within 45 degrees of
  // that leg's course; each refused case breaks one of the two. The northern leg tests the wrap at
  // 360: heading 350 is 10 degrees off course 0, not 350.
  struct Case {
    double lat, lon, heading;
    bool on;
  };
  const std::vector<Case> cases = {
      {51.005, 0.05, 100, true},   // 0.3 nm off the first leg, 10 degrees off its course
      {51.005, 0.05, 140, false},  // more than 45 degrees off
      {51.02, 0.05, 90, false},    // 1.2 nm off
      {51.05, 0.101, 350, true},   // on the northern leg
      {50.98, -0.03, 90, false},   // before the start and more than 1 nm from it
  };
  for (const auto& c : cases) {
    Reading r = at(200, false, 250);
    r.lat = c.lat;
    r.lon = c.lon;
    r.heading = c.heading;
    EXPECT_EQ(on_own_path(track, r), c.on) << c.lat << " " << c.lon << " " << c.heading;
  }
  // A single point makes no leg, so even a reading near it can't be on the path.
  EXPECT_FALSE(on_own_path({track[0]}, at(0)));
  auto points = track;
  // The limit itself is kept: of the points at 0, 60 and 120, the first two stay.
  keep_points_until(points, 60);
  EXPECT_EQ(points.size(), 2u);
}

TEST(SimClock, FollowsTheOffsetAndLogsAConfirmedChange) {
  Logbook book = flying(1000);
  auto& rec = book.recorder;
  log::Capture capture;
  for (double t = 1001; t <= 1010; ++t) {
    Reading r = at(t, false, 250);
    // The offset creeps from 7200 to 7204.5 in ten readings. That is followed without a new mark,
    // so the one mark still holds 7200.
    r.sim_time = t + 7200 + (t - 1001) * 0.5;  // drifting a little
    check_sim_clock(rec, r);
  }
  ASSERT_EQ(rec.flight->clock.size(), 1u);
  EXPECT_EQ(rec.flight->clock[0].t, 1001);
  EXPECT_EQ(rec.flight->clock[0].offsetS, 7200);
  // Two readings at the new offset confirm the change. It is measured from the drifted offset and
  // not from the mark: 10800 less 7204.5 is 3595.5, logged as 3596.
  for (double t = 1011; t <= 1012; ++t) {
    Reading r = at(t, false, 250);
    r.sim_time = t + 10800;
    check_sim_clock(rec, r);
  }
  EXPECT_TRUE(capture.contains("the sim's clock changed by 3596 s"));
  ASSERT_EQ(rec.flight->clock.size(), 3u);
  EXPECT_EQ(rec.flight->clock[2].offsetS, 10800);
}

// The sim's time stays at 5000 from t = 1001 on. At 1030 it has been still for 29 s and is still
// believed; at 1031, after 30 s, off is set.
TEST(SimClock, StillForThirtySecondsTurnsToTheRealClock) {
  for (const double still_s : {29.0, 30.0}) {
    Logbook book = flying(1000);
    auto& rec = book.recorder;
    for (double t = 1001; t <= 1001 + still_s; ++t) {
      Reading r = at(t, false, 250);
      r.sim_time = 5000;
      check_sim_clock(rec, r);
    }
    EXPECT_EQ(rec.clock.off, still_s >= 30) << still_s;
  }
}

TEST(SimClock, KeepsAtMost64MarksWithTheEndsKept) {
  std::vector<ClockMark> marks;
  // Neighbouring marks differ, so none is a mere repeat of the one before. The 65th is one too
  // many; as the first and the last have to stay, the one dropped comes from between them.
  for (int i = 0; i < 65; ++i) record_clock_offset(marks, {double(i), i == 30 ? 500.0 : double(i % 2) * 100});
  ASSERT_EQ(marks.size(), 64u);
  EXPECT_EQ(marks.front().t, 0);
  EXPECT_EQ(marks.back().t, 64);
  record_clock_offset(marks, {10, 0});  // not later than the last: ignored
  EXPECT_EQ(marks.size(), 64u);
}

TEST(CrashChecks, NeedTwoFlaggedReadingsAfterAClearOneOrDeepReadings) {
  struct Case {
    const char* name;
    // The height is left empty in the cases about the flag, so depth can't be what crashes them.
    // Readings are 1 s apart, so five of them span 4 s and six span 5 s.
    std::vector<std::pair<bool, std::optional<double>>> readings;  // crash flag, agl
    bool crashed;
  };
  const std::vector<Case> cases = {
      {"one flag", {{false, {}}, {true, {}}}, false},
      {"two flags", {{false, {}}, {true, {}}, {true, {}}}, true},
      {"never a clear one", {{true, {}}, {true, {}}, {true, {}}}, false},
      {"200 ft under for 4 s",
       {{false, -200}, {false, -200}, {false, -200}, {false, -200}, {false, -200}},
       false},
      {"200 ft under for 5 s",
       {{false, -200}, {false, -200}, {false, -200}, {false, -200}, {false, -200}, {false, -200}},
       true},
      {"two at 600 ft under", {{false, -600}, {false, -600}}, true},
  };
  for (const auto& c : cases) {
    Logbook book = flying(1000);
    log::Capture capture;
    std::optional<Logged> ended;
    double t = 1000;
    for (const auto& [flag, agl] : c.readings) {
      Reading r = at(++t, false, 250);
      r.crashed = flag;
      r.agl = agl;
      ended = step_flight(book, book.recorder, r);
    }
    EXPECT_EQ(capture.contains("crashed: "), c.crashed) << c.name;
    // A flight of a few seconds never flew: it ends, and is not kept.
    EXPECT_EQ(!book.recorder.flight, c.crashed) << c.name;
    EXPECT_FALSE(ended) << c.name;
  }
}

TEST(CrashChecks, RealFlightCrashedAfterANightLandingWaitsWithTheLandingTakenBack) {
  Logbook book;
  auto& rec = book.recorder;
  // 02:00 UTC at Heathrow in June: night.
  book.begin_flight(rec, at(1781488800, false, 250));
  // Unlike the flights in the test above, this one has a takeoff, and its crash makes it wait
  // instead of ending unkept.
  rec.flight->takeoff = Fix{1781488700, 51.4775, -0.4614};
  step_flight(book, rec, at(1781488900, false, 140));
  step_flight(book, rec, at(1781488901, true, 130));
  ASSERT_TRUE(rec.flight->touchdown);
  // Checked before the crash, so that the 0 further down shows the count was taken back and not
  // that it was never made.
  ASSERT_EQ(rec.flight->nightLandings, 1u);
  log::Capture capture;
  // The first flag has to be confirmed by a second. Neither step hands back a flight, because it
  // stays in the recorder to wait.
  for (double t : {1781488902.0, 1781488903.0}) {
    Reading r = at(t, true, 100);
    r.crashed = true;
    EXPECT_FALSE(step_flight(book, rec, r));
  }
  EXPECT_TRUE(capture.contains("crashed: the sim says it crashed. It waits where it crashed"));
  ASSERT_TRUE(rec.flight);
  EXPECT_FALSE(rec.flight->touchdown || rec.flight->destination);
  EXPECT_EQ(rec.flight->nightLandings, 0u);
  // The phase was landed; without going back to air, the flight would still be treated as one that
  // had arrived.
  EXPECT_EQ(rec.phase, FlightPhase::air);
  ASSERT_TRUE(rec.crash_waiting && rec.waiting);
  EXPECT_EQ(rec.crash_waiting->why, "the sim says it crashed");
  // Ended while it waits: it ends where it crashed.
  auto ended = Logbook::end_flight_now(rec, true);
  ASSERT_TRUE(ended && ended->crashed);
}

TEST(Jumps, MovedTooFarByTimeAndSpeed) {
  // At 480 kt 90 s covers 12 nm, yet 43 passes and 45 doesn't: the limit leaves plenty of room
  // over the distance flown. Two hours at 10 kt make 20 nm, so 25 passes in the plain test and
  // fails in the full one, while the same 25 nm from standing fails in both respects of time and
  // speed alike.
  struct Case {
    const char* name;
    double dt, nm, gs_before, gs_after;
    bool on_ground_after;
    bool full;
    bool too_far;
  };
  const std::vector<Case> cases = {
      {"0.5 nm in 1 s", 1, 0.5, 100, 100, false, false, false},
      {"3 nm in 1 s", 1, 3, 100, 100, false, false, true},
      {"43 nm in 90 s at 480 kt", 90, 43, 480, 480, false, false, false},
      {"45 nm in 90 s at 480 kt", 90, 45, 480, 480, false, false, true},
      {"25 nm after 2 h at 10 kt", 7200, 25, 10, 10, false, false, false},
      {"25 nm after 2 h at 10 kt, full test", 7200, 25, 10, 10, false, true, true},
      {"25 nm after 2 h standing", 7200, 25, 0, 0, false, false, true},
      {"in the air, then on the ground 2 min later", 120, 1, 250, 0, true, false, true},
      {"time running backwards", -5, 1, 250, 250, true, false, true},
  };
  for (const auto& c : cases) {
    Reading before = at(1000, false, c.gs_before);
    Reading after = at(1000 + c.dt, c.on_ground_after, c.gs_after);
    // Along the parallel: the longitude for the distance.
    after.lon += c.nm / (60.0405 * std::cos(before.lat * std::numbers::pi / 180));
    EXPECT_EQ(moved_too_far(before, after, c.full), c.too_far) << c.name;
  }
}

TEST(Jumps, OneBadPositionIsForgotten) {
  Logbook book = flying(1000);
  auto& rec = book.recorder;
  log::Capture capture;
  Reading off = at(1001, false, 250);
  // 50 minutes of latitude, so about 50 nm in one second.
  off.lat += 50.0 / 60;
  EXPECT_FALSE(step_flight(book, rec, off));
  EXPECT_TRUE(rec.suspect);
  // Keeping the good reading as last matters: the next one is compared with it, and not with the
  // bad place, from which coming back would look like a second jump.
  EXPECT_EQ(rec.last->t, 1000);  // the step ended there
  step_flight(book, rec, at(1002, false, 250));
  EXPECT_FALSE(rec.suspect);
  EXPECT_FALSE(rec.jump || rec.waiting);
  EXPECT_TRUE(rec.flight);
  // A single bad position isn't worth a line in the log.
  EXPECT_TRUE(capture.records().empty());
}

TEST(Slews, ClimbBeyondTheBandIsASlew) {
  for (const double climb : {1400.0, 2500.0}) {
    Logbook book = flying(1000);
    auto& rec = book.recorder;
    log::Capture capture;
    rec.slew_seen();
    ASSERT_TRUE(rec.slew_watch);
    Reading r = at(1010, false, 250);
    // The height changes while no vertical speed is set, so nothing in the readings accounts for
    // the climb. 1400 ft stays inside the band of 1550 ft, 2500 ft is outside it.
    r.alt += climb;
    step_flight(book, rec, r);
    r.t += 1;
    step_flight(book, rec, r);
    // 10 s then 11 s of level flight: the band is 11 x 50 + 1000 ft either way.
    EXPECT_FALSE(rec.slew_watch);
    EXPECT_EQ(rec.flight->slewed, climb > 1550) << climb;
  }
}

TEST(Pauses, MarkPausedKeepsTheLastPlaceOnce) {
  Logbook book = flying(1000);
  auto& rec = book.recorder;
  Reading r = at(1007.25, false, 250);
  r.lon += 0.01;
  step_flight(book, rec, r);
  const auto points = rec.flight->points.size();
  EXPECT_TRUE(rec.mark_paused(1050));
  // The pause starts at the last reading, when the aircraft was last known to fly, and not at the
  // 1050 passed in.
  EXPECT_EQ(*rec.paused_since, 1007.25);
  ASSERT_EQ(rec.flight->points.size(), points + 1);
  // A point's time is kept to a tenth of a second, so 1007.25 becomes 1007.3.
  EXPECT_EQ(rec.flight->points.back().t, 1007.3);
  // A pause already marked keeps its start and adds no second point, so the caller may repeat the
  // call.
  EXPECT_FALSE(rec.mark_paused(1060));
  EXPECT_EQ(rec.flight->points.size(), points + 1);
}

TEST(Waiting, BackWithinReachAfterTwentyMinutesIsAPause) {
  Logbook book = flying(1000);
  auto& rec = book.recorder;
  rec.flight->takeoff = Fix{900, 51.4775, -0.4614};
  rec.flight->distanceNm = 30;
  // The flight has been waiting since t = 1000 at the place it was last seen. The reading at 2200
  // is at that same place, so it is within reach.
  rec.waiting = Waiting{1000, at(1000, false, 250), false};
  log::Capture capture;
  rec.gap = true;
  step_flight(book, rec, at(2200, false, 250));
  EXPECT_FALSE(rec.waiting);
  EXPECT_TRUE(capture.contains("back where it can carry on, after 1200 s waiting"));
  ASSERT_EQ(rec.flight->pauses.size(), 1u);
  EXPECT_EQ(rec.flight->pauses[0].from, 1000);
  // The whole wait becomes one pause, which keeps its 1200 s from counting as flying.
  EXPECT_EQ(rec.flight->pauses[0].to, 2200);
}

TEST(SimStopped, HandledOnceThenStoppedFlyingFollowsUp) {
  Logbook book = flying(1000);
  book.stop_handled = false;
  log::Capture capture;
  // The first call asks for a save and sets gap; repeating it for the same stop does nothing.
  EXPECT_TRUE(book.note_stop(false).save);
  EXPECT_FALSE(book.note_stop(false).save);
  EXPECT_TRUE(book.recorder.gap);
  EXPECT_FALSE(book.recorder.left);
  // The sim may first stop and then be reported as no longer flying. This second notice still
  // counts once, to set left and save, but there is nothing new to publish.
  const auto follow_up = book.note_stop(true);
  EXPECT_TRUE(follow_up.save && !follow_up.publish);
  EXPECT_TRUE(book.recorder.left);
  EXPECT_FALSE(book.note_stop(true).save);
  EXPECT_EQ(capture.records().size(), 2u);
  EXPECT_TRUE(capture.contains("logbook: the sim's stopped flying"));
  EXPECT_TRUE(book.recorder.flight);  // in the air it stays in progress
}

TEST(LoadingReadings, DropAFlightThatBeganAtTheLoadingPlace) {
  Logbook book;
  Reading loading = at(1000, false, 0);
  loading.lat = 0;
  loading.lon = 90;
  book.begin_flight(book.recorder, loading);
  EXPECT_FALSE(drop_loading_readings(book, book.recorder));  // nothing seen yet
  // The place is judged by the last reading seen; until there is one, the flight is left alone.
  book.recorder.last = loading;
  EXPECT_TRUE(drop_loading_readings(book, book.recorder));
  EXPECT_FALSE(book.recorder.flight);
  EXPECT_TRUE(book.recorder.may_begin);
}

}  // namespace
}  // namespace tbn::logbook
