// The small readers every imported field passes through: a clean text, a number written in any
// locale, a moment, a time of day, a duration. None of them fails loudly: a field that doesn't read
// is simply absent and the caller decides what that means.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tbn::transfer {

// 1990-01-01 00:00 UTC: nothing imported is older.
inline constexpr double earliest_moment = 631152000;
// How far ahead of the clock an imported moment may lie: two days.
inline constexpr double moment_slack_s = 172800;

// Finite, from 1990-01-01 up to two days after `now` (a clock before 1970 counts as 1970).
bool plausible_moment(double t, double now);

// The clock's time, never before 1970.
double import_now();

// Trimmed, a spreadsheet's formula guard ("'" before = + - @) undone, placeholders such as "n/a"
// counted as absent, and at most 200 characters that are not control characters.
std::optional<std::string> field_text(std::string_view text);

// A finite number from a field such as "1.234,56", "12 500 ft" or "'42": the later of "." and ","
// is the decimal mark; a lone "," is one only with `comma_decimal` (files separated by ";").
std::optional<double> read_number(std::string_view text, bool comma_decimal);

std::string remove_char(std::string_view text, char c);

// The letters a to z raised; every other character as it is.
std::string ascii_upper(std::string_view text);
// The letters A to Z lowered.
std::string ascii_lower(std::string_view text);

// The ASCII digits of the text after its first `n` characters.
std::string digits_after(std::string_view text, std::size_t n);

// The run of digits and "." (leading_number) or of ASCII letters (leading_letters) that starts at
// `pos`; `pos` is left after it.
std::string_view leading_number(std::string_view text, std::size_t& pos);
std::string_view leading_letters(std::string_view text, std::size_t& pos);

struct TimeOfDay {
  double seconds = 0;              // after midnight
  std::optional<double> offset_s;  // east of UTC, when a zone is written
};

// "10:30", "10:30:15,5", "1030Z", "1:05pm", "10:30 GMT+1", "10:30 -0530".
std::optional<TimeOfDay> read_time_of_day(std::string_view text);

struct DateReading {
  double seconds = 0;  // a wall clock counted as UTC unless zone_known
  bool has_time = false;
  bool zone_known = false;
};

// Unix seconds or milliseconds, or a date in figures with an optional time of day. `month_first`
// orders day and month for dates whose year comes last. Only plausible moments read.
std::optional<DateReading> read_date_time(std::string_view text, bool month_first, double now = import_now());

enum class DurationUnit { seconds, minutes, hours, guess };

// "PT1H30M", "1:30", "1h 30m", "90 min" or a bare number in `bare_unit` (a guess takes 24 or less as
// hours, more as minutes); from 0 to 48 hours.
std::optional<double> read_duration(std::string_view text, DurationUnit bare_unit);

}  // namespace tbn::transfer
