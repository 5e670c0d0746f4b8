// The weather module's requests against the two fakes.
#include "weather/weather.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/fake_weather.h"
#include "support/run_task.h"

namespace tbn::weather {
namespace {

using namespace std::chrono_literals;
using testing::FakeAviationWeather;
using testing::FakeForecastModel;
using testing::FakeSite;
using testing::run_task;

// Runs the module's real requests against two local fakes. The fake clock drives the pause after a
// model failure, so tests can move through its 600 seconds without waiting.
class WeatherRequests : public ::testing::Test {
 protected:
  WeatherRequests() : aviation_(FakeAviationWeather::europe()), pause_(clock_) {
    // The addresses are set for the whole module, so each test points them at its own fakes before
    // its first request. The slash added to the base must not show up doubled in the targets
    // checked below.
    set_weather_urls(aviation_.base() + "/", model_.url());
  }

  // Folds a result into one text. Failures carry a prefix, so an empty text means a successful
  // answer without reports.
  std::string fetch(std::vector<std::string> codes) {
    auto result = run_task(runtime_, fetch_metars(runtime_, std::move(codes)));
    if (!result.ok()) return "failure: " + result.sentence();
    std::string stations;
    for (const auto& metar : result.value()) stations += (stations.empty() ? "" : ",") + metar.station;
    return stations;
  }
  // At least one request must have been made, as back() on an empty list is undefined.
  std::string last_target() const { return aviation_.requests().back().target; }

  // Calls made through here share the fixture's pause, so a model failure in one silences the next
  // ones in the same test.
  std::optional<LocalWeather> local(double latitude, double longitude) {
    return run_task(runtime_, local_weather(runtime_, latitude, longitude, pause_));
  }

  Runtime runtime_;
  FakeAviationWeather aviation_;
  FakeForecastModel model_;
  // Must stay declared above the pause: members are built in the order of declaration, and the
  // pause is built from this clock.
  FakeClock clock_;
  ModelPause pause_;
};

TEST_F(WeatherRequests, OneRequestForTheStationsWithThePlainCodesOnly) {
  struct Case {
    std::vector<std::string> codes;
    std::string target;
    std::string stations;
  };
  // Codes with a dash, a blank or an ampersand are left out; "EGLL&x=1" would otherwise add a
  // parameter of its own to the query. An empty code passes and leaves a bare comma, lower case is
  // sent as it is, and a repeated code is asked twice yet comes back as one report.
  const std::vector<Case> cases = {
      {{"EGLL", "LFPG"}, "/api/data/metar?ids=EGLL,LFPG&format=json", "EGLL,LFPG"},
      {{"EGLL", "LF-PG"}, "/api/data/metar?ids=EGLL&format=json", "EGLL"},
      {{"EGLL", "EGLL"}, "/api/data/metar?ids=EGLL,EGLL&format=json", "EGLL"},
      {{"", "lfpg", "EG LL", "EGLL&x=1"}, "/api/data/metar?ids=,lfpg&format=json", "LFPG"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fetch(c.codes), c.stations);
    EXPECT_EQ(last_target(), c.target);
  }
  const auto request = aviation_.requests().front();
  EXPECT_EQ(request.method, "GET");
  EXPECT_TRUE(request.header("user-agent").value_or("").starts_with("tailbeacon/"));
}

TEST_F(WeatherRequests, ScriptedAnswers) {
  struct Case {
    FakeSite::Answer answer;
    std::string result;
  };
  FakeSite::Answer too_long = FakeSite::Answer::json(200, "[]");
  // The body stays two bytes long; just the announced length is one over the cap, so the failure
  // has to come from the announcement.
  too_long.announced = http::default_body_cap + 1;
  // The byte 0xff isn't UTF-8. It becomes the replacement character in its station's code, and
  // both items survive.
  FakeSite::Answer bad_utf8 =
      FakeSite::Answer::json(200,
                             "[{\"icaoId\":\"EG\xff\",\"rawOb\":\"EGLL "
                             "101020Z\"},{\"icaoId\":\"EGLL\",\"rawOb\":\"EGLL 101020Z\"}]");
  // A 200 with a blank body, an empty array or a lone object is an answer without reports, not a
  // failure. Among mixed items the unreadable ones are skipped and the rest kept.
  const std::vector<Case> cases = {
      {FakeSite::Answer::json(503, "busy"), "failure: aviationweather.gov answered 503 Service Unavailable"},
      {FakeSite::Answer::json(404, "{}"), "failure: aviationweather.gov answered 404 Not Found"},
      {FakeSite::Answer::json(200, ""), ""},
      {FakeSite::Answer::json(200, " \n\t "), ""},
      {FakeSite::Answer::json(200, "[]"), ""},
      {FakeSite::Answer::json(200, R"({"icaoId":"EGLL","rawOb":"EGLL 101020Z"})"), ""},
      {FakeSite::Answer::json(200, R"([1,"x",{"icaoId":"LFPG","rawOb":"LFPG"}])"), "LFPG"},
      {bad_utf8, "EG\xEF\xBF\xBD,EGLL"},
      {too_long, "failure: aviationweather.gov's answer was too long"},
  };
  for (const auto& c : cases) {
    aviation_.queue(c.answer);
    EXPECT_EQ(fetch({"EGLL"}), c.result) << c.answer.body;
  }
  aviation_.queue_body("<html>Service down</html>");
  // What follows the colon is the detail of the parsing error, so just the start of the sentence
  // is compared.
  EXPECT_TRUE(fetch({"EGLL"}).starts_with("failure: aviationweather.gov's answer made no sense: "))
      << fetch({"EGLL"});
  // Nothing is expected to listen on this port, so the connection is refused. It comes last
  // because later requests in this test would go there too.
  set_weather_urls("http://127.0.0.1:9", model_.url());
  EXPECT_EQ(fetch({"EGLL"}), "failure: Can't reach aviationweather.gov: check your connection");
}

TEST_F(WeatherRequests, TheAirportsOwnReportByItsExactCode) {
  log::Capture capture;
  EXPECT_EQ(run_task(runtime_, airport_metar(runtime_, "EGLL"))->raw,
            "EGLL 101020Z VRB04KT 9999 FEW040 18/09 Q1021");
  // The service takes lower case, as "lfpg" showed above, but the station that comes back must
  // equal the code asked for, so "egll" finds nothing.
  EXPECT_EQ(run_task(runtime_, airport_metar(runtime_, "egll")), std::nullopt);
  EXPECT_EQ(run_task(runtime_, airport_metar(runtime_, "KJFK")), std::nullopt);
  // Having no report is ordinary and isn't logged. A refusal gives the caller the same empty
  // result, so the log is where the two can be told apart.
  EXPECT_FALSE(capture.contains("weather: "));
  aviation_.queue_status(503);
  EXPECT_EQ(run_task(runtime_, airport_metar(runtime_, "EGLL")), std::nullopt);
  EXPECT_TRUE(capture.contains("weather: EGLL: aviationweather.gov answered 503 Service Unavailable"));
}

TEST_F(WeatherRequests, BoxesAskedWithTwoDecimals) {
  struct Case {
    double lat, lon;
    std::vector<std::string> targets;
  };
  const std::vector<Case> cases = {
      {51.47, -0.45, {"/api/data/metar?bbox=49.80,-3.13,53.14,2.23&format=json"}},
      {-38.1,
       179.5,
       {"/api/data/metar?bbox=-39.77,177.38,-36.43,180.00&format=json",
        "/api/data/metar?bbox=-39.77,-180.00,-36.43,-178.38&format=json"}},
      {89.9, 10, {"/api/data/metar?bbox=88.23,-23.33,90.00,43.33&format=json"}},
  };
  for (const auto& c : cases) {
    // The fake keeps its requests from case to case; this mark separates the ones made by the call
    // below.
    const std::size_t before = aviation_.requests().size();
    run_task(runtime_, nearest_at(runtime_, "XXXX", c.lat, c.lon));
    std::vector<std::string> targets;
    for (std::size_t i = before; i < aviation_.requests().size(); ++i)
      targets.push_back(aviation_.requests()[i].target);
    // Both lists are sorted, so the test doesn't depend on which of the two boxes is asked first.
    std::sort(targets.begin(), targets.end());
    auto expected = c.targets;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(targets, expected);
  }
}

TEST_F(WeatherRequests, NearestOtherStationStandsIn) {
  log::Capture capture;
  // Gatwick: Heathrow is nearer than London City.
  auto gatwick = run_task(runtime_, nearest_at(runtime_, "EGKK", 51.1481, -0.1903));
  ASSERT_TRUE(gatwick);
  // Gatwick's own report is passed over because its code is the one given, however near it is.
  EXPECT_EQ(gatwick->from->station, "EGLL");
  // The distance is stored rounded to a tenth, so it can be compared exactly.
  EXPECT_EQ(gatwick->from->nm, 22.2);
  // Heathrow itself has a report: the nearest other is Gatwick.
  auto heathrow = run_task(runtime_, nearest_at(runtime_, "EGLL", 51.4775, -0.4614));
  ASSERT_TRUE(heathrow);
  EXPECT_EQ(heathrow->from->station, "EGLC");
  // Nothing within 100 nm: nothing, and nothing logged.
  EXPECT_EQ(run_task(runtime_, nearest_at(runtime_, "KJFK", 40.64, -73.78)), std::nullopt);
  EXPECT_FALSE(capture.contains("weather: "));

  // A box answer that is no JSON array holds no items; a refused one is logged.
  aviation_.queue_body("not json");
  // Unlike the request by codes, where a body that isn't JSON is a failure, a box answer like this
  // just counts as empty and leaves no log line.
  EXPECT_EQ(run_task(runtime_, nearest_at(runtime_, "EGKK", 51.1481, -0.1903)), std::nullopt);
  EXPECT_FALSE(capture.contains("weather: "));
  aviation_.queue_status(500);
  EXPECT_EQ(run_task(runtime_, nearest_at(runtime_, "EGKK", 51.1481, -0.1903)), std::nullopt);
  // The log names the place with two decimals: 51.1481 becomes 51.15 and -0.1903 becomes -0.19.
  EXPECT_TRUE(capture.contains("weather: near 51.15, -0.19: the answer was 500 Internal Server Error"));
}

TEST_F(WeatherRequests, ModelWeatherAtAPlace) {
  const auto weather = local(-33.94612, 151.17722);
  ASSERT_TRUE(weather);
  EXPECT_EQ(
      rec::to_text(*weather),
      R"({"observed":1718000000.0,"windFrom":250.0,"windKt":7.4,"gustKt":15.2,"visibilityM":24140.0,"tempC":17.8,"dewC":9.1,"pressureHpa":1020.6,"cloudPct":96.0,"code":3.0})");
  // The place is sent with four decimals, so -33.94612 goes out as -33.9461. The last two
  // parameters matter to the reader: they ask for wind in knots and time as a plain number, which
  // are then taken over unconverted.
  EXPECT_EQ(
      model_.requests().back().target,
      "/v1/forecast?latitude=-33.9461&longitude=151.1772&current=temperature_2m,dew_point_2m,"
      "wind_speed_10m,wind_direction_10m,wind_gusts_10m,weather_code,cloud_cover,pressure_msl,visibility"
      "&wind_speed_unit=kn&timeformat=unixtime");
}

TEST_F(WeatherRequests, AModelValueTooLargeIsMissingAlone) {
  log::Capture capture;
  // Both numbers overflow a double. The elevation isn't used and the temperature goes missing,
  // while the wind beside it is kept. The answer still counts as a success, so the model isn't
  // paused.
  model_.queue(FakeSite::Answer::json(
      200,
      R"({"elevation":1e999,"current":{"time":1718000000,"temperature_2m":-1e400,"wind_speed_10m":7.4}})"));
  const auto weather = local(51.4775, -0.4614);
  ASSERT_TRUE(weather);
  EXPECT_EQ(weather->tempC, std::nullopt);
  EXPECT_EQ(weather->windKt, 7.4);
  EXPECT_FALSE(pause_.paused());
  EXPECT_FALSE(capture.contains("weather: "));
}

TEST_F(WeatherRequests, AFailedModelIsNotAskedFor600s) {
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string logged;
  };
  // A refusal, a body that isn't JSON and an answer over the cap must all lead to the same pause.
  // The script is run inside the loop, so its answer is queued right before the request it is
  // meant for.
  const std::vector<Case> cases = {
      {"500", [&] { model_.queue_status(500); }, "the answer was 500 Internal Server Error"},
      {"not JSON", [&] { model_.queue(FakeSite::Answer::json(200, "<html>")); }, "isn't JSON"},
      {"too long",
       [&] {
         FakeSite::Answer long_answer = FakeSite::Answer::json(200, "{}");
         long_answer.announced = http::default_body_cap + 1;
         model_.queue(long_answer);
       },
       "The forecast model's answer was too long"},
  };
  for (const auto& c : cases) {
    log::Capture capture;
    // A pause of its own for each case, or the first failure would keep the later cases from
    // asking at all.
    ModelPause pause(clock_);
    c.script();
    const std::size_t before = model_.requests().size();
    EXPECT_EQ(run_task(runtime_, local_weather(runtime_, 51.4775, -0.4614, pause)), std::nullopt) << c.name;
    bool warned = false;
    for (const auto& record : capture.records()) {
      warned = warned || (record.text.starts_with("weather: local at 51.48, -0.46: ") &&
                          record.text.find(c.logged) != std::string::npos &&
                          record.text.ends_with("(not asked again for 10 min)"));
    }
    EXPECT_TRUE(warned) << c.name;
    // 300 and 299 seconds make 599, still inside the pause; 2 more make 601 and the model is asked
    // again. The later calls name another place, so the pause holds for the model as a whole, and
    // calls turned away don't prolong it.
    clock_.advance(300s);
    EXPECT_EQ(run_task(runtime_, local_weather(runtime_, 10, 10, pause)), std::nullopt) << c.name;
    clock_.advance(299s);
    EXPECT_EQ(run_task(runtime_, local_weather(runtime_, 10, 10, pause)), std::nullopt) << c.name;
    // An empty result alone could also be a second failed request; the unchanged count shows that
    // nothing was sent.
    EXPECT_EQ(model_.requests().size(), before + 1) << c.name;
    clock_.advance(2s);
    EXPECT_TRUE(run_task(runtime_, local_weather(runtime_, 10, 10, pause))) << c.name;
    EXPECT_EQ(model_.requests().size(), before + 2) << c.name;
  }
}

TEST_F(WeatherRequests, AnAnswerWithoutCurrentIsNoFailure) {
  log::Capture capture;
  model_.queue(FakeSite::Answer::json(200, R"({"error":false})"));
  EXPECT_EQ(local(1, 1), std::nullopt);
  // The second call reaches the model and succeeds, which shows that the answer without a current
  // member started no pause.
  EXPECT_TRUE(local(1, 1));
  EXPECT_FALSE(capture.contains("weather: "));
}

// The model's own 10 s, though the client waits 20 s.
TEST_F(WeatherRequests, ASlowModelTimesOutAfter10s) {
  log::Capture capture;
  // The fake clock feeds just the pause, so this timeout passes in real time and makes the test
  // slow. A timeout counts as a failure like a refusal: it is logged and starts the pause.
  model_.queue_slow();
  EXPECT_EQ(local(51.4775, -0.4614), std::nullopt);
  EXPECT_TRUE(capture.contains("(not asked again for 10 min)"));
  EXPECT_TRUE(pause_.paused());
}

}  // namespace
}  // namespace tbn::weather
