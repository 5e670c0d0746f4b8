/*
 * Pins the JSON that the link code produces, first by calling the builder functions on hand-made
 * State values, then by running whole push passes against a fake HTTP site. Most expectations
 * compare dump() text, in which keys come out sorted, so a renamed key, a missing null or 1 in
 * place of 1.0 fails a test. The push tests share one fixture, whose Store and Link live for the
 * whole test, so what the site answered to one push shapes the body of the next.
 */
#include "link/push_parts.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/fake_site.h"
#include "fakes/no_secrets.h"
#include "fakes/recording_shell.h"
#include "link/link_loop.h"
#include "net/site.h"
#include "support/run_task.h"

namespace tbn::link {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using state::Json;
using state::State;
using testing::FakeSite;

// The arrival has no iata or name and several flight keys are absent, so the output has to fill
// them with null. unknownKey has to disappear.
constexpr const char* kVolanta = R"({
  "callsign": "VOL12", "flightNumber": "12", "airline": "Volair", "aircraft": "A320",
  "origin": {"icao": "EGLL", "iata": "LHR", "name": "Heathrow", "latitude": 51.47, "longitude": -0.46},
  "arrival": {"icao": "LSZH", "latitude": 47.46, "longitude": 8.55},
  "diverted": false, "status": "enroute", "progress": 0.5, "eteMin": 42, "departed": "10:00",
  "unknownKey": 1
})";

// Places here use code and town, whereas the shared flight uses icao and has no town. The origin
// fills every key and the destination has nulls.
constexpr const char* kPlan = R"({
  "id": "tbn-1", "revision": 2, "callsign": "TBN1", "aircraftType": "C172", "route": "",
  "origin": {"code": "LSZH", "iata": "ZRH", "name": "Zurich", "town": "Kloten, Zurich", "latitude": 47.46, "longitude": 8.55},
  "destination": {"code": "LFSB", "iata": null, "name": null, "town": null, "latitude": 47.6, "longitude": 7.53},
  "fixes": [], "topOfDescent": null, "group": {"id": "g7", "letter": "B", "mode": "joint"}
})";

// A null pointer leaves that section of the State at its default, so each source can be tested
// alone or together with the other.
State with(const char* volanta, const char* plan) {
  State s;
  if (volanta) s.volanta.flight = Json::parse(volanta);
  if (plan) s.plan.plan = Json::parse(plan);
  return s;
}

TEST(SharedFlight, TakesVolantasFlightWithThePlansKeysOverIt) {
  EXPECT_FALSE(live_flight_json(State{})) << "no plan and no Volanta flight";

  const auto volanta = live_flight_json(with(kVolanta, nullptr));
  ASSERT_TRUE(volanta);
  // With Volanta as the only source the set of keys is fixed: registration or totalNm appear as
  // null instead of being left out. A flight built from the plan alone omits what it lacks, as the
  // estimate cases below show.
  EXPECT_EQ(
      volanta->dump(),
      R"({"aircraft":"A320","airline":"Volair","alternate":null,"arrival":{"iata":null,"icao":"LSZH",)"
      R"("latitude":47.46,"longitude":8.55,"name":null},"callsign":"VOL12","departed":"10:00",)"
      R"("diverted":false,"eteMin":42,"flightNumber":"12","flownNm":null,"live":null,"origin":{"iata":"LHR",)"
      R"("icao":"EGLL","latitude":51.47,"longitude":-0.46,"name":"Heathrow"},"progress":0.5,)"
      R"("registration":null,"remainingNm":null,"route":null,"scheduledArrival":null,"status":"enroute",)"
      R"("totalNm":null})");

  State both = with(kVolanta, kPlan);
  // The alternate is a field of the plan section beside the plan document, not a key inside it.
  both.plan.alternate = Json::parse(
      R"({"code":"LFSB","iata":"BSL","name":"Basel","town":"Basel","latitude":47.59,"longitude":7.52})");
  // Deliberately past the 100 nm total: flown rounds to 120, while remaining would be 100 - 120.4
  // = -20.4 and is held at 0.
  both.plan.alongNm = 120.4;
  both.plan.totalNm = 100;
  both.plan.progress = 1.0;
  both.plan.eteS = 3630;
  both.logbook.flight = Json::parse(R"({"id":"20261214-100000","stage":"air"})");
  const auto flight = live_flight_json(both);
  ASSERT_TRUE(flight);
  EXPECT_EQ(flight->at("callsign"), "TBN1") << "the plan's callsign over Volanta's";
  EXPECT_EQ(flight->at("airline"), "Volair") << "Volanta's where the plan has none";
  EXPECT_EQ(flight->at("aircraft"), "C172");
  EXPECT_EQ(flight->at("route"), "") << "an empty text counts";
  EXPECT_EQ(flight->at("origin").dump(),
            R"({"iata":"ZRH","icao":"LSZH","latitude":47.46,"longitude":8.55,"name":"Zurich"})");
  EXPECT_EQ(flight->at("arrival").at("icao"), "LFSB");
  EXPECT_EQ(flight->at("alternate").at("iata"), "BSL");
  EXPECT_FALSE(flight->at("alternate").contains("town"));
  // JSON numbers compare by value, so 120 also matches 120.0 here. The dump comparisons in the
  // next test are what pin the floating form.
  EXPECT_EQ(flight->at("flownNm"), 120);
  EXPECT_EQ(flight->at("remainingNm"), 0) << "never below 0";
  EXPECT_EQ(flight->at("totalNm"), 100);
  EXPECT_EQ(flight->at("progress"), 1.0);
  EXPECT_EQ(flight->at("eteMin"), 61) << "60.5 minutes, the half away from zero";
  EXPECT_EQ(flight->at("logbookId"), "20261214-100000");
  EXPECT_EQ(flight->at("group"), "g7");
}

// Each case sets only the plan section's estimates and compares the whole object, so a key that
// should have been left out fails as surely as a wrong value.
TEST(SharedFlight, EstimatesFollowThePlanSection) {
  struct Case {
    const char* name;
    std::optional<double> along, total, progress, past, ete;
    bool planned;
    std::string estimates;  // the flight object without the plan's own keys
  };
  // Distances round to whole miles with halves going up: 0.5 flown gives 1.0 and a total of 80.5
  // gives 81.0. Without a total, neither the distance nor the progress is sent. Once pastNm is
  // set, the 600 seconds yield no eteMin, though the earlier test still gets one at progress 1.0
  // with pastNm unset. A planned time is withheld too, and a live 89 seconds is 1.48 minutes, so
  // 1.0.
  const std::vector<Case> cases = {
      {"nothing worked out", {}, {}, {}, {}, {}, false, "{}"},
      {"along without a total", 10.0, {}, 0.2, {}, {}, false, "{}"},
      {"no progress yet",
       0.5,
       80.5,
       {},
       {},
       {},
       false,
       R"({"flownNm":1.0,"progress":null,"remainingNm":80.0,"totalNm":81.0})"},
      {"past the end: no time en route", 90.0, 80.0, 1.0, 10.4, 600.0, false,
       R"({"flownNm":90.0,"pastNm":10.0,"progress":1.0,"remainingNm":0.0,"totalNm":80.0})"},
      {"the plan's own time", {}, {}, {}, {}, 600.0, true, "{}"},
      {"a live estimate", {}, {}, {}, {}, 89.0, false, R"({"eteMin":1.0})"},
  };
  for (const auto& c : cases) {
    // A plan with only an id is enough for a flight to exist, and the id is not copied into it, so
    // the dump shows nothing but the estimates.
    State s = with(nullptr, R"({"id":"p"})");
    s.plan.alongNm = c.along;
    s.plan.totalNm = c.total;
    s.plan.progress = c.progress;
    s.plan.pastNm = c.past;
    s.plan.eteS = c.ete;
    s.plan.etePlanned = c.planned;
    EXPECT_EQ(live_flight_json(s).value().dump(), c.estimates) << c.name;
  }
}

TEST(PlanParts, FixesCarryHereOnlyWhereItIsTrue) {
  const Json fixes = Json::parse(R"([
    {"ident": "A", "lat": 1.5, "lon": 2, "altFt": null, "stepFt": null, "airport": true, "atNm": 0, "pause": true},
    {"ident": "B", "lat": 3, "lon": 4.25, "altFt": 9000.0, "stepFt": 11000.0, "airport": false, "airway": "UL613"}
  ])");
  // Only the listed keys survive: atNm, pause and airway are dropped, while null altitudes stay.
  // Neither fix has here, so the key is absent instead of false; the push test below covers a fix
  // that has it.
  EXPECT_EQ(fixes_json(fixes).dump(),
            R"([{"airport":true,"altFt":null,"ident":"A","lat":1.5,"lon":2,"stepFt":null},)"
            R"({"airport":false,"altFt":9000.0,"ident":"B","lat":3,"lon":4.25,"stepFt":11000.0}])");
  EXPECT_EQ(descent_json(Json::parse(R"({"lat":1,"lon":2.5,"altFt":null,"leg":3,"toGoNm":40.2})")).dump(),
            R"({"altFt":null,"lat":1,"leg":3,"lon":2.5,"toGoNm":40.2})");
}

TEST(GroupProgress, NamesTheFlightTheLandingAndWhereTheAircraftIs) {
  State s = with(nullptr, kPlan);
  s.sim = state::SimStatus::flying;
  state::SimAircraft sample;
  sample.latitude = 47.1;
  sample.longitude = 8.2;
  sample.simRate = 2.0;
  s.aircraft = sample;
  s.plan.eteS = 1200;
  s.logbook.flight = Json::parse(R"({"id":"20261214-100000","stage":"landed","takeoff":1797240000.5,
      "touchdown":1797243600,"landing":{"score":87,"rateFpm":142.5},"spedUp":true,"slewed":false,
      "rateUnknown":true})");
  // Callsign and model come from the plan, the landing figures from the logbook, and position and
  // simRate from the aircraft sample. 1200 seconds become 20.0 minutes.
  EXPECT_EQ(
      group_progress_json(s, "g7", 1797243700.25).dump(),
      R"({"callsign":"TBN1","eteMin":20.0,"flight":"20261214-100000","fpm":142.5,"id":"g7","lat":47.1,)"
      R"("lon":8.2,"model":"C172","now":1797243700.25,"rateUnknown":true,"score":87,"simRate":2.0,)"
      R"("slewed":false,"spedUp":true,"stage":"landed","takeoff":1797240000.5,"touchdown":1797243600})");

  // The aircraft sample is still in the State, but outside flying its position and rate must come
  // out as null.
  s.sim = state::SimStatus::menu;
  s.logbook.flight = Json::parse(R"({"id":"20261214-100000","stage":"preflight","landing":null})");
  // eteS is still 1200, so the null eteMin below comes from this flag alone.
  s.plan.etePlanned = true;
  // A time below zero is sent as 0.0. Flags missing from the logbook flight read as false, and a
  // null landing gives a null score and fpm.
  EXPECT_EQ(group_progress_json(s, "g7", -5).dump(),
            R"({"callsign":"TBN1","eteMin":null,"flight":"20261214-100000","fpm":null,"id":"g7","lat":null,)"
            R"("lon":null,"model":"C172","now":0.0,"rateUnknown":false,"score":null,"simRate":null,)"
            R"("slewed":false,"spedUp":false,"stage":"preflight","takeoff":null,"touchdown":null})");

  // Without a logbook flight the object keeps its keys: id and stage turn null and the flags stay
  // false.
  s.logbook.flight = nullptr;
  const json none = group_progress_json(s, "g7", 1);
  EXPECT_TRUE(none.at("flight").is_null());
  EXPECT_TRUE(none.at("stage").is_null());
  EXPECT_EQ(none.at("spedUp"), false);
}

using tbn::testing::run_task;

using tbn::testing::NoSecrets;

// Pushes against the fake site, each answered with what the test queues.
class SharedPushes : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test pushes without a
    // listening site.
    ASSERT_TRUE(site.listening());
    net::set_site_url(site.base());
    app.manage<state::Store>(state::no_aircraft_lookups());
    app.manage<Link>(http::Client(http::ClientOptions{net::user_agent(), 5000ms, std::nullopt, {}}), std::nullopt,
                     secrets);
    // The code given here is the one that later shows up in the push body.
    site.otherwise("/api/link", FakeSite::Answer::json(200, R"({"code":"ABCDEF","token":"tok-1"})"));
  }

  // One pass answered with `answer`; the body it sent.
  std::string push(const std::string& answer) {
    // The answer has to be queued before the pass runs. The body is composed before that answer is
    // read, so an answer can only affect the following push.
    site.queue("/api/push", FakeSite::Answer::json(200, answer));
    const auto pass = run_task(runtime, push_once(app));
    EXPECT_TRUE(pass.ok()) << pass.sentence();
    return site.requests_to("/api/push").back().body;
  }
  void set_plan(const char* plan) {
    // A null pointer stores a JSON null, which is how a test removes the plan.
    app.state<state::Store>().update(app, [&](State& s) { s.plan.plan = plan ? Json::parse(plan) : Json(); });
  }

  FakeSite site;
  NoSecrets secrets;
  tbn::testing::RecordingShell shell;
  Runtime runtime;
  // This value appears as now in the group part of the body.
  FakeClock clock{1797243700.5};
  // Built from shell, runtime and clock, so it must stay declared after them; members are
  // destroyed in reverse order, so it also goes first.
  app::App app{shell, runtime, clock};
};

TEST_F(SharedPushes, CarryTheFlightPlanAndGroupInByteOrder) {
  set_plan(R"({"id": "tbn-1", "revision": 0, "callsign": "TBN1", "aircraftType": "C172", "route": "DCT BLM",
    "origin": {"code": "LSZH", "iata": "ZRH", "name": "Zurich", "town": "Kloten", "latitude": 47.46, "longitude": 8.55},
    "destination": null,
    "fixes": [{"ident": "LSZH", "lat": 47.46, "lon": 8.55, "altFt": null, "stepFt": null, "airport": true, "atNm": 0},
              {"ident": "BLM", "lat": 47.5, "lon": 7.9, "altFt": 5000.0, "stepFt": null, "airport": false, "here": true, "atNm": 30.5}],
    "topOfDescent": {"lat": 47.49, "lon": 8.0, "altFt": 5000.0, "leg": 0, "toGoNm": 4.0},
    "group": {"id": "g7", "letter": "A", "mode": "separate"}})");
  // Revision 0 leaves the plan id without a suffix. A null destination drops arrival from the
  // flight but stays as null in the plan, and leg accompanies the plan even when null.
  EXPECT_EQ(
      push(R"({"plan":"tbn-1"})"),
      R"({"aircraft":null,"code":"ABCDEF","flight":{"aircraft":"C172","callsign":"TBN1","group":"g7",)"
      R"("origin":{"iata":"ZRH","icao":"LSZH","latitude":47.46,"longitude":8.55,"name":"Zurich"},)"
      R"("route":"DCT BLM"},"group":{"callsign":"TBN1","eteMin":null,"flight":null,"fpm":null,"id":"g7",)"
      R"("lat":null,"lon":null,"model":"C172","now":1797243700.5,"rateUnknown":false,"score":null,)"
      R"("simRate":null,"slewed":false,"spedUp":false,"stage":null,"takeoff":null,"touchdown":null},)"
      R"("leg":null,"plan":{"destination":null,"fixes":[{"airport":true,"altFt":null,"ident":"LSZH",)"
      R"("lat":47.46,"lon":8.55,"stepFt":null},{"airport":false,"altFt":5000.0,"here":true,"ident":"BLM",)"
      R"("lat":47.5,"lon":7.9,"stepFt":null}],"id":"tbn-1","origin":"LSZH","route":"DCT BLM",)"
      R"("topOfDescent":{"altFt":5000.0,"lat":47.49,"leg":0,"lon":8.0,"toGoNm":4.0}},"sharing":true,)"
      R"("sim":"closed","simName":null})");
}

TEST_F(SharedPushes, ThePlanGoesOnceAndAgainOnlyWhenTheSitesCopyIsStale) {
  // Tests for the key, not its value: a plan sent as null counts as carried.
  const auto carries_plan = [](const std::string& body) { return json::parse(body).contains("plan"); };

  // A revision above 0 is appended to the id, giving tbn-1~1, so an edited plan no longer matches
  // the id the site last named and is sent again.
  set_plan(R"({"id":"tbn-1","revision":1})");
  EXPECT_EQ(json::parse(push(R"({"plan":"tbn-1~1"})")).at("plan").at("id"), "tbn-1~1") << "not heard yet";
  EXPECT_FALSE(carries_plan(push(R"({"plan":"tbn-1~1"})"))) << "the site holds it";
  EXPECT_FALSE(carries_plan(push(R"({"plan":"tbn-1~1"})")));

  set_plan(R"({"id":"tbn-1","revision":2})");
  EXPECT_EQ(json::parse(push(R"({"plan":"tbn-1~2"})")).at("plan").at("id"), "tbn-1~2") << "a new revision";
  EXPECT_FALSE(carries_plan(push(R"({"plan":null})"))) << "the site's answer is read after the push";
  EXPECT_TRUE(carries_plan(push(R"({"plan":"tbn-1~2"})"))) << "the site lost it";
  EXPECT_FALSE(carries_plan(push(R"({"plan":"tbn-1~2"})")));

  // The last answer named tbn-1~2, so the removal is sent as an explicit null. After the site
  // answers null, both sides agree and the key is left out.
  set_plan(nullptr);
  const json removed = json::parse(push(R"({"plan":null})"));
  EXPECT_TRUE(removed.at("plan").is_null()) << "the site still held one";
  EXPECT_FALSE(removed.contains("leg"));
  EXPECT_FALSE(carries_plan(push(R"({"plan":null})")));

  set_plan(R"({"id":"tbn-2"})");
  // The last answer was null, so tbn-2 is sent. The reply has no plan key at all, which differs
  // from null and stops even the new tbn-3 from being sent.
  EXPECT_EQ(json::parse(push("{}")).at("plan").at("id"), "tbn-2");
  set_plan(R"({"id":"tbn-3"})");
  EXPECT_FALSE(carries_plan(push("{}"))) << "a site that doesn't keep plans gets none again";
}

TEST_F(SharedPushes, TheGroupNumberHeardGoesToTheGroups) {
  std::vector<std::uint64_t> heard;
  push(R"({"group":3})");
  // Registered after the first push, so the 3 is never reported. Of the later answers -1 is
  // skipped, and the second 4 is reported although the number has not changed.
  app.state<Link>().on_group_version(
      [&heard](app::App&, std::uint64_t version) { heard.push_back(version); });
  push(R"({"group":4})");
  push(R"({"group":-1})");
  push(R"({"group":4})");
  EXPECT_EQ(heard, (std::vector<std::uint64_t>{4, 4}));
}

}  // namespace
}  // namespace tbn::link
