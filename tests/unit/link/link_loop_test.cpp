/*
 * Checks the pushing half of the link in three layers. Pure functions that build a push body,
 * choose what to do with the plan and read the site's answer are run over tables of cases. Then
 * whole passes run against a fake HTTP site, with the claim, the resend, the time-out and the
 * error answers played by queued replies. Last, the loop itself runs with its wait hook replaced,
 * so its back-off can be read as a list of seconds. The site's address has to be set before a
 * pass, as the fixtures do in SetUp.
 */
#include "link/link_loop.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/fake_site.h"
#include "fakes/no_secrets.h"
#include "fakes/recording_shell.h"
#include "net/site.h"
#include "support/run_task.h"

namespace tbn::link {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using state::State;
using testing::FakeSite;

// The position set here comes back as lat and lon in the group block of the bodies below. Fields
// left unset, such as iasKt, must go out as null.
State flying_state() {
  State s;
  s.sim = state::SimStatus::flying;
  s.simName = "X-Plane 12";
  state::SimAircraft sample;
  sample.latitude = 47.5;
  sample.longitude = 8.5;
  sample.altitudeFt = 3500.0;
  sample.engines = 2;
  sample.paused = false;
  s.aircraft = sample;
  return s;
}

// Takes the state by value, so a state passed in by name can be used again unchanged. Without a
// leg the body carries "leg":null, as the revision 0 case shows.
State with_plan(State s, const char* plan_json, std::optional<std::uint64_t> leg = std::nullopt) {
  s.plan.plan = state::Json::parse(plan_json);
  s.plan.leg = leg;
  return s;
}

TEST(PushBody, CarriesWhatThePilotSharesInByteOrder) {
  const SitePlan not_heard;
  // A key is the plan's id, a tilde and its revision, so this one matches the plan p1 at revision
  // 3 used below.
  const SitePlan holds_key{SitePlan::Heard::key, "p1~3"};
  const SitePlan holds_other{SitePlan::Heard::key, "old"};
  const SitePlan not_taken{SitePlan::Heard::not_taken, {}};

  State closed;
  State menu;
  menu.sim = state::SimStatus::menu;
  menu.simName = "X-Plane 12";
  // Has a plan, a leg, a group and a live aircraft, yet with sharing off the aircraft, leg and
  // plan contents stay out of the body. The group block still goes out with its id and position.
  State off = with_plan(flying_state(), R"({"id":"p1","revision":3,"group":{"id":"g1","letter":"A"}})", 2);
  off.sharing = false;
  State crashed = flying_state();
  crashed.logbook.crashed = true;
  const State planned = with_plan(flying_state(), R"({"id":"p1","revision":3})", 2);
  const State first_revision = with_plan(closed, R"({"id":"p1","revision":0})");

  struct Case {
    const char* name;
    // References, so a case may name just the locals above. A temporary would be gone by the time
    // the loop reads it, as the list is copied into the vector.
    const State& state;
    const SitePlan& site;
    std::string body;
  };
  // Whole strings are compared because both key order and absence matter. With sharing off, a site
  // that holds a plan gets "plan":null to drop it, while one not known to hold any gets no plan
  // key. "crashed" likewise appears just in the case where it is true.
  const std::vector<Case> cases = {
      {"nothing flying", closed, not_heard,
       R"({"aircraft":null,"code":"ABCDEF","flight":null,"sharing":true,"sim":"closed","simName":null})"},
      {"in the menu", menu, not_heard,
       R"({"aircraft":null,"code":"ABCDEF","flight":null,"sharing":true,"sim":"menu","simName":"X-Plane 12"})"},
      {"sharing off, the site still holds a plan", off, holds_key,
       R"({"aircraft":null,"code":"ABCDEF","flight":null,"group":{"callsign":null,"eteMin":null,"flight":null,)"
       R"("fpm":null,"id":"g1","lat":47.5,"lon":8.5,"model":null,"now":1797243700.5,"rateUnknown":false,)"
       R"("score":null,"simRate":null,"slewed":false,"spedUp":false,"stage":null,"takeoff":null,)"
       R"("touchdown":null},"plan":null,"sharing":false,)"
       R"("sim":"flying","simName":"X-Plane 12"})"},
      {"sharing off, the site holds none", off, not_heard,
       R"({"aircraft":null,"code":"ABCDEF","flight":null,"group":{"callsign":null,"eteMin":null,"flight":null,)"
       R"("fpm":null,"id":"g1","lat":47.5,"lon":8.5,"model":null,"now":1797243700.5,"rateUnknown":false,)"
       R"("score":null,"simRate":null,"slewed":false,"spedUp":false,"stage":null,"takeoff":null,)"
       R"("touchdown":null},"sharing":false,)"
       R"("sim":"flying","simName":"X-Plane 12"})"},
      {"crashed", crashed, not_heard,
       R"({"aircraft":null,"code":"ABCDEF","crashed":true,"flight":null,"sharing":true,"sim":"flying",)"
       R"("simName":"X-Plane 12"})"},
      {"no plan at revision 0", first_revision, not_heard,
       R"({"aircraft":null,"code":"ABCDEF","flight":{},"leg":null,"plan":{"destination":null,"fixes":[],)"
       R"("id":"p1","origin":null,"route":null,"topOfDescent":null},"sharing":true,"sim":"closed","simName":null})"},
      {"the site doesn't keep plans", first_revision, not_taken,
       R"({"aircraft":null,"code":"ABCDEF","flight":{},"leg":null,"sharing":true,"sim":"closed","simName":null})"},
  };
  for (const auto& c : cases) {
    // The fixed time shows up as "now" in the group block; without it those bodies would differ on
    // each run.
    const PushBody body = push_body(c.state, "ABCDEF", c.site, false, 1797243700.5);
    EXPECT_EQ(body.json, c.body) << c.name;
    // The flag has to agree with "aircraft":null in the text, also for the crashed state, whose
    // sim still counts as flying.
    EXPECT_FALSE(body.aircraft) << c.name;
  }

  // Walks over pointers so that the case can be told by its address in the check on "plan" below.
  for (const SitePlan* site : {&not_heard, &holds_other, &holds_key}) {
    const PushBody body = push_body(planned, "ABCDEF", *site, false);
    EXPECT_TRUE(body.aircraft);
    const json sent = json::parse(body.json);
    EXPECT_EQ(sent.at("leg"), 2);
    // Our key is p1~3. The plan goes out when the site hasn't been heard or holds "old", and stays
    // out when it already holds p1~3. The leg goes out all three times.
    EXPECT_EQ(sent.contains("plan"), site != &holds_key);
    const json& aircraft = sent.at("aircraft");
    EXPECT_EQ(aircraft.at("latitude"), 47.5);
    EXPECT_EQ(aircraft.at("engines"), 2);
    EXPECT_EQ(aircraft.at("paused"), false);
    // The key must be present with a null value; at() would throw if it were left out.
    EXPECT_TRUE(aircraft.at("iasKt").is_null());
    // The aircraft's keys go out in byte order as well.
    EXPECT_LT(body.json.find(R"("altitudeAglFt")"), body.json.find(R"("altitudeFt")"));
  }
}

// The sample itself says paused is false, so the true comes from heldSince alone. A flight whose
// heldSince is null isn't held, and the sample's own value goes out again.
TEST(PushBody, AHeldFlightSendsTheAircraftAsPaused) {
  State held = flying_state();
  held.logbook.flight = state::Json::parse(R"({"id":"20250101-120000","heldSince":1735732800.5})");
  const json sent = json::parse(push_body(held, "ABCDEF", {}, false).json);
  EXPECT_EQ(sent.at("aircraft").at("paused"), true);
  held.logbook.flight = state::Json::parse(R"({"id":"20250101-120000","heldSince":null})");
  EXPECT_EQ(json::parse(push_body(held, "ABCDEF", {}, false).json).at("aircraft").at("paused"), false);
}

// The plan is cut down on its way out: the airports become their codes, and callsign and atNm are
// dropped. "here" is sent for the fix where it is true and left out where it is false.
TEST(PushBody, ThePlanGoesWithItsEndsRouteFixesAndTopOfDescent) {
  const State planned = with_plan(State{}, R"({
    "id": "p1", "revision": 2, "route": "DCT", "callsign": "TBN1",
    "origin": {"code": "LSZH", "iata": "ZRH", "name": "Zurich", "town": "Zurich", "latitude": 47.46, "longitude": 8.55},
    "destination": {"code": "LFSB", "iata": null, "name": null, "town": null, "latitude": 47.6, "longitude": 7.53},
    "fixes": [
      {"ident": "LSZH", "lat": 47.46, "lon": 8.55, "altFt": null, "stepFt": null, "airport": true, "here": false, "atNm": 0},
      {"ident": "BLM", "lat": 47.5, "lon": 7.9, "altFt": 12000, "stepFt": 14000.0, "airport": false, "here": true}
    ],
    "topOfDescent": {"lat": 47.55, "lon": 7.8, "altFt": 12000.0, "leg": 1, "toGoNm": 12.5}
  })");
  const json sent = json::parse(push_body(planned, "ABCDEF", {}, false).json);
  // The dump also pins number types: 12000 stays an integer and 14000.0 keeps its fraction. The id
  // is the key p1~2, not the bare p1, so that the site can name the revision it holds.
  EXPECT_EQ(
      sent.at("plan").dump(),
      R"({"destination":"LFSB","fixes":[{"airport":true,"altFt":null,"ident":"LSZH","lat":47.46,"lon":8.55,)"
      R"("stepFt":null},{"airport":false,"altFt":12000,"here":true,"ident":"BLM","lat":47.5,"lon":7.9,)"
      R"("stepFt":14000.0}],"id":"p1~2","origin":"LSZH","route":"DCT","topOfDescent":{"altFt":12000.0,)"
      R"("lat":47.55,"leg":1,"lon":7.8,"toGoNm":12.5}})");
}

// Covers the choice between sending the plan, sending null and saying nothing, then the keys that
// choice compares.
TEST(PlanToSend, FollowsWhatTheSiteHolds) {
  using H = SitePlan::Heard;
  struct Case {
    SitePlan site;
    std::optional<std::string> ours;
    PlanSend send;
  };
  // Null is sent in one case: the site holds a key and we have no plan. A site that doesn't take
  // plans gets nothing, even when we have one, and equal keys need no resend.
  const std::vector<Case> cases = {
      {{H::not_heard, {}}, "p~1", PlanSend::object},
      {{H::not_heard, {}}, std::nullopt, PlanSend::leave_out},
      {{H::not_taken, {}}, "p~1", PlanSend::leave_out},
      {{H::none, {}}, "p~1", PlanSend::object},
      {{H::none, {}}, std::nullopt, PlanSend::leave_out},
      {{H::key, "p~1"}, "p~1", PlanSend::leave_out},
      {{H::key, "p~1"}, "p~2", PlanSend::object},
      {{H::key, "p~1"}, std::nullopt, PlanSend::null},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_to_send(c.site, c.ours), c.send) << c.ours.value_or("-");
  // Revision 0 adds no suffix, so a plan without a revision and one at revision 0 share the same
  // key.
  EXPECT_EQ(plan_key("abc", 0), "abc");
  EXPECT_EQ(plan_key("abc", 12), "abc~12");
  State planned = with_plan(State{}, R"({"id":"abc"})");
  EXPECT_EQ(our_plan_key(planned), "abc");
  // Parsing "4" yields an unsigned number, but the int literal here is stored as signed. Reading
  // the revision must accept both, or the suffix would be lost.
  planned.plan.plan = state::Json{{"id", "abc"}, {"revision", 4}};
  EXPECT_EQ(our_plan_key(planned), "abc~4") << "a revision held as a signed number";
  // Without sharing there is no key of ours even though the plan is still in the state. Through
  // plan_to_send that becomes null for a site that holds one.
  planned.sharing = false;
  EXPECT_EQ(our_plan_key(planned), std::nullopt);
}

// The fields are read apart from one another: a value of the wrong type falls back to its own
// default and leaves the others as sent.
TEST(PushAnswer, ReadsViewersPlanGroupAndTheVerdict) {
  using H = SitePlan::Heard;
  using state::NoteHeard;
  struct Case {
    std::string body;
    std::uint32_t viewers;
    H plan;
    std::optional<std::uint64_t> group;
    NoteHeard note;
  };
  // Viewers that are negative, fractional or text count as 0, and 9999999999 is cut to 4294967295,
  // the largest 32-bit value. For the plan, a missing key means not_taken, while null or a
  // non-string means none. A missing note means old, while a null or unknown word means unheard.
  const std::vector<Case> cases = {
      {R"({"viewers":7,"plan":"p~2","group":4,"note":"shown"})", 7, H::key, 4, NoteHeard::shown},
      {R"({"viewers":12.5,"plan":null,"note":"slow"})", 0, H::none, std::nullopt, NoteHeard::slow},
      {R"({"viewers":-3,"plan":5,"group":-1,"note":"later"})", 0, H::none, std::nullopt, NoteHeard::unheard},
      {R"({"viewers":9999999999,"note":null})", 4294967295u, H::not_taken, std::nullopt, NoteHeard::unheard},
      {R"({"viewers":"3"})", 0, H::not_taken, std::nullopt, NoteHeard::old},
      {"", 0, H::not_taken, std::nullopt, NoteHeard::old},
      {"not json", 0, H::not_taken, std::nullopt, NoteHeard::old},
      {"[1,2]", 0, H::not_taken, std::nullopt, NoteHeard::old},
  };
  for (const auto& c : cases) {
    const PushAnswer answer = read_push_answer(c.body, true, false);
    EXPECT_EQ(answer.viewers, c.viewers) << c.body;
    EXPECT_EQ(answer.plan.heard, c.plan) << c.body;
    EXPECT_EQ(answer.group, c.group) << c.body;
    EXPECT_EQ(answer.note, c.note) << c.body;
  }
  EXPECT_EQ(read_push_answer(R"({"plan":"p~2"})", true, false).plan.key, "p~2");
  // The two flags outrank the note in the answer: "shown" is in both bodies, yet the result
  // follows from whether we share and whether the note was taken down.
  EXPECT_EQ(read_push_answer(R"({"note":"shown"})", false, false).note, NoteHeard::unheard) << "sharing off";
  EXPECT_EQ(read_push_answer(R"({"note":"shown"})", false, true).note, NoteHeard::cleared) << "taken down";
}

// The first flag says that the aircraft goes out, the second that nobody watches. So one pairing
// out of four, true and false, gives the short wait.
TEST(NextWait, OneSecondOnlyWhileTheAircraftGoesOutAndSomeoneWatches) {
  EXPECT_EQ(next_wait(true, false), 1s);
  EXPECT_EQ(next_wait(true, true), 5s);
  EXPECT_EQ(next_wait(false, false), 5s);
  EXPECT_EQ(next_wait(false, true), 5s);
}

using tbn::testing::run_task;

using tbn::testing::NoSecrets;

// Runs whole passes with a store, a Link without a file and a fake site. Tests change single
// replies with queue(), and a request with nothing queued gets the reply set by otherwise().
class PushOnce : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.listening());
    // The address is set for the whole process rather than for this app, so each test has to point
    // it at its own site.
    net::set_site_url(site.base());
    app.manage<state::Store>(state::no_aircraft_lookups());
    // The 1000ms limit must stay well under the 5 s delay in the time-out test, which would
    // otherwise get its answer.
    app.manage<Link>(http::Client(http::ClientOptions{net::user_agent(), 1000ms, std::nullopt, {}}), std::nullopt,
                     secrets);
    site.otherwise("/api/link", FakeSite::Answer::json(200, R"({"code":"ABCDEF","token":"tok-1"})"));
    site.otherwise("/api/push", FakeSite::Answer::json(200, R"({"viewers":3,"plan":null})"));
  }

  // Blocks until the pass is over, so requests and state can be read right after it without
  // waiting.
  app::Result<bool> pass() { return run_task(runtime, push_once(app)); }
  State state() { return app.state<state::Store>().snapshot(); }

  FakeSite site;
  NoSecrets secrets;
  tbn::testing::RecordingShell shell;
  Runtime runtime;
  // Declared last because it is built from the shell and the runtime, and its Link from the
  // secrets: it is destroyed before them.
  app::App app{shell, runtime, real_clock()};
};

TEST_F(PushOnce, ClaimsACodeThenPushesWithItsToken) {
  auto first = pass();
  ASSERT_TRUE(first.ok()) << first.sentence();
  EXPECT_FALSE(first.value()) << "nothing flying";

  const auto requests = site.requests();
  // With no code kept, the pass asks for one with an empty object first, then pushes in the same
  // pass using the token it just got.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/api/link");
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_EQ(requests[1].target, "/api/push");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_EQ(
      requests[1].body,
      R"({"aircraft":null,"code":"ABCDEF","flight":null,"sharing":true,"sim":"closed","simName":null})");

  const State s = state();
  EXPECT_EQ(s.code, "ABCDEF");
  EXPECT_EQ(s.server, state::ServerStatus::online);
  EXPECT_EQ(s.viewers, 3u);
  // The default answer has no "note", which reads as old; its "plan":null reads as none, a site
  // that takes plans but holds none.
  EXPECT_EQ(s.noteHeard, state::NoteHeard::old);
  EXPECT_EQ(app.state<Link>().site_plan().heard, SitePlan::Heard::none);
}

TEST_F(PushOnce, APushThatDidntGoIsSentOnceMoreAtOnce) {
  // Each answer ends its connection, so that the client never finds a kept connection closed (which
  // it would retry by itself).
  for (const char* path : {"/api/link", "/api/push"}) {
    // One body serves both paths, since the claim takes code and token from it and the push takes
    // viewers.
    FakeSite::Answer answer = FakeSite::Answer::json(200, R"({"code":"ABCDEF","token":"tok-1","viewers":1})");
    answer.close = true;
    site.otherwise(path, answer);
  }
  FakeSite::Answer silent;
  silent.hang_up = true;
  // Goes through first, so that a code is kept and the passes below consist of pushes alone.
  ASSERT_TRUE(pass().ok());
  site.queue("/api/push", silent);
  log::Capture capture;
  auto again = pass();
  ASSERT_TRUE(again.ok()) << again.sentence();
  EXPECT_TRUE(capture.contains("link: a push didn't go ("));
  EXPECT_TRUE(capture.contains("); sending it again"));
  const auto pushes = site.requests_to("/api/push");
  ASSERT_EQ(pushes.size(), 3u);
  // Index 0 is the first pass. The failed push and its resend are 1 and 2 and must carry the same
  // body.
  EXPECT_EQ(pushes[1].body, pushes[2].body);

  // Twice without an answer ends the pass.
  site.queue("/api/push", silent);
  // A pass resends once at most: 3 pushes so far plus 2 make the 5 expected below.
  site.queue("/api/push", silent);
  EXPECT_FALSE(pass().ok());
  EXPECT_EQ(site.requests_to("/api/push").size(), 5u);
}

// Unlike a dropped connection, running out of time ends the pass at the first try: one push from
// the first pass and one that timed out make 2.
TEST_F(PushOnce, ATimeOutIsNotSentAgain) {
  ASSERT_TRUE(pass().ok());
  FakeSite::Answer late = FakeSite::Answer::json(200, "{}");
  late.delay = 5s;
  site.queue("/api/push", late);
  log::Capture capture;
  auto timed_out = pass();
  ASSERT_FALSE(timed_out.ok());
  EXPECT_FALSE(capture.contains("sending it again"));
  EXPECT_EQ(site.requests_to("/api/push").size(), 2u);
}

TEST_F(PushOnce, AForgottenCodeIsClaimedAgainAndOtherAnswersFail) {
  ASSERT_TRUE(pass().ok());
  site.queue("/api/push", FakeSite::Answer::json(404, "{}"));
  site.queue("/api/link", FakeSite::Answer::json(200, R"({"code":"ABCDEF","token":"tok-2"})"));
  // Plants a count that no answer gives. Had the pass pushed again after the new claim, the
  // default answer would have made it 3.
  app.state<state::Store>().update(app, [](State& s) { s.viewers = 9; });
  auto reclaimed = pass();
  ASSERT_TRUE(reclaimed.ok()) << reclaimed.sentence();
  // Nothing is flying in this state, and the first pass test gets false for that, so the true here
  // comes from the re-claim.
  EXPECT_TRUE(reclaimed.value());
  // A re-claim sends the kept code with its token, whereas a first claim sends an empty object.
  EXPECT_EQ(site.requests_to("/api/link").back().body, R"({"code":"ABCDEF","token":"tok-1"})");
  EXPECT_EQ(app.state<Link>().saved()->token, "tok-2");
  EXPECT_EQ(state().viewers, 9u) << "left as it was";

  site.queue("/api/push", FakeSite::Answer::json(500, "{}"));
  auto refused = pass();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.sentence(), "the server answered 500 Internal Server Error to a push");
  EXPECT_EQ(site.requests_to("/api/push").back().header("Authorization"), "Bearer tok-2");
}

// The 200 alone makes the site online. A body that isn't JSON sets viewers to 0 and the plan to
// not_taken, the same as an answer with neither key.
TEST_F(PushOnce, AnUnreadableAnswerCountsAsEmpty) {
  site.queue("/api/push", FakeSite::Answer::json(200, "<html>busy</html>"));
  ASSERT_TRUE(pass().ok());
  EXPECT_EQ(state().viewers, 0u);
  EXPECT_EQ(state().server, state::ServerStatus::online);
  EXPECT_EQ(app.state<Link>().site_plan().heard, SitePlan::Heard::not_taken);
}

// The loop on a fake clock: every wait it asks for is noted and over at once, and `between` may
// change the world before the next pass or end the loop by throwing Stop.
struct Stop {};

// Finishes without suspending, so the loop goes straight on to its next pass and no real time goes
// by.
boost::asio::awaitable<void> over() {
  co_return;
}

// Drives link_loop through the pause hook. A test sets `between` before run() and has it throw
// Stop at some wait, as nothing else here ends the loop.
class LinkLoop : public PushOnce {
 protected:
  void SetUp() override {
    PushOnce::SetUp();
    // The wait is noted before `between` runs, so the number it gets counts from 1 and is that of
    // the pass just finished. An exception from `between` leaves through the hook into the loop.
    set_link_pause([this](std::chrono::seconds wait) {
      waits.push_back(wait);
      between(waits.size());
      return over();
    });
  }
  // The hook captures this fixture, so it must be replaced before the fixture is gone; real waits
  // are put back for the tests that follow.
  void TearDown() override {
    set_link_pause([](std::chrono::seconds wait) { return sleep_for(wait); });
  }

  // The future carries the Stop thrown in the hook back to this thread, where get() rethrows it.
  // Waiting for it first also means that `waits` is read after the loop's last write. The 60 s are
  // just a bound on a loop that hangs.
  void run() {
    auto done = boost::asio::co_spawn(runtime.strand(), link_loop(app), boost::asio::use_future);
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready) << "the loop never stopped";
    EXPECT_THROW(done.get(), Stop);
  }

  // Counts records at exactly this level whose text contains the words, so a warning doesn't add
  // to an info count.
  std::size_t logged(spdlog::level::level_enum level, std::string_view text) const {
    std::size_t n = 0;
    for (const log::Record& r : capture.records())
      n += r.level == level && r.text.find(text) != std::string::npos;
    return n;
  }

  std::vector<std::chrono::seconds> waits;
  // Must be set before run(); calling an empty std::function throws bad_function_call, which isn't
  // the expected Stop.
  std::function<void(std::size_t)> between;
  log::Capture capture;
};

// Nothing listens there: every request is refused at once, with the same words each time.
constexpr const char* kNowhere = "http://127.0.0.1:9";

TEST_F(LinkLoop, BacksOffWhileTheSiteCantBeReachedAndSaysWhyOncePerRun) {
  net::set_site_url(kNowhere);
  // Wait n follows pass n, so a change made here takes effect in pass n + 1. The site is back for
  // pass 7, gone for 8 and 9, and wait 9 ends the loop.
  between = [this](std::size_t wait) {
    if (wait == 6) net::set_site_url(site.base());
    if (wait == 7) net::set_site_url(kNowhere);
    if (wait == 9) throw Stop{};
  };
  run();
  // Six failed passes, one that went through, and two failed again: the course starts afresh.
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{5s, 10s, 20s, 40s, 60s, 60s, 5s, 5s, 10s}));
  EXPECT_EQ(logged(spdlog::level::warn, "link: "), 2u) << "once for each run of failures";
  EXPECT_EQ(logged(spdlog::level::info, "link: the site answers again"), 1u);
  // The first six passes have no code yet and fail at the claim, before any push. Passes 8 and 9
  // do push, and the first of them logs the resend.
  EXPECT_EQ(logged(spdlog::level::info, "sending it again"), 1u)
      << "only the first failed push of a run says so";
  EXPECT_EQ(state().server, state::ServerStatus::offline);
}

}  // namespace
}  // namespace tbn::link
