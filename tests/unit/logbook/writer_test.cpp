// The logbook's writer: its files are written outside the lock, in the order of the changes, an
// older snapshot never over a newer one, and a finished flight is at every moment where a restart
// finds it.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "logbook/commands.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "support/sim_samples.h"
#include "support/temp_dir.h"

namespace tbn::logbook {
namespace {

namespace fs = std::filesystem;
constexpr double t0 = 1781524800;  // 2026-06-15 12:00 UTC

// The writer's hook for one test, taken away again at its end.
class WriterHook {
 public:
  explicit WriterHook(std::function<void()> hook) { set_writer_hook(std::move(hook)); }
  ~WriterHook() { set_writer_hook({}); }
  WriterHook(const WriterHook&) = delete;
  WriterHook& operator=(const WriterHook&) = delete;
};

// Holds whoever passes until it is opened.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_until_reached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return reached_; });
  }
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

Reading parked(double t, double lat) {
  Reading r;
  r.t = t;
  r.lat = lat;
  r.lon = 8.5;
  r.alt = 1400;
  r.gnd = 1400;
  r.on_ground = true;
  r.fuel_kg = 4000;
  r.rate = 1;
  return r;
}

void switch_auto_log(SharedLogbook& shared, bool on) {
  auto held = shared.lock();
  held->autoLog = on;
  held->save_settings();
}

// An app for the writer to run in; its blocking jobs finish before it goes, as at the program's end.
struct WriterApp {
  explicit WriterApp(const Clock& clock) : app(shell, runtime, clock) {}
  ~WriterApp() { runtime.finish(); }
  WriterApp(const WriterApp&) = delete;
  WriterApp& operator=(const WriterApp&) = delete;

  tbn::testing::RecordingShell shell;
  Runtime runtime{2, 4};
  app::App app;
};

class LogbookWriter : public ::testing::Test {
 protected:
  fs::path flights() const { return data.path() / "flights"; }

  tbn::testing::TempDir data;
  FakeClock clock{t0};
};

TEST_F(LogbookWriter, LeavesTheLockFreeWhileItWrites) {
  WriterApp program(clock);
  app::App& app = program.app;
  SharedLogbook& shared = app.manage<SharedLogbook>(Logbook::read_files(data.path(), clock));
  shared.write_for(app);
  Gate gate;
  const WriterHook hook([&gate] { gate.pass(); });

  switch_auto_log(shared, false);
  gate.wait_until_reached();
  // The writer waits before the file: were it holding the lock, this would never get it.
  switch_auto_log(shared, true);
  EXPECT_FALSE(fs::exists(data.path() / "logbook.json"));
  gate.open();
  shared.written();
  EXPECT_EQ(read_file_quietly(data.path() / "logbook.json"), R"({"auto":true})");
}

TEST_F(LogbookWriter, NeverLandsAnOlderSnapshotOverANewerOne) {
  SharedLogbook shared{Logbook::read_files(data.path(), clock)};
  Logged flight;
  flight.id = flight_id_at(t0);
  flight.started = t0;
  flight.ended = t0 + 3600;
  {
    auto held = shared.lock();
    Entry older;
    older.id = flight_id_at(t0 - 86400);
    held->index_entries.push_back(older);
    held->write_index();
    // Its entry comes once its file is written, after the change below.
    held->finish_flight(flight);
    held->index_entries.back().distanceNm = 20;
    held->write_index();
  }
  shared.written();
  const Index index = deserialize_logbook_index(read_file_quietly(flights() / "index.json").value());
  ASSERT_EQ(index.entries.size(), 2u);
  EXPECT_EQ(index.entries[0].id, flight.id);
  EXPECT_EQ(index.entries[1].distanceNm, 20);
}

// Between any two pieces of the writer's work a restart reads the files back and finds the flight
// that just ended: in its own file, among the unsaved flights, or still under way in current.json.
TEST_F(LogbookWriter, KeepsAFinishedFlightWhereARestartFindsIt) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "its file refused" : "its file written");
    fs::remove_all(flights());
    SharedLogbook shared{Logbook::read_files(data.path(), clock)};
    std::string ended;
    {
      auto held = shared.lock();
      held->begin_flight(held->recorder, parked(t0, 47.0));
      ended = held->recorder.flight->id;
      held->save_current(t0);
    }
    shared.written();
    if (refused) fs::create_directories(flights() / (ended + ".json") / "in the way");

    std::vector<int> lost_at;
    int moment = 0;
    const WriterHook hook([&] {
      const Logbook restarted = Logbook::read_files(data.path(), clock);
      const auto& under_way = restarted.recorder.flight;
      if (!restarted.keeps_flight(ended) && !(under_way && under_way->id == ended)) lost_at.push_back(moment);
      ++moment;
    });
    std::string next;
    {
      // The flight ends, and the next one begins at once somewhere else.
      auto held = shared.lock();
      Logged flight = *std::exchange(held->recorder.flight, std::nullopt);
      flight.ended = t0 + 3600;
      held->finish_flight(std::move(flight));
      held->begin_flight(held->recorder, parked(t0 + 3700, 48.0));
      next = held->recorder.flight->id;
      held->save_current(t0 + 3700);
    }
    shared.written();
    EXPECT_TRUE(lost_at.empty()) << "lost at moment " << lost_at.front() << " of " << moment;
    const Logbook restarted = Logbook::read_files(data.path(), clock);
    EXPECT_TRUE(restarted.keeps_flight(ended));
    EXPECT_EQ(restarted.unsaved_flights.size(), refused ? 1u : 0u);
    ASSERT_TRUE(restarted.recorder.flight);
    EXPECT_EQ(restarted.recorder.flight->id, next);
  }
}

// Readings on one thread, the pilot's commands on another, the writer on the blocking pool: every
// write goes through, and the files end as the logbook holds them.
TEST_F(LogbookWriter, ChangesFromSeveralThreadsEndInTheFiles) {
  WriterApp program(clock);
  app::App& app = program.app;
  app.manage<state::Store>();
  SharedLogbook& shared = app.manage<SharedLogbook>(Logbook::read_files(data.path(), clock));
  shared.write_for(app);
  log::Capture capture;
  Logbook::take_reading(app, tbn::testing::cruising(47.0), std::nullopt, "X-Plane 12");
  ASSERT_TRUE(shared.lock()->recorder.flight);

  std::thread readings([&] {
    for (int i = 1; i <= 300; ++i) {
      clock.set_unix_seconds(t0 + i);
      Logbook::take_reading(app, tbn::testing::cruising(47.0 + i * 0.001), std::nullopt, "X-Plane 12");
    }
  });
  std::thread pilot([&] {
    for (int i = 0; i < 100; ++i) {
      EXPECT_TRUE(pause_flight(app, i % 2 == 0).ok());
      set_auto_log(app, i % 3 == 0);
    }
  });
  readings.join();
  pilot.join();
  shared.lock()->save_current(t0 + 301);
  shared.written();

  EXPECT_FALSE(capture.contains("can't save"));
  const Recorder stored = load_recorder(flights() / "current.json");
  auto held = shared.lock();
  ASSERT_TRUE(stored.flight);
  EXPECT_EQ(stored.flight->points.size(), held->recorder.flight->points.size());
  EXPECT_EQ(stored.flight->pauses.size(), held->recorder.flight->pauses.size());
  EXPECT_EQ(stored.held_since, held->recorder.held_since);
  EXPECT_EQ(load_settings(data.path() / "logbook.json").autoLog, held->autoLog);
}

}  // namespace
}  // namespace tbn::logbook
