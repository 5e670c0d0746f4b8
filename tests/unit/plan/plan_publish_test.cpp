/*
 * Checks what publishing a flight plan puts into the app's state, and the distance figures behind
 * it. The PlansPublish tests set up a plan and, where needed, a recorded flight, a logbook entry
 * or an aircraft, call Plans::publish and read the shown view back. publish works from what is set
 * at that moment, so the set-up has to come first and a changed situation needs another call.
 * locate_on_route and estimate_at are tried directly on their arguments, while waypoint_estimate
 * reads what an earlier publish left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "plan/plan_state.h"
#include "plan_fixture.h"

namespace {

using namespace tbn::plan;
using namespace tbn::plan::testing;

// A point the given distance from (lat, lon) along a bearing, on the route's sphere.
std::pair<double, double> moved(double lat, double lon, double bearing_deg, double nm) {
  // The distance becomes an angle at the centre of the sphere. Bearings run clockwise from north,
  // so moved(0, 0, 180, 7.9) lands about 0.13° south of A.
  const double d = nm / kEarthRadiusNm;
  const double p1 = lat * kRadiansPerDegree;
  const double l1 = lon * kRadiansPerDegree;
  const double b = bearing_deg * kRadiansPerDegree;
  const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(b));
  // atan2 keeps the sign of the east-west part, so a bearing of 270 lowers the longitude. The
  // result isn't wrapped at ±180°.
  const double l2 =
      l1 + std::atan2(std::sin(b) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
  return {p2 / kRadiansPerDegree, l2 / kRadiansPerDegree};
}

// Along the equator eastward: A at 0°, B at 1°, C at 2°.
const std::vector<Fix> kEast = route_of({{"A", 0, 0}, {"B", 0, 1}, {"C", 0, 2}});
// About 60 nm. Both legs of kEast have this length, so the whole route is 2 * kLegNm.
const double kLegNm = great_circle_nm(0, 0, 0, 1);

TEST(LocateOnRoute, PlacesAPositionOnTheNearestLeg) {
  struct Case {
    const char* what;
    double lat, lon;
    std::size_t leg;
    double along, off;
  };
  // The distance along is held within the route: half a degree before A gives 0 and half a degree
  // beyond C gives both legs, with the overshoot counted as distance off.
  const std::vector<Case> cases = {
      {"abeam the first leg", 0.1, 0.5, 0, kLegNm / 2, great_circle_nm(0, 0.5, 0.1, 0.5)},
      {"before the first fix", 0, -0.5, 0, 0, kLegNm / 2},
      {"beyond the last fix", 0, 2.5, 1, 2 * kLegNm, kLegNm / 2},
      {"at the shared fix: the later leg", 0, 1, 1, kLegNm, 0},
  };
  for (const Case& c : cases) {
    const auto p = locate_on_route(kEast, c.lat, c.lon);
    ASSERT_TRUE(p) << c.what;
    EXPECT_EQ(p->leg, c.leg) << c.what;
    EXPECT_NEAR(p->alongNm, c.along, 1e-6) << c.what;
    EXPECT_NEAR(p->offNm, c.off, 1e-3) << c.what;
    EXPECT_NEAR(p->totalNm, 2 * kLegNm, 1e-9) << c.what;
  }
  // A single fix makes no leg, so there is nothing to be placed on.
  EXPECT_FALSE(locate_on_route(route_of({{"A", 0, 0}}), 0, 0));
  // Doubling back: the nearer leg wins.
  const auto back = route_of({{"A", 0, 0}, {"B", 0, 2}, {"C", 0.5, 1}});
  // At longitude 1.3 the leg from B to C runs at about 0.35° north. The first point is thus some
  // 0.05° from it but 0.3° from the equator leg; the second is 0.1° from the equator leg and much
  // further from the other.
  EXPECT_EQ(locate_on_route(back, 0.3, 1.3)->leg, 1u);
  EXPECT_EQ(locate_on_route(back, -0.1, 1.3)->leg, 0u);
}

TEST(PlansPublish, DoesNothingBeforeTheLogbookIsThere) {
  tbn::testing::TempDir folder;
  tbn::FakeClock clock;
  tbn::testing::RecordingShell shell;
  tbn::Runtime runtime{1, 1};
  // Built by hand instead of with PlanApp, so that the store and the plans are managed but no
  // logbook is.
  tbn::app::App app{shell, runtime, clock};
  auto& store = app.manage<tbn::state::Store>();
  app.manage<Plans>(Plans::read_files(folder.path())).lock()->plan = plan_with({});
  Plans::publish(app);
  EXPECT_TRUE(store.read([](const auto& s) { return s.plan.plan->is_null(); }));
}

TEST(PlansPublish, WithNoFlightThePlanIsShownWithItsPlannedTime) {
  PlanApp a;
  FlightPlan plan = plan_with(kEast);
  plan.enrouteS = 3000;
  plan.alternate = "LSGG";
  a.own(plan);
  Plans::publish(a.app);
  const auto view = a.view();
  EXPECT_EQ(tbn::rec::to_text(*view.plan), plan.to_json());
  EXPECT_TRUE(view.pending->is_null());
  // With no aircraft set there is no position to measure from, so these stay empty and the time
  // shown is the plan's own 3000 s.
  EXPECT_FALSE(view.progress || view.alongNm || view.leg || view.pastNm || view.eta);
  EXPECT_EQ(view.eteS, 3000);
  EXPECT_TRUE(view.etePlanned);
  EXPECT_EQ(view.alternate["code"], "LSGG");
  EXPECT_FALSE(view.canUndo);
}

TEST(PlansPublish, TiesThePlanToTheRecordedFlightOnlyNearItsStartOrRoute) {
  struct Case {
    const char* what;
    bool on_ground;
    double lat, lon;
    bool joins;
  };
  // Due south of A, at right angles to the route, so A is also the nearest point of the route. The
  // two distances bracket the limit on the ground.
  const auto [near_lat, near_lon] = moved(0, 0, 180, 7.9);
  const auto [far_lat, far_lon] = moved(0, 0, 180, 8.1);
  // Abeam the middle of the second leg, more than 100 nm from A: in the air it is the distance to
  // the route that decides, not the distance to its start.
  const auto [abeam_lat, abeam_lon] = moved(0, 1.5, 0, 59);
  const auto [off_lat, off_lon] = moved(0, 1.5, 0, 61);
  const std::vector<Case> cases = {
      {"on the ground 7.9 nm from the first fix", true, near_lat, near_lon, true},
      {"on the ground 8.1 nm away", true, far_lat, far_lon, false},
      {"airborne 59 nm abeam", false, abeam_lat, abeam_lon, true},
      {"airborne 61 nm abeam", false, off_lat, off_lon, false},
  };
  for (const Case& c : cases) {
    // A fresh app for each case, because joining writes the flight into the plan held and would
    // carry over to the next one.
    PlanApp a;
    a.own(plan_with(kEast));
    a.recording("F1");
    a.aircraft(c.lat, c.lon, c.on_ground);
    tbn::log::Capture log;
    Plans::publish(a.app);
    const auto view = a.view();
    // A plan that joins is shown and carries the flight's id. One that doesn't is still kept, but
    // as pending.
    EXPECT_EQ(a.own_plan()->flight.has_value(), c.joins) << c.what;
    EXPECT_EQ(view.plan->is_object(), c.joins) << c.what;
    EXPECT_EQ(view.pending->is_object(), !c.joins) << c.what;
    EXPECT_EQ(log.contains("plan: tbn-1 joins flight F1"), c.joins) << c.what;
  }
  // Without fixes an airborne flight takes the plan at once.
  PlanApp a;
  a.own(plan_with({}));
  a.recording("F1");
  a.aircraft(10, 10, false);
  Plans::publish(a.app);
  EXPECT_EQ(a.own_plan()->flight, "F1");
}

TEST(PlansPublish, APlanWhoseFlightIsLoggedIsDoneWithAndOneThrownAwayWaits) {
  PlanApp a;
  FlightPlan plan = plan_with(kEast);
  plan.flight = "F0";
  a.own(plan);
  ASSERT_FALSE(Plans::set_plan(*a.plans.lock(), plan));
  {
    // The block ends this capture before the test starts its second one.
    tbn::log::Capture log;
    Plans::publish(a.app);
    EXPECT_TRUE(log.contains("plan: F0 thrown away; tbn-1 is for the next flight"));
  }
  EXPECT_FALSE(a.own_plan()->flight);
  EXPECT_TRUE(a.view().plan->is_object());

  // The plan has to be put back with its flight, since the publish above cleared it.
  a.own(plan);
  // The logbook entry is the one difference from the first half: the same plan is now dropped
  // along with its file instead of waiting.
  a.logged("F0");
  tbn::log::Capture log;
  Plans::publish(a.app);
  EXPECT_TRUE(log.contains("plan: tbn-1 flown (F0), done with"));
  EXPECT_FALSE(a.own_plan());
  EXPECT_FALSE(fs::exists(a.plan_file()));
  EXPECT_TRUE(a.view().plan->is_null());
}

TEST(PlansPublish, MeasuresProgressAndALiveTimeFromFiftyKnots) {
  PlanApp a;
  FlightPlan plan = plan_with(kEast);
  plan.enrouteS = 999;
  a.own(plan);
  // Halfway along the first of two equal legs: a quarter of the route done and one and a half legs
  // to go. Just under 50 kt the planned 999 s still stands and no arrival time is given.
  a.aircraft(0.01, 0.5, false, 49.9);
  Plans::publish(a.app);
  auto view = a.view();
  EXPECT_NEAR(*view.progress, 0.25, 1e-6);
  EXPECT_NEAR(*view.alongNm, kLegNm / 2, 1e-3);
  EXPECT_NEAR(*view.toGoNm, 1.5 * kLegNm, 1e-3);
  EXPECT_EQ(view.leg, 0u);
  EXPECT_EQ(view.eteS, 999);
  EXPECT_TRUE(view.etePlanned);
  EXPECT_FALSE(view.eta);

  // The same place at 50 kt switches to the live figure: about 90 nm at 50 kt is 1.8 hours, or
  // some 6480 s.
  a.aircraft(0.01, 0.5, false, 50);
  Plans::publish(a.app);
  view = a.view();
  EXPECT_NEAR(*view.eteS, 1.5 * kLegNm / 50 * 3600, 0.1);
  EXPECT_NEAR(*view.eta, a.clock.now_unix_seconds() + *view.eteS, 1e-6);
  EXPECT_FALSE(view.etePlanned);
}

TEST(PlansPublish, TellsWhenTheAircraftFlewOnPastTheEnd) {
  struct Case {
    const char* what;
    double bearing, nm;
    bool past;
  };
  // Distances are taken from C at 2°. The last case is further than 15 nm from C but lies back on
  // the route, so distance from the end alone isn't enough.
  for (const Case& c : std::vector<Case>{{"15.0 nm beyond", 90, 15.0, false},
                                         {"15.1 nm beyond", 90, 15.1, true},
                                         {"20 nm back along the route", 270, 20, false}}) {
    PlanApp a;
    a.own(plan_with(kEast));
    const auto [lat, lon] = moved(0, 2, c.bearing, c.nm);
    a.aircraft(lat, lon, false, 100);
    Plans::publish(a.app);
    const auto past = a.view().pastNm;
    EXPECT_EQ(past.has_value(), c.past) << c.what;
    if (c.past) {
      EXPECT_NEAR(*past, c.nm, 1e-6) << c.what;
    }
  }
  // Circuits: the ends 10 nm apart.
  PlanApp a;
  FlightPlan circuit = plan_with(kEast);
  circuit.origin = tbn::airports::Place{"A", {}, {}, {}, 0, 0};
  // On the equator 10 / kLegNm degrees of longitude is 10 nm.
  circuit.destination = tbn::airports::Place{"B", {}, {}, {}, 0, 10 / kLegNm};
  a.own(circuit);
  // A whole leg beyond C, which would count as past the end if the origin and destination weren't
  // so close together.
  a.aircraft(0, 3, false, 100);
  Plans::publish(a.app);
  EXPECT_FALSE(a.view().pastNm);
}

TEST(PlansPublish, AnOlderPublicationThatComesLateChangesNothing) {
  PlanApp a;
  a.own(plan_with({}, "first"));
  Plans::publish(a.app);
  a.own(plan_with({}, "second"));
  Plans::publish(a.app);
  // A publication older than one applied: its generation is below the highest seen.
  a.plans.lock()->generation = 0;
  // The plan held is now "stale", yet the view has to keep "second".
  a.own(plan_with({}, "stale"));
  Plans::publish(a.app);
  EXPECT_EQ((*a.view().plan)["id"], "second");
}

TEST(PlansPublish, TheFlightSetUpFollowsThePlanShown) {
  PlanApp a;
  {
    // The inner block lets go of the logbook before publish, which changes set_up itself.
    auto held = a.book.lock();
    held->set_up = tbn::logbook::Upcoming{"20250101-100000", std::string("old"), std::nullopt};
  }
  a.own(plan_with({}, "new"));
  Plans::publish(a.app);
  EXPECT_EQ(a.book.lock()->set_up->plan, "new");

  // With no plan left there is nothing for the set-up flight to follow, so it is removed instead
  // of being given another plan.
  a.own(std::nullopt);
  tbn::log::Capture log;
  Plans::publish(a.app);
  EXPECT_FALSE(a.book.lock()->set_up);
  EXPECT_TRUE(log.contains("logbook: no flight set up now: the status set for it goes"));
}

TEST(WaypointEstimate, LiveWhileFlyingElseThePlannedFigures) {
  FlightPlan plan = plan_with(kEast);
  plan.fixes[1].plannedS = 1200;
  tbn::sim::SimAircraft air;
  air.onGround = false;
  air.groundSpeedKt = 50;
  air.fuelKg = 1000;

  // Fix 1 lies at kLegNm, so 10 nm further on gives -10. A passed fix gets 0 seconds and the
  // present time, here 100.
  auto e = estimate_at(kLegNm + 10, plan, air, 1, 100);
  ASSERT_TRUE(e);
  EXPECT_NEAR(e->nm, -10, 1e-9);
  EXPECT_TRUE(e->passed);
  EXPECT_EQ(e->s, 0);
  EXPECT_EQ(e->at, 100);
  EXPECT_FALSE(e->kg);  // no fuel flow
  EXPECT_FALSE(e->planned);

  air.fuelFlowKgh = 100;
  // From the start about 60 nm at 50 kt takes 1.2 hours, which burns 120 of the 1000 kg and leaves
  // about 880.
  e = estimate_at(0, plan, air, 1, 100);
  EXPECT_NEAR(*e->s, kLegNm / 50 * 3600, 1e-6);
  EXPECT_NEAR(*e->kg, 1000 - 100 * *e->s / 3600, 1e-6);

  air.onGround = true;
  // With no distance along, nm is counted from the start of the route, as the text below shows,
  // and the seconds come from the fix's plannedS.
  e = estimate_at(std::nullopt, plan, air, 1, 100);
  EXPECT_EQ(e->s, 1200);
  EXPECT_FALSE(e->kg || e->at);
  EXPECT_TRUE(e->planned);
  EXPECT_EQ(e->serialize(), R"({"nm":)" + tbn::rec::to_text(kLegNm) +
                                R"(,"s":1200.0,"kg":null,"at":null,"planned":true,"passed":false})");
  // Index 3 is one past the last of three fixes. That and a missing plan both give an empty
  // result.
  EXPECT_FALSE(estimate_at(0, plan, air, 3, 100));
  EXPECT_FALSE(estimate_at(0, std::nullopt, air, 0, 100));
}

TEST(WaypointEstimate, ReadsTheShownPlanAndTheDistanceLastPublished) {
  PlanApp a;
  a.own(plan_with(kEast));
  a.aircraft(0.01, 1.5, true);
  Plans::publish(a.app);
  // C lies two legs along and the published position one and a half, which leaves half a leg.
  const auto e = waypoint_estimate(a.app, 2);
  ASSERT_TRUE(e);
  EXPECT_NEAR(e->nm, kLegNm / 2, 1e-3);
  EXPECT_FALSE(e->planned);
  EXPECT_FALSE(waypoint_estimate(a.app, 3));
}

}  // namespace
