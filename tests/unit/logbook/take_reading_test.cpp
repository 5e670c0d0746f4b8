/*
 * Tests what one sample from the simulator does to the logbook: beginning a flight, writing
 * current.json, naming the flight from a plan, pausing, driving the taskbar and logging the flight
 * after landing. take() sets the clock, passes the sample on and waits for the writer, so that a
 * test can then look at the files, the recorder and the recording shell. Order matters: an earlier
 * reading must have begun a flight before a pause or a stop has one to act on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "logbook/logbook.h"
#include "plan/plan.h"
#include "support/sim_samples.h"
#include "support/temp_dir.h"

namespace tbn::logbook {
namespace {

namespace fs = std::filesystem;
// 2026-06-15 12:00 UTC, which gives the flight id 20260615-120000 expected below.
constexpr double t0 = 1781524800;

using tbn::testing::cruising;

// The logbook as the program runs it, with a data folder of its own and a clock the test moves.
class TakeReading : public ::testing::Test {
 protected:
  TakeReading() {
    Logbook book = Logbook::read_files(data.path(), clock);
    app.manage<SharedLogbook>(std::move(book)).write_for(app);
  }
  // The writer's last jobs end before the App goes, as at the program's end.
  ~TakeReading() override { runtime.finish(); }

  // The sample taken, and what it left to write written.
  std::optional<LogbookView> take(const sim::SimAircraft& sample, double at) {
    clock.set_unix_seconds(at);
    auto view = Logbook::take_reading(app, sample, std::nullopt, std::string("X-Plane 12"));
    app.state<SharedLogbook>().written();
    return view;
  }
  // One reading a second northwards from t0, the flight beginning at the first.
  void fly(int seconds) {
    // 250 / 3600 / 60 is about 0.00116 degrees of latitude a second, or 250 knots at 60 nautical
    // miles to the degree. The last reading is at t0 + seconds - 1.
    for (int i = 0; i < seconds; ++i) take(cruising(47.0 + i * 250.0 / 3600 / 60), t0 + i);
  }
  // The returned object holds the lock as long as it lives. A named one must go out of scope
  // before the next take(), which needs the same lock, hence the inner blocks in the tests.
  LockedLogbook book() { return app.state<SharedLogbook>().lock(); }
  fs::path current() const { return data.path() / "flights" / "current.json"; }

  tbn::testing::TempDir data;
  FakeClock clock{t0};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>();
};

TEST_F(TakeReading, SampleWithoutTheNeededMembersChangesNothing) {
  auto sample = cruising();
  sample.onGround.reset();
  EXPECT_FALSE(take(sample, t0));
  EXPECT_FALSE(book()->recorder.flight);
  EXPECT_TRUE(book()->stop_handled);
}

TEST_F(TakeReading, FlightBeginsWithItsIdentityAndCurrentJsonFollowsEveryThirtySeconds) {
  auto sample = cruising();
  sample.title = "Cessna 172";
  sample.airline = "SWR";
  sample.flightNumber = "12";
  const auto view = take(sample, t0);
  ASSERT_TRUE(view && view->flight);
  {
    auto held = book();
    ASSERT_TRUE(held->recorder.flight);
    EXPECT_EQ(held->recorder.flight->callsign, "SWR 12");
    EXPECT_EQ(held->recorder.flight->aircraft, "Cessna 172");
    EXPECT_EQ(held->recorder.flight->sim, "X-Plane 12");
    EXPECT_FALSE(held->stop_handled);
    EXPECT_EQ(held->last_current_save, t0);
  }
  ASSERT_TRUE(fs::exists(current()));
  // At t0 + 29 the save from t0 still stands; at t0 + 30 the thirty seconds are full and the next
  // one is made.
  for (int i = 1; i < 30; ++i) take(cruising(47.0 + i * 0.001), t0 + i);
  EXPECT_EQ(book()->last_current_save, t0);
  take(cruising(47.03), t0 + 30);
  EXPECT_EQ(book()->last_current_save, t0 + 30);
}

// The plan in the State as the plan module writes it, every member there, null where it has none.
TEST_F(TakeReading, OnlyAPlanTiedToTheFlightOrMadeByItselfNamesTheFlight) {
  struct Case {
    const char* what;
    std::optional<std::string> flight;
    bool made_auto;
    bool names_it;
  };
  // names_it is true when made_auto is set or the plan's flight equals the id of the flight that
  // begins.
  const Case cases[] = {
      {"the pilot's plan for no flight in particular", std::nullopt, false, false},
      {"a plan made by itself", std::nullopt, true, true},
      {"a plan tied to this flight", "20260615-120000", false, true},
      {"a plan tied to another flight", "20260101-000000", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plan::FlightPlan plan;
    plan.id = "p1";
    plan.flight = c.flight;
    plan.autoPlan = c.made_auto;
    plan.callsign = "DLH 400";
    store.update(app, [&](state::State& s) { s.plan.plan = state::Json::parse(plan.to_value().dump()); });
    {
      // As after a start: the next reading begins a flight.
      auto held = book();
      // Without a fresh recorder the flight of the previous case would still be under way and no
      // new one would begin.
      held->recorder = FlightRecorder{};
      held->recorder.gap = held->recorder.may_begin = true;
    }
    take(cruising(), t0);
    auto held = book();
    ASSERT_TRUE(held->recorder.flight);
    EXPECT_EQ(held->recorder.flight->id, "20260615-120000");
    // Comparing with names_it also checks the negative cases: there neither the callsign nor the
    // plan's id may be taken over.
    EXPECT_EQ(held->recorder.flight->callsign == "DLH 400", c.names_it);
    EXPECT_EQ(held->recorder.flight->plan == "p1", c.names_it);
  }
}

TEST_F(TakeReading, PauseIsWrittenOnceAndSlewOnlyStartsAWatch) {
  fly(5);
  auto paused = cruising(47.02);
  paused.paused = true;
  paused.slew = true;
  EXPECT_TRUE(take(paused, t0 + 20));
  // Only 20 seconds have passed since the save at t0, so the pause itself caused this one.
  EXPECT_EQ(book()->last_current_save, t0 + 20);
  EXPECT_FALSE(book()->recorder.slew_watch);  // acted on only when the pause changed nothing
  EXPECT_FALSE(take(paused, t0 + 21));
  EXPECT_TRUE(book()->recorder.slew_watch);
  EXPECT_EQ(book()->last_current_save, t0 + 20);
  // The pause counts from the last reading before it, t0 + 4 after fly(5), not from the paused
  // sample at t0 + 20.
  EXPECT_EQ(book()->recorder.paused_since, t0 + 4);
}

TEST_F(TakeReading, TaskbarShowsTheProgressAndSaysOnlyWhenItComesOrGoes) {
  fly(1);
  log::Capture capture;
  for (const double progress : {0.414, 0.416}) {
    store.update(app, [&](state::State& s) { s.plan.progress = progress; });
    take(cruising(47.01), clock.now_unix_seconds() + 1);
  }
  store.update(app, [](state::State& s) { s.plan.progress.reset(); });
  take(cruising(47.02), clock.now_unix_seconds() + 1);
  // Guards the unsigned size() - 3 below. Entries are counted from the end since fly(1) may have
  // left some; 0.414 and 0.416 round to 41 and 42.
  ASSERT_GE(shell.taskbar.size(), 3u);
  EXPECT_EQ(shell.taskbar[shell.taskbar.size() - 3], 41u);
  EXPECT_EQ(shell.taskbar[shell.taskbar.size() - 2], 42u);
  EXPECT_EQ(shell.taskbar.back(), std::nullopt);
  EXPECT_TRUE(capture.contains("logbook: the taskbar shows 41%"));
  EXPECT_FALSE(capture.contains("logbook: the taskbar shows 42%"));
  EXPECT_TRUE(capture.contains("logbook: the taskbar shows nothing"));
}

TEST_F(TakeReading, StoppingAfterLandingLogsTheFlightAndAnnouncesIt) {
  fly(90);
  auto down = cruising(47.1);
  down.onGround = true;
  down.altitudeFt = 1400;
  down.groundSpeedKt = 120;
  take(down, t0 + 91);
  ASSERT_EQ(book()->recorder.phase, FlightPhase::landed);
  Logbook::sim_stopped(app, false);
  // A flight's index entry comes once its file is written, so the count is settled only after this
  // wait.
  app.state<SharedLogbook>().written();
  EXPECT_FALSE(book()->recorder.flight);
  EXPECT_EQ(book()->index_entries.size(), 1u);
  EXPECT_NE(std::find(shell.events.begin(), shell.events.end(), "landed"), shell.events.end());
  EXPECT_EQ(shell.attention, 1);
  // A second report of the same stop does nothing more.
  Logbook::sim_stopped(app, false);
  EXPECT_EQ(book()->index_entries.size(), 1u);
}

}  // namespace
}  // namespace tbn::logbook
