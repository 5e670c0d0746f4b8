// The weather watch through the harness against the fake aviation weather service: the plan's
// airports asked for in one request at start, their reports in the State, a changed destination
// asked for at once, and a refused ask that changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "fakes/fake_weather.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;
using namespace std::chrono_literals;

void write_plan(const Folders& folders) {
  fs::create_directories(folders.data());
  std::ofstream(folders.data() / "plan.json")
      << R"({"id":"tbn-7","revision":1,"origin":{"code":"EGLL","latitude":51.4775,"longitude":-0.4614},)"
         R"("destination":{"code":"LFPG","latitude":49.0097,"longitude":2.5479},"fixes":[)"
         R"({"ident":"EGLL","lat":51.4775,"lon":-0.4614,"airport":true},)"
         R"({"ident":"LFPG","lat":49.0097,"lon":2.5479,"airport":true}]})";
}

std::vector<std::string> stations(const Json& state) {
  std::vector<std::string> out;
  for (const auto& metar : state.at("weather")) out.push_back(metar.at("station"));
  return out;
}

bool logged(const Folders& folders, const std::string& text) {
  return FakeSite::wait_until([&] { return read_file(folders.log_file()).find(text) != std::string::npos; });
}

TEST(WeatherWatchThroughTheHarness, ThePlansAirportsAreAskedOnceAtStart) {
  Folders folders;
  write_plan(folders);
  FakeAviationWeather service(FakeAviationWeather::europe());
  Process harness({harness_path(), "--weather=" + service.base()}, folders);
  const auto state = state_when(harness, [](const Json& s) { return s.at("weather").size() == 2; });
  ASSERT_TRUE(state);
  EXPECT_EQ(
      state->at("weather")[0].dump(),
      R"({"station":"EGLL","observed":1718000000.0,"raw":"EGLL 101020Z VRB04KT 9999 FEW040 18/09 Q1021",)"
      R"("category":"VFR","windFrom":null,"windKt":4.0,"gustKt":null,"visibilitySm":10.0,"visibilityMore":true,)"
      R"("tempC":18.0,"dewC":9.0,"qnhHpa":1021.0,"weather":null,"clouds":[{"cover":"FEW","baseFt":4000.0}]})");
  EXPECT_EQ(stations(*state), (std::vector<std::string>{"EGLL", "LFPG"}));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/data/metar?ids=EGLL,LFPG&format=json");
  EXPECT_TRUE(requests[0].header("user-agent").value_or("").starts_with("tailbeacon/"));

  // A new destination: the new codes are asked at the watch's next look (every 5 s), not after the
  // ten minutes a report is kept: within the wait's minute, however busy the machine.
  const Json edited = ask(harness, "edit_plan", {{"changes", {{"destination", "EGKK"}}}});
  ASSERT_TRUE(edited.at("answer").is_null()) << edited.dump();
  ASSERT_TRUE(FakeSite::wait_until([&] { return service.requests().size() == 2; }));
  EXPECT_EQ(service.requests()[1].target, "/api/data/metar?ids=EGLL,EGKK&format=json");
  const auto moved = state_when(harness, [](const Json& s) {
    return stations(s) == std::vector<std::string>{"EGLL", "EGKK"};
  });
  ASSERT_TRUE(moved);
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

TEST(WeatherWatchThroughTheHarness, ARefusedAskChangesNothing) {
  Folders folders;
  write_plan(folders);
  FakeAviationWeather service(FakeAviationWeather::europe());
  Process harness({harness_path(), "--weather=" + service.base()}, folders);
  const auto before = state_when(harness, [](const Json& s) { return s.at("weather").size() == 2; });
  ASSERT_TRUE(before);

  // The ends swapped: the same airports, asked again at once, and refused.
  service.queue_status(503);
  const Json edited = ask(harness, "edit_plan", {{"changes", {{"origin", "LFPG"}, {"destination", "EGLL"}}}});
  ASSERT_TRUE(edited.at("answer").is_null()) << edited.dump();
  ASSERT_TRUE(FakeSite::wait_until([&] { return service.requests().size() == 2; }));
  EXPECT_EQ(service.requests()[1].target, "/api/data/metar?ids=LFPG,EGLL&format=json");
  ASSERT_TRUE(logged(folders, "weather: aviationweather.gov answered 503 Service Unavailable"));

  // Every State sent since the edit still holds the reports as they were.
  harness.send(R"({"window":"main","invoke":"get_state","args":{}})");
  while (auto text = harness.line()) {
    const Json line = Json::parse(*text);
    if (line.value("invoke", "") == "get_state") {
      EXPECT_EQ(line.at("answer").at("weather"), before->at("weather"));
      break;
    }
    if (line.value("event", "") == "state") {
      EXPECT_EQ(line.at("payload").at("weather"), before->at("weather"));
    }
  }
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
