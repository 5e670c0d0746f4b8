/*
 * Pins down how a FlightPlan is written as JSON and read back, and what the functions that build a
 * plan or replace its route keep or clear. Much of it compares exact text, so the order of keys,
 * the form of numbers and the choice between null and a missing key are all part of what is held
 * fixed. Reading fails as a whole with tbn::rec::Error when a value doesn't fit. Several tests
 * start from full_plan() and look at which of its fields survive a call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "plan/plan.h"
#include "plan_sample.h"

namespace {

using namespace tbn::plan;
using tbn::plan::testing::full_plan;

// The exact bytes, in the order written: absent optional values are null, while group and file are
// left out. Adding, renaming or moving a key in the writer has to be matched here.
constexpr const char* kEmptyWritten =
    R"({"id":"","revision":0,"source":"blank","auto":false,"flight":null,"made":null,"aircraftType":null,)"
    R"("registration":null,"airline":null,"flightNumber":null,"callsign":null,"origin":null,"destination":null,)"
    R"("alternate":null,"originRunway":null,"destinationRunway":null,"cruiseFt":null,"route":null,"fixes":[],)"
    R"("topOfDescent":null,"unresolved":[],"ofp":null,"enrouteS":null})";

TEST(FlightPlanJson, EmptyObjectReadsAsDefaultsAndWritesEveryKeyButGroupAndFile) {
  // White space before and after the record is accepted.
  const FlightPlan plan = FlightPlan::from_json(" {} \n");
  EXPECT_EQ(plan.id, "");
  EXPECT_EQ(plan.source, PlanSource::Blank);
  EXPECT_FALSE(plan.origin);
  EXPECT_EQ(plan.to_json(), kEmptyWritten);
  EXPECT_EQ(tbn::rec::to_text(plan.to_value()), kEmptyWritten);
}

TEST(FlightPlanJson, WrittenPlanReadsBackAndTheStateValueHasTheSameBytes) {
  const FlightPlan plan = full_plan();
  const std::string text = plan.to_json();
  // Two ways of writing have to agree: the direct text and the value put into the state.
  EXPECT_EQ(tbn::rec::to_text(plan.to_value()), text);
  // Comparing text after a round trip catches a value that is written but not read back, without
  // listing the fields.
  EXPECT_EQ(FlightPlan::from_json(text).to_json(), text);
  // Number and text forms: a whole number keeps its ".0", a very small one gets an exponent, and a
  // tab is written as a backslash and a t.
  EXPECT_NE(text.find(R"("cruiseFt":35000.0)"), std::string::npos);
  EXPECT_NE(text.find(R"("toGoNm":1.5e-7)"), std::string::npos);
  EXPECT_NE(text.find(R"("route":"DCT\tX")"), std::string::npos);
  // The closing brace is part of the match, so group and file must be the last keys of the plan.
  EXPECT_NE(text.find(R"("group":{"id":"g1","letter":"B","mode":"joint"},"file":"a.pln"})"),
            std::string::npos);
  // here and pause appear because they are set on this fix; the next test shows them left out when
  // they aren't.
  EXPECT_NE(text.find(R"("airport":false,"here":true,"atNm":55.5,"plannedS":600.0,"plannedKg":4000.5,)"
                      R"("airway":"UN871","pause":true})"),
            std::string::npos);
}

TEST(FlightPlanJson, FixWithoutFlagsLeavesThemOutAndReadsFromItsIdentAlone) {
  Fix fix;
  fix.ident = "ABC";
  EXPECT_EQ(tbn::rec::to_text(fix),
            R"({"ident":"ABC","lat":0.0,"lon":0.0,"altFt":null,"stepFt":null,"airport":false,"atNm":0.0})");
  // Missing keys of a fix take their defaults, and a descent without altFt reads as having none.
  const FlightPlan plan = FlightPlan::from_json(
      R"({"fixes":[{"ident":"ABC"}],"topOfDescent":{"lat":1,"lon":2,"leg":0,"toGoNm":3}})");
  ASSERT_EQ(plan.fixes.size(), 1u);
  EXPECT_EQ(tbn::rec::to_text(plan.fixes[0]), tbn::rec::to_text(fix));
  EXPECT_FALSE(plan.topOfDescent->altFt);
}

TEST(FlightPlanJson, ReadsWhatThePartAllows) {
  struct Case {
    const char* text;
    PlanSource source;
  };
  // A source may be a plain name or an object with that name and null. Unknown keys are skipped, a
  // record may be an array in field order with its tail left out, and 4294967295 is the largest
  // 32-bit revision.
  for (const Case& c : std::vector<Case>{
           {R"({"source":{"simbrief":null}})", PlanSource::SimBrief},
           {R"({"source":"volanta","colour":[1,2]})", PlanSource::Volanta},
           {R"(["tbn-1",3,"simbrief"])", PlanSource::SimBrief},
           {R"({"origin":null,"flight":null,"topOfDescent":null,"revision":4294967295})", PlanSource::Blank},
       }) {
    EXPECT_EQ(FlightPlan::from_json(c.text).source, c.source) << c.text;
  }
  // A number without a decimal point is accepted where a double is wanted.
  EXPECT_EQ(FlightPlan::from_json(R"({"cruiseFt":35000})").cruiseFt, 35000.0);
}

TEST(FlightPlanJson, RefusesTheWholeRecord) {
  // Brackets that are opened and not closed, used below under an unknown key: skipping a value
  // doesn't mean accepting broken text.
  std::string deep;
  for (int i = 0; i < 127; ++i) deep += "[";
  // A revision must be whole and fit 32 bits, so 4294967296 is one too many. Source names are
  // case-sensitive, null is refused where a field isn't optional, and a repeated key or text after
  // the record fails. Both descents lack one required member: leg in the object, toGoNm in the
  // array.
  for (const std::string& text : std::vector<std::string>{
           R"({"revision":1.5})",
           R"({"revision":-1})",
           R"({"revision":4294967296})",
           R"({"source":"SimBrief"})",
           R"({"source":{"simbrief":1}})",
           R"({"auto":null})",
           R"({"id":null})",
           R"({"fixes":null})",
           R"({"unresolved":null})",
           R"({"route":"a","route":"b"})",
           R"({"topOfDescent":{"lat":1,"lon":2,"toGoNm":3}})",
           R"({"topOfDescent":[1,2,null,0]})",
           R"({"fixes":[{"lat":null}]})",
           R"({"origin":{"code":"X","latitude":1}})",
           R"({} x)",
           R"("plan")",
           R"({"colour":)" + deep,
       }) {
    EXPECT_THROW(FlightPlan::from_json(text), tbn::rec::Error) << text;
  }
}

TEST(FlightPlanIds, GrowWithinTheRunEvenInOneMillisecond) {
  // The id is the time in whole milliseconds: 4000000000.0005 s is 4000000000000.5 ms, cut to
  // 4000000000000. The last number is shared by the whole run, so this time lies far ahead; an
  // earlier call in the same process with a later one would break the expected ids.
  const FlightPlan first = FlightPlan::make_new(PlanSource::Blank, 4'000'000'000.0005);
  const FlightPlan second = FlightPlan::make_new(PlanSource::Volanta, 4'000'000'000.0005);
  EXPECT_EQ(first.id, "tbn-4000000000000");
  EXPECT_EQ(second.id, "tbn-4000000000001");
  // The time made keeps the clock's value, even though the id had to be moved on by one.
  EXPECT_EQ(second.made, 4'000'000'000.0005);
  EXPECT_EQ(second.revision, 0u);
  EXPECT_EQ(second.source, PlanSource::Volanta);
  // A clock behind the last number still gets a larger one.
  EXPECT_EQ(FlightPlan::make_new(PlanSource::Blank, 1).id, "tbn-4000000000002");
}

TEST(FlightPlanBuilders, FromSimTakesTheAircraftAndOnTheGroundTheNearestAirport) {
  // Without an aircraft the plan is blank but still gets an id.
  const FlightPlan none = FlightPlan::from_sim(std::nullopt);
  EXPECT_TRUE(none.id.starts_with("tbn-"));
  EXPECT_FALSE(none.aircraftType || none.origin || none.destination);
  EXPECT_TRUE(none.fixes.empty());

  tbn::sim::SimAircraft aircraft;
  aircraft.model = "C172";
  aircraft.registration = "HB-ABC";
  aircraft.latitude = 47.4582;
  aircraft.longitude = 8.5555;
  aircraft.onGround = true;
  const FlightPlan ground = FlightPlan::from_sim(aircraft);
  EXPECT_EQ(ground.aircraftType, "C172");
  EXPECT_EQ(ground.registration, "HB-ABC");
  ASSERT_TRUE(ground.origin);
  EXPECT_EQ(ground.origin->code, "LSZH");
  EXPECT_FALSE(ground.destination);
  EXPECT_TRUE(ground.fixes.empty());

  // Same position, now airborne: being on the ground is what gives the plan its origin.
  aircraft.onGround = false;
  EXPECT_FALSE(FlightPlan::from_sim(aircraft).origin);
}

TEST(FlightPlanBuilders, ResetRouteMakesTheTwoAirportFixesOnlyWithBothEnds) {
  FlightPlan plan = full_plan();
  // With one end missing no route can be made, so the old fixes go and nothing takes their place.
  plan.destination.reset();
  plan.reset_route();
  EXPECT_TRUE(plan.fixes.empty());
  EXPECT_TRUE(plan.unresolved.empty());
  EXPECT_FALSE(plan.topOfDescent || plan.ofp || plan.enrouteS || plan.originRunway || plan.file);
  EXPECT_EQ(plan.route, "DCT\tX");
  // The route text and the revision stay as they were; this call doesn't count itself as a change.
  EXPECT_EQ(plan.revision, 7u);

  plan = full_plan();
  plan.reset_route();
  ASSERT_EQ(plan.fixes.size(), 2u);
  EXPECT_TRUE(plan.fixes[0].airport);
  EXPECT_EQ(plan.fixes[1].ident, "LSGG");
  EXPECT_EQ(plan.fixes[0].atNm, 0);
  EXPECT_NEAR(plan.fixes[1].atNm, tbn::distance_nm(47.46, 8.55, 46.24, 6.11), 1e-9);
}

TEST(FlightPlanBuilders, TakeOfpRouteReplacesTheRoutePartAlone) {
  FlightPlan plan = full_plan();
  // Only some fields are filled in. Those left unset, such as the alternate and the destination
  // runway, end up empty in the plan too.
  OfpSummary ofp;
  ofp.id = "999";
  ofp.route = "N0450F350 DCT";
  ofp.cruiseFt = 37000;
  ofp.originRunway = "16";
  plan.take_ofp_route(ofp);
  EXPECT_TRUE(plan.fixes.empty());
  EXPECT_EQ(plan.route, "N0450F350 DCT");
  EXPECT_EQ(plan.cruiseFt, 37000);
  EXPECT_EQ(plan.originRunway, "16");
  EXPECT_FALSE(plan.destinationRunway || plan.alternate || plan.topOfDescent || plan.file);
  EXPECT_EQ(plan.ofp, "999");
  // Who flies, the group and the revision aren't part of the route and are left alone.
  EXPECT_EQ(plan.callsign, "QMA12");
  EXPECT_EQ(plan.revision, 7u);
  EXPECT_TRUE(plan.group);
}

TEST(FlightPlanStorable, ANonFiniteRequiredNumberCantBeKept) {
  FlightPlan plan = full_plan();
  EXPECT_TRUE(plan.storable());
  // JSON has no NaN. It would be written as null, which reading refuses for a required number, so
  // the plan couldn't be loaded again.
  plan.fixes[1].lat = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(plan.storable());
  plan = full_plan();
  plan.cruiseFt = std::numeric_limits<double>::infinity();  // optional: written null, read back absent
  EXPECT_TRUE(plan.storable());
}

}  // namespace
