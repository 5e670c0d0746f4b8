// The weather watch's ticks on a fake clock, with a fetch that answers from a script.
#include "weather/weather_watch.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "support/run_task.h"

namespace tbn::weather {
namespace {

using namespace std::chrono_literals;
using state::Json;

// Drives watch_tick against a fake clock and a scripted fetch, then checks when it asks, which
// codes it asks for and which reports the store keeps. A test builds a Watch, sets a plan in its
// store, queues answers and moves time with run_for or by hand. The fetch logs each ask with its
// time before it answers, so failed asks count too. What one tick learns reaches the next through
// the Watch's memory and store, so a test that needs a clean start needs a new Watch.
Metar report(const std::string& station, const std::string& raw = "") {
  Metar metar;
  metar.station = station;
  metar.raw = raw.empty() ? station + " 101020Z 27010KT" : raw;
  return metar;
}

// Member order matters: app is built from shell, runtime and clock, and start reads clock, so
// those come first. The fetch captures this, so a Watch must stay where it was built.
struct Watch {
  FakeClock clock;
  testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>();
  WatchMemory memory;
  // Each ask takes the next scripted answer; with none left, every code's report.
  std::deque<app::Result<std::vector<Metar>>> script;
  std::vector<std::pair<double, std::vector<std::string>>> asks;  // seconds since the start, codes
  MetarFetch fetch =
      [this](std::vector<std::string> codes) -> boost::asio::awaitable<app::Result<std::vector<Metar>>> {
    asks.emplace_back(seconds(), codes);
    // Starts as a success holding an empty list, so value() is valid when the reports are added
    // below.
    app::Result<std::vector<Metar>> answer = std::vector<Metar>();
    if (!script.empty()) {
      answer = std::move(script.front());
      script.pop_front();
    } else {
      for (const auto& code : codes) answer.value().push_back(report(code));
    }
    co_return answer;
  };
  std::chrono::steady_clock::time_point start = clock.mono_now();

  double seconds() const { return std::chrono::duration<double>(clock.mono_now() - start).count(); }

  // Replaces the whole plan. An end that isn't given has no key at all, rather than a null one.
  void plan(std::optional<std::string> origin, std::optional<std::string> destination) {
    Json plan = {{"id", "p1"}};
    if (origin) plan["origin"] = {{"code", *origin}, {"name", nullptr}};
    if (destination) plan["destination"] = {{"code", *destination}, {"name", nullptr}};
    // The alternate is in each plan, so the tests' exact code lists would fail if it were asked
    // for.
    plan["alternate"] = {{"code", "EGKK"}};
    store.update(app, [&](state::State& state) { state.plan.plan = plan; });
  }
  void no_plan() {
    // A null Json is what stands for having no plan.
    store.update(app, [](state::State& state) { state.plan.plan = Json(); });
  }

  void tick() { testing::run_task(runtime, ticked()); }
  boost::asio::awaitable<bool> ticked() {
    co_await watch_tick(app, memory, fetch);
    co_return true;
  }
  // Ticks every 5 s up to (not including) that many seconds from now.
  void run_for(std::chrono::seconds span) {
    const auto end = clock.mono_now() + span;
    while (clock.mono_now() < end) {
      tick();
      // Advancing after the tick puts the first tick at the current time: from 0, run_for(100s)
      // ticks at 0, 5 ... 95 and leaves the clock at 100, where a following call starts without
      // repeating a tick.
      clock.advance(watch_tick_gap);
    }
  }
  std::vector<std::string> stations() {
    std::vector<std::string> out;
    // Station and text are joined so that one comparison covers order, identity and which version
    // of a report was kept.
    for (const auto& metar : store.snapshot().weather) out.push_back(metar.station + ":" + metar.raw);
    return out;
  }
  std::vector<double> ask_times() const {
    std::vector<double> times;
    for (const auto& ask : asks) times.push_back(ask.first);
    return times;
  }
};

app::Result<std::vector<Metar>> failed() {
  return app::Failure("aviationweather.gov answered 503 Service Unavailable");
}

// In the second case the failures at 0 and 60 each bring the next ask 60 s later; the answer at
// 120 then puts the next at 720, and the one after, 1320, is past the end.
TEST(WeatherWatch, AsksAgain600sAfterAnAnswerAnd60sAfterAFailure) {
  struct Case {
    std::vector<bool> answers;  // scripted: true answers, false fails
    std::vector<double> asked;
  };
  const std::vector<Case> cases = {
      {{true, true, true}, {0, 600, 1200}},
      {{false, false, true, true}, {0, 60, 120, 720}},
      {{true, false, false, true}, {0, 600, 660, 720}},
  };
  for (const auto& c : cases) {
    Watch w;
    w.plan("EGLL", "LFPG");
    // The answer holds just one of the two stations asked for, and still earns the full 600 s
    // wait.
    for (bool ok : c.answers)
      w.script.push_back(ok ? app::Result<std::vector<Metar>>(std::vector<Metar>{report("EGLL")}) : failed());
    // One second over 1200, because run_for leaves out its end and the first case needs the tick
    // at 1200.
    w.run_for(1201s);
    EXPECT_EQ(w.ask_times(), c.asked);
    for (const auto& ask : w.asks) EXPECT_EQ(ask.second, (std::vector<std::string>{"EGLL", "LFPG"}));
  }
}

TEST(WeatherWatch, AFailedAskLeavesTheReportsAndSendsNothing) {
  log::Capture capture;
  Watch w;
  w.plan("EGLL", "LFPG");
  w.tick();
  EXPECT_EQ(w.stations(),
            (std::vector<std::string>{"EGLL:EGLL 101020Z 27010KT", "LFPG:LFPG 101020Z 27010KT"}));
  // Discards what the first tick and the plan sent, so the checks below see later messages alone.
  w.shell.take();
  w.script.push_back(failed());
  w.clock.advance(600s);
  w.tick();
  EXPECT_EQ(w.asks.size(), 2u);
  EXPECT_EQ(w.stations().size(), 2u);
  EXPECT_TRUE(w.shell.take().empty());
  EXPECT_TRUE(capture.contains("weather: aviationweather.gov answered 503 Service Unavailable"));
  // The same reports again change nothing, so nothing is sent.
  w.clock.advance(60s);
  // This is 60 s after the failure, so an ask is due; the script is empty, so the fetch builds the
  // same two reports as at the start.
  w.tick();
  EXPECT_EQ(w.asks.size(), 3u);
  EXPECT_TRUE(w.shell.take().empty());
}

// Clearing the plan drops the reports but not the time of the last ask. The same codes set again
// at 130 s therefore wait until 600 s, with nothing to show in between.
TEST(WeatherWatch, APlanClearedAndSetAgainWaitsForTheNextDueAsk) {
  Watch w;
  w.plan("EGLL", "LFPG");
  w.run_for(100s);
  EXPECT_EQ(w.stations().size(), 2u);
  w.no_plan();
  w.run_for(30s);
  EXPECT_TRUE(w.stations().empty());
  w.plan("EGLL", "LFPG");
  w.run_for(470s);  // up to 600 s after the first ask
  EXPECT_TRUE(w.stations().empty());
  EXPECT_EQ(w.ask_times(), (std::vector<double>{0}));
  // Exactly one tick, at 600 s.
  w.run_for(5s);
  EXPECT_EQ(w.ask_times(), (std::vector<double>{0, 600}));
  EXPECT_EQ(w.stations().size(), 2u);
}

// Codes go out as the plan holds them and are matched exactly, so "egll" doesn't keep the "EGLL"
// report. One airport at both ends is asked for twice but kept once.
TEST(WeatherWatch, WhatIsAskedAndKeptForEachPlan) {
  struct Case {
    const char* name;
    std::optional<std::string> origin, destination;
    std::vector<std::string> asked;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"origin only", "EGLL", std::nullopt, {"EGLL"}, {"EGLL"}},
      {"destination only", std::nullopt, "LFPG", {"LFPG"}, {"LFPG"}},
      {"one airport at both ends", "EGLL", "EGLL", {"EGLL", "EGLL"}, {"EGLL"}},
      {"codes as the plan holds them", "egll", "LF-PG", {"egll", "LF-PG"}, {"egll", "LF-PG"}},
  };
  for (const auto& c : cases) {
    Watch w;
    w.plan(c.origin, c.destination);
    // The same answer serves each case, with extra stations and a second EGLL, so what is kept
    // depends on the plan alone.
    w.script.push_back(
        std::vector<Metar>{report("EGLL"), report("LFPG"), report("EGLL"), report("egll"), report("LF-PG")});
    w.tick();
    // Stops here on a wrong count, since asks[0] would be out of range with no ask.
    ASSERT_EQ(w.asks.size(), 1u) << c.name;
    EXPECT_EQ(w.asks[0].second, c.asked) << c.name;
    std::vector<std::string> kept;
    for (const auto& metar : w.store.snapshot().weather) kept.push_back(metar.station);
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(WeatherWatch, NoPlanAsksNothingAndDropsWhatWasKept) {
  Watch w;
  w.run_for(700s);
  EXPECT_TRUE(w.asks.empty());
  // Puts a report in directly, as no ask could have brought one; the next tick must remove it
  // without asking.
  w.store.update(w.app, [](state::State& state) { state.weather = {report("EGLL")}; });
  w.tick();
  EXPECT_TRUE(w.stations().empty());
  EXPECT_TRUE(w.asks.empty());
}

// New codes don't wait for the 600 s: the second ask comes at 5 s. EGLL is missing from that
// answer, so its report from the first tick is carried over.
TEST(WeatherWatch, AChangedDestinationIsAskedAtOnceAndTheOriginStaysFirst) {
  Watch w;
  w.plan("EGLL", "LFPG");
  w.tick();
  w.clock.advance(5s);
  w.plan("EGLL", "EHAM");
  // The answer still holds the old destination's report: it isn't kept.
  w.script.push_back(std::vector<Metar>{report("EHAM"), report("LFPG")});
  w.shell.take();
  w.tick();
  EXPECT_EQ(w.ask_times(), (std::vector<double>{0, 5}));
  EXPECT_EQ(w.asks[1].second, (std::vector<std::string>{"EGLL", "EHAM"}));
  EXPECT_EQ(w.stations(),
            (std::vector<std::string>{"EGLL:EGLL 101020Z 27010KT", "EHAM:EHAM 101020Z 27010KT"}));

  // The destination listed first, the origin's report new: still departure first.
  w.clock.advance(600s);
  // The ask at 5 s was answered, so the next is due at 605 s, which is where the clock now stands.
  w.script.push_back(std::vector<Metar>{report("EHAM", "EHAM 2"), report("EGLL", "EGLL 2")});
  w.tick();
  EXPECT_EQ(w.stations(), (std::vector<std::string>{"EGLL:EGLL 2", "EHAM:EHAM 2"}));
  // Only the destination's report in the answer: the origin's stays, first.
  w.clock.advance(600s);
  w.script.push_back(std::vector<Metar>{report("EHAM", "EHAM 3")});
  w.tick();
  EXPECT_EQ(w.stations(), (std::vector<std::string>{"EGLL:EGLL 2", "EHAM:EHAM 3"}));
}

}  // namespace
}  // namespace tbn::weather
