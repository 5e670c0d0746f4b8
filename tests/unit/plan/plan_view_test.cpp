/*
 * Writes plans to JSON with the plan's own code and reads them with the logbook's plan_view
 * functions, so the two sides must agree on each member's name and kind. The readers work on the
 * JSON value directly, for the whole plan or for one part of it. What is absent or of the wrong
 * kind gives an empty result and no exception.
 */
#include "logbook/plan_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plan_sample.h"

namespace {

using namespace tbn::plan;
using tbn::plan::testing::full_plan;

// Comparing the record text covers what is written of a fix in one check, and a failure prints
// both sides.
std::string written(const Fix& fix) {
  return tbn::rec::to_text(fix);
}

TEST(PlanViewRead, WhatThePlanWroteReadsBack) {
  const FlightPlan plan = full_plan();
  const Json value = plan.to_value();

  const auto facts = plan_facts(value);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->id, plan.id);
  EXPECT_EQ(facts->revision, plan.revision);
  EXPECT_TRUE(facts->autoPlan);
  EXPECT_EQ(facts->flight, plan.flight);
  EXPECT_EQ(facts->aircraftType, plan.aircraftType);
  EXPECT_EQ(facts->registration, plan.registration);
  EXPECT_EQ(facts->airline, plan.airline);
  EXPECT_EQ(facts->flightNumber, plan.flightNumber);
  EXPECT_EQ(facts->callsign, plan.callsign);
  EXPECT_EQ(facts->origin, plan.origin);
  EXPECT_EQ(facts->destination, plan.destination);
  EXPECT_EQ(facts->route, plan.route);
  EXPECT_EQ(facts->ofp, plan.ofp);
  EXPECT_EQ(facts->enrouteS, plan.enrouteS);
  ASSERT_TRUE(facts->group);
  EXPECT_EQ(tbn::rec::to_text(*facts->group), tbn::rec::to_text(*plan.group));
  EXPECT_EQ(plan_id(value), plan.id);

  const std::vector<Fix> fixes = plan_fixes(value);
  ASSERT_EQ(fixes.size(), 2u);
  // Reading one fix by its index must give the same as reading the whole list.
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    EXPECT_EQ(written(fixes[i]), written(plan.fixes[i]));
    ASSERT_TRUE(plan_fix(value, i));
    EXPECT_EQ(written(*plan_fix(value, i)), written(plan.fixes[i]));
  }
  // The plan has two fixes, so index 2 is the first one past the end.
  EXPECT_FALSE(plan_fix(value, 2));
  ASSERT_TRUE(last_plan_fix(value));
  EXPECT_EQ(written(*last_plan_fix(value)), written(plan.fixes.back()));
  ASSERT_TRUE(plan_top_of_descent(value));
  EXPECT_EQ(tbn::rec::to_text(*plan_top_of_descent(value)), tbn::rec::to_text(*plan.topOfDescent));
}

TEST(PlanViewRead, NothingWhereThereIsNoPlan) {
  // None of these is a JSON object, so each reader must come back empty.
  for (const Json& value : {Json(nullptr), Json::array(), Json("tbn-1"), Json(3)}) {
    SCOPED_TRACE(value.dump());
    EXPECT_FALSE(plan_facts(value));
    EXPECT_FALSE(plan_id(value));
    EXPECT_TRUE(plan_fixes(value).empty());
    EXPECT_FALSE(plan_fix(value, 0));
    EXPECT_FALSE(last_plan_fix(value));
    EXPECT_FALSE(plan_top_of_descent(value));
  }
  // A plan with nothing set is still a plan: its facts can be read, and only its parts are
  // missing.
  const Json no_route = FlightPlan().to_value();
  EXPECT_TRUE(plan_facts(no_route));
  EXPECT_TRUE(plan_fixes(no_route).empty());
  EXPECT_FALSE(last_plan_fix(no_route));
  EXPECT_FALSE(plan_top_of_descent(no_route));
}

TEST(PlanViewRead, AMemberOfAnotherKindReadsAsAbsent) {
  // One bad member must not spoil the others. The revision is text and isn't converted, so it
  // reads as 0, and auto is the number 1, which doesn't count as true. The origin is a string
  // where an object belongs, while the destination is well formed and must still come through.
  const Json value = Json::parse(
      R"({"id":"tbn-3","revision":"7","auto":1,"callsign":5,"origin":"LSZH","destination":{"code":"LSGG",)"
      R"("iata":null,"name":null,"town":null,"latitude":46.24,"longitude":6.11},"fixes":"none",)"
      R"("topOfDescent":[1]})");
  const auto facts = plan_facts(value);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->id, "tbn-3");
  EXPECT_EQ(facts->revision, 0u);
  EXPECT_FALSE(facts->autoPlan);
  EXPECT_FALSE(facts->callsign);
  EXPECT_FALSE(facts->origin);
  ASSERT_TRUE(facts->destination);
  EXPECT_EQ(facts->destination->code, "LSGG");
  EXPECT_TRUE(plan_fixes(value).empty());
  EXPECT_FALSE(plan_top_of_descent(value));
}

}  // namespace
