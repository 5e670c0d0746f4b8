// The flight plan through the harness with no simulator running: a new plan and its file, the
// page's check of the route it numbered, the ends that stay, undo to its bottom, and the pause
// lost with a change of the route.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Reads the file again on each call, so a test sees what the harness had written by then. Text
// that isn't JSON makes the parse throw, which fails the test.
Json plan_file(const Folders& folders) {
  return Json::parse(read_file(folders.data() / "plan.json"));
}

TEST(PlanThroughTheHarness, NewPlanWritesItsFileAndLogsIt) {
  Folders folders;
  Process harness({harness_path()}, folders);
  const Json answer = ask(harness, "new_plan");
  // A command that succeeds with nothing to tell answers null; a refusal comes under "error"
  // instead, as the next test reads it.
  EXPECT_TRUE(answer.at("answer").is_null()) << answer.dump();

  const std::string text = read_file(folders.data() / "plan.json");
  const Json plan = Json::parse(text);
  const std::string id = plan.at("id");
  EXPECT_TRUE(std::regex_match(id, std::regex("tbn-[0-9]{13}"))) << id;
  EXPECT_EQ(plan.at("revision"), 0);
  EXPECT_EQ(plan.at("source"), "blank");
  EXPECT_EQ(plan.at("auto"), false);
  EXPECT_TRUE(plan.at("flight").is_null());
  EXPECT_TRUE(plan.at("origin").is_null());
  EXPECT_EQ(plan.at("fixes"), Json::array());
  // These two keys are left out altogether while unset, unlike flight and origin, which are
  // present as null.
  EXPECT_FALSE(plan.contains("group"));
  EXPECT_FALSE(plan.contains("file"));
  EXPECT_EQ(text.find(' '), std::string::npos) << "compact";

  // The plan travels in the State's parts.
  const auto state = state_of(harness);
  ASSERT_TRUE(state);
  // Compared as text because Json's own equality takes 0 and 0.0 for the same number, while the
  // dumps differ.
  EXPECT_EQ(state->at("parts").at("plan").dump(), plan.dump());
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
  // Read after the process has ended, so the line has had its chance to be written. Each "?"
  // stands for an end the blank plan doesn't have.
  EXPECT_NE(read_file(folders.log_file()).find("plan: " + id + " (Blank), ? to ?"), std::string::npos);
}

TEST(PlanThroughTheHarness, RouteEditsAreCheckedAndUndoneToTheBottom) {
  Folders folders;
  Process harness({harness_path()}, folders);
  ask(harness, "new_plan");
  // One edit sets both ends, so the revision goes from 0 to 1, not 2. The blank before LSGG has to
  // be trimmed: the answers below name it without one.
  const Json edited =
      ask(harness, "edit_plan", {{"changes", {{"origin", "lszh"}, {"destination", " LSGG"}}}});
  ASSERT_TRUE(edited.at("answer").is_null()) << edited.dump();
  const Json plan = plan_file(folders);
  const std::string id = plan.at("id");
  ASSERT_EQ(plan.at("revision"), 1);
  ASSERT_EQ(plan.at("fixes").size(), 2u);

  // Kept as text, to show that the two refusals that follow leave the file as it was, byte for
  // byte.
  const std::string before = read_file(folders.data() / "plan.json");
  // The right plan with an old revision is refused, and so, next, is the right revision with
  // another plan's id.
  EXPECT_EQ(ask(harness, "direct_to", {{"index", 1}, {"planId", id}, {"revision", 0}}).value("error", ""),
            "The route's just changed: try that again");
  EXPECT_EQ(
      ask(harness, "remove_fix", {{"index", 1}, {"planId", "tbn-0"}, {"revision", 1}}).value("error", ""),
      "The route's just changed: try that again");
  EXPECT_EQ(read_file(folders.data() / "plan.json"), before);
  // The id and revision are right here, so the refusal is about the place alone: with two fixes, 0
  // and 1 are both ends.
  for (int index : {0, 1}) {
    EXPECT_EQ(
        ask(harness, "remove_fix", {{"index", index}, {"planId", id}, {"revision", 1}}).value("error", ""),
        "The route's ends stay: change From or To instead");
  }

  // Each direct raises the revision by one, so the counter is also the number the next request
  // must quote. It has to stop at the first failure, or every later request would be out of step.
  for (int revision = 1; revision <= 20; ++revision) {
    const Json direct = ask(harness, "direct_to", {{"index", 1}, {"planId", id}, {"revision", revision}});
    ASSERT_EQ(direct.value("answer", Json()), "Direct to LSGG") << direct.dump();
  }
  for (int undo = 0; undo < 20; ++undo) {
    const Json answer = ask(harness, "undo_route");
    ASSERT_TRUE(answer.contains("answer")) << answer.dump();
  }
  EXPECT_EQ(ask(harness, "undo_route").value("error", ""), "There's nothing to undo");
  // Undo counts upwards too: 1 after the edit, 20 directs and 20 undos make 41, and the refused
  // undo adds nothing. A page still holding an older number therefore doesn't match.
  EXPECT_EQ(plan_file(folders).at("revision"), 41);
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

TEST(PlanThroughTheHarness, ARouteChangeThatDropsAPausedWaypointSaysSo) {
  Folders folders;
  // The harness hasn't started yet, and a file stream doesn't make folders.
  fs::create_directories(folders.data());
  std::ofstream(folders.data() / "plan.json")
      << R"({"id":"tbn-5","revision":3,"origin":{"code":"LSZH","latitude":47.4647,"longitude":8.5492},)"
         R"("destination":{"code":"LSGG","latitude":46.2381,"longitude":6.1089},"fixes":[)"
         R"({"ident":"LSZH","lat":47.4647,"lon":8.5492,"airport":true},)"
         R"({"ident":"WILLI","lat":47.0,"lon":7.5},)"
         R"({"ident":"LSGG","lat":46.2381,"lon":6.1089,"airport":true}]})";
  Process harness({harness_path()}, folders);
  const Json set =
      ask(harness, "set_waypoint_pause", {{"index", 1}, {"planId", "tbn-5"}, {"revision", 3}, {"on", true}});
  ASSERT_EQ(set.value("answer", Json()), "The sim will pause at WILLI") << set.dump();
  EXPECT_EQ(plan_file(folders).at("fixes")[1].at("pause"), true);

  // The event comes before the answer.
  harness.send(
      Json{{"window", "main"}, {"invoke", "edit_plan"}, {"args", {{"changes", {{"origin", "LFSB"}}}}}}
          .dump());
  const auto said = harness.json_line([](const Json& l) { return l.value("event", "") == "pause-said"; });
  ASSERT_TRUE(said);
  EXPECT_EQ(said->at("payload"), "The pause at WILLI is off: it isn't in the route now");
  ASSERT_TRUE(harness.answer_to("edit_plan"));
  // Only the edit moved the revision from 3 to 4; setting the pause had left it alone.
  EXPECT_EQ(plan_file(folders).at("revision"), 4);
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
  EXPECT_NE(read_file(folders.log_file()).find("plan: The pause at WILLI is off: it isn't in the route now"),
            std::string::npos);
}

}  // namespace
