/*
 * Feeds free-form cell texts to the readers that turn them into cleaned text, numbers, clock
 * times, moments and durations, and checks which value a record takes as its start. Most tests are
 * a table of inputs and expected results run by a loop that adds the text to the failure message.
 * An empty optional as the expected result means the reader refuses the text. Moments are seconds
 * since 1970 UTC, judged against a fixed present rather than the machine's clock.
 */
#include "transfer/import_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "transfer/import_record.h"

namespace tbn::transfer {
namespace {

// 2026-12-15 12:00 UTC: the moment the tests read against.
const double kNow = static_cast<double>(days_from_civil(2026, 12, 15)) * 86400 + 12 * 3600;
// Midnight UTC: 20020 days of 86400 s, or 1729728000, the number the epoch rows spell out.
const double k24Oct2024 = static_cast<double>(days_from_civil(2024, 10, 24)) * 86400;

// A leading apostrophe goes when = or - follows it directly, but stays when a space comes between.
// Tabs and line breaks vanish without leaving a space, and trimming covers the no-break and em
// spaces too.
TEST(FieldText, CleansPlaceholdersGuardsAndLength) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"  N/A  ", std::nullopt},
      {"NULL", std::nullopt},
      {"--", std::nullopt},
      {"none", std::nullopt},
      {"   ", std::nullopt},
      {"'=SUM(A1)", "=SUM(A1)"},
      {"' -5", "' -5"},
      {"'-5", "-5"},
      {"EDDF\tFrank\nfurt", "EDDFFrankfurt"},
      {std::string(300, 'x'), std::string(200, 'x')},
      {"\u00a0Zürich\u2003", "Zürich"},
  };
  for (const auto& c : cases) EXPECT_EQ(field_text(c.text), c.expected) << "\"" << c.text << "\"";
}

// With both marks present the later one is the decimal mark, so 1,234.56 and 1.234,56 agree. A
// lone comma in 1,5 follows the flag: 1.5 with it, 15 without. A repeated mark groups thousands,
// which is why 1,234,5 gives 12345 even with the flag set.
TEST(ReadNumber, TellsThousandsFromTheDecimalMark) {
  struct Case {
    std::string text;
    bool comma_decimal;
    std::optional<double> expected;
  };
  const std::vector<Case> cases = {
      {"-12.5", false, -12.5},      {"12 500 ft", false, 12500},
      {"12.5 kg", false, 12.5},     {"1,234.56", false, 1234.56},
      {"1.234,56", false, 1234.56}, {"1.234.567", false, 1234567},
      {"1,5", true, 1.5},           {"1,5", false, 15},
      {"1,234,5", true, 12345},     {"1\u00a0234,5", true, 1234.5},
      {"1\u202f234", false, 1234},  {"'42", false, 42},
      {"1'234", false, 1},          {"", false, std::nullopt},
      {"abc", false, std::nullopt}, {"N/A", false, std::nullopt},
      {"1-2", false, std::nullopt}, {"+7", false, 7},
      {"+-7", false, std::nullopt}, {"-", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_number(c.text, c.comma_decimal), c.expected) << "\"" << c.text << "\" " << c.comma_decimal;
  }
}

// With AM or PM the hour runs from 1 to 12, and 12:30 AM is 1800 s after midnight. A zone doesn't
// shift the seconds; it is reported apart, positive to the east, so -0530 gives -(5 * 3600 + 30 *
// 60) = -19800.
TEST(ReadTimeOfDay, ClocksMarkersAndZones) {
  struct Case {
    std::string text;
    std::optional<double> seconds;
    // Empty means the text names no zone, which differs from 0 for Z or UTC.
    std::optional<double> offset = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"10:30", 37800},
      {"10:30:15", 37815},
      {"10:30:15,5", 37815.5},
      {"1030", 37800},
      {"1030Z", 37800, 0},
      {"1030 PM", std::nullopt},
      {"12:30 AM", 1800},
      {"12:30 PM", 45000},
      {"1:05pm", 47100},
      {"12:00 PM", 43200},
      {"0:30 AM", std::nullopt},
      {"13:00 PM", std::nullopt},
      {"23:59:60", 86400},
      {"24:00", std::nullopt},
      {"10:60", std::nullopt},
      {"10:", std::nullopt},
      {"10:30 UTC", 37800, 0},
      {"10:30 Z UTC", 37800, 0},
      {"10:30 GMT+1", 37800, 3600},
      {"10:30 -0530", 37800, -19800},
      {"10:30 \u22125", 37800, -18000},
      {"10:30 +5", 37800, 18000},
      {"10:30 +05:30", 37800, 19800},
      {"10:30 +930", 37800, 9 * 3600 + 30 * 60},
      {"10:30 +15", std::nullopt},
      {"10:30 +05:60", std::nullopt},
      {"10:30 +053000", std::nullopt},
      {"10:30 CET", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto time = read_time_of_day(c.text);
    // ASSERT ends the test on a mismatch, so the dereferences below can't meet an empty optional.
    ASSERT_EQ(time.has_value(), c.seconds.has_value()) << c.text;
    if (!time) continue;
    EXPECT_DOUBLE_EQ(time->seconds, *c.seconds) << c.text;
    EXPECT_EQ(time->offset_s, c.offset) << c.text;
  }
}

// A wrong month_first is not repaired by swapping: 13/01/2024 is refused when the month comes
// first. Offsets are taken off, so 10:30 at +02:00 is 08:30 UTC, or 30600 s. The window ends two
// days after kNow: 17 December, 36 hours ahead, passes and 18 December, 60 hours ahead, does not.
TEST(ReadDateTime, FormsOrdersZonesAndTheWindow) {
  struct Case {
    std::string text;
    bool month_first;
    std::optional<double> seconds;
    bool has_time = false;
    bool zone_known = false;
  };
  const std::vector<Case> cases = {
      {"1729728000", false, k24Oct2024, true, true},
      {"1729728000000", false, k24Oct2024, true, true},
      {"2024-10-24", false, k24Oct2024},
      {"2024/10/24", false, k24Oct2024},
      {"2024.10.24", false, k24Oct2024},
      {"20241024", false, k24Oct2024},
      {"\" 2024-10-24 \"", false, k24Oct2024},
      {"24/10/2024", false, k24Oct2024},
      {"24.10.2024", false, k24Oct2024},
      {"24-10-2024", false, k24Oct2024},
      {"10/24/2024", true, k24Oct2024},
      {"24/10/2024.", false, k24Oct2024},
      {"2024-10-24 10:30", false, k24Oct2024 + 37800, true, false},
      {"2024-10-24T10:30:00", false, k24Oct2024 + 37800, true, false},
      {"2024-10-24, 10:30", false, k24Oct2024 + 37800, true, false},
      {"2024-10-24T10:30:00Z", false, k24Oct2024 + 37800, true, true},
      {"2024-10-24T10:30:00+02:00", false, k24Oct2024 + 30600, true, true},
      {"1990-01-01", false, 631152000},
      {"1989-12-31", false, std::nullopt},
      {"2026-12-17", false, kNow + 36 * 3600},
      {"2026-12-18", false, std::nullopt},
      {"631151999", false, std::nullopt},
      {"31/02/2024", false, std::nullopt},
      {"29/02/2024", false, static_cast<double>(days_from_civil(2024, 2, 29)) * 86400},
      {"29/02/2023", false, std::nullopt},
      {"13/01/2024", true, std::nullopt},
      {"24/10/24", false, std::nullopt},
      {"2024-10", false, std::nullopt},
      {"Oct 24, 2024", false, std::nullopt},
      {"2024-10-24 25:00", false, std::nullopt},
      {"2024-10-24 junk", false, std::nullopt},
      {"2024--24", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto reading = read_date_time(c.text, c.month_first, kNow);
    ASSERT_EQ(reading.has_value(), c.seconds.has_value()) << c.text;
    if (!reading) continue;
    EXPECT_DOUBLE_EQ(reading->seconds, *c.seconds) << c.text;
    EXPECT_EQ(reading->has_time, c.has_time) << c.text;
    EXPECT_EQ(reading->zone_known, c.zone_known) << c.text;
  }
}

// The unit counts for bare numbers; 90 min is 5400 s even under seconds. Under guess, 2.5 is read
// as hours and 90 as minutes. PT1H30 keeps its hour and drops the digits that have no letter,
// while 1h30 is refused.
TEST(ReadDuration, IsoClockUnitsAndBareNumbers) {
  struct Case {
    std::string text;
    DurationUnit unit;
    std::optional<double> expected;
  };
  const std::vector<Case> cases = {
      {"PT1H30M", DurationUnit::seconds, 5400},
      {"PT45S", DurationUnit::seconds, 45},
      {"PT", DurationUnit::seconds, 0},
      {"PT1H30", DurationUnit::seconds, 3600},
      {"PT1X", DurationUnit::seconds, std::nullopt},
      {"1:30", DurationUnit::seconds, 5400},
      {"1:30:15", DurationUnit::seconds, 5415},
      {"1:30:15:00", DurationUnit::seconds, std::nullopt},
      {"1h 30m", DurationUnit::seconds, 5400},
      {"2 hours", DurationUnit::seconds, 7200},
      {"90 min", DurationUnit::seconds, 5400},
      {"45 sec", DurationUnit::seconds, 45},
      {"1,5", DurationUnit::hours, 5400},
      {"90", DurationUnit::minutes, 5400},
      {"2.5", DurationUnit::guess, 9000},
      {"90", DurationUnit::guess, 5400},
      {"1h30", DurationUnit::seconds, std::nullopt},
      {"2 days", DurationUnit::seconds, std::nullopt},
      {"49:00", DurationUnit::seconds, std::nullopt},
      {"48:00", DurationUnit::seconds, 172800},
      {"-5", DurationUnit::seconds, std::nullopt},
      {"", DurationUnit::seconds, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read_duration(c.text, c.unit), c.expected) << "\"" << c.text << "\"";
}

TEST(TextPieces, DigitsAfterAndLeadingRuns) {
  EXPECT_EQ(digits_after("+05:30", 1), "0530");
  EXPECT_EQ(digits_after("\u221205:30", 1), "0530");
  EXPECT_EQ(remove_char("1.234.567", '.'), "1234567");
  const std::string text = "12.5hours 3";
  std::size_t pos = 0;
  EXPECT_EQ(leading_number(text, pos), "12.5");
  EXPECT_EQ(leading_letters(text, pos), "hours");
  // The letters end at the space, so pos rests at 4 + 5 = 9.
  EXPECT_EQ(pos, 9u);
  EXPECT_EQ(leading_letters(text, pos), "");
}

// Both ends belong to the window: 631152000 is the start of 1990 and 172800 s is two days. NaN
// must be refused as well.
TEST(PlausibleMoment, FromNinetyToTwoDaysAhead) {
  EXPECT_TRUE(plausible_moment(631152000, kNow));
  EXPECT_FALSE(plausible_moment(631151999.5, kNow));
  EXPECT_TRUE(plausible_moment(kNow + 172800, kNow));
  EXPECT_FALSE(plausible_moment(kNow + 172801, kNow));
  EXPECT_FALSE(plausible_moment(std::numeric_limits<double>::quiet_NaN(), kNow));
}

// One record is filled step by step from the weakest source to the strongest, so the order of the
// steps matters. Durations are taken off an end: arrival 10000 less 3000 in the air gives 7000.
TEST(RecordStart, TakesTheFirstTimeTheRecordGives) {
  FlightRecord record;
  EXPECT_EQ(record_start(record), std::nullopt);
  record.fallback = 100;
  EXPECT_EQ(record_start(record), 100);
  record.arrival = 10000;
  EXPECT_EQ(record_start(record), 10000);
  record.airS = 3000;
  EXPECT_EQ(record_start(record), 7000);
  record.blockS = 4000;
  EXPECT_EQ(record_start(record), 6000);
  record.landing = 9500;
  // Landing less air time, 9500 - 3000, wins over arrival less block time, although that start was
  // earlier.
  EXPECT_EQ(record_start(record), 6500);
  record.track.push_back(RecordPoint{5000});
  EXPECT_EQ(record_start(record), 5000);
  record.takeoff = 4500;
  EXPECT_EQ(record_start(record), 4500);
  record.departure = 4000;
  EXPECT_EQ(record_start(record), 4000);
}

}  // namespace
}  // namespace tbn::transfer
