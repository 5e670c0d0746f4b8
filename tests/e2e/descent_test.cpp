// The top-of-descent pause through the harness with a stand-in X-Plane that never pauses, and the
// descent settings file read at start and written by its command.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "fakes/xplane_peer.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;
using namespace std::chrono_literals;

// Each test writes its input files into a Folders directory, starts the harness as a separate
// process and talks to it in lines of JSON. In the first, the plan and the settings come from
// files, while cruise_at moves the aircraft by setting values on the X-Plane peer. Its results are
// read back from three sides: the commands that reached the peer, the harness's events and
// answers, and the log once the process has ended. The second runs without a peer and looks at the
// settings file alone.
constexpr double kMetresPerFoot = 0.3048;

// Due north along 8° E from 47° to 49°, its top of descent at 48° at FL300.
Json northbound_plan() {
  Json fixes = Json::array();
  // Half a degree of latitude is 30 nm, so WP0 to WP4 lie at 47, 47.5, 48, 48.5 and 49 with atNm
  // 0, 30, 60, 90 and 120.
  for (int i = 0; i <= 4; ++i)
    fixes.push_back(
        {{"ident", "WP" + std::to_string(i)}, {"lat", 47 + 0.5 * i}, {"lon", 8.0}, {"atNm", 30.0 * i}});
  // The numbers must agree with the fixes: the top of descent is at WP2, 60 nm along a route of
  // 120 nm, which leaves the 60 in toGoNm.
  return {{"id", "tbn-1781524800000"},
          {"source", "blank"},
          {"cruiseFt", 30000.0},
          {"fixes", fixes},
          {"topOfDescent", {{"lat", 48.0}, {"lon", 8.0}, {"altFt", 30000.0}, {"leg", 1}, {"toGoNm", 60.0}}}};
}

// Level at FL300 heading north, the simulator running.
void cruise_at(XplanePeer& peer, double lat) {
  // X-Plane gives elevation and y_agl in metres but the pilot's altimeter in feet, so 30000 ft
  // goes in as 9144 m for the first and as 30000 for the last.
  peer.set(std::map<std::string, float>{
      {"sim/flightmodel/position/latitude", static_cast<float>(lat)},
      {"sim/flightmodel/position/longitude", 8.0f},
      {"sim/flightmodel/position/elevation", static_cast<float>(30000 * kMetresPerFoot)},
      {"sim/cockpit2/gauges/indicators/altitude_ft_pilot", 30000.0f},
      {"sim/flightmodel/position/y_agl", static_cast<float>(28000 * kMetresPerFoot)},
      {"sim/flightmodel/position/groundspeed", 230.0f},
      {"sim/flightmodel/position/vh_ind_fpm", 0.0f},
      {"sim/flightmodel/position/psi", 0.0f},
      {"sim/flightmodel/failures/onground_any", 0.0f},
      {"sim/aircraft/engine/acf_num_engines", 1.0f},
      {"sim/flightmodel/engine/ENGN_running[0]", 1.0f},
      {"sim/time/sim_speed", 1.0f},
      {"sim/time/ground_speed", 1.0f},
      {"sim/time/paused", 0.0f},
      {"sim/version/xplane_internal_version", 121000},
  });
}

bool pause_sent(const XplanePeer& peer) {
  const auto commands = peer.commands();
  return std::any_of(commands.begin(), commands.end(),
                     [](const auto& c) { return c.path == "sim/operation/pause_on"; });
}

// The card's own call, which only its window can make.
Json ask_from_card(Process& harness) {
  // Without an answer line this gives an empty object, so callers can poll with contains() and
  // value() and no exception.
  harness.send(Json{{"window", "pause"}, {"invoke", "pause_card"}, {"args", Json::object()}}.dump());
  return harness.answer_to("pause_card").value_or(Json::object());
}

// The defaults let lines without an event or a payload count as no match, but the line itself must
// be an object, since value() throws on other types.
bool said(const Json& line, const std::string& text) {
  return line.value("event", "") == "pause-said" && line.value("payload", Json()) == text;
}

TEST(DescentThroughTheHarness, PausesAtTheTopOfDescentAndGivesUpWhenTheSimNeverPauses) {
  XplanePeer peer;
  ASSERT_TRUE(peer.bound());
  Folders folders;
  fs::create_directories(folders.data());
  // Plan and settings are in place before the process starts, as it reads the settings at its
  // start.
  std::ofstream(folders.data() / "plan.json") << northbound_plan().dump();
  std::ofstream(folders.data() / "descent.json") << R"({"remind":true,"nm":30.0,"pause":true})";
  // 0.2° short of the top of descent at 48° is 12 nm: inside the 30 nm of the reminder, yet not at
  // the point where the pause is due.
  cruise_at(peer, 47.8);
  Process harness({harness_path(), "--xplane=127.0.0.1:" + std::to_string(peer.port())}, folders);

  // The top of descent seen ahead, and the reminder sounded.
  const auto ahead = state_when(harness, [](const Json& s) { return s.at("descent").at("played") == true; });
  ASSERT_TRUE(ahead);
  EXPECT_EQ(ahead->at("descent").at("plan"), "tbn-1781524800000:");
  EXPECT_TRUE(ahead->at("descent").at("pauseOn").get<bool>());

  // 0.05° beyond 48° is 3 nm past the top of descent, which sets off the pause.
  cruise_at(peer, 48.05);
  ASSERT_TRUE(XplanePeer::wait_until([&] { return pause_sent(peer); }));
  ASSERT_TRUE(harness.json_line(
      [](const Json& l) { return said(l, "Paused at top of descent: use Resume to carry on"); }));
  const Json card = ask(harness, "pause_card").at("answer");
  ASSERT_TRUE(card.is_object()) << card.dump();
  EXPECT_EQ(card.at("title"), "Paused at top of descent");
  EXPECT_EQ(card.at("tod"), true);
  EXPECT_TRUE(card.at("ident").is_null());
  EXPECT_EQ(card.at("active"), true);
  EXPECT_EQ(card.at("seen"), false);
  EXPECT_EQ(card.at("context"), "FL300") << "no destination: the altitude alone";
  // The sentence goes out just before the card's window opens, which a busy machine can show.
  Json from_card;
  // The last reply is kept outside the lambda, so that the comparison below uses the very one that
  // ended the wait.
  EXPECT_TRUE(XplanePeer::wait_until([&] {
    from_card = ask_from_card(harness);
    return from_card.contains("answer");
  })) << from_card.dump();
  EXPECT_EQ(from_card.value("answer", Json()), card) << "the card's window is open";

  // X-Plane never reports itself paused.
  ASSERT_TRUE(harness.json_line(
      [](const Json& l) { return said(l, "The sim didn't pause: it may not take pauses from the app"); }));
  // Once the app has given up, there is no pause of its own left to end, so resuming is refused
  // and the card is null.
  EXPECT_EQ(ask(harness, "resume_sim").value("error", ""), "The app hasn't paused the sim");
  EXPECT_TRUE(ask(harness, "pause_card").at("answer").is_null());
  // The card closes just after the sentence goes out, which it shows too.
  EXPECT_TRUE(XplanePeer::wait_until([&] {
    return ask_from_card(harness).value("error", "") == "There's no window pause";
  })) << "the card closed";
  const auto over = state_of(harness);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->at("descent").at("paused").at("active"), false);
  // pauseDone stays true although the sim never stopped: it tells that the pause was tried, not
  // that it worked.
  EXPECT_EQ(over->at("descent").at("pauseDone"), true);

  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
  const std::string log = read_file(folders.log_file());
  for (const char* line :
       {"descent: 12 nm to the top of descent", "descent: pausing the sim: Paused at top of descent",
        "xplane: sent", "descent: the app's pause is over: the sim didn't pause"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(DescentThroughTheHarness, DamagedSettingsArePutAsideAndNewOnesAreClampedIntoTheFile) {
  Folders folders;
  const fs::path data = folders.data();
  fs::create_directories(data);
  // Valid JSON, but without nm and pause. The whole file is then dropped: the state below shows
  // remind as true, not the false written here.
  std::ofstream(data / "descent.json") << R"({"remind":false})";
  Process harness({harness_path()}, folders);
  const auto state = state_of(harness);
  ASSERT_TRUE(state);
  // Compared as text, so the order of the keys and 30.0 instead of 30 count as well.
  EXPECT_EQ(state->at("descent").dump(),
            R"({"remind":true,"nm":30.0,"on":true,"played":false,"plan":null,"pause":false,"pauseOn":false,)"
            R"("pauseDone":false,"paused":null})");
  EXPECT_TRUE(fs::exists(data / "descent.bad.json"));
  EXPECT_FALSE(fs::exists(data / "descent.json"));

  // 3 is below the least distance and is stored as 5.0 with no error. The write also brings back
  // descent.json, with the defaults for the two settings not given.
  EXPECT_TRUE(ask(harness, "set_descent_settings", {{"nm", 3}}).at("answer").is_null());
  EXPECT_EQ(read_file(data / "descent.json"), R"({"remind":true,"nm":5.0,"pause":false})");
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
