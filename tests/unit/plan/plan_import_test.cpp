/*
 * Checks how a plan from SimBrief, a plan file or a group flight is merged into the pilot's own
 * plan. Tests through PlanApp place a plan with own, run a task or command, then read back the
 * plan, its undo steps, its saved file or its published view. Most file tests skip the app and
 * call Plans::take_file_plan through Taking on a bare PlansContent. Throughout, an accepted import
 * raises the revision to 1, while a refusal has to leave the plan as it was.
 */
#include "plan/plan_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "briefing/simbrief.h"
#include "fakes/fake_simbrief.h"
#include "plan/plan_commands.h"
#include "plan_fixture.h"
#include "support/answer_box.h"

namespace {

using namespace tbn::plan;
using namespace tbn::plan::testing;
using Words = std::vector<std::string>;

// Either end may be null and is then left unset. The revision stays 0, which is why the tests
// below can read 1 as one accepted change and 0 as a refusal. With both ends given, the route
// starts as the two airports.
FlightPlan between(const char* from, const char* to, std::string id = "tbn-1") {
  FlightPlan plan = plan_with({}, std::move(id));
  if (from) plan.origin = airport(from);
  if (to) plan.destination = airport(to);
  plan.reset_route();
  return plan;
}

// The airport codes are stored unchecked, so a test can name one outside the table. The last fix,
// END at 42, -70, does not depend on the destination; that lets a test recognise a position taken
// from the route's end.
OfpSummary ofp(std::string origin, std::string destination) {
  OfpSummary o;
  o.id = "ofp-9";
  o.origin = std::move(origin);
  o.destination = std::move(destination);
  o.fixes = route_of({{"DVR", 51.16, 1.36}, {"WAY", 50, -30}, {"END", 42, -70}});
  o.callsign = "SB1";
  o.registration = "G-SIMB";
  o.route = "DVR WAY END";
  o.cruiseFt = 37000;
  o.enrouteS = 25000;
  return o;
}

// ---------------------------------------------------------------------------------------------
// SimBrief

TEST(SimBriefImport, ANewPlanTakesSimBriefsWholePlan) {
  PlanApp fixture;
  const auto answer = import_simbrief_task(fixture.app, ofp("EGLL", "KJFK"));
  ASSERT_TRUE(answer.ok()) << answer.sentence();
  EXPECT_EQ(answer.value(), "SimBrief's plan for EGLL → KJFK");
  const FlightPlan plan = *fixture.own_plan();
  EXPECT_EQ(plan.source, PlanSource::SimBrief);
  EXPECT_FALSE(plan.flight);
  EXPECT_EQ(plan.origin->code, "EGLL");
  EXPECT_EQ(plan.ofp, "ofp-9");
  EXPECT_EQ(plan.callsign, "SB1");
  EXPECT_EQ(idents(plan), (Words{"DVR", "WAY", "END"}));
  EXPECT_EQ(plan.revision, 1u);
  // The task must also have written the plan to the folder, not just changed it in memory.
  EXPECT_TRUE(std::filesystem::exists(fixture.plan_file()));
}

TEST(SimBriefImport, MergesIntoThePilotsPlanAndSaysWhenTheAirportsChanged) {
  PlanApp fixture;
  FlightPlan mine = between("EGLL", "KJFK", "tbn-3");
  mine.callsign = "MINE1";
  mine.source = PlanSource::Blank;
  fixture.own(mine);
  // The destination differs from the plan's KJFK, so the answer names both pairs. Airports come
  // from SimBrief, but fields the pilot has filled stay: MINE1 survives over SB1, while the empty
  // registration is filled with G-SIMB.
  const auto answer = import_simbrief_task(fixture.app, ofp("EGLL", "KBOS"));
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "SimBrief's plan is EGLL → KBOS, not EGLL → KJFK: the plan's that now");
  const FlightPlan plan = *fixture.own_plan();
  EXPECT_EQ(plan.id, "tbn-3");
  EXPECT_EQ(plan.source, PlanSource::Blank);
  EXPECT_EQ(plan.callsign, "MINE1");
  EXPECT_EQ(plan.registration, "G-SIMB");
  EXPECT_EQ(plan.destination->code, "KBOS");
  // The merge counts as one undoable step, however many fields it changed.
  EXPECT_EQ(fixture.plans.lock()->undo.size(), 1u);

  // Only an origin before: nothing to compare.
  PlanApp other;
  // With no destination there is no pair to differ from, so the plain answer is given even though
  // the origin moves from EGKK to EGLL.
  other.own(between("EGKK", nullptr));
  EXPECT_EQ(import_simbrief_task(other.app, ofp("EGLL", "KJFK")).value(), "SimBrief's plan for EGLL → KJFK");
}

// ZZ99 has no entry in the table, so its position is that of the last fix, 42, -70, and its name
// stays empty rather than being made up.
TEST(SimBriefImport, AnAirportOutsideTheTableStandsAtSimBriefsEndPoint) {
  PlanApp fixture;
  ASSERT_TRUE(import_simbrief_task(fixture.app, ofp("EGLL", "ZZ99")).ok());
  const FlightPlan plan = *fixture.own_plan();
  EXPECT_EQ(plan.destination->code, "ZZ99");
  EXPECT_FALSE(plan.destination->name);
  EXPECT_DOUBLE_EQ(plan.destination->latitude, 42);
  EXPECT_DOUBLE_EQ(plan.destination->longitude, -70);
}

// Both ends must match the group's. A plan that lacks its destination is refused as well, shown as
// "?", since a missing airport can't be confirmed. An empty refusal text marks the case that has
// to succeed.
TEST(SimBriefImport, AGroupFlightTakesOnlyAPlanBetweenItsAirports) {
  struct Case {
    const char* from;
    const char* to;
    std::string ofp_from;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"EGLL", "KJFK", "EGLL", ""},
      {"EGLL", "KJFK", "EGKK", "SimBrief's plan is EGKK → KJFK, but the group's flying EGLL → KJFK"},
      {"EGLL", nullptr, "EGLL", "SimBrief's plan is EGLL → KJFK, but the group's flying EGLL → ?"},
  };
  for (const Case& c : cases) {
    PlanApp fixture;
    FlightPlan mine = between(c.from, c.to);
    mine.group = tbn::logbook::GroupRef{"g1", "B", "joint"};
    fixture.own(mine);
    const auto answer = import_simbrief_task(fixture.app, ofp(c.ofp_from, "KJFK"));
    if (c.refusal.empty()) {
      ASSERT_TRUE(answer.ok());
      EXPECT_EQ(fixture.own_plan()->group->id, "g1");
    } else {
      EXPECT_EQ(answer.sentence(), c.refusal);
      // A refusal must come before anything is touched: revision still 0 and no undo step.
      EXPECT_EQ(fixture.own_plan()->revision, 0u);
      EXPECT_TRUE(fixture.plans.lock()->undo.empty());
    }
  }
}

TEST(SimBriefImport, TheCommandPassesTheFetchsSentenceOn) {
  PlanApp fixture;
  tbn::app::Commands commands;
  register_plan_commands(commands);
  // Goes through the command table rather than calling the task, so the answer arrives in the box.
  // If none comes, the fallback is a failed answer with a readable text, and the expectation fails
  // instead of an empty optional being read.
  const auto call = [&] {
    tbn::platform::Call c{"main", "import_simbrief", "{}", std::nullopt, {}};
    tbn::testing::AnswerBox box;
    EXPECT_TRUE(dispatch_command(fixture.app, commands, c, box.answer()));
    return box.wait().value_or(tbn::testing::Answered{false, "no answer"});
  };
  // Neither a pilot nor a SimBrief state has been set up yet, so this answer must be reached
  // without needing the client.
  EXPECT_EQ(call().text, tbn::briefing::kNoSimBriefPilot);
  EXPECT_FALSE(fixture.own_plan());

  tbn::testing::FakeSimBrief simbrief;
  // Replies are used in the order queued: the next call gets the refusal, the one after it the
  // plan. Swapping them would break the two expectations below.
  simbrief.queue(tbn::testing::FakeSimBrief::refusal("Unknown UserID"));
  simbrief.queue(tbn::testing::FakeSimBrief::plan(tbn::testing::FakeSimBrief::ofp()));
  tbn::briefing::set_simbrief_url(simbrief.base());
  fixture.app.manage<tbn::briefing::SimBrief>(tbn::http::Client(tbn::http::ClientOptions{}));
  fixture.store.update(fixture.app, [](tbn::state::State& s) { s.simbrief.pilot = "123456"; });
  EXPECT_EQ(call().text,
            "SimBrief doesn't know that Pilot ID or username. Your Pilot ID's the number under "
            "Account Settings on " +
                tbn::briefing::simbrief_domain());
  EXPECT_FALSE(fixture.own_plan());
  const auto answered = call();
  EXPECT_TRUE(answered.ok);
  // The command's answer is JSON, hence the quotes inside the text, which the task's own answer
  // lacks.
  EXPECT_EQ(answered.text, "\"SimBrief's plan for EGLL → KJFK\"");
  EXPECT_EQ(idents(*fixture.own_plan()), (Words{"EGLL", "DVR", "5020N", "NUMPO", "KJFK"}));
}

// ---------------------------------------------------------------------------------------------
// Plan files

FilePoint point(std::string ident, std::optional<std::pair<double, double>> at = std::nullopt,
                std::optional<std::string> via = std::nullopt) {
  FilePoint p;
  p.ident = std::move(ident);
  p.position = at;
  p.via = std::move(via);
  return p;
}

// A null end leaves that airport out of the file, and the taking then falls back on the plan's
// own. Airports get no position here, so they must be in the table.
FilePlan file_between(const char* from, const char* to) {
  FilePlan file;
  if (from) file.origin = point(from);
  if (to) file.destination = point(to);
  return file;
}

// Runs one taking on construction and keeps both the result and the content it worked on. The
// failure is a placeholder until the constructor body assigns the real result.
struct Taking {
  PlansContent plans;
  tbn::app::Result<Plans::Taken> taken = tbn::app::Failure("not yet");

  Taking(FlightPlan plan, const FilePlan& file, const std::string& name = "route.pln",
         const std::vector<Fix>& known = {}) {
    // The copy has to be made before the next line moves the plan away. It also makes plan() valid
    // after a refusal, when it still shows the untouched original.
    plans.plan = plan;
    taken = Plans::take_file_plan(plans, std::move(plan), file, name, known);
  }
  const FlightPlan& plan() const { return *plans.plan; }
};

TEST(PlanFileTaking, TakesTheFilesAirportsRunwaysAndRoute) {
  FilePlan file = file_between("EGLL", "KJFK");
  file.departure_runway = "27R";
  file.cruise_ft = 36000;
  file.sid = "DVR1J";
  file.star = "ROBER2";
  // Consecutive legs on one airway are joined in the route text: B and C both come by UL9, so B
  // drops out and "A UL9 C" remains. D follows by UM1, and E, reached by DCT, stands without a
  // word before it. The fixes still hold every waypoint.
  file.waypoints = {point("A", std::pair{51, -1}), point("B", std::pair{51, -10}, "UL9"),
                    point("C", std::pair{51, -20}, "UL9"), point("D", std::pair{50, -30}, "UM1"),
                    point("E", std::pair{45, -60}, "DCT")};
  FlightPlan mine = between("EGKK", "LFPG");
  mine.callsign = "MINE1";
  mine.alternate = "EGSS";
  // This runway belongs to LFPG. The file changes the destination without giving a runway, so
  // keeping it would attach it to KJFK; it must be cleared, as must the old ofp.
  mine.destinationRunway = "09";
  mine.ofp = "old";
  const Taking t(mine, file, "EGLL-KJFK.pln");
  ASSERT_TRUE(t.taken.ok()) << t.taken.sentence();
  EXPECT_EQ(t.taken.value().answer, "EGLL → KJFK, from EGLL-KJFK.pln");
  const FlightPlan& plan = t.plan();
  EXPECT_EQ(idents(plan), (Words{"EGLL", "A", "B", "C", "D", "E", "KJFK"}));
  EXPECT_TRUE(plan.fixes.front().airport && plan.fixes.back().airport && !plan.fixes[1].airport);
  EXPECT_EQ(plan.route, "DVR1J A UL9 C UM1 D E ROBER2");
  EXPECT_EQ(plan.originRunway, "27R");
  EXPECT_FALSE(plan.destinationRunway);
  EXPECT_EQ(plan.cruiseFt, 36000);
  EXPECT_EQ(plan.callsign, "MINE1");
  EXPECT_EQ(plan.alternate, "EGSS");
  EXPECT_EQ(plan.file, "EGLL-KJFK.pln");
  EXPECT_FALSE(plan.ofp);
  EXPECT_EQ(plan.revision, 1u);
  EXPECT_EQ(t.plans.undo.size(), 1u);
}

TEST(PlanFileTaking, PlacesWaypointsOnKnownFixesAndAirportsAndNamesTheRest) {
  FilePlan file = file_between("EGLL", nullptr);
  file.waypoints = {point("VOR"), point("00N"), point("LHR"), point("X2"),
                    point("X3"),  point("X4"),  point("X5"),  point("X6")};
  // VOR known twice: 100 nm and 300 nm from the origin.
  const Place egll = airport("EGLL");
  const double degree_nm = great_circle_nm(0, 0, 1, 0);
  // The farther VOR comes first, so taking the first match would fail: the nearer one, known[1] at
  // 100 nm, has to win. Dividing by degree_nm turns miles into degrees of latitude.
  auto known = route_of({{"VOR", egll.latitude + 300 / degree_nm, egll.longitude},
                         {"VOR", egll.latitude - 100 / degree_nm, egll.longitude}});
  const Taking t(between(nullptr, "KJFK"), file, "six.fms", known);
  ASSERT_TRUE(t.taken.ok());
  const FlightPlan& plan = t.plan();
  EXPECT_EQ(idents(plan), (Words{"EGLL", "VOR", "00N", "KJFK"}));
  EXPECT_NEAR(plan.fixes[1].lat, known[1].lat, 1e-9);
  // 00N is not among the known fixes and is placed from the airport table, yet it is a waypoint on
  // the way and must not be marked as an airport like the two ends.
  EXPECT_FALSE(plan.fixes[2].airport);
  // All six unplaced names are kept in the plan, but the answer lists just the first four beside
  // the full count.
  EXPECT_EQ(plan.unresolved, (Words{"LHR", "X2", "X3", "X4", "X5", "X6"}));
  EXPECT_EQ(t.taken.value().answer,
            "EGLL → KJFK, from six.fms: 6 waypoints couldn't be placed (LHR, X2, X3, X4)");

  // Covers the singular wording and the "?" shown for each missing airport.
  FilePlan one = file_between(nullptr, nullptr);
  one.waypoints = {point("NOWHERE")};
  EXPECT_EQ(Taking(between(nullptr, nullptr), one, "one.pln").taken.value().answer,
            "? → ?, from one.pln: 1 waypoint couldn't be placed (NOWHERE)");
}

TEST(PlanFileTaking, AnAirportOutsideTheTableNeedsItsPositionInTheFile) {
  FilePlan file = file_between("EGLL", nullptr);
  file.origin = point("XX01", std::pair{10.5, 20.5});
  const Taking placed(between(nullptr, nullptr), file);
  ASSERT_TRUE(placed.taken.ok());
  EXPECT_EQ(placed.plan().origin->code, "XX01");
  EXPECT_DOUBLE_EQ(placed.plan().origin->latitude, 10.5);
  EXPECT_FALSE(placed.plan().origin->name);

  // Without a position there is nowhere to put XX01, so the same file is now refused, and the plan
  // keeps revision 0 and no undo step.
  file.origin->position.reset();
  FlightPlan mine = between("EGLL", "KJFK");
  const Taking refused(mine, file);
  EXPECT_EQ(refused.taken.sentence(),
            "XX01 isn't in the list of airports, and the file doesn't say where it is");
  EXPECT_EQ(refused.plan().revision, 0u);
  EXPECT_TRUE(refused.plans.undo.empty());
}

TEST(PlanFileTaking, AGroupFlightTakesOnlyAFileBetweenItsAirports) {
  FlightPlan mine = between("EGLL", "KJFK");
  mine.group = tbn::logbook::GroupRef{"g1", "A", "separate"};
  EXPECT_EQ(
      Taking(mine, file_between("EGLL", "KBOS")).taken.sentence(),
      "It's a group flight: everyone flies from and to the same airports. Leave the group to fly this plan");
  // A file that names no destination doesn't contradict the group: the plan's KJFK fills the gap
  // and the taking goes through.
  const Taking origin_only(mine, file_between("EGLL", nullptr));
  ASSERT_TRUE(origin_only.taken.ok());
  EXPECT_EQ(origin_only.plan().destination->code, "KJFK");
  EXPECT_EQ(origin_only.plan().group->id, "g1");
}

TEST(PlanFileTaking, KeepsOnlyPrintableCharactersOfALongNameInThePlan) {
  // The literal ends after \x01 because a following b would be read as another hex digit. Dropping
  // the control character and cutting at 64 characters leaves "a" and 63 of the 70 b's, so the
  // extension is lost too. The answer, by contrast, repeats the name unchanged.
  const std::string name = std::string("a\x01") + std::string(70, 'b') + ".pln";
  const Taking t(between("EGLL", "KJFK"), file_between(nullptr, nullptr), name);
  EXPECT_EQ(t.plan().file, "a" + std::string(63, 'b'));
  EXPECT_EQ(t.taken.value().answer, "EGLL → KJFK, from " + name);
}

TEST(PlanFileTaking, MovesAPauseToTheSameWaypointOrReportsItLost) {
  FlightPlan mine = between("EGLL", "KJFK");
  const auto middle = route_of({{"KEEP", 52, -10}, {"GONE", 53, -20}});
  // Inserted after the origin, so KEEP is fix 1 and GONE is fix 2, both with a pause.
  mine.fixes.insert(mine.fixes.begin() + 1, middle.begin(), middle.end());
  mine.fixes[1].pause = true;
  mine.fixes[2].pause = true;
  FilePlan file = file_between(nullptr, nullptr);
  // Moved by 0.001 degrees, about 0.06 nm, KEEP still counts as the same waypoint, so its pause
  // carries over. GONE is absent from the file and its pause is reported as lost.
  file.waypoints = {point("KEEP", std::pair{52.001, -10})};
  const Taking t(mine, file);
  EXPECT_TRUE(t.plan().fixes[1].pause);
  EXPECT_EQ(t.taken.value().lost, (Words{"GONE"}));
}

TEST(PlanFileTaking, TheTaskPublishesAndAnswers) {
  PlanApp fixture;
  FilePlan file = file_between("EGLL", "KJFK");
  const auto answer = import_plan_file_task(fixture.app, file, "x.pln");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), "EGLL → KJFK, from x.pln");
  EXPECT_EQ((*fixture.view().plan)["file"], "x.pln");
}

// ---------------------------------------------------------------------------------------------
// Group flights

GroupFlight group(std::string mode, std::string from = "EGLL", std::string to = "KJFK") {
  // With a joint mode the letter is appended to the callsign and flight number: DLH400 and B give
  // DLH400B.
  GroupFlight g;
  g.id = "g7";
  g.letter = "B";
  g.mode = std::move(mode);
  g.origin = std::move(from);
  g.destination = std::move(to);
  g.callsign = "DLH400";
  g.flightNumber = "400";
  g.airline = "Lufthansa";
  return g;
}

TEST(GroupPlan, APlanBetweenTheGroupsAirportsIsFittedInPlace) {
  PlanApp fixture;
  FlightPlan mine = between("EGLL", "KJFK", "tbn-4");
  mine.route = "DVR UL9";
  mine.callsign = "MINE1";
  mine.aircraftType = "A320";
  fixture.own(mine);
  // One step is put in beforehand so the test can see that fitting in place neither adds to the
  // undo list nor clears it.
  fixture.plans.lock()->undo.push_back(SavedRoute::of(mine));
  ASSERT_FALSE(Plans::fit_group(fixture.app, group("joint")));
  const FlightPlan plan = *fixture.own_plan();
  EXPECT_EQ(plan.id, "tbn-4");
  EXPECT_EQ(plan.route, "DVR UL9");
  EXPECT_EQ(plan.callsign, "DLH400B");
  EXPECT_EQ(plan.flightNumber, "400B");
  EXPECT_EQ(plan.airline, "Lufthansa");
  // In a joint group the identity is taken over whole: the group gives no aircraft type, so the
  // plan's A320 goes instead of staying behind.
  EXPECT_FALSE(plan.aircraftType);
  EXPECT_EQ(plan.group->id, "g7");
  EXPECT_EQ(plan.revision, 1u);
  EXPECT_EQ(fixture.plans.lock()->undo.size(), 1u);

  // Dropped by another group's id: nothing; by its own: the group goes, the revision stays.
  Plans::drop_group(fixture.app, "g8");
  EXPECT_TRUE(fixture.own_plan()->group);
  Plans::drop_group(fixture.app, "g7");
  EXPECT_FALSE(fixture.own_plan()->group);
  EXPECT_EQ(fixture.own_plan()->revision, 1u);
}

TEST(GroupPlan, OtherAirportsMakeANewPlanKeepingOnlyTheIdentity) {
  PlanApp fixture;
  FlightPlan mine = between("EGLL", "KBOS", "tbn-4");
  mine.route = "DVR UL9";
  mine.callsign = "MINE1";
  mine.alternate = "KJFK";
  mine.flight = "f-2";
  fixture.own(mine);
  fixture.plans.lock()->undo.push_back(SavedRoute::of(mine));
  // The mode is compared exactly, so "JOINT" is not joint and MINE1 stays. Clearing the group's
  // callsign makes a wrong match visible, since a joint fit would then leave the plan without one.
  GroupFlight g = group("JOINT");
  g.callsign.reset();
  ASSERT_FALSE(Plans::fit_group(fixture.app, g));
  const FlightPlan plan = *fixture.own_plan();
  EXPECT_NE(plan.id, "tbn-4");
  EXPECT_EQ(plan.source, PlanSource::Blank);
  EXPECT_EQ(idents(plan), (Words{"EGLL", "KJFK"}));
  EXPECT_EQ(plan.callsign, "MINE1");  // not joint: its own identity stays
  EXPECT_FALSE(plan.route || plan.alternate || plan.flight);
  EXPECT_EQ(plan.revision, 1u);
  // The undo steps belonged to the route of the replaced plan, so they must not carry over to the
  // new one.
  EXPECT_TRUE(fixture.plans.lock()->undo.empty());

  // A joint group without a callsign leaves none.
  ASSERT_FALSE(Plans::fit_group(fixture.app, [&] {
    GroupFlight joint = group("joint");
    joint.callsign.reset();
    return joint;
  }()));
  EXPECT_FALSE(fixture.own_plan()->callsign);
}

// Both airports are looked up before the plan is touched, so its id stays and no group is set.
// When both are unknown, the origin is the one named.
TEST(GroupPlan, AnUnknownAirportRefusesWithNothingChanged) {
  PlanApp fixture;
  const FlightPlan mine = between("EGLL", "KBOS", "tbn-4");
  fixture.own(mine);
  EXPECT_EQ(Plans::fit_group(fixture.app, group("joint", "EGLL", "ZZ99")),
            "ZZ99 isn't in the list of airports");
  EXPECT_EQ(Plans::fit_group(fixture.app, group("joint", "YY88", "ZZ99")),
            "YY88 isn't in the list of airports");
  EXPECT_EQ(fixture.own_plan()->id, "tbn-4");
  EXPECT_FALSE(fixture.own_plan()->group);
}

}  // namespace
