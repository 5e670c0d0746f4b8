// The logbook through the harness, fed by a stand-in X-Plane: a short flight from taxi to parking,
// the program killed mid-flight and started again, and an old index rebuilt at start-up.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/xplane_peer.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

constexpr double kMetresPerFoot = 0.3048;
constexpr double kKnotsPerMetrePerSecond = 1.943844;

// The aircraft at Zurich, as X-Plane gives it.
void aircraft(XplanePeer& peer, bool on_ground, double gs_kt, double above_ground_ft, bool engines) {
  // Every height is built on this one ground level, so the altitudes expected in fly() depend on
  // it: 400 ft above ground is 1816 ft.
  const double ground_ft = 1416;
  // Callers give knots and feet, but elevation, y_agl and groundspeed go out in metres and metres
  // per second; only the pilot's altimeter stays in feet. At 120 kt and 300 ft above ground, that
  // is about 61.7 m/s, y_agl 91.44 m, and 1716 ft on the altimeter.
  peer.set(std::map<std::string, float>{
      {"sim/flightmodel/position/latitude", 47.4582f},
      {"sim/flightmodel/position/longitude", 8.5555f},
      {"sim/flightmodel/position/elevation",
       static_cast<float>((ground_ft + above_ground_ft) * kMetresPerFoot)},
      {"sim/cockpit2/gauges/indicators/altitude_ft_pilot", static_cast<float>(ground_ft + above_ground_ft)},
      {"sim/flightmodel/position/y_agl", static_cast<float>(above_ground_ft * kMetresPerFoot)},
      {"sim/flightmodel/position/groundspeed", static_cast<float>(gs_kt / kKnotsPerMetrePerSecond)},
      {"sim/flightmodel/position/psi", 140.0f},
      {"sim/flightmodel/failures/onground_any", on_ground ? 1.0f : 0.0f},
      {"sim/aircraft/engine/acf_num_engines", 1.0f},
      {"sim/flightmodel/engine/ENGN_running[0]", engines ? 1.0f : 0.0f},
      {"sim/time/sim_speed", 1.0f},
      {"sim/time/ground_speed", 1.0f},
      {"sim/version/xplane_internal_version", 121000},
  });
}

// The harness's command line, with the test's X-Plane peer as its X-Plane.
std::vector<std::string> harness_args(std::uint16_t port) {
  return {harness_path(), "--xplane=127.0.0.1:" + std::to_string(port)};
}

// The State's flight is null when none is under way. That gives nullopt, which equals no stage
// name, so a waiting predicate simply stays false instead of throwing.
std::optional<std::string> stage_of(const Json& state) {
  const Json& flight = state.at("logbook").at("flight");
  if (!flight.is_object()) return std::nullopt;
  return flight.at("stage").get<std::string>();
}

// Waits till the State's flight under way is at the stage; its id.
std::optional<std::string> flight_at(Process& harness, const std::string& stage) {
  // The id is taken from the very State that matched, so it belongs to the flight seen at that
  // stage.
  const auto state = state_when(harness, [&](const Json& s) { return stage_of(s) == stage; });
  if (!state) return std::nullopt;
  return state->at("logbook").at("flight").at("id").get<std::string>();
}

// The file's JSON once `wanted` accepts it: the logbook writes its files after the State shows
// what changed. None when it never does.
std::optional<Json> file_when(const fs::path& path, const std::function<bool(const Json&)>& wanted) {
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  while (std::chrono::steady_clock::now() < give_up_at) {
    // Parsing without exceptions turns text that isn't whole JSON into a discarded value, which
    // counts as "not yet" and is tried again 50 ms later until the deadline.
    Json read = Json::parse(read_file(path), nullptr, false);
    if (!read.is_discarded() && wanted(read)) return read;
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

// With none, no call to restart_if matches, so the same program runs from start to end.
enum class Moment { none, taxi, air, landed };

// Taxi, takeoff, a short circuit, touchdown and the engine stopped on the spot. With a moment, the
// program is killed there, once current.json has caught up, and started again: the flight carries on.
void fly(XplanePeer& peer, const Folders& folders, std::optional<Process>& harness, Moment kill_at,
         std::vector<std::string>& stages) {
  std::string id;
  // Captures id by reference: it is empty here and set once taxiing is seen, before the first
  // call.
  const auto restart_if = [&](Moment here, const char* phase) {
    if (here != kill_at) return;
    // The State can run ahead of the disk, so a kill right after the stage shows could leave
    // current.json a phase behind. Both phase and id must match first. The file has its own word
    // for a stage: "ground" stands for "taxi".
    ASSERT_TRUE(file_when(folders.data() / "flights" / "current.json", [&](const Json& current) {
      const auto flight = current.find("flight");
      return current.value("phase", "") == phase && flight != current.end() && flight->is_object() &&
             flight->value("id", "") == id;
    }));
    // SIGKILL leaves the program no chance to save on its way out. The old process is waited for
    // before a new one opens the same folders, and the new one takes its place in the caller's
    // optional, with the same peer port.
    harness->signal(SIGKILL);
    harness->wait();
    harness.emplace(harness_args(peer.port()), folders);
  };
  aircraft(peer, true, 0, 0, true);
  ASSERT_TRUE(state_when(*harness, [](const Json& s) { return s.at("sim") == "flying"; }));
  aircraft(peer, true, 12, 0, true);
  const auto taxiing = flight_at(*harness, "taxi");
  ASSERT_TRUE(taxiing);
  id = *taxiing;
  stages.push_back("taxi");
  restart_if(Moment::taxi, "ground");
  aircraft(peer, false, 120, 300, true);
  // The id must be the one from taxiing. After a restart this shows that the flight was carried
  // on; a new flight, or a timeout's nullopt, fails alike.
  ASSERT_EQ(flight_at(*harness, "air"), id);
  stages.push_back("air");
  restart_if(Moment::air, "air");
  aircraft(peer, false, 110, 400, true);
  // The peer holds only its latest values, so the touchdown must wait until the logbook has seen
  // the top of the circuit: 1416 + 400 = 1816 ft.
  ASSERT_TRUE(state_when(*harness, [](const Json& s) {
    return s.at("logbook").at("flight").value("maxAltitudeFt", 0.0) >= 1816;
  }));
  aircraft(peer, true, 100, 0, true);
  ASSERT_EQ(flight_at(*harness, "landed"), id);
  stages.push_back("landed");
  restart_if(Moment::landed, "landed");
  // Sent after any restart at the landed stage, so the program started last is the one that sees
  // the flight end.
  aircraft(peer, true, 0, 0, false);
}

// Throws on text that isn't JSON, unlike file_when, and doesn't wait.
Json read_json(const fs::path& path) {
  return Json::parse(read_file(path));
}

class LogbookThroughTheHarness : public ::testing::TestWithParam<Moment> {};

TEST_P(LogbookThroughTheHarness, FlightIsLoggedWholeFromTaxiToParking) {
  XplanePeer peer;
  ASSERT_TRUE(peer.bound());
  Folders folders;
  std::optional<Process> harness;
  harness.emplace(harness_args(peer.port()), folders);
  std::vector<std::string> stages;
  fly(peer, folders, harness, GetParam(), stages);
  // A failed ASSERT inside fly() returns only from fly(), so the full list of stages is what tells
  // this test that it got through them.
  ASSERT_EQ(stages, (std::vector<std::string>{"taxi", "air", "landed"}));

  // Read from the current process: in the killed runs, the event has to come from the program
  // started after the kill.
  const auto landed = harness->json_line([](const Json& l) { return l.value("event", "") == "landed"; });
  ASSERT_TRUE(landed);
  const Json& last = landed->at("payload");
  const std::string id = last.at("id");
  EXPECT_EQ(last.at("from"), "LSZH");
  EXPECT_EQ(last.at("to"), "LSZH");
  EXPECT_EQ(last.at("landed"), true);
  EXPECT_TRUE(last.at("landingFpm").is_number());
  const auto done =
      state_when(*harness, [](const Json& s) { return s.at("logbook").at("flight").is_null(); });
  ASSERT_TRUE(done);
  // A restart that opened a second flight instead of resuming the first would show up in this
  // count.
  EXPECT_EQ(done->at("logbook").at("flights"), 1);
  EXPECT_EQ(done->at("logbook").at("last").at("id"), id);

  const fs::path flights = folders.data() / "flights";
  const Json flight = read_json(flights / (id + ".json"));
  EXPECT_EQ(flight.at("id"), id);
  EXPECT_TRUE(flight.at("takeoff").is_object());
  EXPECT_TRUE(flight.at("touchdown").is_object());
  const Json index = read_json(flights / "index.json");
  EXPECT_EQ(index.at("version"), 5);
  ASSERT_EQ(index.at("entries").size(), 1u);
  EXPECT_EQ(index.at("entries")[0].at("id"), id);
  // With the flight in the logbook, nothing may be left for the next start to carry on.
  EXPECT_FALSE(fs::exists(flights / "current.json"));

  harness->send(R"({"quit":true})");
  EXPECT_EQ(harness->wait(), 0);
}

// Names the runs, as in KilledInTheAir. GoogleTest needs them unique and free of spaces and
// punctuation.
std::string moment_name(const ::testing::TestParamInfo<Moment>& info) {
  switch (info.param) {
    case Moment::taxi:
      return "KilledTaxiing";
    case Moment::air:
      return "KilledInTheAir";
    case Moment::landed:
      return "KilledLanded";
    case Moment::none:
      break;
  }
  return "NeverKilled";
}

INSTANTIATE_TEST_SUITE_P(KilledOrNot, LogbookThroughTheHarness,
                         ::testing::Values(Moment::none, Moment::taxi, Moment::air, Moment::landed),
                         moment_name);

TEST(LogbookAtStartUp, OlderIndexIsRebuiltFromTheFlightFilesWithNothingPutAside) {
  Folders folders;
  const fs::path flights = folders.data() / "flights";
  fs::create_directories(flights);
  const fs::path fixture = source_dir() / "tests/fixtures/logbook/older-index/flights";
  for (const char* id : {"20251212-090000", "20251213-101500", "20251214-081500"})
    fs::copy_file(fixture / (std::string(id) + ".json"), flights / (std::string(id) + ".json"));
  // Two more, copies of others under ids of their own.
  for (const auto& [from, to] :
       {std::pair{"20251212-090000", "20251211-070000"}, std::pair{"20251213-101500", "20251209-060000"}}) {
    // Only the first occurrence is replaced. Both ids are 15 characters, eight digits, a dash and
    // six digits, so the rest of the text keeps its place.
    std::string text = read_file(fixture / (std::string(from) + ".json"));
    text.replace(text.find(from), 15, to);
    std::ofstream(flights / (std::string(to) + ".json")) << text;
  }
  fs::copy_file(fixture / "index.json", flights / "index.json");
  // Makes sure the starting index is version 4, so that a version 5 found later was written by the
  // program.
  ASSERT_EQ(read_json(flights / "index.json").at("version"), 4);

  Process harness({harness_path()}, folders);
  // Three fixture flights and the two copies.
  const auto state = state_when(harness, [](const Json& s) { return s.at("logbook").at("flights") == 5; });
  ASSERT_TRUE(state);
  const auto rebuilt =
      file_when(flights / "index.json", [](const Json& i) { return i.value("version", 0) == 5; });
  ASSERT_TRUE(rebuilt);
  const Json& index = *rebuilt;
  std::vector<std::string> listed;
  for (const auto& entry : index.at("entries")) listed.push_back(entry.at("id"));
  // Newest first, the copies sorted in by their new ids.
  EXPECT_EQ(listed, (std::vector<std::string>{"20251214-081500", "20251213-101500", "20251212-090000",
                                              "20251211-070000", "20251209-060000"}));
  for (const auto& entry : fs::directory_iterator(flights))
    EXPECT_EQ(entry.path().string().find(".bad"), std::string::npos) << entry.path();
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
