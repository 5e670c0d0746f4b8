// Following Volanta through the harness, against a fake of its stream overlay: the switch kept in
// volanta.json, the acknowledgement, the flight in the State, and a plan made of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "fakes/fake_site.h"
#include "fakes/fake_volanta.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;
using Json = nlohmann::json;

// Walks one flight through from the switch to the plan: following is turned on, the fake overlay
// sends a state, the harness acknowledges it and shows the flight, a plan is made of it, and
// turning the switch off clears it all. The order is needed, as the harness connects only once it
// is on and a plan needs a flight. read gives an empty string for a file that isn't there, so the
// log can be polled before it exists.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The callsign is blanks only, so the flight number has to stand in for it, and the time has
// milliseconds to drop.
constexpr const char* overlay_state = R"({"seq_id":7,"name":"SET_OVERLAY_STATE","data":{
  "flight":{"callsign":"   ","flightNumber":"LH4AB","aircraftIcao":"A20N",
            "origin":{"icaoCode":"EDDF","latitude":50,"longitude":8},
            "destination":{"icaoCode":"EGLL","latitude":51,"longitude":0},
            "actualRealTimeDepartureTime":"2026-10-24T13:45:07.123Z"},
  "richStatus":{"state":"TaxiToRunway","value":"27L"},
  "latestPosition":{"latitude":50.5,"longitude":4.0,"groundSpeed":300,"onGround":false}}})";

TEST(Volanta, FollowingShowsTheFlightAndAPlanIsMadeOfIt) {
  Folders folders;
  FakeVolanta volanta;
  Process harness({harness_path(), "--volanta=" + std::to_string(volanta.port())}, folders);

  EXPECT_EQ(ask(harness, "set_volanta", {{"on", true}}).at("answer"), nullptr);
  EXPECT_EQ(read(folders.data() / "volanta.json"), R"({"enabled":true})");
  ASSERT_TRUE(volanta.wait_connections(1));
  // The fake sees the connection before the harness may have logged it, so the log is polled.
  EXPECT_TRUE(FakeSite::wait_until(
      [&] { return read(folders.log_file()).find("volanta: connected") != std::string::npos; }));

  ASSERT_TRUE(volanta.send(overlay_state));
  ASSERT_TRUE(volanta.wait_received(1));
  // The acknowledgement carries the number of the message it answers, here 7.
  EXPECT_EQ(volanta.received()[0], R"({"seq_id":7,"type":"MESSAGE"})");
  const auto state =
      state_when(harness, [](const Json& s) { return s.at("volanta").at("flight").is_object(); });
  ASSERT_TRUE(state);
  const Json& flight = state->at("volanta").at("flight");
  EXPECT_EQ(state->at("volanta").at("connected"), true);
  EXPECT_EQ(flight.at("callsign"), "LH4AB");
  EXPECT_EQ(flight.at("aircraft"), "A20N");
  // Made from the state and its value: TaxiToRunway with 27L.
  EXPECT_EQ(flight.at("status"), "Taxi to 27L");
  EXPECT_EQ(flight.at("live"), true);
  EXPECT_EQ(flight.at("diverted"), false);
  EXPECT_EQ(flight.at("departed"), "2026-10-24T13:45:07Z");
  // Flown runs from the origin to the position and remaining from there to the destination, so
  // together they are a little over the direct total. Progress is flown over their sum: 156.4549 /
  // 311.3229 = 0.5025. The time is remaining over ground speed: 154.8680 / 300 * 60 = 30.9736
  // minutes.
  const std::pair<const char*, double> figures[] = {{"totalNm", 311.2013},
                                                    {"flownNm", 156.4549},
                                                    {"remainingNm", 154.8680},
                                                    {"progress", 0.5025},
                                                    {"eteMin", 30.9736}};
  // Within half of the fourth decimal, to which the figures above are written.
  for (const auto& [name, value] : figures) EXPECT_NEAR(flight.at(name).get<double>(), value, 5e-5) << name;

  EXPECT_EQ(ask(harness, "plan_from_volanta").at("answer"), nullptr);
  // Read straight after the answer, so the plan has to be on disk by then.
  const Json plan = Json::parse(read(folders.data() / "plan.json"));
  EXPECT_EQ(plan.at("source"), "volanta");
  EXPECT_EQ(plan.at("origin").at("code"), "EDDF");

  EXPECT_EQ(ask(harness, "set_volanta", {{"on", false}}).at("answer"), nullptr);
  ASSERT_TRUE(volanta.wait_ended(1));
  EXPECT_TRUE(state_when(harness, [](const Json& s) {
    // Compares the whole object, so a flight left over from before the switch would fail here.
    return s.at("volanta") == Json{{"enabled", false}, {"connected", false}, {"flight", nullptr}};
  }));
  EXPECT_TRUE(FakeSite::wait_until(
      [&] { return read(folders.log_file()).find("volanta: disconnected") != std::string::npos; }));
}

}  // namespace
