#include "plan/plan_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "plan_fixture.h"

namespace {

using namespace tbn::plan;
using namespace tbn::plan::testing;

FlightPlan zurich_to_geneva() {
  FlightPlan plan = plan_with({}, "tbn-5");
  plan.origin = airport("LSZH");
  plan.destination = airport("LSGG");
  plan.alternate = "LFLL";
  plan.callsign = "QMA12";
  plan.route = "DCT";
  plan.cruiseFt = 30000;
  plan.reset_route();
  return plan;
}

TEST(TypedTexts, AreTrimmedOfUnicodeSpaceAndUpperCasedInFull) {
  EXPECT_EQ(tbn::text::trim_text("\u00a0 lszh\t\u2003"), "lszh");
  EXPECT_EQ(tbn::text::trim_text("   "), "");
  EXPECT_EQ(tbn::text::upper_text("straße"), "STRASSE");
  EXPECT_TRUE(same_typed_text(std::string("QMA12"), " qma12 "));
  EXPECT_FALSE(same_typed_text(std::string("QMA12"), "QMA1"));
  EXPECT_TRUE(same_typed_text(std::nullopt, "  "));
  EXPECT_TRUE(std::holds_alternative<NoAirport>(known_airport(" ")));
  EXPECT_EQ(std::get<std::string>(known_airport(" zzzz")), "ZZZZ isn't in the list of airports");
  EXPECT_EQ(std::get<Place>(known_airport("lsgg ")).code, "LSGG");
}

TEST(ApplyChanges, ANewOriginRebuildsTheRouteAndCountsARevision) {
  FlightPlan plan = zurich_to_geneva();
  Changes changes;
  changes.origin = "  lfsb ";
  ASSERT_FALSE(apply_changes(plan, changes));
  EXPECT_EQ(plan.origin->code, "LFSB");
  ASSERT_EQ(plan.fixes.size(), 2u);
  EXPECT_NEAR(plan.fixes[1].atNm,
              great_circle_nm(plan.origin->latitude, plan.origin->longitude, plan.destination->latitude,
                              plan.destination->longitude),
              1e-9);
  EXPECT_EQ(plan.revision, 1u);
  EXPECT_FALSE(plan.route || plan.cruiseFt);
  EXPECT_EQ(plan.alternate, "LFLL");

  FlightPlan same = zurich_to_geneva();
  changes.origin = "LSZH";
  ASSERT_FALSE(apply_changes(same, changes));
  EXPECT_EQ(same.revision, 0u);
  EXPECT_EQ(same.route, "DCT");
}

TEST(ApplyChanges, FieldsAreCutAndCasedAndANewDestinationDropsTheAlternate) {
  FlightPlan plan = zurich_to_geneva();
  Changes changes;
  changes.callsign = "abcdefghijklmnopqrst";
  changes.airline = "Quill Air";
  changes.flightNumber = "qa 12";
  changes.registration = "   ";
  changes.destination = "LFSB";
  ASSERT_FALSE(apply_changes(plan, changes));
  EXPECT_EQ(plan.callsign, "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(plan.airline, "Quill Air");
  EXPECT_EQ(plan.flightNumber, "QA 12");
  EXPECT_FALSE(plan.registration);
  EXPECT_FALSE(plan.alternate);

  plan = zurich_to_geneva();
  changes = Changes{};
  changes.destination = "LFSB";
  changes.alternate = "lszh";
  ASSERT_FALSE(apply_changes(plan, changes));
  EXPECT_EQ(plan.alternate, "LSZH");
}

TEST(ApplyChanges, RefusalsLeaveThePlanAsItWas) {
  struct Case {
    const char* mode;  // none: not a group flight
    Changes changes;
    const char* refusal;
  };
  const char* airports_refused =
      "It's a group flight: everyone flies from and to the same airports. Leave the group to change them";
  const char* joint_refused = "It's a joint group flight: everyone flies the host's callsign and type";
  const std::vector<Case> cases = {
      {nullptr, {.callsign = "NEW", .origin = "zzzz"}, "ZZZZ isn't in the list of airports"},
      {"separate", {.destination = "LFSB"}, airports_refused},
      {"separate", {.origin = " "}, airports_refused},
      {"joint", {.callsign = "OTHER"}, joint_refused},
      {"joint", {.aircraftType = "A320"}, joint_refused},
  };
  for (const Case& c : cases) {
    FlightPlan plan = zurich_to_geneva();
    if (c.mode) plan.group = tbn::logbook::GroupRef{"g", "A", c.mode};
    const std::string before = plan.to_json();
    EXPECT_EQ(apply_changes(plan, c.changes), c.refusal);
    EXPECT_EQ(plan.to_json(), before);
  }
  FlightPlan joint = zurich_to_geneva();
  joint.group = tbn::logbook::GroupRef{"g", "A", "joint"};
  EXPECT_FALSE(apply_changes(
      joint, {.registration = "hb-x", .callsign = " qma12 ", .origin = "LSZH", .alternate = "LFSB"}));
  EXPECT_EQ(joint.registration, "HB-X");
  EXPECT_EQ(joint.callsign, "QMA12");
  FlightPlan separate = zurich_to_geneva();
  separate.group = tbn::logbook::GroupRef{"g", "A", "separate"};
  EXPECT_FALSE(apply_changes(separate, {.callsign = "OTHER"}));
}

TEST(FromVolanta, CopiesTheFlightAndTakesSimBriefsRouteBetweenTheSameAirports) {
  const tbn::state::Json flight = {
      {"callsign", "HBABC"},
      {"registration", "HBABC"},
      {"aircraft", "C172"},
      {"route", "DCT"},
      {"origin", {{"icao", "LSZH"}}},
      {"arrival",
       {{"icao", "XX99"}, {"iata", "XXX"}, {"name", "Strip"}, {"latitude", 46.0}, {"longitude", 7.0}}},
  };
  FlightPlan plan = from_volanta(flight, std::nullopt);
  EXPECT_EQ(plan.source, PlanSource::Volanta);
  EXPECT_FALSE(plan.callsign);
  EXPECT_EQ(plan.aircraftType, "C172");
  EXPECT_EQ(plan.origin->code, "LSZH");
  EXPECT_EQ(plan.destination->code, "XX99");
  EXPECT_FALSE(plan.destination->town);
  EXPECT_EQ(plan.fixes.size(), 2u);
  EXPECT_EQ(plan.route, "DCT");

  OfpSummary ofp;
  ofp.id = "77";
  ofp.origin = "LSZH";
  ofp.destination = "XX99";
  ofp.route = "SIMBRIEF";
  plan = from_volanta(flight, ofp);
  EXPECT_EQ(plan.ofp, "77");
  EXPECT_EQ(plan.route, "SIMBRIEF");
  EXPECT_EQ(plan.source, PlanSource::Volanta);

  auto no_place = flight;
  no_place["arrival"] = {{"icao", "XX99"}};
  plan = from_volanta(no_place, std::nullopt);
  EXPECT_FALSE(plan.destination);
  EXPECT_TRUE(plan.fixes.empty());
}

TEST(PlanCommands, NewPlanIsAdoptedWithTheLogLineAndAGroupFlightRefusesIt) {
  PlanApp a;
  tbn::log::Capture log;
  ASSERT_TRUE(new_plan(a.app).ok());
  const auto plan = a.own_plan();
  ASSERT_TRUE(plan);
  EXPECT_TRUE(log.contains("plan: " + plan->id + " (Blank), ? to ?"));
  EXPECT_FALSE(plan->flight);
  EXPECT_EQ((*a.view().plan)["id"], plan->id);

  FlightPlan grouped = *plan;
  grouped.group = tbn::logbook::GroupRef{"g", "A", "joint"};
  a.own(grouped);
  EXPECT_EQ(new_plan(a.app).sentence(), "You're in a group flight: leave it first");
  EXPECT_EQ(clear_plan(a.app, grouped.id).sentence(),
            "It's a group flight's plan: leave the group to be done with it");
}

TEST(PlanCommands, ClearPlanRemovesTheOwnPlanOrDismissesSimBriefs) {
  PlanApp a;
  ASSERT_TRUE(new_plan(a.app).ok());
  const std::string id = a.own_plan()->id;
  ASSERT_TRUE(fs::exists(a.plan_file()));
  ASSERT_TRUE(clear_plan(a.app, "nothing").ok());
  EXPECT_TRUE(a.own_plan());
  ASSERT_TRUE(clear_plan(a.app, id).ok());
  EXPECT_FALSE(a.own_plan());
  EXPECT_FALSE(fs::exists(a.plan_file()));

  a.store.update(a.app, [](tbn::state::State& s) {
    s.simbrief.current = true;
    s.simbrief.plan = tbn::state::Json{{"id", "ofp-9"}, {"origin", "LSZH"}, {"destination", "LSGG"}};
  });
  Plans::publish(a.app);
  ASSERT_EQ((*a.view().plan)["auto"], true);
  ASSERT_TRUE(clear_plan(a.app, "ofp-9").ok());
  EXPECT_EQ(a.plans.lock()->dismissed, "ofp-9");
  EXPECT_TRUE(fs::exists(a.folder.path() / "dismissed.json"));
  EXPECT_TRUE(a.view().plan->is_null());
}

TEST(PlanCommands, UsePlanForFlightNeedsAFlightFirstThenAPlan) {
  PlanApp a;
  EXPECT_EQ(use_plan_for_flight(a.app).sentence(), "There's no flight going");
  a.recording("F1");
  EXPECT_EQ(use_plan_for_flight(a.app).sentence(), "There's no plan of your own");
  a.own(plan_with({}));
  ASSERT_TRUE(use_plan_for_flight(a.app).ok());
  EXPECT_EQ(a.own_plan()->flight, "F1");
}

TEST(PlanCommands, EditPlanTakesOverTheAutomaticPlanAndEmptiesTheUndoList) {
  PlanApp a;
  a.own(zurich_to_geneva());
  ASSERT_TRUE(edit_plan(a.app, {.callsign = "NEW"}).ok());
  a.plans.lock()->undo.resize(3);
  ASSERT_TRUE(edit_plan(a.app, {.callsign = "NEWER"}).ok());
  EXPECT_EQ(a.plans.lock()->undo.size(), 3u);
  ASSERT_TRUE(edit_plan(a.app, {.origin = "LFSB"}).ok());
  EXPECT_TRUE(a.plans.lock()->undo.empty());
  EXPECT_EQ(a.own_plan()->callsign, "NEWER");
  EXPECT_EQ(edit_plan(a.app, {.origin = "ZZZZ"}).sentence(), "ZZZZ isn't in the list of airports");
}

}  // namespace
