#include "sim/sim.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/clock.h"
#include "core/helpers.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"

namespace {

using namespace tbn;
using sim::SimSource;
using state::SimStatus;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kDay = 86400;

// Unix seconds of a UTC date and time.
double at(std::int64_t year, std::uint32_t month, std::uint32_t day, double seconds = 0) {
  return static_cast<double>(tbn::days_from_civil(year, month, day)) * kDay + seconds;
}

TEST(SimClock, PlacesTheTimeOfDayOnTheNearestDate) {
  using Date = std::optional<std::pair<double, double>>;
  struct Case {
    std::string name;
    std::optional<double> tod;
    Date date;
    double now;
    std::optional<double> expected;
  };
  const double noon = at(2024, 6, 15, 43200);
  const std::vector<Case> cases = {
      {"no time of day", std::nullopt, Date({6, 15}), noon, std::nullopt},
      {"midnight itself", 0.0, Date({6, 15}), noon, std::nullopt},
      {"a whole day", kDay, std::nullopt, noon, std::nullopt},
      {"negative", -1.0, std::nullopt, noon, std::nullopt},
      {"NaN", kNaN, std::nullopt, noon, std::nullopt},
      {"infinite", kInf, std::nullopt, noon, std::nullopt},
      {"half a second", 0.5, Date({6, 15}), noon, at(2024, 6, 15, 0.5)},
      {"date this year", 3600.0, Date({6, 14}), noon, at(2024, 6, 14, 3600)},
      {"date nearer last year", 3600.0, Date({12, 20}), at(2024, 1, 5), at(2023, 12, 20, 3600)},
      {"date nearer next year", 3600.0, Date({1, 3}), at(2024, 12, 28), at(2025, 1, 3, 3600)},
      {"31 April falls back to the nearest day", 3600.0, Date({4, 31}), noon, at(2024, 6, 15, 3600)},
      {"29 February in 2024", 3600.0, Date({2, 29}), at(2024, 6, 1), at(2024, 2, 29, 3600)},
      {"29 February with no leap year near", 3600.0, Date({2, 29}), at(2022, 6, 1, 7200),
       at(2022, 6, 1, 3600)},
      {"new year", 85800.0, Date({12, 31}), at(2025, 1, 1, 600), at(2024, 12, 31, 85800)},
      {"23:59 at 00:01 without a date", 86340.0, std::nullopt, at(2024, 6, 15, 60), at(2024, 6, 14, 86340)},
      {"month 12.4 counts as 12", 3600.0, Date({12.4, 1}), at(2024, 12, 2), at(2024, 12, 1, 3600)},
      {"day 0.4 is no date", 3600.0, Date({12, 0.4}), at(2024, 12, 2), at(2024, 12, 2, 3600)},
      {"month 13 is no date", 3600.0, Date({13, 1}), at(2024, 12, 2), at(2024, 12, 2, 3600)},
      {"NaN month is no date", 3600.0, Date({kNaN, 1}), at(2024, 12, 2), at(2024, 12, 2, 3600)},
      {"a tie keeps the earlier day", 43200.0, std::nullopt, at(2024, 6, 15), at(2024, 6, 14, 43200)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sim::sim_clock_time(c.tod, c.date, c.now), c.expected) << c.name;
  }
}

TEST(SimClock, ExistingDates) {
  struct Case {
    std::int64_t year;
    std::uint32_t month;
    std::uint32_t day;
    bool exists;
  };
  const std::vector<Case> cases = {
      {2024, 2, 29, true},  {2023, 2, 29, false}, {2000, 2, 29, true},
      {1900, 2, 29, false}, {2024, 4, 31, false}, {2024, 12, 31, true},
      {2024, 0, 1, false},  {2024, 13, 1, false}, {2024, 1, 0, false},
  };
  for (const auto& c : cases) {
    const auto days = checked_days_from_civil(c.year, c.month, c.day);
    EXPECT_EQ(days.has_value(), c.exists) << c.year << "-" << c.month << "-" << c.day;
    if (days) {
      EXPECT_EQ(*days, tbn::days_from_civil(c.year, c.month, c.day));
    }
  }
}

class Readings : public ::testing::Test {
 protected:
  Readings() {
    store.set_deferred_timer([](app::App&, std::chrono::steady_clock::duration) {});
    sim::reading_sim = SimSource::none;
  }
  ~Readings() override { sim::reading_sim = SimSource::none; }

  static sim::SimAircraft sample(double latitude) {
    sim::SimAircraft a;
    a.latitude = latitude;
    a.longitude = 8.5;
    return a;
  }
  state::State now() const { return store.snapshot(); }

  FakeClock clock{1718452800};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>(state::no_aircraft_lookups());
};

TEST_F(Readings, TheFirstSimulatorToReportIsReadUntilItGoesAway) {
  sim::reading_arrived(app, SimSource::xplane, sample(47), -120.0, "X-Plane 12", true);
  EXPECT_EQ(sim::reading_sim.load(), SimSource::xplane);
  EXPECT_EQ(now().sim, SimStatus::flying);
  EXPECT_EQ(now().simName, "X-Plane 12");
  ASSERT_TRUE(now().aircraft.has_value());
  EXPECT_EQ(now().aircraft->latitude, 47);

  // SimConnect is dropped meanwhile, with or without a sample.
  sim::reading_arrived(app, SimSource::simconnect, sample(10), std::nullopt, "MSFS 2024", false);
  sim::reading_arrived(app, SimSource::simconnect, std::nullopt, std::nullopt, "MSFS 2024", false);
  EXPECT_EQ(now().simName, "X-Plane 12");
  EXPECT_EQ(now().aircraft->latitude, 47);

  // No sample: menu, the name given, no aircraft.
  sim::reading_arrived(app, SimSource::xplane, std::nullopt, std::nullopt, "X-Plane 11", true);
  EXPECT_EQ(now().sim, SimStatus::menu);
  EXPECT_EQ(now().simName, "X-Plane 11");
  EXPECT_FALSE(now().aircraft.has_value());

  sim::xplane_gone(app);
  EXPECT_EQ(sim::reading_sim.load(), SimSource::none);
  EXPECT_EQ(now().sim, SimStatus::closed);
  EXPECT_FALSE(now().simName.has_value());
  EXPECT_FALSE(now().aircraft.has_value());

  // Whichever reports first after the release takes it.
  sim::reading_arrived(app, SimSource::simconnect, std::nullopt, std::nullopt, std::nullopt, false);
  EXPECT_EQ(sim::reading_sim.load(), SimSource::simconnect);
  EXPECT_EQ(now().sim, SimStatus::menu);
  EXPECT_FALSE(now().simName.has_value());
}

TEST_F(Readings, XplaneGoingAwayWhileSimConnectIsReadChangesNothing) {
  sim::reading_arrived(app, SimSource::simconnect, sample(30), std::nullopt, "MSFS 2020", false);
  const state::State before = now();
  shell.take();
  sim::xplane_gone(app);
  EXPECT_EQ(sim::reading_sim.load(), SimSource::simconnect);
  EXPECT_TRUE(state::same(now(), before));
  EXPECT_TRUE(shell.take().empty());
}

TEST_F(Readings, TheSampleReachesTheStateEventAndItsHiddenMembersDoNot) {
  auto a = sample(47.5);
  a.simTime = 1718452800;
  a.crashed = true;
  shell.take();
  sim::reading_arrived(app, SimSource::xplane, a, std::nullopt, "X-Plane 12", true);
  const auto sent = shell.take();
  ASSERT_FALSE(sent.empty());
  const auto state = sent.back().state();
  EXPECT_EQ(state["sim"], "flying");
  EXPECT_EQ(state["aircraft"]["latitude"], 47.5);
  EXPECT_EQ(state["aircraft"].size(), 40u);
  EXPECT_EQ(state["simMonth"], 6) << "the Store derives the month from the hidden clock";
}

TEST_F(Readings, APauseRequestWithNoSimulatorIsRefused) {
  EXPECT_FALSE(sim::request_sim_pause(false));
  EXPECT_FALSE(sim::request_sim_pause(true));
}

}  // namespace
