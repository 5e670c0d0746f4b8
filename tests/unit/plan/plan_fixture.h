// An application with the Store, a logbook without files and Plans keeping its files in a folder
// of the test's own, for the tests of publishing and of the plan commands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "logbook/logbook.h"
#include "plan/plan_state.h"
#include "support/temp_dir.h"

namespace tbn::plan::testing {

namespace fs = std::filesystem;

// Points given as ident and position; the route is measured.
inline std::vector<Fix> route_of(std::initializer_list<std::tuple<const char*, double, double>> points) {
  std::vector<Fix> fixes;
  for (const auto& [ident, lat, lon] : points) {
    Fix fix;
    fix.ident = ident;
    fix.lat = lat;
    fix.lon = lon;
    fixes.push_back(std::move(fix));
  }
  measure(fixes);
  return fixes;
}

// The lookup is dereferenced unchecked, so the code has to be one the airport table holds.
inline Place airport(const char* code) { return *airports::airport_by_code(code); }

inline std::vector<std::string> idents(const FlightPlan& plan) {
  std::vector<std::string> out;
  for (const Fix& fix : plan.fixes) out.push_back(fix.ident);
  return out;
}

// Takes the fixes as they are, so pass them through route_of first where the measured route
// matters.
inline FlightPlan plan_with(std::vector<Fix> fixes, std::string id = "tbn-1") {
  FlightPlan plan;
  plan.id = std::move(id);
  plan.fixes = std::move(fixes);
  return plan;
}

// Members are built in declaration order, and that order matters: the shell, runtime and clock
// must exist before the app that is given them, the app before the states it manages, and the
// folder before Plans reads its path. Destruction runs backwards, so the folder outlives the app.
struct PlanApp {
  tbn::testing::TempDir folder;
  FakeClock clock{1'700'000'000};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>();
  logbook::SharedLogbook& book = app.manage<logbook::SharedLogbook>(logbook::Logbook{});
  Plans& plans = app.manage<Plans>(Plans::read_files(folder.path()));

  fs::path plan_file() const { return folder.path() / "plan.json"; }

  // Assigns the plan directly under the lock, adding no undo step and leaving the revision alone,
  // so a test can measure what a later task changes.
  void own(std::optional<FlightPlan> plan) {
    auto held = plans.lock();
    held->plan = std::move(plan);
  }
  // Hands out a copy, made while the temporary lock is still held; seeing a later change takes a
  // new call.
  std::optional<FlightPlan> own_plan() { return plans.lock()->plan; }

  // The aircraft in the simulator, flying.
  void aircraft(std::optional<double> lat, std::optional<double> lon, bool on_ground,
                std::optional<double> speed_kt = std::nullopt) {
    store.update(app, [&](state::State& s) {
      s.sim = state::SimStatus::flying;
      sim::SimAircraft a;
      a.latitude = lat;
      a.longitude = lon;
      a.onGround = on_ground;
      a.groundSpeedKt = speed_kt;
      s.aircraft = a;
    });
  }
  void recording(std::optional<std::string> id) {
    auto held = book.lock();
    if (!id) {
      held->recorder.flight.reset();
      return;
    }
    logbook::Logged flight;
    flight.id = *id;
    held->recorder.flight = std::move(flight);
  }
  void logged(const std::string& id) {
    logbook::Entry entry;
    entry.id = id;
    book.lock()->index_entries.push_back(std::move(entry));
  }
  // Reads the plan as published in the store, whereas own_plan reads the one Plans holds, so a
  // test can tell whether a change was published.
  state::PlanView view() const {
    return store.read([](const state::State& s) { return s.plan; });
  }
};

}  // namespace tbn::plan::testing
