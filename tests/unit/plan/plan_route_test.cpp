/*
 * Tests the changes a pilot can make to a route: removing a waypoint, going direct, setting pauses
 * and undoing. remove_fix and direct_to work on a PlansContent, answering with the waypoints whose
 * pauses were lost or with a sentence that says why not; an accepted change raises the revision
 * and puts the former route on the undo list. The command forms do the same on the app's own plan,
 * and the caller must name the id and revision it saw. Where the aircraft is comes in as an
 * AircraftLeg, and having none means there is nothing behind it.
 */
#include "plan/plan_route.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/log.h"
#include "plan_fixture.h"

namespace {

using namespace tbn::plan;
using namespace tbn::plan::testing;

// An airport at each end and three waypoints along the equator, a degree apart.
std::vector<Fix> five() {
  // Indexes 0 and 4 are the ends, and each leg is about 60 nm.
  auto fixes = route_of({{"AAAA", 0, 0}, {"W1", 0, 1}, {"W2", 0, 2}, {"W3", 0, 3}, {"BBBB", 0, 4}});
  fixes.front().airport = true;
  fixes.back().airport = true;
  return fixes;
}

TEST(RemoveFix, RefusesInTheTablesOrderAndChangesNothing) {
  struct Case {
    std::uint64_t index;
    std::optional<AircraftLeg> leg;
    std::string refusal;
  };
  // Index 5 is one past the last fix. In the last case the aircraft is halfway between W2 and W3,
  // so the fix its leg starts from already counts as behind.
  const std::vector<Case> cases = {
      {5, std::nullopt, "There's no such waypoint"},
      {0, std::nullopt, "The route's ends stay: change From or To instead"},
      {4, std::nullopt, "The route's ends stay: change From or To instead"},
      {2, AircraftLeg{2, 0, 2.5}, "W2 is behind you"},
  };
  for (const Case& c : cases) {
    PlansContent plans;
    plans.plan = plan_with(five());
    const auto answer = remove_fix(plans, *plans.plan, c.index, c.leg);
    ASSERT_FALSE(answer.ok());
    // A refusal leaves the plan as it was, with no new revision and no undo entry.
    EXPECT_EQ(answer.sentence(), c.refusal);
    EXPECT_EQ(plans.plan->revision, 0u);
    EXPECT_TRUE(plans.undo.empty());
  }
  PlansContent plans;
  FlightPlan plan = plan_with(five());
  plan.fixes[2].here = true;
  plans.plan = plan;
  EXPECT_EQ(remove_fix(plans, plan, 2, std::nullopt).sentence(), "That's where you went direct from");
}

TEST(RemoveFix, TakesTheWaypointOutMeasuresAgainAndRemembersTheRoute) {
  PlansContent plans;
  FlightPlan plan = plan_with(five());
  plan.fixes[3].pause = true;
  plans.plan = plan;
  // The aircraft is between W1 and W2, so W2 is still ahead and may go.
  auto lost = remove_fix(plans, plan, 2, AircraftLeg{1, 0, 1.5});
  ASSERT_TRUE(lost.ok());
  EXPECT_TRUE(lost.value().empty());
  EXPECT_EQ(idents(*plans.plan), (std::vector<std::string>{"AAAA", "W1", "W3", "BBBB"}));
  EXPECT_NEAR(plans.plan->fixes[2].atNm, great_circle_nm(0, 0, 0, 3), 1e-9);
  // W3 has moved from index 3 to 2 and kept its pause, which is why no pause was reported lost.
  EXPECT_TRUE(plans.plan->fixes[2].pause);
  EXPECT_EQ(plans.plan->revision, 1u);
  ASSERT_EQ(plans.undo.size(), 1u);
  // The undo entry holds the route from before the change, with all five fixes.
  EXPECT_EQ(plans.undo.back().fixes.size(), 5u);
}

TEST(DirectTo, FromTheAirCutsTheRouteAtTheAircraftAndNamesThePausesLost) {
  PlansContent plans;
  FlightPlan plan = plan_with(five());
  plan.fixes[2].pause = true;
  plans.plan = plan;
  // The aircraft is on the first leg, a little north of it. AAAA stays as that leg's start, the
  // position goes in after it, and W1 and W2 drop out. W1 had no pause, so W2 alone is named.
  auto lost = direct_to(plans, plan, 3, AircraftLeg{0, 0.05, 0.5});
  ASSERT_TRUE(lost.ok());
  EXPECT_EQ(lost.value(), std::vector<std::string>{"W2"});
  EXPECT_EQ(idents(*plans.plan), (std::vector<std::string>{"AAAA", "PPOS", "W3", "BBBB"}));
  const Fix& here = plans.plan->fixes[1];
  EXPECT_TRUE(here.here);
  EXPECT_FALSE(here.airport || here.pause);
  EXPECT_EQ(here.lat, 0.05);
  // Measured through the aircraft's position, as the sum of two legs, not straight from AAAA to
  // W3.
  EXPECT_NEAR(plans.plan->fixes[2].atNm, great_circle_nm(0, 0, 0.05, 0.5) + great_circle_nm(0.05, 0.5, 0, 3),
              1e-9);
  EXPECT_EQ(pause_text(lost.value()), "The pause at W2 is off: it isn't in the route now");

  // The waypoint right after the leg: nothing left out.
  PlansContent next;
  next.plan = plan_with(five());
  ASSERT_TRUE(direct_to(next, *next.plan, 1, AircraftLeg{0, 0.05, 0.5}).ok());
  EXPECT_EQ(idents(*next.plan), (std::vector<std::string>{"AAAA", "PPOS", "W1", "W2", "W3", "BBBB"}));
}

TEST(DirectTo, FromTheGroundKeepsTheFirstFixAndEvenANoChangeCountsAsAChange) {
  PlansContent plans;
  plans.plan = plan_with(five());
  // No aircraft leg means no position to insert: the route is cut right after its first fix.
  ASSERT_TRUE(direct_to(plans, *plans.plan, 3, std::nullopt).ok());
  EXPECT_EQ(idents(*plans.plan), (std::vector<std::string>{"AAAA", "W3", "BBBB"}));

  PlansContent two;
  two.plan = plan_with(route_of({{"AAAA", 0, 0}, {"BBBB", 0, 1}}));
  // The two fixes are already direct, so the route stays the same, yet the change is counted and
  // can be undone.
  ASSERT_TRUE(direct_to(two, *two.plan, 1, std::nullopt).ok());
  EXPECT_EQ(two.plan->revision, 1u);
  EXPECT_EQ(two.undo.size(), 1u);
  // Index 2 is past the end of this two-fix route and gets the same sentence as the start.
  for (std::uint64_t index : {0u, 2u}) {
    EXPECT_EQ(direct_to(two, *two.plan, index, std::nullopt).sentence(), "That's where the route starts");
  }
  // This route is now AAAA, W3, BBBB, so leg 1 starts at W3 and W3 is behind.
  EXPECT_EQ(direct_to(plans, *plans.plan, 1, AircraftLeg{1, 0, 2}).sentence(), "W3 is behind you");
}

TEST(AircraftLeg, OnlyWhileFlyingAirborneWithAFinitePosition) {
  PlanApp a;
  const auto fixes = five();
  a.aircraft(0.01, 2.5, false);
  EXPECT_EQ(aircraft_leg(a.store.snapshot(), fixes)->leg, 2u);
  // The same place on the ground gives no leg, and neither does a position that isn't a number. A
  // direct-to then follows the path for the ground.
  a.aircraft(0.01, 2.5, true);
  EXPECT_FALSE(aircraft_leg(a.store.snapshot(), fixes));
  a.aircraft(std::numeric_limits<double>::quiet_NaN(), 2.5, false);
  EXPECT_FALSE(aircraft_leg(a.store.snapshot(), fixes));
}

TEST(Remeasure, PutsTheTopOfDescentBackOnTheRouteOrDropsIt) {
  FlightPlan plan = plan_with(five());
  const double leg = great_circle_nm(0, 0, 0, 1);
  // The position and leg given are deliberately off the route, because they are worked out again
  // from toGoNm. A point exactly on a fix goes to the leg that ends there, here leg 2.
  plan.topOfDescent = Descent{9, 9, 30000, 0, leg};  // one leg before the end: exactly at W3
  plan.remeasure();
  ASSERT_TRUE(plan.topOfDescent);
  EXPECT_EQ(plan.topOfDescent->leg, 2u);
  EXPECT_NEAR(plan.topOfDescent->lon, 3, 1e-9);
  EXPECT_NEAR(plan.topOfDescent->lat, 0, 1e-9);
  EXPECT_EQ(plan.topOfDescent->altFt, 30000);

  // The route is four legs long, so one and a half to go is 2.5 legs from the start: halfway along
  // leg 2, at longitude 2.5.
  plan.topOfDescent->toGoNm = 1.5 * leg;
  plan.remeasure();
  EXPECT_EQ(plan.topOfDescent->leg, 2u);
  EXPECT_NEAR(plan.topOfDescent->lon, 2.5, 1e-9);

  // Five legs to go is more than the four there are, so there is no place for it on the route.
  plan.topOfDescent->toGoNm = 5 * leg;
  plan.remeasure();
  EXPECT_FALSE(plan.topOfDescent);
  // One for each call, including the one that dropped the descent.
  EXPECT_EQ(plan.revision, 3u);
}

TEST(CarryPauses, MovesEachPauseToItsWaypointWithinOneMile) {
  Fix w1;
  w1.ident = "W1";
  w1.pause = true;
  Fix twin = w1;
  twin.lat = 0.001;
  Fix far = w1;
  far.ident = "W2";
  far.lat = 1;
  // The new W1 is 0.6 nm from where w1 was, so both w1 and twin find it and neither is lost. W2
  // stands exactly where w1 was, but its ident differs; its own old place is 60 nm away.
  auto fixes = route_of({{"W1", 0, 0.01}, {"W2", 0, 0}, {"PPOS", 0, 2}});
  // PPOS matches in name and place, but a point marked here can't take a pause, so it is reported
  // as lost.
  fixes[2].here = true;
  Fix ppos = far;
  ppos.ident = "PPOS";
  ppos.lat = 0;
  ppos.lon = 2;
  const auto lost = carry_pauses(fixes, {w1, twin, far, ppos});
  EXPECT_TRUE(fixes[0].pause);
  EXPECT_FALSE(fixes[1].pause || fixes[2].pause);
  EXPECT_EQ(lost, (std::vector<std::string>{"W2", "PPOS"}));
  EXPECT_EQ(pause_text(lost), "The pauses at W2, PPOS are off: they aren't in the route now");
  EXPECT_FALSE(pause_text({}));
}

TEST(SetPause, RefusesTheEndsDirectPointsAndWaypointsBehind) {
  FlightPlan plan = plan_with(five());
  plan.fixes[1].here = true;
  plan.fixes[2].pause = true;
  EXPECT_EQ(set_pause(plan, 5, true, std::nullopt).sentence(), "There's no such waypoint");
  EXPECT_EQ(set_pause(plan, 0, true, std::nullopt).sentence(), "Pauses are for the route's waypoints");
  EXPECT_EQ(set_pause(plan, 1, true, std::nullopt).sentence(), "Pauses are for the route's waypoints");
  // The aircraft is on the last leg, so W3 is behind it.
  EXPECT_EQ(set_pause(plan, 3, true, AircraftLeg{3, 0, 3.5}).sentence(), "W3 is behind you");
  // Switching a pause off is allowed even for a waypoint behind. The answer is the waypoint's
  // ident.
  EXPECT_EQ(set_pause(plan, 2, false, AircraftLeg{3, 0, 3.5}).value(), "W2");
  EXPECT_FALSE(plan.fixes[2].pause);
  // A pause isn't a change of route, so the revision stays and a caller's copy of it remains
  // valid.
  EXPECT_EQ(plan.revision, 0u);
}

TEST(RouteCommands, AStaleRevisionIsRefusedAndTwentyOneChangesUndoTwentyTimes) {
  PlanApp a;
  a.own(plan_with(route_of({{"AAAA", 0, 0}, {"BBBB", 0, 1}}), "tbn-7"));
  // The plan is at revision 0. A wrong revision and a wrong id are both refused before anything is
  // written.
  EXPECT_EQ(direct_to_command(a.app, 1, "tbn-7", 1).sentence(), "The route's just changed: try that again");
  EXPECT_EQ(direct_to_command(a.app, 1, "tbn-8", 0).sentence(), "The route's just changed: try that again");
  EXPECT_FALSE(fs::exists(a.plan_file()));
  // Each command has to name the revision the one before it left.
  for (std::uint32_t revision = 0; revision < 21; ++revision) {
    auto answer = direct_to_command(a.app, 1, "tbn-7", revision);
    ASSERT_TRUE(answer.ok()) << answer.sentence();
    EXPECT_EQ(answer.value(), "Direct to BBBB");
  }
  // No publish is called in this test: the command itself brings the view up to date.
  EXPECT_TRUE(a.view().canUndo);
  // The undo list holds 20 routes, so the 21st change pushed out the oldest and the 21st undo
  // finds nothing.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(undo_route_command(a.app).ok());
  EXPECT_EQ(undo_route_command(a.app).sentence(), "There's nothing to undo");
  // Undoing counts upwards as well: 21 changes and 20 undos make 41.
  EXPECT_EQ(a.own_plan()->revision, 41u);
  EXPECT_FALSE(a.view().canUndo);
  a.own(std::nullopt);
  EXPECT_EQ(undo_route_command(a.app).sentence(), "There's no plan of your own");
}

TEST(RouteCommands, AnUndoThatLosesPausesSaysSo) {
  PlanApp a;
  a.own(plan_with(five(), "p"));
  ASSERT_TRUE(remove_fix_command(a.app, 2, "p", 0).ok());
  // With W2 gone, W3 is at index 2 and the plan at revision 1.
  ASSERT_EQ(set_waypoint_pause_command(a.app, 2, "p", 1, true).value(), "The sim will pause at W3");
  FlightPlan with_new = *a.own_plan();
  // A waypoint the restored route lacks, paused after the change.
  with_new.fixes.insert(with_new.fixes.begin() + 1, route_of({{"NEW", 0, 0.5}}).front());
  with_new.fixes[1].pause = true;
  a.own(with_new);
  tbn::log::Capture log;
  ASSERT_TRUE(undo_route_command(a.app).ok());
  EXPECT_EQ(idents(*a.own_plan()), (std::vector<std::string>{"AAAA", "W1", "W2", "W3", "BBBB"}));
  // The remembered route had no pause at W3. It was set after the change, and the undo carries it
  // over from the current route.
  EXPECT_TRUE(a.own_plan()->fixes[3].pause);
  EXPECT_TRUE(log.contains("plan: The pause at NEW is off: it isn't in the route now"));
  // A lost pause is also told to the shell as an event, besides the log line.
  const auto& events = a.shell.events;
  EXPECT_NE(std::find(events.begin(), events.end(), "pause-said"), events.end());
}

TEST(ClearPauseAt, ClearsTheFirstPausedWaypointOfThatIdentWithinOneMile) {
  PlanApp a;
  auto fixes = route_of({{"AAAA", 0, 0}, {"W1", 0, 1}, {"W1", 0, 1.001}, {"BBBB", 0, 2}});
  fixes[1].pause = true;
  fixes[2].pause = true;
  a.own(plan_with(fixes));
  Plans::clear_pause_at(a.app, "W1", 0.025, 1);  // 1.5 nm away
  EXPECT_TRUE(a.own_plan()->fixes[1].pause);
  // Both W1 fixes are within a mile of this point, being about 0.06 nm apart, but a call clears
  // one pause: the first in route order.
  Plans::clear_pause_at(a.app, "W1", 0, 1);
  EXPECT_FALSE(a.own_plan()->fixes[1].pause);
  EXPECT_TRUE(a.own_plan()->fixes[2].pause);
  EXPECT_EQ(a.own_plan()->revision, 0u);
}

}  // namespace
