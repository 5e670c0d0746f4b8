/*
 * Checks what landing reports and the logbook section become when built from hand-made records:
 * rounded numbers, verdicts and exact JSON text. The landing tests fill a Touchdown, pass it to
 * landing_report or approach_view, and compare members or the text from written(). The logbook
 * tests change the fields of a Scene, whose view() calls logbook_view anew, so one test can step
 * through several states. Times are plain seconds stored in the records, so no clock is involved.
 * JSON is mostly compared as text, so member order and spellings such as 0.0 count too.
 */
#include "logbook/records_views.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "logbook/landing.h"

namespace {

using namespace tbn;
using namespace tbn::logbook;

// Prefers the view's own serialize and falls back to rec::append_text for types without one, so
// tests write both kinds with the same call. The choice is made at compile time and the other
// branch is discarded, so a type needs to support only one of them.
template <class T>
std::string written(const T& view) {
  std::string out;
  if constexpr (requires { view.serialize(out); }) {
    view.serialize(out);
  } else {
    rec::append_text(out, view);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The landing report as the pages get it

Touchdown touchdown(std::optional<double> rate, std::optional<double> g, std::uint32_t bounces) {
  // LandedFlight works out its air time from the 5000 set here, so changing it breaks that test.
  // iasKt, pitch and bank stay unset, which leaves the speed and attitude factors unmeasured until
  // a test fills them; speedKt alone doesn't give a speed factor.
  Touchdown t;
  t.t = 5000;
  t.lat = 47.4751;
  t.lon = 8.5441;
  t.rateFpm = rate;
  t.g = g;
  t.bounces = bounces;
  t.speedKt = 131;
  return t;
}

// Reports built without an OnRunway leave the zone and centreline factors unmeasured, so tests
// that want them scored pass one of these.
OnRunway runway(double along, double across) {
  OnRunway r;
  r.airport = "LSZH";
  r.end = "14";
  r.heading = 137;
  r.widthFt = 150;
  r.alongFt = along;
  r.acrossFt = across;
  return r;
}

TEST(LandingView, ScoreOfTheMeasuredFactors) {
  // All seven measured, 85.5 of 100 points: 28.5 + 15 + 5 + 15 + 10 + 10 + 2.
  Touchdown seven = touchdown(201, 1.3, 1);
  seven.iasKt = 140;
  seven.pitch = -1;
  seven.bank = 5;
  const auto all = landing_report(seven, AircraftKind::jet, 135, runway(700, 20));
  ASSERT_TRUE(all);
  // The score is the share of the reachable points as a whole percentage. 85.5 of 100 becomes 86,
  // so a half rounds up.
  EXPECT_EQ(all->score, 86u);
  EXPECT_EQ(all->measured, 7u);

  // Four measured, 20 of 65 points; the other three are there, unmeasured.
  Touchdown four = touchdown(600, 2.0, 0);
  four.pitch = 5;
  four.bank = 0;
  const auto some = landing_report(four, AircraftKind::jet, std::nullopt, std::nullopt);
  ASSERT_TRUE(some);
  // Rate, G, bounces and attitude can earn 30 + 15 + 10 + 10 = 65 points. 20 / 65 is 30.8 percent,
  // hence 31; dividing by the full 100 would give 20 and mark the landing down for missing data.
  EXPECT_EQ(some->score, 31u);
  EXPECT_EQ(some->measured, 4u);
  const std::string text = written(*some);
  for (std::string_view key : {"zone", "centreline", "speed"}) {
    EXPECT_NE(text.find(R"({"key":")" + std::string(key) + R"(","label":)"), std::string::npos);
  }
  // Only the zone factor has both feet and a maximum of 15, so this finds that one. An unmeasured
  // factor keeps its maximum and earns 0.0.
  EXPECT_NE(text.find(R"("value":null,"unit":"ft","earned":0.0,"max":15.0,"advice":null})"),
            std::string::npos);

  // A helicopter is scored on four factors only.
  const auto heli = landing_report(four, AircraftKind::heli, std::nullopt, runway(700, 20));
  // A runway is passed in, yet zone and centreline must not appear: for a helicopter the other
  // factors are left out of the list, not kept as unmeasured.
  std::vector<std::string> keys;
  for (const auto& factor : heli->factors) keys.push_back(factor.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"rate", "g", "bounces", "attitude"}));
}

TEST(LandingView, WrittenWithEveryMember) {
  // A rate of 0 counts as not measured, so rateFpm and the rate factor are null. Zero bounces is a
  // real count and earns its full 10, so the score is 10 of 10, or 100, from a single factor.
  const auto report = landing_report(touchdown(0, std::nullopt, 0), std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(report);
  // Builds the text of a factor without a value. The maximum is passed as text so that the written
  // form, such as 30.0, is compared too.
  const auto unmeasured = [](std::string_view key, std::string_view label, std::string_view unit,
                             std::string_view max) {
    return R"({"key":")" + std::string(key) + R"(","label":")" + std::string(label) +
           R"(","value":null,"unit":")" + std::string(unit) + R"(","earned":0.0,"max":)" + std::string(max) +
           R"(,"advice":null})";
  };
  EXPECT_EQ(
      written(*report),
      R"({"score":100,"measured":1,"lat":47.4751,"lon":8.5441,"rateFpm":null,"runway":null,"kind":null,)"
      R"("factors":[)" +
          unmeasured("rate", "Touchdown rate", "fpm", "30.0") + "," + unmeasured("g", "G", "G", "15.0") +
          R"(,{"key":"bounces","label":"Bounces","value":0.0,"unit":"","earned":10.0,"max":10.0,)"
          R"("advice":null},)" +
          unmeasured("zone", "Touchdown zone", "ft", "15.0") + "," +
          unmeasured("centreline", "Centreline", "ft", "10.0") + "," +
          unmeasured("speed", "Speed", "kt", "10.0") + "," +
          unmeasured("attitude", "Pitch and bank", "°", "10.0") + R"(],"approach":null})");
  // The value and the text must agree member for member. nlohmann::json keeps object keys sorted,
  // so the comparison ignores order, and the first key is approach although the text begins with
  // score.
  const nlohmann::json value = report->to_value();
  EXPECT_EQ(value, nlohmann::json::parse(written(*report)));
  EXPECT_EQ(value.begin().key(), "approach");

  // A missing rate ends the same way as the rate of 0 above.
  EXPECT_FALSE(
      landing_report(touchdown(std::nullopt, 1.2, 0), std::nullopt, std::nullopt, std::nullopt)->rateFpm);
}

// Leaves the judged measurements unset, so a test fills just those it wants a verdict on.
Gate gate(double ft) {
  Gate g;
  g.ft = ft;
  g.s = 31;
  return g;
}

TEST(LandingView, ApproachAndItsGates) {
  // The limits themselves belong to the normal path: 2.5 and 3.5 are on, 2.4 and 3.6 are not.
  // Without a glide angle there is no path. The -1 in the loop only labels a failure of that last
  // case.
  const std::pair<std::optional<double>, std::optional<std::string>> paths[] = {
      {3.5, "on"}, {3.6, "steep"}, {2.5, "on"}, {2.4, "shallow"}, {std::nullopt, std::nullopt}};
  for (const auto& [glide, path] : paths) {
    Approach approach;
    approach.glideDeg = glide;
    EXPECT_EQ(approach_view(approach).path, path) << glide.value_or(-1);
  }
  Approach measured;
  measured.thresholdFt = 48;
  Gate quiet = gate(500);
  quiet.sinkFpm = 750;
  measured.gates = {quiet};
  // A gate drops its unmeasured members from the text, while the approach writes its own as null.
  // One measurement within its limit is enough to make the gate stable.
  EXPECT_EQ(written(approach_view(measured)),
            R"({"glideDeg":null,"glideFromFt":null,"path":null,"thresholdFt":48.0,"gates":[)"
            R"({"ft":500.0,"s":31.0,"sinkFpm":750.0,"stable":true,"unstable":[]}]})");
  EXPECT_EQ(written(approach_view(Approach{})),
            R"({"glideDeg":null,"glideFromFt":null,"path":null,"thresholdFt":null,"gates":[]})");

  // These gates are compared with the verdicts below by index, so both lists must keep the same
  // order.
  Gate gear_up = gate(1000);
  gear_up.gearDown = false;
  Gate gear_down = gate(1000);
  gear_down.gearDown = true;
  // iasKt on its own judges nothing, so stable stays without a value instead of turning true.
  Gate speed_only = gate(1000);
  speed_only.iasKt = 150;
  Gate everything = gate(1000);
  everything.sinkFpm = 1200;
  everything.bankDeg = 15;
  everything.slowedKt = 12;
  everything.gearDown = false;
  // A sink rate of 1000 and a bank of 10 are still within the limits, so only the speed is named.
  // A negative slowedKt means speed was gained: -10.6 is worded as speeding up, without the sign
  // and rounded to 11.
  Gate speeding = gate(500);
  speeding.slowedKt = -10.6;
  speeding.sinkFpm = 1000;
  speeding.bankDeg = 10;
  Approach judged;
  judged.gates = {gear_up, gear_down, speed_only, everything, speeding};
  const ApproachView view = approach_view(judged);
  // A stable gate and an unjudged one both have an empty list of reasons; only the value of stable
  // tells them apart.
  const std::pair<std::optional<bool>, std::vector<std::string>> verdicts[] = {
      {false, {"gear up"}},
      {true, {}},
      {std::nullopt, {}},
      {false, {"sinking 1,200 fpm", "15° of bank", "slowing 12 kt", "gear up"}},
      {false, {"speeding up 11 kt"}},
  };
  // Stops the test on a mismatch, since the loop indexes verdicts by the size of view.gates.
  ASSERT_EQ(view.gates.size(), std::size(verdicts));
  for (std::size_t i = 0; i < view.gates.size(); ++i) {
    EXPECT_EQ(view.gates[i].stable, verdicts[i].first) << i;
    EXPECT_EQ(view.gates[i].unstable, verdicts[i].second) << i;
  }
  EXPECT_EQ(rec::to_text(view.gates[0]),
            R"({"ft":1000.0,"s":31.0,"gearDown":false,"stable":false,"unstable":["gear up"]})");
  // Unlike the measurements, stable is written even without a value, as null.
  EXPECT_EQ(rec::to_text(view.gates[2]),
            R"({"ft":1000.0,"s":31.0,"iasKt":150.0,"stable":null,"unstable":[]})");

  // An approach with nothing measured is still carried, with an empty list of gates. Only a
  // touchdown without an approach gives null.
  Touchdown with_approach = touchdown(150, 1.1, 0);
  with_approach.approach = Approach{};
  const auto report = landing_report(with_approach, AircraftKind::jet, std::nullopt, std::nullopt);
  EXPECT_TRUE(report->approach);
  EXPECT_TRUE(report->approach->gates.empty());
}

// ---------------------------------------------------------------------------------------------
// The logbook section

constexpr double t0 = 1'765'700'100;

// The id spells out the start: 1765700100 is 08:15:00 UTC on the day it names. Takeoff, touchdown
// and plan are left for the tests to add, and the stage comes from the recorder, not from this
// record.
Logged flight_under_way() {
  Logged f;
  f.id = "20251214-081500";
  f.started = t0;
  f.ended = t0;
  f.distanceNm = 0;
  return f;
}

Reading reading_at(double t, double lat = 47.0, double lon = 8.0) {
  Reading r;
  r.t = t;
  r.lat = lat;
  r.lon = lon;
  return r;
}

// Holds the inputs of logbook_view, by default with no flight, entries or pauses. crash_mark is
// fixed at false, so a view that says crashed must have got it from the recorder.
struct Scene {
  Recorder recorder;
  std::vector<Entry> entries;
  std::optional<Upcoming> set_up;
  bool unmatched = false;
  std::optional<double> sim_paused_since;
  std::optional<EndedWaiting> ended_waiting;
  std::optional<double> progress;

  LogbookView view() const {
    return logbook_view({.recorder = recorder,
                         .entries = entries,
                         .set_up = set_up,
                         .set_up_unmatched = unmatched,
                         .autoLog = true,
                         .progress = progress,
                         .sim_paused_since = sim_paused_since,
                         .crash_mark = false,
                         .ended_waiting = ended_waiting});
  }
  // Needs recorder.flight to be set, because the optional is dereferenced unchecked. Returns a
  // copy, as the view it comes from is a temporary.
  CurrentFlight current() const { return *view().flight; }
};

TEST(LogbookView, NothingRecordedNorSetUp) {
  // With nothing to show, the totals are still written as zeros and the absent parts as null, so
  // the set of members stays the same.
  EXPECT_EQ(written(Scene{}.view()),
            R"({"auto":true,"flight":null,"flights":0,"hours":0.0,"distanceNm":0.0,"last":null,"imported":0,)"
            R"("crashed":false,"note":null,"noteFor":null,"endedWaiting":null})");
}

Entry entry(std::string id, double distance) {
  Entry e;
  e.id = std::move(id);
  e.started = t0;
  e.stopped = t0 + 100;
  e.distanceNm = distance;
  return e;
}

// Hours add up from two sources: 5400 s of airS make 1.5, and 4600 - 1000 = 3600 s between takeoff
// and touchdown make 1, giving 2.5. Distances are summed before rounding: 780.4 + 100.2 + 0.3 =
// 880.9 becomes 881, where rounding each one first would give 880.
TEST(LogbookView, TotalsAndTheLastFlight) {
  Scene scene;
  Entry imported = entry("20251216-000000", 780.4);
  imported.imported = Imported{};
  imported.airS = 5400;
  Entry landed = entry("20251215-000000", 100.2);
  landed.takeoff = t0 + 1000;
  landed.touchdown = t0 + 4600;
  landed.registration = "HB-JDA";
  landed.landingScore = 91;
  Entry ground = entry("20251214-000000", 0.3);
  ground.takeoff = t0 + 10;  // no touchdown: counts no time
  scene.entries = {imported, landed, ground};
  const LogbookView view = scene.view();
  EXPECT_EQ(view.flights, 3u);
  EXPECT_EQ(view.imported, 1u);
  EXPECT_EQ(view.hours, 2.5);
  EXPECT_EQ(view.distanceNm, 881.0);
  // The imported entry comes first and has the latest id, but it is passed over as the last
  // flight. With imported entries alone there is no last flight, though they still count in the
  // totals.
  EXPECT_EQ(view.last->id, "20251215-000000");
  EXPECT_EQ(view.last->callsign, "HB-JDA");  // no callsign: the registration

  scene.entries = {imported};
  EXPECT_FALSE(scene.view().last);
  EXPECT_EQ(scene.view().flights, 1u);

  // Without a takeoff or touchdown, departed and arrived fall back to the entry's started and
  // stopped, here t0 and t0 + 100.
  Entry never_flown = entry("20251214-000000", 0);
  never_flown.from.emplace().code = "EGLL";
  EXPECT_EQ(
      written(last_flight_of(never_flown)),
      R"({"id":"20251214-000000","callsign":null,"from":"EGLL","to":null,"departed":1765700100.0,)"
      R"("arrived":1765700200.0,"airS":null,"landed":false,"landingFpm":null,"landingScore":null,"xp":null,)"
      R"("againstPlan":null,"crashed":false})");
}

TEST(LogbookView, WhoseNoteIsShown) {
  Scene scene;
  // noteFor names the flight a note would belong to, so it stays when the note is removed. An
  // unmatched setup hides both.
  scene.set_up = Upcoming{
      .key = "20251214-070000", .plan = "plan-77", .note = Note{.text = "Boarding", .friends = false}};
  EXPECT_EQ(scene.view().note->text, "Boarding");
  EXPECT_EQ(scene.view().noteFor, "20251214-070000");
  scene.unmatched = true;
  EXPECT_FALSE(scene.view().note);
  EXPECT_FALSE(scene.view().noteFor);
  scene.unmatched = false;
  scene.set_up->note.reset();
  EXPECT_FALSE(scene.view().note);
  EXPECT_EQ(scene.view().noteFor, "20251214-070000");

  // A flight under way has the note, its own even when it has none.
  scene.set_up->note = Note{.text = "Boarding", .friends = false};
  scene.recorder.flight = flight_under_way();
  EXPECT_FALSE(scene.view().note);
  EXPECT_EQ(scene.view().noteFor, "20251214-081500");
  scene.recorder.flight->note = Note{.text = "Off we go", .friends = true};
  EXPECT_EQ(written(*scene.view().note), R"({"text":"Off we go","friends":true})");
}

TEST(LogbookView, FlightOnTheGround) {
  Scene scene;
  scene.recorder.flight = flight_under_way();
  EXPECT_EQ(written(scene.current()),
            R"({"id":"20251214-081500","stage":"preflight","started":1765700100.0,"takeoff":null,)"
            R"("touchdown":null,"distanceNm":0.0,"progress":null,"from":null,"to":null,"landing":null,)"
            R"("pausedS":0.0,"pausedSince":null,"heldSince":null,"waitingSince":null,"waitingNm":null,)"
            R"("waitingCrash":null,"maxAltitudeFt":null,"maxSpeedKt":null,"fuelStartKg":null,"group":null,)"
            R"("spedUp":false,"slewed":false,"rateUnknown":false,"againstPlan":null})");
  // On the ground, moved alone turns preflight into taxi. The hold shows as both heldSince and
  // pausedSince, but pausedS stays 0 because there is no air time yet.
  scene.recorder.moved = true;
  scene.recorder.held_since = t0 + 30;
  // A rate of 1.05 isn't enough to mark the flight as sped up.
  scene.recorder.flight->maxRate = 1.05;
  scene.recorder.flight->distanceNm = 2.5;
  const CurrentFlight taxi = scene.current();
  EXPECT_EQ(taxi.stage, FlightStage::taxi);
  EXPECT_EQ(taxi.pausedSince, t0 + 30);
  EXPECT_EQ(taxi.heldSince, t0 + 30);
  EXPECT_EQ(taxi.pausedS, 0.0);
  EXPECT_EQ(taxi.distanceNm, 3.0);
  EXPECT_FALSE(taxi.spedUp);
}

TEST(LogbookView, PausedTimeInTheAir) {
  Scene scene;
  scene.recorder.flight = flight_under_way();
  scene.recorder.phase = FlightPhase::air;
  // A reference into the optional, so later changes to f reach the recorder; it would dangle if
  // the flight were reset.
  Logged& f = *scene.recorder.flight;
  f.takeoff = Fix{.t = 1000, .lat = 0, .lon = 0};
  f.pauses = {{1100, 1200}};
  // The open hold is reported by its start alone. pausedS has just the finished pause, 1200 - 1100
  // = 100.
  scene.recorder.held_since = 1500;
  CurrentFlight air = scene.current();
  EXPECT_EQ(air.stage, FlightStage::air);
  EXPECT_EQ(air.pausedSince, 1500.0);
  EXPECT_EQ(air.pausedS, 100.0);
  EXPECT_FALSE(air.landing);
  EXPECT_FALSE(air.againstPlan);

  // The simulator paused before the takeoff: the clock stops no earlier than the takeoff.
  scene.recorder.held_since.reset();
  scene.sim_paused_since = 900;
  EXPECT_EQ(scene.current().pausedSince, 1000.0);

  // Without a stop the paused time runs on: a still gap in the track counts.
  scene.sim_paused_since.reset();
  // Two points 300 s apart at the same place add 300 to the finished pause of 100, hence 400.
  f.points = {Point{.t = 2000, .lat = 1, .lon = 1, .alt = 0, .gnd = 0, .gs = 0},
              Point{.t = 2300, .lat = 1, .lon = 1, .alt = 0, .gnd = 0, .gs = 0}};
  air = scene.current();
  EXPECT_FALSE(air.pausedSince);
  EXPECT_EQ(air.pausedS, 400.0);
}

TEST(LogbookView, LandedFlight) {
  Scene scene;
  scene.recorder.flight = flight_under_way();
  scene.recorder.phase = FlightPhase::landed;
  // Being landed overrides the given progress, so 0.8 must come out as 1.0.
  scene.progress = 0.8;
  Logged& f = *scene.recorder.flight;
  f.takeoff = Fix{.t = 1000, .lat = 0, .lon = 0};
  f.touchdown = touchdown(150, 1.1, 0);
  f.pauses = {{1100, 1200}};
  CurrentFlight landed = scene.current();
  EXPECT_EQ(landed.stage, FlightStage::landed);
  EXPECT_EQ(landed.progress, 1.0);
  EXPECT_FALSE(landed.againstPlan);
  ASSERT_TRUE(landed.landing);
  EXPECT_EQ(landed.landing->rateFpm, 150.0);

  // The comparison appears once there is a plan, even an empty one. Its air time runs from takeoff
  // to touchdown less the pause: 5000 - 1000 - 100 = 3900.
  f.planned = Planned{};
  landed = scene.current();
  ASSERT_TRUE(landed.againstPlan);
  EXPECT_EQ(landed.againstPlan->airS, 5000.0 - 1000 - 100);
}

TEST(LogbookView, FlightWaitingWhereItCrashed) {
  Scene scene;
  scene.recorder.flight = flight_under_way();
  scene.recorder.phase = FlightPhase::air;
  scene.recorder.flight->takeoff = Fix{.t = 1000, .lat = 0, .lon = 0};
  scene.recorder.waiting = Waiting{.since = 1800, .now = reading_at(1900, 47.0, 8.0), .told = false};
  scene.recorder.crash_waiting = Crashed{.t = 1800, .lat = 47, .lon = 8, .why = "the sim says it crashed"};
  const LogbookView view = scene.view();
  EXPECT_TRUE(view.crashed);
  EXPECT_EQ(view.flight->waitingSince, 1800.0);
  EXPECT_FALSE(view.flight->waitingNm);  // no reading yet
  EXPECT_EQ(view.flight->waitingCrash, "the sim says it crashed");

  // Half a degree of latitude is 30 nautical miles, measured from the waiting position to the last
  // reading. pausedSince takes the time of that reading, not the 1800 at which the waiting began.
  scene.recorder.last = reading_at(1950, 47.5, 8.0);
  const CurrentFlight current = scene.current();
  EXPECT_EQ(current.waitingNm, 30.0);
  EXPECT_EQ(current.pausedSince, 1950.0);
}

TEST(LogbookView, EndedWaitingShownForTenMinutes) {
  Scene scene;
  // Age is measured against the last reading, so without one nothing is shown. It ended at 1000:
  // at 1599 it is still shown, and at 1600, exactly 600 s later, it is gone.
  scene.ended_waiting = EndedWaiting{.id = "20251214-070000", .from = "EGLL", .crashed = true, .at = 1000};
  EXPECT_FALSE(scene.view().endedWaiting);  // no reading
  scene.recorder.last = reading_at(1599);
  EXPECT_EQ(written(*scene.view().endedWaiting), R"({"id":"20251214-070000","from":"EGLL","crashed":true})");
  scene.recorder.last = reading_at(1600);
  EXPECT_FALSE(scene.view().endedWaiting);
}

TEST(LogbookView, ProgressAndStage) {
  struct Case {
    FlightStage stage;
    std::optional<double> plan, volanta;
    double flown;
    std::optional<double> to_go;
    std::optional<double> progress;
  };
  // The sources are tried in order: landed gives 1, then plan wins over volanta, then flown /
  // (flown + to_go), as in 100 / 300 = 0.333. Results are held between 0 and 1 and cut to three
  // decimals. Nothing left to go gives no progress rather than 1, as only a landing completes the
  // flight.
  const Case cases[] = {
      {FlightStage::landed, std::nullopt, std::nullopt, 0, std::nullopt, 1.0},
      {FlightStage::air, 0.41649, 0.9, 10, 10, 0.416},
      {FlightStage::air, 1.2, std::nullopt, 10, 10, 1.0},
      {FlightStage::air, std::nullopt, -0.1, 10, 10, 0.0},
      {FlightStage::air, std::nullopt, std::nullopt, 100, 200, 0.333},
      {FlightStage::air, std::nullopt, std::nullopt, 100, 0, std::nullopt},
      {FlightStage::taxi, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(flight_progress(c.stage, c.plan, c.volanta, c.flown, c.to_go), c.progress);
  }
  // The second argument matters only on the ground; the air and landed cases pass the less
  // expected value to show that it is ignored.
  EXPECT_EQ(stage_of(FlightPhase::ground, false), FlightStage::preflight);
  EXPECT_EQ(stage_of(FlightPhase::ground, true), FlightStage::taxi);
  EXPECT_EQ(stage_of(FlightPhase::air, true), FlightStage::air);
  EXPECT_EQ(stage_of(FlightPhase::landed, false), FlightStage::landed);
  // The text is a JSON string, quotes included.
  EXPECT_EQ(stage_text(FlightStage::taxi), R"("taxi")");
}

}  // namespace
