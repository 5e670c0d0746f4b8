/*
 * Tests the SimBrief link from its pure rules up to whole fetches. The first tests call the
 * worker's timing rule, the plan-to-flight match and the query builder directly, with the time and
 * state passed in. The rest build an app in a temporary data folder, point it at a fake server
 * with set_simbrief_url, set a pilot and then fetch. They compare what a fetch leaves in different
 * places: its own result, the State's simbrief section, the held plan and the briefing. The server
 * address is set apart from the fixture, so a test must choose it before it fetches.
 */
#include "briefing/simbrief.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/fake_simbrief.h"
#include "fakes/recording_shell.h"
#include "net/site.h"
#include "platform/paths.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace tbn::briefing {
namespace {

using namespace std::chrono_literals;
using testing::FakeSimBrief;

// ---------------------------------------------------------------------------------------------
// The worker's cycle

TEST(WorkerStep, FetchesOnWakesNewFlightsAndEvery600sWhileAnUnfittingFlightIsFlown) {
  struct Cycle {
    // Counted from the start of the case, not from the cycle before.
    Mono::duration at;
    CycleView view;
    bool woken;  // the notifier fired before this cycle
    bool fetch;
  };
  // The one true value is the pilot, so idle means a pilot is set but there is no flight, no
  // running fetch and no current plan. The views below each change a copy of it.
  const CycleView idle{std::nullopt, false, false, true, false};
  CycleView flying = idle;
  flying.flight = "20260101-100000";
  flying.flying = true;
  CycleView fetching = flying;
  fetching.fetching = true;
  CycleView current = flying;
  current.current = true;
  CycleView other_flight = flying;
  other_flight.flight = "20260101-120000";
  CycleView no_pilot = idle;
  no_pilot.pilot = false;

  // The cycles of a case build on each other. In the 600 s case the fetch at 0 s blocks 599 s and
  // allows 600 s. At 1200 s another 600 s have passed, but the plan is current, so nothing is
  // fetched until 1805 s, when it no longer is. Wakes at 1, 2 and 3 s during a fetch merge into
  // the single one at 8 s, and a wake without a pilot stays pending until a pilot is there.
  struct Case {
    const char* name;
    std::vector<Cycle> cycles;
  } cases[] = {
      {"at start, then only on a wake",
       {{0s, idle, false, true}, {5s, idle, false, false}, {10s, idle, true, true}}},
      {"three refreshes in one fetch give one more after it",
       {{0s, idle, false, true},
        {1s, fetching, true, false},
        {2s, fetching, true, false},
        {3s, fetching, true, false},
        {8s, flying, false, true},
        {13s, flying, false, false}}},
      {"600 s apart while flying and not current",
       {{0s, flying, false, true},
        {599s, flying, false, false},
        {600s, flying, false, true},
        {1199s, flying, false, false},
        {1200s, current, false, false},
        {1800s, current, false, false},
        {1805s, flying, false, true}}},
      {"no time rule on the ground in the menu", {{0s, idle, false, true}, {900s, idle, false, false}}},
      {"a new flight fetches before 600 s unless current",
       {{0s, flying, false, true},
        {5s, flying, false, false},
        {10s, other_flight, false, true},
        {15s, idle, false, false},
        {20s, current, false, false}}},
      {"a wake without a pilot waits for one",
       {{0s, no_pilot, false, false}, {5s, no_pilot, true, false}, {10s, idle, false, true}}},
  };
  // Time is only added to this value, so the 1805 s of the longest wait pass without any sleeping.
  const Mono start{};
  for (const auto& c : cases) {
    // One worker lasts for the whole case, because worker_step decides from what earlier cycles
    // left in it.
    WorkerState worker;
    for (std::size_t i = 0; i < c.cycles.size(); ++i) {
      const auto& cycle = c.cycles[i];
      // Only ever set here, never cleared: assigning cycle.woken itself would wipe a wake that
      // worker_step has still to serve.
      if (cycle.woken) worker.wake = true;
      EXPECT_EQ(worker_step(worker, cycle.view, start + cycle.at), cycle.fetch) << c.name << ", cycle " << i;
    }
  }
}

state::State with_plan(double lat, double lon, bool on_ground, std::optional<std::string> flight,
                       state::SimStatus sim = state::SimStatus::flying) {
  state::State s;
  s.sim = sim;
  sim::SimAircraft aircraft;
  aircraft.latitude = lat;
  aircraft.longitude = lon;
  aircraft.onGround = on_ground;
  s.aircraft = aircraft;
  // Without a flight the logbook keeps its default, which is how a step says that no flight is
  // recorded.
  if (flight) s.logbook.flight = state::Json{{"id", *flight}};
  // The plan starts at latitude 50, longitude 0, the point from which the ground steps below
  // measure their distance.
  const auto read = plan_from_ofp(Json::parse(FakeSimBrief::ofp("OFP1", 50, 0)));
  // std::get throws if the parse gave something other than a summary, so a bad sample plan stops
  // the test instead of passing as an empty one.
  const auto& summary = std::get<plan::OfpSummary>(read);
  s.simbrief.plan = summary.to_value();
  s.simbrief.route = summary.route_value();
  return s;
}

// One minute of arc on the sphere of radius 3440.065 nm.
constexpr double kNmPerDegree = 3440.065 * 0.017453292519943295;

// A degree of latitude is about 60.04 nm here, so 7.9 nm is some 0.13 degrees. The steps pin the
// limits from both sides: between 7.9 and 8.1 nm of the start on the ground, and between 59 and 61
// nm off the route in the air. A position counts only outside the menu, but a flight that has
// fitted once goes on fitting wherever the aircraft is.
TEST(OfpFitsFlight, ByPositionThenByTheFlightItFitted) {
  const std::string a = "20260101-100000";
  const std::string b = "20260101-120000";
  struct Step {
    const char* name;
    state::State state;
    bool fits;
  };
  // Carries the flight that is matched by then, to show that a match counts for nothing without a
  // plan.
  state::State no_plan = with_plan(50, 0, true, a);
  no_plan.simbrief.plan = nullptr;
  const std::vector<Step> steps = {
      {"8.1 nm on the ground", with_plan(50 + 8.1 / kNmPerDegree, 0, true, a), false},
      {"7.9 nm on the ground", with_plan(50 + 7.9 / kNmPerDegree, 0, true, a), true},
      {"far away, same flight", with_plan(10, 10, true, a), true},
      {"in the menu, same flight", with_plan(10, 10, true, a, state::SimStatus::menu), true},
      {"no plan", no_plan, false},
      {"a new flight clears the match", with_plan(10, 10, true, b), false},
      {"in the air 59 nm off the route", with_plan(51.16 + 59 / kNmPerDegree, 1.36, false, b), true},
      {"no flight recorded forgets it", with_plan(10, 10, true, std::nullopt), false},
      {"back to that flight", with_plan(10, 10, true, b), false},
      {"in the air 61 nm off the route", with_plan(51.16 + 61 / kNmPerDegree, 1.36, false, b), false},
      {"in the menu at the first fix", with_plan(50, 0, true, b, state::SimStatus::menu), false},
  };
  // Shared by all steps, so their order matters. The 7.9 nm step stores flight a, which lets the
  // two far-away steps after it fit. Flight b then replaces it and earns its own match in the air,
  // and the step without a flight erases that, so going back to b no longer fits.
  std::optional<std::string> matched;
  for (const auto& step : steps) EXPECT_EQ(plan_fits_flight(step.state, matched), step.fits) << step.name;
}

// One character that isn't a digit, even the space in "12 34", makes the text a name. Encoding
// works on UTF-8 bytes, so é becomes the two escapes %C3%A9, and a space becomes %20, not a plus.
TEST(PilotQuery, DigitsAreAUserIdAnythingElseAPercentEncodedName) {
  const std::pair<const char*, const char*> cases[] = {
      {"123456", "userid=123456"},         {"John Smith", "username=John%20Smith"},
      {"ab_c-1.2~", "username=ab_c-1.2~"}, {"a&b=c/é", "username=a%26b%3Dc%2F%C3%A9"},
      {"12 34", "username=12%2034"},
  };
  for (const auto& [pilot, query] : cases) EXPECT_EQ(pilot_query(pilot), query) << pilot;
}

// ---------------------------------------------------------------------------------------------
// Fetching, against the fake

// A time-out short enough for a stall to pass it.
http::Client short_client() {
  http::ClientOptions options;
  options.user_agent = "test";
  // Below the 4 s stall, yet well above the 300 ms answer that a later test needs to arrive.
  options.timeout = 2s;
  return http::Client(std::move(options));
}

// The fetch's sentence, "" for a plan: what a test started beside another can wait for.
boost::asio::awaitable<std::string> fetch_sentence(app::App& app) {
  // The coroutine keeps only a reference to the app, so the fixture must outlive the future that
  // waits for it.
  const auto fetched = co_await fetch_latest_ofp(app);
  co_return fetched.ok() ? std::string() : fetched.sentence();
}

struct SimBriefApp {
  // The body runs after all members are built, so the variable points to the temporary folder only
  // from here on. A member that looked up the data folder in its constructor would still get the
  // old one.
  SimBriefApp() { ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1); }

  testing::TempDir folder;
  FakeClock clock{1'700'000'000};
  testing::RecordingShell shell;
  Runtime runtime{2, 2};
  // The app is built from the shell, runtime and clock, so it's declared after them and destroyed
  // before them. The two references below it point to objects the app manages.
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>();
  SimBrief& simbrief = app.manage<SimBrief>(short_client());

  void pilot(std::string_view text) { set_simbrief(app, text); }
  // Blocks the test's thread until the fetch has ended, so its effects can be checked right after.
  app::Result<plan::OfpSummary> fetch() { return testing::run_task(runtime, fetch_latest_ofp(app)); }
  // Returns a copy taken at this moment; ask again to see later changes.
  state::SimBriefStatus section() {
    return store.read([](const state::State& s) { return s.simbrief; });
  }
  // A missing file reads as an empty string, which differs from the saved form of an empty pilot.
  std::string file() const {
    std::ifstream in(*simbrief_json_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST(SimBriefLink, SetSimBriefTrimsSavesAndClearsTheSectionOnAChange) {
  SimBriefApp fixture;
  FakeSimBrief fake;
  set_simbrief_url(fake.base());
  fake.otherwise(FakeSimBrief::plan(FakeSimBrief::ofp()));

  // The padding includes a no-break space, two bytes in UTF-8, which a trim of ASCII blanks would
  // leave in place.
  fixture.pilot(" \u00a0123 ");
  EXPECT_EQ(fixture.file(), R"({"pilot":"123"})");
  EXPECT_EQ(fixture.section().pilot, "123");
  ASSERT_TRUE(fixture.fetch().ok());
  EXPECT_TRUE(simbrief_briefing(fixture.app));

  fixture.pilot("123");
  EXPECT_TRUE(fixture.section().plan.is_object()) << "the same pilot changes nothing";
  EXPECT_TRUE(simbrief_briefing(fixture.app));

  // Blanks trim to nothing, which means no pilot: the file stores an empty string, while the
  // section has no value at all.
  fixture.pilot("  ");
  EXPECT_EQ(fixture.file(), R"({"pilot":""})");
  const auto cleared = fixture.section();
  EXPECT_FALSE(cleared.pilot);
  EXPECT_TRUE(cleared.plan.is_null());
  // The optional still holds a value, and that value is a JSON null.
  EXPECT_TRUE(cleared.route->is_null());
  EXPECT_FALSE(simbrief_briefing(fixture.app));
  EXPECT_EQ(fixture.fetch().sentence(), kNoSimBriefPilot);
  // A single query shows that the fetch without a pilot ended before any request was sent.
  EXPECT_EQ(fake.queries(), (std::vector<std::string>{"userid=123&json=1"}));
}

TEST(SimBriefLink, EachFailureGivesItsStateBriefingAndSentence) {
  FakeSimBrief fake;
  FakeSimBrief::Answer too_long = FakeSimBrief::plan(FakeSimBrief::ofp());
  // Announces one byte more than the client's cap, while the plan itself stays small.
  too_long.announced = http::default_body_cap + 1;
  const std::string connection = "Check your connection, then try again";
  const std::string make_one = "Make one on " + simbrief_domain() + ", then try again";
  struct Case {
    const char* name;
    std::optional<FakeSimBrief::Answer> answer;  // none: nothing listens
    // A plan outlives failures that say nothing about the pilot's plans, such as a time-out or an
    // unreadable answer. It's dropped when the server answers that there is none, with or without
    // a reason.
    bool plan_kept;
    std::string message;
    std::string hint;
  } cases[] = {
      {"out of reach", std::nullopt, true, "Can't reach SimBrief", connection},
      {"a stall", FakeSimBrief::stall(4s), true, "SimBrief took too long to answer", connection},
      {"HTML", FakeSimBrief::html(), true, "SimBrief's answer made no sense", "Try again in a while"},
      {"past the cap", too_long, true, "SimBrief's answer made no sense", "Try again in a while"},
      {"no airports", FakeSimBrief::plan(R"({"fetch":{"status":"Success"}})"), true,
       "SimBrief's plan is missing its airports", make_one},
      {"an empty object", FakeSimBrief::plan("{}"), false, "SimBrief didn't say why there's no plan",
       make_one},
      {"unknown pilot", FakeSimBrief::refusal("Unknown UserID"), false,
       "SimBrief doesn't know that Pilot ID or username",
       "Your Pilot ID's the number under Account Settings on " + simbrief_domain()},
      {"no plan yet", FakeSimBrief::refusal("No flight plan on file for the specified user"), false,
       "No flight plan on SimBrief yet", make_one},
  };
  for (auto& c : cases) {
    SimBriefApp fixture;
    // Needed in every round, since the case with no listener leaves the address pointing
    // elsewhere.
    set_simbrief_url(fake.base());
    fixture.pilot("John Smith");
    // Gives each case a plan to keep or to lose.
    fake.queue(FakeSimBrief::plan(FakeSimBrief::ofp()));
    ASSERT_TRUE(fixture.fetch().ok()) << c.name;
    // The case without an answer must queue nothing, or its unused answer would be served to the
    // recovery fetch below.
    if (c.answer) {
      fake.queue(*c.answer);
    } else {
      set_simbrief_url("http://127.0.0.1:9");
    }
    // The result joins the message and the hint into one text; the section holds the same two
    // parts separately.
    EXPECT_EQ(fixture.fetch().sentence(), c.message + ". " + c.hint) << c.name;
    const auto section = fixture.section();
    EXPECT_EQ(section.plan.is_object(), c.plan_kept) << c.name;
    EXPECT_EQ(section.route->is_object(), c.plan_kept) << c.name;
    EXPECT_EQ(section.error, c.message) << c.name;
    EXPECT_EQ(section.next, c.hint) << c.name;
    EXPECT_FALSE(section.looking) << c.name;
    EXPECT_EQ(simbrief_briefing(fixture.app).has_value(), c.plan_kept) << c.name;
    EXPECT_EQ(fixture.simbrief.held().has_value(), c.plan_kept) << c.name;

    // The next success must wipe the error and the hint of the failure before it.
    fake.queue(FakeSimBrief::plan(FakeSimBrief::ofp()));
    set_simbrief_url(fake.base());
    ASSERT_TRUE(fixture.fetch().ok()) << c.name;
    EXPECT_FALSE(fixture.section().error) << c.name;
    EXPECT_FALSE(fixture.section().next) << c.name;
  }
  for (const auto& query : fake.queries()) EXPECT_EQ(query, "username=John%20Smith&json=1");
}

TEST(SimBriefLink, APilotChangedDuringAFetchDropsItsResult) {
  SimBriefApp fixture;
  FakeSimBrief fake;
  set_simbrief_url(fake.base());
  fixture.pilot("old");
  FakeSimBrief::Answer late = FakeSimBrief::plan(FakeSimBrief::ofp());
  late.delay = 300ms;
  fake.queue(late);
  auto running =
      boost::asio::co_spawn(fixture.runtime.strand(), fetch_sentence(fixture.app), boost::asio::use_future);
  // The pilot may change only once the request is out; earlier, the fetch could start with the new
  // pilot and nothing would be dropped.
  ASSERT_TRUE(testing::FakeSite::wait_until([&] { return fake.requests().size() == 1; }));
  EXPECT_TRUE(fixture.section().looking);
  fixture.pilot("new");
  EXPECT_FALSE(fixture.section().looking);
  // Waits for the late answer, so the checks below see what it left behind. The fetch itself still
  // reports success; only its effect on the state is dropped.
  EXPECT_EQ(running.get(), "");
  const auto section = fixture.section();
  EXPECT_EQ(section.pilot, "new");
  EXPECT_TRUE(section.plan.is_null());
  EXPECT_FALSE(section.looking);
  EXPECT_FALSE(fixture.simbrief.held());
}

TEST(SimBriefLink, LookingStaysTrueWhileAnyFetchRuns) {
  SimBriefApp fixture;
  // An optional, so that the test can destroy this server while the other one goes on.
  std::optional<FakeSimBrief> held(std::in_place);
  FakeSimBrief fake;
  fixture.pilot("123");
  // The first fetch's answer never comes while the fake holding it stands.
  FakeSimBrief::Answer never = FakeSimBrief::plan(FakeSimBrief::ofp());
  never.delay = 1h;
  held->queue(never);
  set_simbrief_url(held->base());
  auto first =
      boost::asio::co_spawn(fixture.runtime.strand(), fetch_sentence(fixture.app), boost::asio::use_future);
  ASSERT_TRUE(testing::FakeSite::wait_until([&] { return held->requests().size() == 1; }));
  // The first request has already reached the other server, so the new address affects only the
  // second fetch.
  set_simbrief_url(fake.base());
  fake.queue(FakeSimBrief::plan(FakeSimBrief::ofp()));
  EXPECT_TRUE(fixture.fetch().ok()) << "the second fetch ends first";
  // The end of one fetch must not clear the mark for another. The second has to finish within the
  // first one's 2 s time-out for this to hold.
  EXPECT_TRUE(fixture.section().looking) << "the first still runs";
  // Takes away the server the first fetch is waiting on, so that fetch ends with a failure.
  held.reset();
  EXPECT_NE(first.get(), "");
  EXPECT_FALSE(fixture.section().looking);
}

TEST(SimBriefBriefing, OnlyForThePlanTheStateShows) {
  SimBriefApp fixture;
  FakeSimBrief fake;
  set_simbrief_url(fake.base());
  fixture.pilot("123");
  EXPECT_FALSE(simbrief_briefing(fixture.app));
  fake.queue(FakeSimBrief::plan(FakeSimBrief::ofp("OFP1")));
  ASSERT_TRUE(fixture.fetch().ok());
  const auto briefing = simbrief_briefing(fixture.app);
  ASSERT_TRUE(briefing);
  EXPECT_EQ(briefing->id, "OFP1");
  EXPECT_EQ(briefing->units, logbook::Units::lb);
  EXPECT_EQ(briefing->ofpHtml, "<div><pre>EGLL-KJFK</pre></div>");

  // A briefing of an older plan than the State's is no answer.
  fixture.store.update(fixture.app, [](state::State& s) { s.simbrief.plan["id"] = "OFP2"; });
  // The held plan is still OFP1, so its id no longer matches the State's.
  EXPECT_FALSE(simbrief_briefing(fixture.app));
  fixture.store.update(fixture.app, [](state::State& s) { s.simbrief.plan = nullptr; });
  // The held plan outlasts the State's, so holding one isn't enough to give a briefing.
  EXPECT_TRUE(fixture.simbrief.held());
  EXPECT_FALSE(simbrief_briefing(fixture.app));
}

}  // namespace
}  // namespace tbn::briefing
