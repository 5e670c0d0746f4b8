/*
 * Checks how State changes are paced on their way to the windows: at once, held back to a
 * five-second mark, or not at all. The first tests call the pure functions on hand-built State
 * values to pin which situations are steady, when an unchanged spell turns idle and which fields
 * count as live readings. The later ones drive a Store through Harness, moving a fake clock by
 * hand and reading what the recording shell received. Taking the recorded events empties the
 * recorder, so each check sees only what went out since the previous take. Times are seconds on
 * the fake clock, and the expected results depend on the order of the steps within a test.
 */
#include "logbook/pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "platform/shell.h"

namespace {

using namespace tbn;
using namespace std::chrono_literals;
using pace::Steady;
using state::Json;
using state::SimStatus;
using state::State;
using state::Store;

// Keeps every "state" event sent to a window; "*" stands for every window.
using tbn::testing::RecordingShell;

// Level flight at 10,000 ft above the ground, in the air stage of a flight, no plan.
void cruise(State& s) {
  s.sim = SimStatus::flying;
  state::SimAircraft a;
  a.title = "Airbus A320";
  a.onGround = false;
  a.altitudeAglFt = 10000;
  // Small but not zero: level flight tolerates less than 300 fpm either way, so this still counts
  // as cruise.
  a.verticalSpeedFpm = 100;
  a.groundSpeedKt = 450;
  a.latitude = 0;
  a.simRate = 1;
  a.transponder = "2000";
  s.aircraft = a;
  // A null heldSince means the flight is not held; a number there, as one case below sets, takes
  // the State out of the steady kinds.
  s.logbook.flight =
      Json{{"id", "20250101-120000"}, {"stage", "air"}, {"heldSince", nullptr}, {"distanceNm", 0.0}};
}

// Puts a Store inside an App whose time and windows the test controls. The order of the members
// matters: app is built from shell, runtime and clock, and store refers to an object that app
// manages, so each has to come after what it uses.
struct Harness {
  FakeClock clock;
  RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  Store& store = app.manage<Store>();
  std::vector<pace::Duration> timers;

  Harness() {
    // Nothing fires by itself here. The delay is only recorded, and a test plays the timer by
    // moving the clock and calling pace::send_deferred.
    store.set_deferred_timer([this](app::App&, pace::Duration delay) { timers.push_back(delay); });
  }

  void at(std::chrono::seconds t) { clock.set_mono(pace::Mono{} + t); }
  // Needs an aircraft in the State, so cruise must have been applied before; the optional is
  // dereferenced unchecked. The same goes for squawk.
  void latitude(double lat) {
    store.update(app, [lat](State& s) { s.aircraft->latitude = lat; });
  }
  void squawk(const char* code) {
    store.update(app, [code](State& s) { s.aircraft->transponder = code; });
  }
  // The latitudes that went out, one per event.
  std::vector<double> sent_latitudes() {
    std::vector<double> out;
    for (const auto& sent : shell.take()) out.push_back(sent.state()["aircraft"]["latitude"].get<double>());
    return out;
  }
  // A cruise that started at 0 s and, with a change every second, has gone out in full until 29 s;
  // at 30 s the spell is idle.
  void idle_cruise() {
    // One event for the cruise at 0 s and one for each second from 1 to 29 make the 30 expected
    // below. Latitude is a live reading, so these changes don't restart the spell, which still
    // counts from 0 s. The last send is at 29 s, which puts the next five-second mark at 34 s.
    at(0s);
    store.update(app, cruise);
    for (int t = 1; t < 30; ++t) {
      at(std::chrono::seconds(t));
      latitude(t);
    }
    ASSERT_EQ(shell.take().size(), 30u);
  }
  // Waits for the store's change signal on the runtime's strand while the test thread blocks. The
  // 60 s are real time, not the fake clock's: a limit that is reached only when no wake-up comes.
  // The tests call this after the change, so a wake-up given earlier must still count.
  bool woken() {
    auto done = boost::asio::co_spawn(runtime.strand(), store.wait_change(), boost::asio::use_future);
    return done.wait_for(60s) == std::future_status::ready;
  }
};

TEST(Pace, SteadyKind) {
  struct Case {
    const char* what;
    void (*setup)(State&);
    Steady kind;
  };
  // Static, like step_at, so that the lambdas in the table can use it without a capture; a lambda
  // with a capture would not convert to the plain function pointer in Case.
  static const auto plan_with = [](Json tod, std::vector<Json> fixes) {
    // The top of descent as the State carries it: a whole point of the route.
    if (tod.is_object()) tod.update(Json{{"lat", 47.0}, {"lon", 8.0}, {"altFt", 37000.0}, {"leg", 1}});
    return Json{{"id", "tbn-1"}, {"revision", 0}, {"fixes", fixes}, {"topOfDescent", tod}};
  };
  static const auto step_at = [](double at) {
    // A null top of descent leaves the step as the event under test. Its distance ahead is atNm
    // minus the plan's alongNm, negative once it is behind.
    return plan_with(nullptr, {Json{{"ident", "X"}, {"stepFt", 37000.0}, {"atNm", at}}});
  };
  // Most limits are pinned by a pair of rows, one on each side. Unknown readings don't all go the
  // same way: without a vertical speed or a ground speed the State is not steady, while an unknown
  // onGround still passes as airborne.
  const Case cases[] = {
      {"level cruise", [](State&) {}, Steady::cruise},
      {"no aircraft", [](State& s) { s.aircraft.reset(); }, Steady::none},
      {"sim in its menus", [](State& s) { s.sim = SimStatus::menu; }, Steady::none},
      {"slewing", [](State& s) { s.aircraft->slew = true; }, Steady::none},
      {"sim paused", [](State& s) { s.aircraft->paused = true; }, Steady::none},
      {"held by the pilot", [](State& s) { s.logbook.flight["heldSince"] = 1500.0; }, Steady::none},
      {"no flight", [](State& s) { s.logbook.flight = Json(); }, Steady::none},
      {"climbing 300 fpm", [](State& s) { s.aircraft->verticalSpeedFpm = 300; }, Steady::none},
      {"descending 299 fpm", [](State& s) { s.aircraft->verticalSpeedFpm = -299; }, Steady::cruise},
      {"vertical speed unknown", [](State& s) { s.aircraft->verticalSpeedFpm.reset(); }, Steady::none},
      {"2,499 ft above the ground", [](State& s) { s.aircraft->altitudeAglFt = 2499; }, Steady::none},
      {"onGround unknown", [](State& s) { s.aircraft->onGround.reset(); }, Steady::cruise},
      {"airborne while taxiing", [](State& s) { s.logbook.flight["stage"] = "taxi"; }, Steady::none},
      {"parked",
       [](State& s) {
         s.aircraft->onGround = true;
         s.aircraft->groundSpeedKt = 0.5;
         s.logbook.flight["stage"] = "preflight";
       },
       Steady::parked},
      {"parked without a flight",
       [](State& s) {
         s.aircraft->onGround = true;
         s.aircraft->groundSpeedKt = 0;
         s.logbook.flight = Json();
       },
       Steady::parked},
      {"rolling at 1.0 kt",
       [](State& s) {
         s.aircraft->onGround = true;
         // 1.0 kt already counts as rolling, while the 0.5 kt further up is still parked.
         s.aircraft->groundSpeedKt = 1.0;
         s.logbook.flight["stage"] = "taxi";
       },
       Steady::none},
      {"ground speed unknown",
       [](State& s) {
         s.aircraft->onGround = true;
         s.aircraft->groundSpeedKt.reset();
       },
       Steady::none},
      {"on the ground in the air stage",
       [](State& s) {
         // Standing still is not enough: the stage has to agree with the ground, so a flight still
         // in its air stage is not parked.
         s.aircraft->onGround = true;
         s.aircraft->groundSpeedKt = 0;
       },
       Steady::none},
      {"plan far from its events",
       [](State& s) {
         s.plan.plan = plan_with(Json{{"toGoNm", 100.0}}, {});
         s.plan.toGoNm = 400;
       },
       Steady::cruise},
      {"top of descent 29 nm ahead",
       [](State& s) {
         s.plan.plan = plan_with(Json{{"toGoNm", 100.0}}, {});
         // The distance to the top of descent is the difference of the two toGoNm values, both
         // measured to the destination: 129 - 100 = 29 nm, inside the margin of 30.
         s.plan.toGoNm = 129;
       },
       Steady::none},
      {"top of descent 31 nm ahead",
       [](State& s) {
         s.plan.plan = plan_with(Json{{"toGoNm", 100.0}}, {});
         s.plan.toGoNm = 131;
       },
       Steady::cruise},
      {"reminder at 40 nm, top of descent 44 nm ahead",
       [](State& s) {
         // A larger reminder distance widens the margin beyond itself: with 40 nm, 44 ahead is too
         // close and 46 is far enough. With 30 nm the same happens between 34 and 36. The default
         // of 20 set in the loop keeps a margin of 30, so the margin doesn't shrink along with a
         // short reminder.
         s.descent.nm = 40;
         s.plan.plan = plan_with(Json{{"toGoNm", 100.0}}, {});
         s.plan.toGoNm = 144;
       },
       Steady::none},
      {"reminder at 40 nm, top of descent 46 nm ahead",
       [](State& s) {
         s.descent.nm = 40;
         s.plan.plan = plan_with(Json{{"toGoNm", 100.0}}, {});
         s.plan.toGoNm = 146;
       },
       Steady::cruise},
      {"reminder at 30 nm, top of descent 34 nm ahead",
       [](State& s) {
         s.descent.nm = 30;
         s.plan.plan = plan_with(Json{{"toGoNm", 100.0}}, {});
         s.plan.toGoNm = 134;
       },
       Steady::none},
      {"reminder at 30 nm, top of descent 36 nm ahead",
       [](State& s) {
         s.descent.nm = 30;
         s.plan.plan = plan_with(Json{{"toGoNm", 100.0}}, {});
         s.plan.toGoNm = 136;
       },
       Steady::cruise},
      {"destination 30 nm ahead, no top of descent",
       [](State& s) {
         s.plan.plan = plan_with(nullptr, {});
         // With no top of descent the destination itself is the event, and exactly 30 nm is still
         // inside the margin.
         s.plan.toGoNm = 30;
       },
       Steady::none},
      {"destination 31 nm ahead, no top of descent",
       [](State& s) {
         s.plan.plan = plan_with(nullptr, {});
         s.plan.toGoNm = 31;
       },
       Steady::cruise},
      {"step climb 1.5 nm behind",
       [](State& s) {
         // 98.5 - 100 = -1.5 nm: a step just passed still counts as near. At -2.5 nm, in the next
         // case, it no longer does.
         s.plan.plan = step_at(98.5);
         s.plan.alongNm = 100;
       },
       Steady::none},
      {"step climb 2.5 nm behind",
       [](State& s) {
         s.plan.plan = step_at(97.5);
         s.plan.alongNm = 100;
       },
       Steady::cruise},
      {"step climb 30 nm ahead",
       [](State& s) {
         s.plan.plan = step_at(130);
         s.plan.alongNm = 100;
       },
       Steady::none},
      {"step climb 31 nm ahead",
       [](State& s) {
         s.plan.plan = step_at(131);
         s.plan.alongNm = 100;
       },
       Steady::cruise},
      {"a fix without a step",
       [](State& s) {
         // Only 1 nm ahead, yet a null stepFt means there is no climb here, so the fix doesn't
         // disturb the cruise.
         s.plan.plan = plan_with(nullptr, {Json{{"ident", "Y"}, {"stepFt", nullptr}, {"atNm", 101.0}}});
         s.plan.alongNm = 100;
       },
       Steady::cruise},
  };
  for (const auto& c : cases) {
    // A fresh State for each row keeps one case from leaking into the next. The setup runs last so
    // that it can override both the cruise and the reminder distance.
    State s;
    cruise(s);
    s.descent.nm = 20;  // a margin of 30 nm unless the case says otherwise
    c.setup(s);
    EXPECT_EQ(pace::steady_kind(s), c.kind) << c.what;
  }
}

// Follows one Pace through its life without a Store. after_change takes in the new State and
// returns whether the link loop has to be woken; is_idle only asks about a moment.
TEST(Pace, IdleSpellsAndWhatEndsThem) {
  const pace::Mono t0{};
  pace::Pace p;
  State s;
  cruise(s);
  // Starts the spell at t0 but asks for no wake-up. The two later calls that return true both come
  // when the spell had already turned idle.
  EXPECT_FALSE(pace::after_change(p, s, t0));
  EXPECT_EQ(p.steady, Steady::cruise);
  EXPECT_FALSE(pace::is_idle(p, t0 + 29s));
  EXPECT_TRUE(pace::is_idle(p, t0 + 30s));

  // Live readings and the transponder leave the spell alone.
  s.aircraft->latitude = 5;
  s.aircraft->transponder = "7000";
  s.logbook.flight["distanceNm"] = 300.0;
  EXPECT_FALSE(pace::after_change(p, s, t0 + 40s));
  // The start stays at t0, so a stream of live readings can't keep a cruise from turning idle.
  EXPECT_EQ(p.changed_at, t0);

  // A change of the simulation rate ends it, and the link loop is to be woken.
  s.aircraft->simRate = 2;
  EXPECT_TRUE(pace::after_change(p, s, t0 + 41s));
  EXPECT_EQ(p.changed_at, t0 + 41s);
  EXPECT_FALSE(pace::is_idle(p, t0 + 70s));
  EXPECT_TRUE(pace::is_idle(p, t0 + 71s));

  // Works on copies, so that p stays without focus or a look for the steps after. At 100 s the
  // spell that began at 41 s is long idle, so only the focus, or the limit of the look, can make
  // the answer false. That limit is exclusive: 99 s is still watched, 100 s is not.
  pace::Pace watched = p;
  watched.main_focused = true;
  EXPECT_FALSE(pace::is_idle(watched, t0 + 100s));
  watched = p;
  watched.looking_until = t0 + 100s;
  EXPECT_FALSE(pace::is_idle(watched, t0 + 99s));
  EXPECT_TRUE(pace::is_idle(watched, t0 + 100s));

  // Out of the steady kinds: every change matters, nothing is idle.
  s.aircraft->verticalSpeedFpm = 1500;
  EXPECT_TRUE(pace::after_change(p, s, t0 + 200s));
  EXPECT_EQ(p.steady, Steady::none);
  EXPECT_FALSE(p.watched);
  EXPECT_FALSE(pace::is_idle(p, t0 + 1000s));
}

// True means the two States differ in nothing but live readings, which is what allows a change to
// be held back in an idle spell.
TEST(Pace, WhatCountsAsLiveReadings) {
  struct Case {
    const char* what;
    void (*change)(State&);
    bool live;
  };
  // A row expecting false must set a value that differs from the base State, or the two would be
  // equal and compare as the same. maxSpeedKt is absent from the base flight, so a live key that
  // first appears counts as live too.
  const Case cases[] = {
      {"position", [](State& s) { s.aircraft->latitude = 1; }, true},
      {"the sim's clock", [](State& s) { s.aircraft->simTime = 1.7e9; }, true},
      {"fuel flow", [](State& s) { s.aircraft->fuelFlowKgh = 2400; }, true},
      {"progress along the plan", [](State& s) { s.plan.progress = 0.5; }, true},
      {"the flight's distance", [](State& s) { s.logbook.flight["distanceNm"] = 12.0; }, true},
      {"the flight's top speed", [](State& s) { s.logbook.flight["maxSpeedKt"] = 460.0; }, true},
      {"the transponder", [](State& s) { s.aircraft->transponder = "7000"; }, false},
      {"the simulation rate", [](State& s) { s.aircraft->simRate = 2; }, false},
      {"a crash", [](State& s) { s.aircraft->crashed = true; }, false},
      {"the plan's leg", [](State& s) { s.plan.leg = 3; }, false},
      {"the flight's stage", [](State& s) { s.logbook.flight["stage"] = "landed"; }, false},
      {"the sample going away", [](State& s) { s.aircraft.reset(); }, false},
      {"sharing", [](State& s) { s.sharing = false; }, false},
  };
  State before;
  cruise(before);
  for (const auto& c : cases) {
    State after = before;
    c.change(after);
    EXPECT_EQ(pace::same_apart_from_live(before, after), c.live) << c.what;
  }
}

// The sim's clock and the sample's crash flag are never written into the State as sent: a change of
// those alone would send the windows the very text they have.
TEST(Pace, WhatTheWindowsNeverSeeIsNotSent) {
  Harness h;
  // The clock stays at 0 s for the whole test. The spell is never idle, so an event that fails to
  // appear was dropped for having no new content, not held back.
  h.at(0s);
  h.store.update(h.app, [](State& s) {
    cruise(s);
    s.aircraft->simTime = 1.7e9;
  });
  ASSERT_EQ(h.shell.take().size(), 1u);
  h.store.update(h.app, [](State& s) { s.aircraft->simTime = 1.7e9 + 60; });
  h.store.update(h.app, [](State& s) { s.aircraft->crashed = false; });
  EXPECT_TRUE(h.shell.take().empty());
  // The Store itself keeps the new time even though no window was told.
  EXPECT_EQ(h.store.snapshot().aircraft->simTime, 1.7e9 + 60);

  h.latitude(1);
  EXPECT_EQ(h.sent_latitudes(), std::vector<double>{1});
  // A new month of the sim's clock is seen, through the month it shows.
  h.store.update(h.app, [](State& s) { s.aircraft->simTime = 1.7e9 + 40 * 86400; });
  EXPECT_EQ(h.shell.take().size(), 1u);
}

TEST(Pace, LiveReadingsInAnIdleSpellGoOutAtTheFiveSecondMark) {
  Harness h;
  h.idle_cruise();

  h.at(30s);
  h.latitude(30);
  EXPECT_TRUE(h.shell.take().empty());
  ASSERT_EQ(h.timers.size(), 1u);
  EXPECT_EQ(h.timers[0], 4s);  // five seconds after the send at 29 s
  h.at(31s);
  // A timer is already pending, so no second one is set. The newer value replaces the held one: 31
  // goes out at 34 s and 30 never does.
  h.latitude(31);
  EXPECT_EQ(h.timers.size(), 1u);
  EXPECT_TRUE(h.shell.take().empty());

  h.at(34s);
  pace::send_deferred(h.app);
  EXPECT_EQ(h.sent_latitudes(), std::vector<double>{31});

  h.at(35s);
  h.latitude(35);
  ASSERT_EQ(h.timers.size(), 2u);
  // The send at 34 s moved the mark to 39 s, which is 4 s after this change.
  EXPECT_EQ(h.timers[1], 4s);
  // Anything but live readings goes out at once.
  h.at(36s);
  // The event carries the whole State, so the latitude held since 35 s goes out with the
  // transponder. The timer for 39 s then finds nothing left to send.
  h.squawk("7000");
  EXPECT_EQ(h.sent_latitudes(), std::vector<double>{35});
  h.at(39s);
  pace::send_deferred(h.app);
  EXPECT_TRUE(h.shell.take().empty());

  h.at(45s);
  // The last send was at 36 s, so the mark at 41 s has passed and the reading goes out at once,
  // although the spell is still idle.
  h.latitude(45);
  EXPECT_EQ(h.sent_latitudes(), std::vector<double>{45});
  // A value set back to what was last sent is no news at all.
  h.at(46s);
  h.latitude(46);
  h.at(47s);
  // What is held is compared with what was last sent, not with the previous update: 45 went out at
  // 45 s, so the detour through 46 leaves nothing to send.
  h.latitude(45);
  h.at(51s);
  pace::send_deferred(h.app);
  EXPECT_TRUE(h.shell.take().empty());
}

TEST(Pace, LookingSendsWhatWasHeldBackAndKeepsEverythingGoingForAMinute) {
  Harness h;
  h.idle_cruise();
  h.at(30s);
  h.latitude(30);
  ASSERT_TRUE(h.shell.take().empty());

  h.at(31s);
  // The form that takes and returns JSON text; having no result, it answers null.
  EXPECT_EQ(pace::looking_json(h.app, "{}"), "null");
  EXPECT_EQ(h.sent_latitudes(), std::vector<double>{30});
  EXPECT_TRUE(h.woken());

  // The second look within the minute sends nothing but moves the limit to 60 s after it.
  h.at(50s);
  // The first look, at 31 s, lasts until 91 s; this one moves the limit to 110 s. The changes at
  // 100 and 109 s go out only because of that move, and at 110 s readings are held back again.
  pace::looking(h.app);
  EXPECT_TRUE(h.shell.take().empty());
  for (int t : {51, 100, 109}) {
    h.at(std::chrono::seconds(t));
    h.latitude(t);
  }
  EXPECT_EQ(h.sent_latitudes(), (std::vector<double>{51, 100, 109}));
  h.at(110s);
  h.latitude(110);
  EXPECT_TRUE(h.shell.take().empty());
}

TEST(Pace, WindowFocus) {
  Harness h;
  h.idle_cruise();
  h.at(30s);
  h.latitude(30);
  ASSERT_TRUE(h.shell.take().empty());

  // The panel had no focus to lose, and other windows only run the test.
  pace::set_window_shown(h.store, h.app, pace::panel_window, false);
  pace::set_window_shown(h.store, h.app, pace::window_index("summary"), true);
  EXPECT_TRUE(h.shell.take().empty());
  EXPECT_TRUE(h.store.unwatched(h.app));

  // Gaining the focus sends what was held back at once.
  h.at(31s);
  pace::set_window_shown(h.store, h.app, pace::window_index("main"), true);
  EXPECT_EQ(h.sent_latitudes(), std::vector<double>{30});
  EXPECT_TRUE(h.woken());
  EXPECT_FALSE(h.store.unwatched(h.app));

  // While focused, and for a minute after the focus went, every change goes out.
  h.at(32s);
  h.latitude(32);
  h.at(40s);
  // Losing the focus at 40 s starts a minute that ends at 100 s, the limit again being exclusive:
  // 99 s is sent, 100 s is held. The loss itself sends nothing; the 32 read below is from the
  // change made while focused.
  pace::set_window_shown(h.store, h.app, pace::main_window, false);
  EXPECT_EQ(h.sent_latitudes(), std::vector<double>{32});
  for (int t : {41, 99}) {
    h.at(std::chrono::seconds(t));
    h.latitude(t);
  }
  EXPECT_EQ(h.sent_latitudes(), (std::vector<double>{41, 99}));
  h.at(100s);
  h.latitude(100);
  EXPECT_TRUE(h.shell.take().empty());
  EXPECT_TRUE(h.store.unwatched(h.app));
}

TEST(Pace, ChangeEndingAnIdleSpellWakesTheLinkLoop) {
  Harness h;
  h.idle_cruise();
  h.at(45s);
  // The rate is no live reading, so it goes out at once and also restarts the spell, which had
  // been idle since 30 s.
  h.store.update(h.app, [](State& s) { s.aircraft->simRate = 4; });
  EXPECT_EQ(h.shell.take().size(), 1u);
  EXPECT_TRUE(h.woken());
}

TEST(Pace, HiddenMainWindow) {
  Harness h;
  h.shell.open = {"main", "panel"};
  // Changes a field that is no live reading in a State without a cruise, so pacing holds nothing
  // back and only the window's visibility decides who gets an event.
  auto count = [&h](std::uint32_t n) { h.store.update(h.app, [n](State& s) { s.viewers = n; }); };
  h.at(0s);
  // With both windows shown, one event addressed to all of them is enough; once the main window is
  // hidden, events are addressed by name.
  count(1);
  ASSERT_EQ(h.shell.take().size(), 1u);

  h.at(10s);
  h.store.set_main_shown(h.app, false);
  // Hiding twice must change nothing; the first step below also shows that hiding sent no event.
  h.store.set_main_shown(h.app, false);
  struct Step {
    int t;
    std::vector<std::string> windows;
  };
  // A hidden main window gets at most one event a minute, and only when a change comes along:
  // hidden at 10 s, it is served at 70 s, and from there next at 130 s. The viewers count belongs
  // to none of the parts, so the panel's events carry no part.
  const Step steps[] = {{11, {"panel"}}, {69, {"panel"}},  {70, {"panel", "main"}},
                        {80, {"panel"}}, {129, {"panel"}}, {130, {"panel", "main"}}};
  for (const auto& step : steps) {
    h.at(std::chrono::seconds(step.t));
    count(static_cast<std::uint32_t>(step.t));
    std::vector<std::string> windows;
    for (const auto& sent : h.shell.take()) {
      windows.push_back(sent.window);
      EXPECT_EQ(sent.state()["viewers"], step.t);
      // The main window always gets every part; the panel only what changed.
      EXPECT_EQ(sent.state()["parts"].size(), sent.window == "main" ? 3u : 0u) << step.t;
    }
    EXPECT_EQ(windows, step.windows) << step.t;
  }

  // Shown again: the full State at once.
  h.at(131s);
  // Sent although the main window was served a second ago, and to it alone. Showing it again when
  // it is already shown sends nothing.
  h.store.set_main_shown(h.app, true);
  auto sent = h.shell.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].window, "main");
  EXPECT_EQ(sent[0].state()["parts"].size(), 3u);
  h.store.set_main_shown(h.app, true);
  EXPECT_TRUE(h.shell.take().empty());
}

TEST(Pace, HiddenMainWindowWithoutPanelStillMovesWhatWasSent) {
  Harness h;
  h.at(0s);
  h.store.update(h.app, [](State& s) { s.viewers = 1; });
  h.store.set_main_shown(h.app, false);
  h.at(5s);
  // The main window is hidden and no panel is open, so this change reaches nobody, yet it must
  // still be recorded as sent.
  h.store.update(h.app, [](State& s) { s.pilots.planes = Json::array({Json{{"callsign", "X"}}}); });
  EXPECT_EQ(h.shell.take().size(), 1u);  // only the first change, before hiding

  // The planes were recorded as sent, so the panel that opens later doesn't get them again.
  h.shell.open.push_back("panel");
  h.at(6s);
  h.store.update(h.app, [](State& s) { s.viewers = 2; });
  auto sent = h.shell.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].window, "panel");
  EXPECT_EQ(sent[0].state()["parts"].dump(), "{}");
}

}  // namespace
