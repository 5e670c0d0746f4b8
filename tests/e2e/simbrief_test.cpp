// The SimBrief link through the harness against the fake SimBrief: the Pilot ID saved and sent,
// the section the pages see, the plan line logged once, the failures' sentences, and the worker's
// decision that SimBrief's plan is the flight's with X-Plane's aircraft 7.9 or 8.1 nm from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "build_settings.h"
#include "fakes/fake_simbrief.h"
#include "fakes/xplane_peer.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Gives the keys in the order Json holds them. The lists expected below aren't alphabetical, so
// they also check the order in which the section is written.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Moves on by one character after a find, so overlapping finds count: "aa" is in "aaa" twice.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Sends the command and waits until the fake has seen `queries` requests in all.
void wake_and_wait(Process& harness, const FakeSimBrief& fake, const std::string& command, const Json& args,
                   std::size_t queries) {
  // The command's answer doesn't wait for the fetch, so the fake's count is watched. The count is
  // of all requests since the fake began, and reaching it means the request was seen, not that its
  // answer has been dealt with. A failed ASSERT here leaves only this helper; the test goes on.
  ask(harness, command, args);
  ASSERT_TRUE(FakeSite::wait_until([&] { return fake.queries().size() >= queries; })) << command;
}

TEST(SimBriefThroughTheHarness, SavesThePilotFetchesAndShowsTheSection) {
  FakeSimBrief fake;
  ASSERT_TRUE(fake.listening());
  fake.otherwise(FakeSimBrief::plan(FakeSimBrief::ofp()));
  Folders folders;
  Process harness({harness_path(), "--simbrief=" + fake.base()}, folders);

  wake_and_wait(harness, fake, "set_simbrief", {{"pilot", "  123456  "}}, 1);
  // The blanks around the ID are gone before it is saved, and so from the request as well.
  EXPECT_EQ(read_file(folders.data() / "simbrief.json"), R"({"pilot":"123456"})");
  const auto shown =
      state_when(harness, [](const Json& s) { return s.at("simbrief").at("plan").is_object(); });
  ASSERT_TRUE(shown);
  const Json section = shown->at("simbrief");
  EXPECT_EQ(keys_of(section),
            (std::vector<std::string>{"pilot", "plan", "current", "error", "next", "looking"}));
  EXPECT_EQ(keys_of(section.at("plan")),
            (std::vector<std::string>{"id", "made", "callsign", "flightNumber", "airline", "aircraftType",
                                      "registration", "origin", "destination", "alternate", "route",
                                      "cruiseFt", "originRunway", "destinationRunway", "enrouteS"}));
  EXPECT_EQ(section.at("pilot"), "123456");
  EXPECT_EQ(section.at("plan").at("id"), "OFP1");
  EXPECT_TRUE(section.at("error").is_null());
  const auto request = fake.requests().front();
  EXPECT_EQ(request.method, "GET");
  // An ID of digits only goes as userid; the names further down go as username.
  EXPECT_EQ(request.target, "/api/xml.fetcher.php?userid=123456&json=1");
  EXPECT_TRUE(request.body.empty());

  const Json briefing = ask(harness, "simbrief_briefing").at("answer");
  EXPECT_EQ(briefing.at("id"), "OFP1");
  EXPECT_EQ(briefing.at("units"), "lb");

  // The same OFP again: nothing new to log.
  wake_and_wait(harness, fake, "refresh_simbrief", Json::object(), 2);
  // The fetch has to be over before the pilot changes, so that the repeated plan has been handled
  // under the first one.
  ASSERT_TRUE(state_when(harness, [](const Json& s) { return s.at("simbrief").at("looking") == false; }));

  wake_and_wait(harness, fake, "set_simbrief", {{"pilot", "John Smith"}}, 3);
  wake_and_wait(harness, fake, "set_simbrief", {{"pilot", "ab_c-1.2~"}}, 4);
  const auto queries = fake.queries();
  // The list counts from 0, so these are the third and fourth requests. A space has to be escaped,
  // while the letters, digits, "_", "-", "." and "~" of the second name may stand in a URL as they
  // are.
  EXPECT_EQ(queries[2], "username=John%20Smith&json=1");
  EXPECT_EQ(queries[3], "username=ab_c-1.2~&json=1");

  // The plan module's import answers SimBrief's own sentences.
  fake.queue(FakeSimBrief::refusal("No flight plan on file for the specified user"));
  // The import does a fetch of its own, which meets the queued refusal in place of the usual plan,
  // and hands the sentence back as its error.
  EXPECT_EQ(ask(harness, "import_simbrief").value("error", ""),
            "No flight plan on SimBrief yet. Make one on " + std::string(tbn::build::simbrief_domain) +
                ", then try again");
  const auto refused =
      state_when(harness, [](const Json& s) { return s.at("simbrief").at("error").is_string(); });
  ASSERT_TRUE(refused);
  // A refusal also clears the plan shown before, and the briefing with it.
  EXPECT_TRUE(refused->at("simbrief").at("plan").is_null());
  EXPECT_TRUE(ask(harness, "simbrief_briefing").at("answer").is_null());
  fake.queue(FakeSimBrief::html());
  // The page gets a sentence for the pilot, while the log, checked at the end, has the technical
  // reason.
  EXPECT_EQ(ask(harness, "import_simbrief").value("error", ""),
            "SimBrief's answer made no sense. Try again in a while");

  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
  const std::string log = read_file(folders.log_file());
  // Four fetches brought this plan: one for each of three pilots and the refresh. Three lines mean
  // the refresh logged nothing.
  EXPECT_EQ(count_of(log, "simbrief: plan OFP1 for BAW1 EGLL to KJFK, 5 fixes"), 3u)
      << "once for the first pilot and once for each pilot after";
  EXPECT_NE(log.find("simbrief: No flight plan on SimBrief yet"), std::string::npos);
  EXPECT_NE(log.find("SimBrief: the answer isn't JSON"), std::string::npos);
}

// The earth's radius in nautical miles times the radians in a degree: about 60.04 nm for a degree
// of latitude. Plan and aircraft share a longitude, so the difference in latitude alone gives the
// distance.
constexpr double kNmPerDegree = 3440.065 * 0.017453292519943295;
constexpr double kAircraftLat = 47.0;
constexpr double kAircraftLon = 8.0;

// Standing still on the ground, the simulator running.
void parked(XplanePeer& peer, double lat) {
  // The position goes out as a float, which near 47 degrees is exact to about 0.000002 degrees, so
  // it can't be compared for equality later.
  peer.set(std::map<std::string, float>{
      {"sim/flightmodel/position/latitude", static_cast<float>(lat)},
      {"sim/flightmodel/position/longitude", static_cast<float>(kAircraftLon)},
      {"sim/flightmodel/position/elevation", 400.0f},
      {"sim/flightmodel/position/y_agl", 0.0f},
      {"sim/flightmodel/position/groundspeed", 0.0f},
      {"sim/flightmodel/failures/onground_any", 1.0f},
      {"sim/aircraft/engine/acf_num_engines", 1.0f},
      {"sim/time/sim_speed", 1.0f},
      {"sim/time/ground_speed", 1.0f},
      {"sim/time/paused", 0.0f},
      {"sim/version/xplane_internal_version", 121000},
  });
}

bool aircraft_at(const Json& state, double lat) {
  const Json& aircraft = state.at("aircraft");
  // The checks for object and number come first because a State without an aircraft would make the
  // reads throw. The margin of 0.0001 degrees covers the float's rounding and is far below the
  // 0.0033 degrees the aircraft moves later.
  return state.at("sim") == "flying" && aircraft.is_object() && aircraft.at("latitude").is_number() &&
         std::abs(aircraft.at("latitude").get<double>() - lat) < 1e-4;
}

TEST(SimBriefThroughTheHarness, ThePlanIsTheFlightsWithin8NmOfItsFirstFix) {
  XplanePeer peer;
  ASSERT_TRUE(peer.bound());
  FakeSimBrief fake;
  // The aircraft is moved, not the plan: its first fix lies 8.1 nm north of the start.
  const double first_fix = kAircraftLat + 8.1 / kNmPerDegree;
  fake.otherwise(FakeSimBrief::plan(FakeSimBrief::ofp("OFP1", first_fix, kAircraftLon)));
  Folders folders;
  std::filesystem::create_directories(folders.data());
  parked(peer, kAircraftLat);
  Process harness(
      {harness_path(), "--simbrief=" + fake.base(), "--xplane=127.0.0.1:" + std::to_string(peer.port())},
      folders);
  wake_and_wait(harness, fake, "set_simbrief", {{"pilot", "123456"}}, 1);
  // Both halves have to be there, the aircraft at its place and the plan fetched, or "not current"
  // would prove nothing.
  ASSERT_TRUE(state_when(harness, [](const Json& s) {
    return aircraft_at(s, kAircraftLat) && s.at("simbrief").at("plan").is_object();
  }));

  // Two wakes: the second fetch starts only in the cycle after the one the first woke, so by then a
  // whole cycle has judged the plan with the aircraft 8.1 nm away.
  wake_and_wait(harness, fake, "refresh_simbrief", Json::object(), 2);
  ASSERT_TRUE(state_when(harness, [](const Json& s) { return s.at("simbrief").at("looking") == false; }));
  wake_and_wait(harness, fake, "refresh_simbrief", Json::object(), 3);
  const auto far = state_of(harness);
  ASSERT_TRUE(far);
  // With SimBrief's plan not taken for this flight, there is no plan at all.
  EXPECT_EQ(far->at("simbrief").at("current"), false);
  EXPECT_TRUE(far->at("parts").at("plan").is_null()) << far->at("parts").dump();

  // 0.2 nm north leaves 7.9 nm to the first fix. The test asks for no new fetch, so only the
  // distance has changed.
  const double near = kAircraftLat + 0.2 / kNmPerDegree;
  parked(peer, near);
  const auto current = state_when(harness, [](const Json& s) {
    // The plan is null until it is taken over, and value() throws on null, so is_object has to be
    // asked first.
    const Json& plan = s.at("parts").at("plan");
    return s.at("simbrief").at("current") == true && plan.is_object() && plan.value("ofp", "") == "OFP1";
  });
  ASSERT_TRUE(current);
  EXPECT_EQ(current->at("parts").at("plan").at("source"), "simbrief");
  // The plan was handed over with all its fixes, the same five the log line counts in the test
  // above.
  EXPECT_EQ(current->at("parts").at("plan").at("fixes").size(), 5u);

  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
