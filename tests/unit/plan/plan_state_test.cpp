/*
 * Runs Plans against temporary folders: read_files gives a PlansContent, and set_plan and
 * save_dismissed change it together with plan.json and dismissed.json. set_plan returns a
 * std::error_code, which is false on success, so EXPECT_FALSE around a write means that it worked.
 * The last tests put a SimBrief summary into the State of a PlanApp, take a snapshot and check
 * which plan is made or chosen from it.
 */
#include "plan/plan_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "core/log.h"
#include "plan_fixture.h"

namespace {

using namespace tbn::plan;
using namespace tbn::plan::testing;

// Copies the raw text without parsing it, so the tests compare exact bytes. A file that can't be
// opened gives an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PlansFiles, AFirstStartHasNothingAndASetPlanIsExactlyItsJson) {
  tbn::testing::TempDir folder;
  PlansContent content = Plans::read_files(folder.path());
  EXPECT_FALSE(content.plan);
  EXPECT_FALSE(content.dismissed);
  const FlightPlan plan = FlightPlan::make_new(PlanSource::Blank, 1);
  EXPECT_FALSE(Plans::set_plan(content, plan));
  EXPECT_EQ(read_file(folder.path() / "plan.json"), plan.to_json());

  // A second read of the folder shows that the plan comes from the file and not from the content
  // in memory.
  const PlansContent again = Plans::read_files(folder.path());
  ASSERT_TRUE(again.plan);
  EXPECT_EQ(again.plan->to_json(), plan.to_json());
}

TEST(PlansFiles, NoPlanRemovesTheFileAndAMissingFileIsNoFailure) {
  tbn::testing::TempDir folder;
  PlansContent content = Plans::read_files(folder.path());
  ASSERT_FALSE(Plans::set_plan(content, FlightPlan::make_new(PlanSource::Blank, 1)));
  // The capture starts after the setup, so only the two removals below can add records.
  tbn::log::Capture log;
  EXPECT_FALSE(Plans::set_plan(content, std::nullopt));
  EXPECT_FALSE(fs::exists(folder.path() / "plan.json"));
  // By now plan.json is gone, and removing it again must give neither an error nor a log line.
  EXPECT_FALSE(Plans::set_plan(content, std::nullopt));
  EXPECT_TRUE(log.records().empty());
}

TEST(PlansFiles, AFailedWriteIsLoggedAndGivenBackWithThePlanKeptInMemory) {
  tbn::testing::TempDir folder;
  // A regular file stands where the folder should be, so the write fails whatever rights the user
  // running the test has.
  std::ofstream(folder.path() / "file") << "x";
  PlansContent content = Plans::read_files(folder.path() / "file");  // a folder that can't be made
  tbn::log::Capture log;
  const std::error_code failed = Plans::set_plan(content, FlightPlan::make_new(PlanSource::Blank, 1));
  EXPECT_TRUE(failed);
  EXPECT_TRUE(content.plan);
  EXPECT_TRUE(log.contains("plan: can't keep " + (folder.path() / "file" / "plan.json").string() + ": "));
}

TEST(PlansFiles, APlanWithANonFinitePositionNeverReachesTheFile) {
  tbn::testing::TempDir folder;
  PlansContent content = Plans::read_files(folder.path());
  FlightPlan good = plan_with(route_of({{"A", 1, 1}, {"B", 2, 2}}));
  ASSERT_FALSE(Plans::set_plan(content, good));
  FlightPlan bad = good;
  // JSON has no way to write NaN. The good plan is saved first, so the last check can show that
  // the refused one left the file as it was.
  bad.fixes[1].lat = std::numeric_limits<double>::quiet_NaN();
  tbn::log::Capture log;
  EXPECT_TRUE(Plans::set_plan(content, bad));
  EXPECT_TRUE(log.contains("plan: can't keep "));
  EXPECT_EQ(read_file(folder.path() / "plan.json"), good.to_json());
}

TEST(PlansFiles, AnUnreadablePlanIsPutAsideAndTheDismissedIdReadsBack) {
  tbn::testing::TempDir folder;
  // The text doesn't parse, so reading gives no plan, and plan.bad.json appears beside it.
  std::ofstream(folder.path() / "plan.json") << "{not json";
  // The file holds one bare JSON string. Its quotes belong to the file and are gone from
  // content.dismissed.
  std::ofstream(folder.path() / "dismissed.json") << R"("ofp-2")";
  const PlansContent content = Plans::read_files(folder.path());
  EXPECT_FALSE(content.plan);
  EXPECT_TRUE(fs::exists(folder.path() / "plan.bad.json"));
  EXPECT_EQ(content.dismissed, "ofp-2");
}

TEST(PlansFiles, ASecondDismissalReplacesTheFirst) {
  tbn::testing::TempDir folder;
  PlansContent content = Plans::read_files(folder.path());
  EXPECT_FALSE(Plans::save_dismissed(content, "1"));
  EXPECT_FALSE(Plans::save_dismissed(content, "2"));
  EXPECT_EQ(read_file(folder.path() / "dismissed.json"), R"("2")");
  EXPECT_EQ(content.dismissed, "2");
}

TEST(PlansFiles, WithoutAFolderEverythingStaysInMemory) {
  PlansContent content = Plans::read_files(std::nullopt);
  EXPECT_FALSE(content.path);
  // With no path to write to, setting a plan still counts as a success.
  EXPECT_FALSE(Plans::set_plan(content, FlightPlan::make_new(PlanSource::Blank, 1)));
  EXPECT_TRUE(content.plan);
}

// SimBrief's latest plan as the State holds it, fitting the flight.
void offer_ofp(PlanApp& a, const std::string& destination) {
  // A snapshot taken before this update lacks the offer, so callers take theirs afterwards.
  a.store.update(a.app, [&](tbn::state::State& s) {
    s.simbrief.current = true;
    s.simbrief.plan = tbn::state::Json{
        {"id", "ofp-1"},
        {"origin", "LSZH"},
        {"destination", destination},
        {"callsign", "QMA1"},
        {"fixes", tbn::state::Json::array({{{"ident", "LSZH"}, {"lat", 47.46}, {"lon", 8.55}},
                                           {{"ident", "GVA"}, {"lat", 46.25}, {"lon", 6.13}}})}};
  });
}

TEST(PlanFromOfpSummary, MakesTheAutomaticPlanUnlessDismissed) {
  PlanApp a;
  offer_ofp(a, "ZZZZ");
  const auto state = a.store.snapshot();
  const auto plan = plan_from_ofp_summary(state, std::nullopt);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->id, "ofp-1");
  EXPECT_EQ(plan->ofp, "ofp-1");
  EXPECT_TRUE(plan->autoPlan);
  EXPECT_EQ(plan->source, PlanSource::SimBrief);
  EXPECT_TRUE(plan->origin->name);  // from the airport table
  // Not in the table: the code alone at the last fix.
  EXPECT_EQ(plan->destination->code, "ZZZZ");
  EXPECT_FALSE(plan->destination->name);
  EXPECT_EQ(plan->destination->latitude, 46.25);
  // The distance at the second fix is the great circle from the first, since the route has a
  // single leg.
  EXPECT_NEAR(plan->fixes[1].atNm, great_circle_nm(47.46, 8.55, 46.25, 6.13), 1e-9);
  // The dismissed id equals the offered one, so the same state now gives no plan.
  EXPECT_FALSE(plan_from_ofp_summary(state, std::string("ofp-1")));
  auto stale = state;
  stale.simbrief.current = false;
  EXPECT_FALSE(plan_from_ofp_summary(stale, std::nullopt));
}

TEST(PlanToEdit, TakesTheShownAutomaticPlanFirstThenTheOwnThenSimBriefsThenANewOne) {
  PlanApp a;
  // The aircraft stands at LSZH, and with nothing else to edit the new plan takes that as its
  // origin.
  a.aircraft(47.4582, 8.5555, true);
  auto state = a.store.snapshot();
  PlansContent content;
  const FlightPlan fresh = Plans::plan_to_edit(content, state);
  EXPECT_EQ(fresh.origin->code, "LSZH");
  EXPECT_NE(fresh.id, "");

  offer_ofp(a, "LSGG");
  state = a.store.snapshot();
  // The flight is set in the snapshot only. The plan taken for editing must carry its id, F1, and
  // stop being automatic.
  state.logbook.flight = tbn::state::Json{{"id", "F1"}};
  FlightPlan offered = Plans::plan_to_edit(content, state);
  EXPECT_EQ(offered.id, "ofp-1");
  EXPECT_FALSE(offered.autoPlan);
  EXPECT_EQ(offered.flight, "F1");

  // The offer is still in the state, so getting "own" back shows that the own plan goes before it.
  content.plan = plan_with({}, "own");
  EXPECT_EQ(Plans::plan_to_edit(content, state).id, "own");

  FlightPlan shown = plan_with({}, "shown-auto");
  shown.autoPlan = true;
  // The state holds the shown plan as JSON. The own plan and the offer are both still there, and
  // this one must win over them.
  state.plan.plan = shown.to_value();
  const FlightPlan taken = Plans::plan_to_edit(content, state);
  EXPECT_EQ(taken.id, "shown-auto");
  EXPECT_FALSE(taken.autoPlan);
  EXPECT_EQ(taken.flight, "F1");
}

}  // namespace
