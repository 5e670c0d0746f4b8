/*
 * Checks typed routes from the smallest step up: cutting the text, splitting it into words,
 * reading coordinates and end words, then set_route, which turns the words into fixes. set_route
 * works on a PlansContent, replaces its plan, puts the earlier one on the undo list and returns
 * the pauses that were lost. Words that are neither airports nor coordinates are looked up in a
 * list of known fixes, which also carries the airways. The last test runs the same change as a
 * command on a PlanApp.
 */
#include "plan/plan_typed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/log.h"
#include "plan_fixture.h"

namespace {

using namespace tbn::plan;
using namespace tbn::plan::testing;
using Words = std::vector<std::string>;

// Runs set_route with the given plan as the current one and returns the plan that results. The
// optional lost receives the idents of the pauses that went away.
FlightPlan typed(FlightPlan plan, std::string_view text, const std::vector<Fix>& known = {},
                 std::vector<std::string>* lost = nullptr) {
  PlansContent plans;
  // This copy has to come before the next line, which moves from plan.
  plans.plan = plan;
  auto gone = set_route(plans, std::move(plan), text, known);
  if (lost) *lost = gone;
  return *plans.plan;
}

TEST(RouteText, IsTrimmedAndCutAtAWordWithin2000Bytes) {
  // The no-break space counts as white space at the ends, while the single spaces between the
  // words stay.
  EXPECT_EQ(route_text("\u00a0 EGLL DCT KJFK \t"), "EGLL DCT KJFK");
  EXPECT_EQ(route_text("   "), "");
  const std::string word(9, 'A');  // with its space, 10 bytes: 200 words fill exactly 2000 bytes
  std::string long_text;
  for (int i = 0; i < 205; ++i) long_text += word + " ";
  const std::string kept = route_text(long_text);
  // 200 words of 9 letters with 199 spaces between them make 1800 + 199 = 1999 bytes.
  EXPECT_EQ(kept.size(), 1999u);
  EXPECT_EQ(route_words(kept).size(), 200u);
  // A word across the 2000th byte goes, and everything after it.
  const std::string crossing = std::string(1995, 'B') + " CCCCCCCCCC DDDD";
  // The B word and its space take 1996 bytes, so the C word would end at 2006. DDDD alone would
  // just fit, at 2000, but words after the cut are not pulled forward.
  EXPECT_EQ(route_text(crossing), std::string(1995, 'B'));
  // A single word over the limit has no earlier word end to cut at, so nothing is left.
  EXPECT_EQ(route_text(std::string(2500, 'E')), "");
  // The cut never splits a character.
  const std::string wide = std::string(1999, 'F') + "é";
  // The last letter takes two bytes in UTF-8, so the word ends at byte 2001. It goes as a whole,
  // and no word stood before it.
  EXPECT_EQ(route_text(wide + " G"), "");
}

TEST(RouteWords, UpperCaseAndLeaveOutDctAndSpeedLevelGroups) {
  struct Case {
    std::string text;
    Words words;
  };
  // Upper case turns the sharp s into SS, and the em space separates words like a plain one. A
  // group is dropped only when speed and level stand together and nothing follows: N0450 alone and
  // N0450F350/X stay. The digits count too: N with three or four goes, as in N045F350, while two
  // or five leave an ordinary word.
  const std::vector<Case> cases = {
      {"egll dct  kjfk", {"EGLL", "KJFK"}},
      {"straße\u2003N0450F350 M082F350 K0830S1130 DCT", {"STRASSE"}},
      {"N0450 N0450F350/X DCTX", {"N0450", "N0450F350/X", "DCTX"}},
      {"N45F350 N04500F350 N045F350", {"N45F350", "N04500F350"}},
  };
  for (const Case& c : cases) EXPECT_EQ(route_words(c.text), c.words) << c.text;
}

TEST(RouteCoordinates, ReadEveryFormAndRefuseWhatIsOutOfRange) {
  struct Case {
    std::string word;
    std::optional<std::pair<double, double>> at;
    std::string ident;
  };
  // The ident is the position in whole minutes: 0.12 degrees is 7.2 minutes and gives 00007W, and
  // 15 minutes 30 seconds round up to 00016W. A longitude of minus zero is written as E. Refused
  // are 70 minutes, 91 degrees of latitude and 200 of longitude, and also INF, NAN and 0X10, which
  // a general number parser might take.
  const std::vector<Case> cases = {
      {"51.5,-0.12", std::pair{51.5, -0.12}, "5130N00007W"},
      {"51.5/-0.12", std::pair{51.5, -0.12}, "5130N00007W"},
      {"+51.5/1E-1", std::pair{51.5, 0.1}, "5130N00006E"},
      {"5130N00007W", std::pair{51.5, -7.0 / 60}, "5130N00007W"},
      {"513012N0001530W", std::pair{51.5 + 12.0 / 3600, -(15.0 / 60 + 30.0 / 3600)}, "5130N00016W"},
      {"4030S17512E", std::pair{-40.5, 175.2}, "4030S17512E"},
      {"51N000W", std::pair{51.0, -0.0}, "5100N00000E"},
      {"90S180E", std::pair{-90.0, 180.0}, "9000S18000E"},
      {"5170N00007W", std::nullopt, ""},
      {"9100N00000E", std::nullopt, ""},
      {"10,200", std::nullopt, ""},
      {"INF,0", std::nullopt, ""},
      {"NAN/0", std::nullopt, ""},
      {"+-1,0", std::nullopt, ""},
      {"0X10,0", std::nullopt, ""},
      {"5130N00007WX", std::nullopt, ""},
      {"513N00007W", std::nullopt, ""},
      {"NZAA", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto at = route_coordinate(c.word);
    // Stops the test on a mismatch, so past this line either both positions are set or neither is,
    // and checking one is enough before reading both.
    ASSERT_EQ(at.has_value(), c.at.has_value()) << c.word;
    if (!at) continue;
    EXPECT_NEAR(at->first, c.at->first, 1e-12) << c.word;
    EXPECT_NEAR(at->second, c.at->second, 1e-12) << c.word;
    // The ident is built from the position that was read, so different spellings of one place end
    // in the same ident.
    EXPECT_EQ(coordinate_ident(at->first, at->second), c.ident) << c.word;
  }
}

TEST(RouteEnds, TakeTheRunwayAfterTheSlashWhenItReadsAsOne) {
  struct Case {
    std::string word;
    std::optional<std::string> end;
    std::optional<EndWord> result;
  };
  // The second member is the code of the end the plan already has. With one set, only that code
  // matches, so EGLL is refused for EGKK. Without one, the word must be a known airport code, so
  // ZZZZ passes only where the plan names it. A bad runway such as 9, 27X or 270 is dropped, and
  // the airport still counts.
  const std::vector<Case> cases = {
      {"EGLL/RW27R", std::nullopt, EndWord{"EGLL", "27R"}},
      {"EGLL/27R", "EGLL", EndWord{"EGLL", "27R"}},
      {"EGLL/09", std::nullopt, EndWord{"EGLL", "09"}},
      {"EGLL/9", std::nullopt, EndWord{"EGLL", std::nullopt}},
      {"EGLL/27X", std::nullopt, EndWord{"EGLL", std::nullopt}},
      {"EGLL/RW", std::nullopt, EndWord{"EGLL", std::nullopt}},
      {"EGLL/270", std::nullopt, EndWord{"EGLL", std::nullopt}},
      {"EGLL", "EGKK", std::nullopt},
      {"ZZZZ", "ZZZZ", EndWord{"ZZZZ", std::nullopt}},
      {"ZZZZ", std::nullopt, std::nullopt},
      {"LHR", std::nullopt, std::nullopt},
      {"00N", std::nullopt, EndWord{"00N", std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(route_end_word(c.word, c.end), c.result) << c.word;
}

TEST(SetRoute, PlacesTheEditorsExampleAndFillsTheEnds) {
  FlightPlan plan = typed(plan_with({}), "NZWN/34 DCT 4030S17512E DCT NZAA");
  EXPECT_EQ(idents(plan), (Words{"NZWN", "4030S17512E", "NZAA"}));
  // The coordinate between the ends is a plain fix, so it must not be marked as an airport.
  EXPECT_TRUE(plan.fixes[0].airport && plan.fixes[2].airport && !plan.fixes[1].airport);
  EXPECT_DOUBLE_EQ(plan.fixes[1].lat, -40.5);
  EXPECT_DOUBLE_EQ(plan.fixes[1].lon, 175.2);
  EXPECT_EQ(plan.origin->code, "NZWN");
  EXPECT_EQ(plan.originRunway, "34");
  EXPECT_EQ(plan.destination->code, "NZAA");
  EXPECT_TRUE(plan.unresolved.empty());
  EXPECT_EQ(plan.route, "NZWN/34 DCT 4030S17512E DCT NZAA");
  EXPECT_EQ(plan.revision, 1u);
  // atNm adds up along the route, so the last fix holds the sum of both legs and not the direct
  // distance.
  EXPECT_NEAR(plan.fixes[2].atNm,
              great_circle_nm(plan.origin->latitude, plan.origin->longitude, -40.5, 175.2) +
                  great_circle_nm(-40.5, 175.2, plan.destination->latitude, plan.destination->longitude),
              1e-9);

  // With another origin, NZWN is just a waypoint and its runway is ignored.
  FlightPlan gatwick = plan_with({});
  gatwick.origin = airport("EGKK");
  gatwick.originRunway = "08R";
  const FlightPlan other = typed(gatwick, "NZWN/34 DCT 4030S17512E DCT NZAA");
  // The plan's own origin is put in front, because the first word doesn't name it.
  EXPECT_EQ(idents(other), (Words{"EGKK", "NZWN", "4030S17512E", "NZAA"}));
  EXPECT_FALSE(other.fixes[1].airport);
  EXPECT_EQ(other.origin->code, "EGKK");
  EXPECT_EQ(other.originRunway, "08R");

  // A lone airport is the origin, not the destination.
  const FlightPlan lone = typed(plan_with({}), "egll/27l");
  // Lower case is accepted here too, for the code as well as for the runway letter.
  EXPECT_EQ(lone.origin->code, "EGLL");
  EXPECT_EQ(lone.originRunway, "27L");
  EXPECT_FALSE(lone.destination);
}

TEST(SetRoute, AnEmptyTextLeavesTheEndsAndCutsThePlanLooseFromItsSources) {
  PlansContent plans;
  FlightPlan plan = plan_with({}, "tbn-7");
  plan.origin = airport("EGLL");
  plan.destination = airport("KJFK");
  plan.route = "OLD";
  plan.unresolved = {"X1"};
  plan.ofp = "123";
  plan.file = "a.pln";
  plan.enrouteS = 3600;
  plan.topOfDescent = Descent{};
  plan.source = PlanSource::SimBrief;
  plans.plan = plan;
  // The text trims to nothing, yet it counts as an edit: the fixes shrink to the two ends, the
  // revision rises and the earlier plan goes on the undo list.
  set_route(plans, plan, " \t ", {});
  const FlightPlan& now = *plans.plan;
  EXPECT_EQ(idents(now), (Words{"EGLL", "KJFK"}));
  // Any one of these still being set makes the whole expression true and fails the check.
  EXPECT_FALSE(now.route || now.ofp || now.file || now.enrouteS || now.topOfDescent);
  EXPECT_TRUE(now.unresolved.empty());
  EXPECT_EQ(now.source, PlanSource::SimBrief);
  EXPECT_EQ(now.revision, 1u);
  ASSERT_EQ(plans.undo.size(), 1u);
  // The undo entry is the plan as it was before the edit, with its route and its link to the OFP.
  EXPECT_EQ(plans.undo.back().route, "OLD");
  EXPECT_EQ(plans.undo.back().ofp, "123");
}

// EGLL to KJFK with AAA, BBB, CCC, DDD known from the plan's own route; BBB, CCC and DDD by UL9.
FlightPlan airway_plan(bool bbb_on_ul9 = true) {
  // The flag decides whether the UL9 stretch joins on to AAA. With it off, BBB is reached by UN1,
  // and UL9 begins only at CCC.
  FlightPlan plan = plan_with({});
  plan.origin = airport("EGLL");
  plan.destination = airport("KJFK");
  auto fixes = route_of({{"EGLL", 51.47, -0.46},
                         {"AAA", 52, -10},
                         {"BBB", 53, -20},
                         {"CCC", 53, -30},
                         {"DDD", 52, -40},
                         {"KJFK", 40.64, -73.78}});
  // The airway stands on the fix it leads to, so BBB with UL9 means the leg from AAA to BBB.
  fixes[2].airway = bbb_on_ul9 ? "UL9" : "UN1";
  fixes[3].airway = "UL9";
  fixes[4].airway = "UL9";
  // Planned values on one fix let a test see whether they survive a new route.
  fixes[3].altFt = 35000;
  fixes[3].plannedS = 1200;
  plan.fixes = fixes;
  return plan;
}

TEST(SetRoute, ExpandsAirwaysOnlyForwardsAndOnlyWhereTheKnownFixesHoldThem) {
  struct Case {
    std::string text;
    bool bbb_on_ul9;
    Words between;
    Words unresolved;
  };
  // From AAA, UL9 runs through BBB and CCC to DDD, so the fixes between are filled in. If BBB is
  // on UN1, or the text goes from DDD back to AAA, no stretch fits: both named fixes stay and UL9
  // becomes unresolved. Two airways in a row have no fix between them, so neither is placed. In
  // the last case the first egll is the origin itself, while the later EGLL is a waypoint.
  const std::vector<Case> cases = {
      {"AAA UL9 DDD", true, {"AAA", "BBB", "CCC", "DDD"}, {}},
      {"AAA UL9 CCC", true, {"AAA", "BBB", "CCC"}, {}},
      {"AAA UL9 DDD", false, {"AAA", "DDD"}, {"UL9"}},
      {"DDD UL9 AAA", true, {"DDD", "AAA"}, {"UL9"}},
      {"AAA UL9 UN866 DDD", true, {"AAA", "DDD"}, {"UL9", "UN866"}},
      {"UL9 AAA", true, {"AAA"}, {"UL9"}},
      {"AAA LHR 00N N0450 ZZZ", true, {"AAA", "00N"}, {"LHR", "N0450", "ZZZ"}},
      {"egll AAA EGLL kjfk", true, {"AAA", "EGLL"}, {}},
  };
  for (const Case& c : cases) {
    const FlightPlan plan = airway_plan(c.bbb_on_ul9);
    const FlightPlan now = typed(plan, c.text, plan.fixes);
    Words expected{"EGLL"};
    expected.insert(expected.end(), c.between.begin(), c.between.end());
    expected.push_back("KJFK");
    EXPECT_EQ(idents(now), expected) << c.text;
    EXPECT_EQ(now.unresolved, c.unresolved) << c.text;
    // The loop leaves out the first and last fix, as only the ends of the route may be airports.
    for (std::size_t i = 1; i + 1 < now.fixes.size(); ++i) EXPECT_FALSE(now.fixes[i].airport) << c.text;
  }
  // A known fix keeps its planned values.
  const FlightPlan plan = airway_plan();
  const FlightPlan now = typed(plan, "AAA CCC", plan.fixes);
  EXPECT_EQ(now.fixes[2].altFt, 35000);
  EXPECT_EQ(now.fixes[2].plannedS, 1200);
  EXPECT_EQ(now.fixes[2].airway, "UL9");
}

TEST(SetRoute, ATrailingAirwayRunsToTheDestination) {
  FlightPlan plan = airway_plan();
  auto known = route_of({{"AAA", 52, -10}, {"BBB", 53, -20}, {"KJFK", 40.64, -73.78}});
  known[1].airway = "UL9";
  known[2].airway = "UL9";
  // Nothing follows UL9, so the destination is its end: BBB and KJFK both carry it after AAA.
  EXPECT_EQ(idents(typed(plan, "AAA UL9", known)), (Words{"EGLL", "AAA", "BBB", "KJFK"}));
  // Without a stretch from the previous point, or without one, the run is found back from the
  // destination.
  plan.origin = airport("NZAA");
  // NZAA is not among the known fixes, so the search goes back from KJFK over the fixes on UL9. It
  // takes BBB and stops at AAA, which is on no airway.
  EXPECT_EQ(idents(typed(plan, "UL9", known)), (Words{"NZAA", "BBB", "KJFK"}));
  FlightPlan no_origin = airway_plan();
  no_origin.origin.reset();
  const FlightPlan backwards = typed(no_origin, "UL9", known);
  EXPECT_EQ(idents(backwards), (Words{"BBB", "KJFK"}));
  EXPECT_TRUE(backwards.unresolved.empty());
}

TEST(SetRoute, TakesTheNearerOfTwoKnownFixesAndTheFirstListedOtherwise) {
  FlightPlan plan = plan_with(route_of({{"VOR", 10, 10}}));
  OfpSummary ofp;
  ofp.fixes = route_of({{"VOR", 10, 10}, {"VOR", 51.5, 0}});
  ofp.fixes[0].altFt = 1;
  plan.fixes[0].altFt = 3;
  const auto known = known_fixes(ofp, plan);  // SimBrief's first
  // Two fixes from the OFP and one from the plan: the list keeps repeated idents, even at the same
  // position.
  ASSERT_EQ(known.size(), 3u);
  EXPECT_EQ(known[2].altFt, 3);
  plan.fixes.clear();
  plan.origin = airport("EGLL");
  const FlightPlan near = typed(plan, "VOR", known);
  // EGLL is the point before, and the second VOR lies far closer to it than the one at 10, 10.
  EXPECT_DOUBLE_EQ(near.fixes[1].lat, 51.5);
  plan.origin.reset();
  const FlightPlan first = typed(plan, "VOR", known);
  // Without an origin there is no point to measure from, so the first in the list is taken, the
  // OFP's with altitude 1.
  EXPECT_EQ(first.fixes[0].altFt, 1);
}

TEST(SetRoute, KeepsThePausesTheNewRouteStillHas) {
  FlightPlan plan = airway_plan();
  plan.fixes[1].pause = true;  // AAA
  plan.fixes[4].pause = true;  // DDD
  std::vector<std::string> lost;
  const FlightPlan now = typed(plan, "AAA CCC", plan.fixes, &lost);
  EXPECT_TRUE(now.fixes[1].pause);
  // CCC had no pause and AAA is still in the route, so only DDD is reported.
  EXPECT_EQ(lost, (Words{"DDD"}));
}

TEST(SetRouteCommand, PublishesTheRouteAndSaysWhichPausesWentAway) {
  PlanApp fixture;
  FlightPlan plan = airway_plan();
  // This is BBB. The text names no airway between AAA and DDD, so BBB drops out and its pause with
  // it.
  plan.fixes[2].pause = true;
  fixture.own(plan);
  ASSERT_TRUE(set_route_task(fixture.app, "AAA DDD").ok());
  EXPECT_EQ(idents(*fixture.own_plan()), (Words{"EGLL", "AAA", "DDD", "KJFK"}));
  const Json shown = *fixture.view().plan;
  EXPECT_EQ(shown["route"], "AAA DDD");
  const auto& events = fixture.shell.events;
  // Looks through the whole list, so other events around this one don't matter.
  EXPECT_NE(std::find(events.begin(), events.end(), "pause-said"), events.end());
  ASSERT_TRUE(std::filesystem::exists(fixture.plan_file()));
}

}  // namespace
