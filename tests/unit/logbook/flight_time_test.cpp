/*
 * Pins down the time arithmetic behind logged flights: rounding numbers to text, converting Unix
 * seconds to dates and ids, telling night from day, and working out pauses and time in the air.
 * Times are seconds since 1970 in UTC as doubles, and unix_at builds them from calendar fields.
 * FakeClock stands in for the computer's clock and its offset in minutes. Many cases sit on a
 * limit or use a value that isn't a number, as both have a fixed outcome that callers can meet.
 */
#include "logbook/flight_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace tbn;
using namespace tbn::logbook;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double unix_at(std::int64_t y, std::uint32_t mo, std::uint32_t d, int h, int mi, int s) {
  // The fields aren't checked, they are just added up: hour 24 would give midnight of the next
  // day.
  return static_cast<double>(days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
}

TEST(DecimalText, RoundsByTheChosenTieRule) {
  struct Case {
    double value;
    int decimals;
    Ties ties;
    std::string_view text;
  };
  // The ties here are exact in binary, such as 0.125, 0.25 and 51.4765625, so only the rule
  // decides the last digit. A result that rounds to zero loses its minus sign, and a value that
  // isn't finite gives empty text.
  const Case cases[] = {
      {0.125, 2, Ties::to_even, "0.12"},
      {0.125, 2, Ties::away_from_zero, "0.13"},
      {0.375, 2, Ties::to_even, "0.38"},
      {1.65, 2, Ties::to_even, "1.65"},  // just below the half in binary: no tie
      {0.25, 1, Ties::to_even, "0.2"},
      {0.25, 1, Ties::away_from_zero, "0.3"},
      {-0.25, 1, Ties::away_from_zero, "-0.3"},
      {2.5, 0, Ties::to_even, "2"},
      {2.5, 0, Ties::away_from_zero, "3"},
      {1906.5, 0, Ties::away_from_zero, "1907"},
      {51.4765625, 6, Ties::away_from_zero, "51.476563"},
      {51.4765625, 6, Ties::to_even, "51.476562"},
      {-0.04, 1, Ties::away_from_zero, "0.0"},
      {-0.4, 0, Ties::away_from_zero, "0"},
      {2204.622621848776, 1, Ties::away_from_zero, "2204.6"},
      {1e20, 1, Ties::away_from_zero, "100000000000000000000.0"},
      {kNaN, 1, Ties::away_from_zero, ""},
      {std::numeric_limits<double>::infinity(), 0, Ties::to_even, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decimal_text(c.value, c.decimals, c.ties), c.text) << c.value << " to " << c.decimals;
  }
  // round_to takes no tie rule: halves go away from zero on both sides.
  EXPECT_EQ(round_to(11.25, 1), 11.3);
  EXPECT_EQ(round_to(-11.25, 1), -11.3);
  EXPECT_EQ(round_to(2.449, 1), 2.4);
}

TEST(FlightTime, NowIsNeverBeforeTheEpoch) {
  EXPECT_EQ(now_unix_seconds(FakeClock(-5)), 0);
  EXPECT_EQ(now_unix_seconds(FakeClock(1714554423.25)), 1714554423.25);
}

TEST(FlightTime, CheckedDaysFromCivil) {
  // The result is optional and 0 is a real day, so a caller has to test for presence, not for
  // zero. 2000-03-01 is 10957 days to the new year plus 31 and 29.
  EXPECT_EQ(checked_days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(checked_days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(checked_days_from_civil(2000, 3, 1), 11017);
  EXPECT_EQ(checked_days_from_civil(2024, 2, 29), 19782);
  EXPECT_TRUE(checked_days_from_civil(2000, 2, 29));
  EXPECT_TRUE(checked_days_from_civil(-4, 2, 29));
  const std::tuple<std::int64_t, std::uint32_t, std::uint32_t> invalid[] = {
      {2023, 2, 29}, {1900, 2, 29}, {2024, 0, 1}, {2024, 13, 1}, {2024, 1, 0}, {2024, 4, 31}, {2024, 12, 32}};
  for (const auto& [y, m, d] : invalid) {
    EXPECT_FALSE(checked_days_from_civil(y, m, d)) << y << "-" << m << "-" << d;
  }
}

TEST(FlightTime, FlightIdsDropTheFraction) {
  EXPECT_EQ(flight_id_at(0), "19700101-000000");
  EXPECT_EQ(flight_id_at(-1), "19691231-235959");
  // Rounding towards zero would give 1970 here; the floor of -0.1 is -1, the last second of 1969.
  EXPECT_EQ(flight_id_at(-0.1), "19691231-235959");
  EXPECT_EQ(flight_id_at(unix_at(2024, 3, 1, 12, 34, 56) + 0.9), "20240301-123456");
  EXPECT_EQ(flight_id_at(kNaN), "19700101-000000");
  EXPECT_TRUE(is_flight_id(flight_id_at(unix_at(2024, 3, 1, 12, 34, 56))));
}

TEST(FlightTime, IsoUtcTimeTakesTheFloor) {
  const struct {
    double t;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1729728000.9, "2024-10-24T00:00:00Z"},
      {unix_at(2026, 10, 24, 13, 45, 7), "2026-10-24T13:45:07Z"},
      {-0.5, "1969-12-31T23:59:59Z"},
      {kNaN, "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(iso_utc_time(c.t), c.text) << c.t;
}

TEST(FlightTime, IsFlightId) {
  EXPECT_TRUE(is_flight_id("20240301-123456"));
  // Several of these have the right 15 bytes, so the length alone can't refuse them: the path with
  // dots, the one with a digit for the hyphen, and the one with two bytes outside ASCII.
  const std::string_view refused[] = {
      "20240301-12345",
      "20240301-1234567",
      "20240301_123456",
      "2024030a-123456",
      "20240301-12345x",
      "../../..-123456",
      "",
      "202403011123456",
      "202403\xd9\xa1-123456",
  };
  for (const auto text : refused) EXPECT_FALSE(is_flight_id(text)) << text;
  // The explicit length keeps the closing zero byte in the view, making 16 characters. Without it
  // the view would end at the zero and be a valid id.
  EXPECT_FALSE(is_flight_id(std::string_view("20240301-123456\0", 16)));
}

TEST(FlightTime, LocalDateTimeShiftsByTheOffsetOrTheClocks) {
  const FakeClock clock(0, 120);
  // 23:30 UTC crosses midnight with either offset, to 00:30 by the given 60 minutes and to 01:30
  // by the clock's 120, which counts only when no offset is given.
  const double late = unix_at(2024, 5, 1, 23, 30, 0);
  EXPECT_EQ(local_date_time(late, 60, clock), (CivilTime{2024, 5, 2, 0, 30, 0}));
  EXPECT_EQ(local_date_time(unix_at(2024, 5, 1, 0, 30, 0), -60, clock), (CivilTime{2024, 4, 30, 23, 30, 0}));
  EXPECT_EQ(local_date_time(late, std::nullopt, clock), (CivilTime{2024, 5, 2, 1, 30, 0}));
}

TEST(FlightTime, Night) {
  EXPECT_FALSE(is_night(51.48, 0, unix_at(2024, 6, 21, 12, 0, 0)));
  EXPECT_TRUE(is_night(51.48, 0, unix_at(2024, 12, 21, 0, 0, 0)));
  EXPECT_TRUE(is_night(-33.9, 151.2, unix_at(2024, 6, 21, 12, 0, 0)));  // Sydney, 22:00 local
  // At 78° north the June sun doesn't set, so the answer has to come from the sun's height and not
  // from the hour.
  for (int hour = 0; hour < 24; ++hour) {
    EXPECT_FALSE(is_night(78.2, 15.6, unix_at(2024, 6, 21, hour, 0, 0))) << hour;
  }
  EXPECT_FALSE(is_night(kNaN, 0, 0));
}

// Points on the equator whose distance is `nm` at the haversine's Earth.
double lat_for_nm(double nm) {
  // Distance over the Earth's radius in nautical miles is the angle in radians: 3 nm is about
  // 0.05°.
  return nm / 3440.065 * 180 / std::numbers::pi;
}

TEST(FlightPauses, ClipsFindsStillGapsAndMerges) {
  // After clipping to 100..1000 the first span is 100 to 150, which the still gap up to 191
  // swallows. The next three overlap or touch at 820, so they join into 700 to 830.
  const std::vector<PauseSpan> recorded = {{50, 150}, {700, 800}, {780, 820}, {820, 830}, {990, 1100}};
  const std::vector<Point> points = {
      {100, lat_for_nm(2.9), 0, 0, 0, 0},
      {191, 0, 0, 0, 0, 0},                 // 91 s, 2.9 nm: stood still
      {281, 0, 0, 0, 0, 0},                 // 90 s: not a pause
      {400, lat_for_nm(3.0), 0, 0, 0, 0},   // 3 nm: moved
      {500, lat_for_nm(3.0), 0, 0, 0, 0},   // 100 s still
      {1050, lat_for_nm(3.0), 0, 0, 0, 0},  // ends past the span: not counted
  };
  const auto pauses = flight_pauses(points, recorded, 100, 1000);
  const std::vector<std::pair<double, double>> expected = {{100, 191}, {400, 500}, {700, 830}, {990, 1000}};
  ASSERT_EQ(pauses.size(), expected.size());
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    EXPECT_EQ(pauses[i].from, expected[i].first) << i;
    EXPECT_EQ(pauses[i].to, expected[i].second) << i;
  }
  // The gap from 500 to 1050 covers this whole range but ends past it, so it adds no pause.
  EXPECT_TRUE(flight_pauses(points, recorded, 600, 650).empty());
  // A bound that isn't a number leaves the recorded pause as it is.
  const auto unbounded = flight_pauses({}, recorded, kNaN, kNaN);
  ASSERT_EQ(unbounded.size(), 3u);
  EXPECT_EQ(unbounded.back().to, 1100);
}

TEST(AirSeconds, FromTakeoffToTouchdownLessPauses) {
  Logged f;
  EXPECT_FALSE(air_seconds(f));
  f.takeoff = Fix{1000, 0, 0};
  f.ended = 9000;
  EXPECT_EQ(air_seconds(f), 8000);
  f.touchdown = Touchdown{};
  f.touchdown->t = 5000;
  // 4000 s from takeoff to touchdown, less 500 s, less the 100 s of the second pause that lie
  // before the touchdown at 5000: 3400.
  f.pauses = {{2000, 2500}, {4900, 6000}};
  EXPECT_EQ(air_seconds(f), 3400);
  f.pauses = {{0, 9000}};
  EXPECT_EQ(air_seconds(f), 0);

  f.imported = Imported{};
  EXPECT_EQ(air_seconds(f), 0);  // an import without its own figure counts like any flight
  f.imported->airS = 3600;
  EXPECT_EQ(air_seconds(f), 3600);
}

}  // namespace
