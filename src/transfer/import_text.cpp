/*
 * Turns single text fields into cleaned strings, numbers, moments, times of day and durations,
 * with an empty optional for whatever doesn't read. The readers share one pattern: trim, split
 * into pieces, pass each figure through the strict parser at the top, then check the range of the
 * result. A date with a time hands the rest of its text to the time reader, which hands what
 * follows the clock figures to the zone reader, and the offset found there is taken off at the
 * end. Durations fall back on the locale-tolerant number reader when they carry no unit. No state
 * is kept between calls.
 */
#include "transfer/import_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/clock.h"
#include "core/helpers.h"
#include "core/text.h"

namespace tbn::transfer {
namespace {

constexpr double longest_duration_s = 48 * 3600;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An optional sign, digits and an optional decimal part, and nothing else.
std::optional<double> decimal(std::string_view text) {
  // std::from_chars takes a leading "-" but no "+", so the plus is cut off here. The minus check
  // is skipped after a plus, which makes "+-5" fail in the loop below.
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  std::string_view body = text;
  if (!plus && body.starts_with('-')) body.remove_prefix(1);
  bool any_digit = false;
  bool point = false;
  // This pass keeps out forms that std::from_chars would accept by itself, such as "1e5", "inf"
  // and "nan". A second point ends it too, so "1.2.3" is refused rather than read as 1.2.
  for (const char c : body) {
    if (is_digit(c)) {
      any_digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  // A lone "-", "." or empty text gets through the loop without a digit.
  if (!any_digit) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Gives at least one piece, and neighbouring separators give empty ones: "10::5" split at ":" is
// "10", "" and "5". Callers rely on this to tell forms apart by the number of pieces. The pieces
// are views into `text`, which must outlive them.
std::vector<std::string_view> split_at(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find_first_of(separators, from);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(from));
      return pieces;
    }
    pieces.push_back(text.substr(from, at - from));
    from = at + 1;
  }
}

// A month or day: digits only, small enough that a calendar check refuses it rather than overflows.
std::optional<std::uint32_t> calendar_number(std::string_view piece) {
  if (!text::all_digits(piece)) return std::nullopt;
  while (piece.size() > 1 && piece.front() == '0') piece.remove_prefix(1);
  // Leading zeros are gone by now, so "00012" still reads as 12 while "12345" becomes 0, which is
  // no month or day.
  if (piece.size() > 4) return 0;
  std::uint32_t value = 0;
  std::from_chars(piece.data(), piece.data() + piece.size(), value);
  return value;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The zone after a time of day, upper-cased: its offset east of UTC, or none when it isn't one.
std::optional<double> zone_offset(std::string_view zone) {
  if (zone == "Z" || zone == "UTC" || zone == "GMT" || zone == "Z UTC") return 0.0;
  // Leaves "+1" of "GMT+1"; a bare "+1" arrives here without the prefix and reads the same way.
  if (starts_with(zone, "UTC") || starts_with(zone, "GMT")) zone.remove_prefix(3);
  const std::string rest = text::trim_text(zone);
  double sign = 1;
  if (starts_with(rest, "+")) {
    sign = 1;
  } else if (starts_with(rest, "-") || starts_with(rest, "\u2212")) {
    sign = -1;
  } else {
    return std::nullopt;
  }
  // Drops the colon as well, so "+05:30" and "+0530" both give "0530".
  const std::string digits = digits_after(rest, 1);
  int hours = 0;
  int minutes = 0;
  const auto number = [&](std::size_t from, std::size_t count) {
    int value = 0;
    std::from_chars(digits.data() + from, digits.data() + from + count, value);
    return value;
  };
  // The count of digits tells where the hours end: "5" is 5 h, "530" is 5 h 30 min and "0530" the
  // same. For "-0530" the result is -(5 * 3600 + 30 * 60) = -19800.
  switch (digits.size()) {
    case 1:
    case 2:
      hours = number(0, digits.size());
      break;
    case 3:
      hours = number(0, 1);
      minutes = number(1, 2);
      break;
    case 4:
      hours = number(0, 2);
      minutes = number(2, 2);
      break;
    default:
      return std::nullopt;
  }
  if (hours > 14 || minutes >= 60) return std::nullopt;
  return sign * (hours * 3600.0 + minutes * 60.0);
}

}  // namespace

bool plausible_moment(double t, double now) {
  return std::isfinite(t) && t >= earliest_moment && t <= std::max(now, 0.0) + moment_slack_s;
}

double import_now() {
  return std::max(real_clock().now_unix_seconds(), 0.0);
}

std::optional<std::string> field_text(std::string_view text) {
  static constexpr std::array<std::string_view, 7> placeholders = {"-",   "?",    "na",  "--",
                                                                   "n/a", "null", "none"};
  // The longest placeholder has four characters, so the length test spares longer texts the
  // lowered copy.
  const auto placeholder = [](std::string_view kept) {
    return kept.size() <= 4 &&
           std::find(placeholders.begin(), placeholders.end(), ascii_lower(kept)) != placeholders.end();
  };
  // Most cells are printable ASCII, whose only white space is the blank and whose characters are bytes.
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    const auto trim = [](std::string_view view) {
      while (view.starts_with(' ')) view.remove_prefix(1);
      while (view.ends_with(' ')) view.remove_suffix(1);
      return view;
    };
    std::string_view kept = trim(text);
    // The quote goes only when one of the four formula characters follows: "'-5" becomes "-5",
    // while "'abc" keeps its quote.
    if (kept.size() >= 2 && kept.front() == '\'' &&
        std::string_view("=+-@").find(kept[1]) != std::string_view::npos) {
      kept = trim(kept.substr(1));
    }
    // Tested after the guard is undone, so "'-" counts as absent just as "-" does.
    if (kept.empty() || placeholder(kept)) return std::nullopt;
    return std::string(kept.substr(0, 200));
  }
  // The same steps for text with other characters, where white space may be more than the blank
  // and a cut at 200 bytes could split a character.
  std::string trimmed = text::trim_text(text);
  if (trimmed.size() >= 2 && trimmed.front() == '\'' &&
      std::string_view("=+-@").find(trimmed[1]) != std::string_view::npos) {
    trimmed = text::trim_text(std::string_view(trimmed).substr(1));
  }
  if (trimmed.empty() || placeholder(trimmed)) return std::nullopt;
  std::string kept = printable_prefix(trimmed, 200);
  // Text that isn't empty after trimming can still have nothing printable to keep.
  if (kept.empty()) return std::nullopt;
  return kept;
}

// Settles which of "." and "," is the decimal mark, removes the other and leaves one plain number
// for decimal() to judge. A run without any digit is refused there.
std::optional<double> read_number(std::string_view text, bool comma_decimal) {
  std::string trimmed = text::trim_text(text);
  std::string_view rest = trimmed;
  while (!rest.empty() && rest.front() == '\'') rest.remove_prefix(1);
  std::string run = number_text(rest);
  const std::size_t last_point = run.rfind('.');
  const std::size_t last_comma = run.rfind(',');
  const bool points = last_point != std::string::npos;
  const bool commas = last_comma != std::string::npos;
  // With both marks present the later one is the decimal: "1.234,56" becomes "1234.56" by the
  // first branch and "1,234.56" becomes the same by the second. If the decimal mark occurs twice,
  // two points remain and decimal() refuses the field.
  if (points && commas) {
    if (last_point < last_comma) {
      run = remove_char(run, '.');
      std::replace(run.begin(), run.end(), ',', '.');
    } else {
      run = remove_char(run, ',');
    }
  } else if (commas) {
    // With `comma_decimal`, "3,5" is 3.5; without it the comma groups digits, so "12,500" is
    // 12500. Two or more commas group digits in either case, as in "1,234,567".
    if (comma_decimal && std::count(run.begin(), run.end(), ',') == 1) {
      std::replace(run.begin(), run.end(), ',', '.');
    } else {
      run = remove_char(run, ',');
    }
  } else if (points && std::count(run.begin(), run.end(), '.') > 1) {
    run = remove_char(run, '.');
  }
  return decimal(run);
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string remove_char(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  for (const char each : text) {
    if (each != c) out += each;
  }
  return out;
}

std::string digits_after(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t skipped = 0; skipped < n && pos < text.size(); ++skipped) {
    // Steps by whole UTF-8 characters, so that skipping one passes over a sign of several bytes.
    // The loop after it can go byte by byte, as no byte of a longer character equals an ASCII
    // digit.
    pos += text::utf8_step(text, pos).length;
  }
  std::string out;
  for (; pos < text.size(); ++pos) {
    if (is_digit(text[pos])) out += text[pos];
  }
  return out;
}

// The view is empty and `pos` unmoved when no such character stands there. The points aren't
// counted: "1.2.3" is taken whole and left for decimal() to refuse.
std::string_view leading_number(std::string_view text, std::size_t& pos) {
  const std::size_t from = pos;
  while (pos < text.size() && (is_digit(text[pos]) || text[pos] == '.')) ++pos;
  return text.substr(from, pos - from);
}

std::string_view leading_letters(std::string_view text, std::size_t& pos) {
  const std::size_t from = pos;
  while (pos < text.size() && is_ascii_letter(text[pos])) ++pos;
  return text.substr(from, pos - from);
}

// Splits the text into the clock figures and what follows them. An AM or PM marker is consumed
// first, and whatever is left after it must be a zone.
std::optional<TimeOfDay> read_time_of_day(std::string_view text) {
  const std::string trimmed = text::trim_text(text);
  std::size_t end = 0;
  while (end < trimmed.size() &&
         (is_digit(trimmed[end]) || trimmed[end] == ':' || trimmed[end] == '.' || trimmed[end] == ',')) {
    ++end;
  }
  std::string number_part = trimmed.substr(0, end);
  std::replace(number_part.begin(), number_part.end(), ',', '.');
  std::string rest = ascii_upper(text::trim_text(std::string_view(trimmed).substr(end)));
  // Four digits without a colon are ambiguous, so they count as a time only when alone or followed
  // by a plain UTC mark: "1030Z" reads, "1030 PM" doesn't.
  const bool compact_allowed = rest.empty() || rest == "UTC" || rest == "GMT" || rest == "Z";

  const auto pieces = split_at(number_part, ":");
  std::optional<double> hours;
  std::optional<double> minutes;
  // Starts at zero rather than absent, so that "10:30" passes the check below, while any
  // unexpected number of pieces leaves the hours absent and fails it.
  std::optional<double> seconds = 0.0;
  if (pieces.size() == 3) {
    hours = decimal(pieces[0]);
    minutes = decimal(pieces[1]);
    seconds = decimal(pieces[2]);
  } else if (pieces.size() == 2) {
    hours = decimal(pieces[0]);
    minutes = decimal(pieces[1]);
  } else if (pieces.size() == 1 && pieces[0].size() == 4 && text::all_digits(pieces[0]) && compact_allowed) {
    hours = decimal(pieces[0].substr(0, 2));
    minutes = decimal(pieces[0].substr(2));
  }
  if (!hours || !minutes || !seconds) return std::nullopt;

  for (const auto& [marker, added] : {std::pair<std::string_view, double>{"PM", 12}, {"AM", 0}}) {
    if (!starts_with(rest, marker)) continue;
    // A 12-hour clock has no hour 0 or 13, so "13:05 pm" is refused. The remainder by 12 then
    // turns 12 into 0: "12:05 am" is hour 0, "12:05 pm" is 12 and "1:05 pm" is 13.
    if (*hours < 1 || *hours > 12) return std::nullopt;
    *hours = std::fmod(*hours, 12) + added;
    rest = text::trim_text(std::string_view(rest).substr(marker.size()));
  }
  // Seconds may reach just under 61, which lets a leap second such as "23:59:60" through.
  if (*hours < 0 || *hours >= 24 || *minutes < 0 || *minutes >= 60 || *seconds < 0 || *seconds >= 61) {
    return std::nullopt;
  }
  TimeOfDay time{*hours * 3600 + *minutes * 60 + *seconds, std::nullopt};
  if (!rest.empty()) {
    time.offset_s = zone_offset(rest);
    // Leftover text that is no zone refuses the whole time, rather than being ignored.
    if (!time.offset_s) return std::nullopt;
  }
  return time;
}

// Takes a long row of digits as Unix time; otherwise cuts the field into a date and a time, turns
// the date into days since 1970 and adds the time. Plausibility is checked last, on the final
// moment.
std::optional<DateReading> read_date_time(std::string_view text, bool month_first, double now) {
  std::string trimmed = text::trim_text(text);
  std::string_view unquoted = trimmed;
  while (!unquoted.empty() && unquoted.front() == '"') unquoted.remove_prefix(1);
  while (!unquoted.empty() && unquoted.back() == '"') unquoted.remove_suffix(1);
  const std::string field = text::trim_text(unquoted);
  if (field.empty()) return std::nullopt;

  // Exactly eight digits are left for the compact date below, such as "20240503".
  if (field.size() > 8 && text::all_digits(field)) {
    auto value = decimal(field);
    if (!value) return std::nullopt;
    // Above 1e11 the figure is milliseconds: 1700000000000 becomes 1700000000. The two ranges
    // can't be confused, since 1e11 seconds lies thousands of years ahead and 1e11 milliseconds
    // falls in 1973, before the earliest moment accepted.
    if (*value > 1e11) *value /= 1000;
    if (!plausible_moment(*value, now)) return std::nullopt;
    return DateReading{*value, true, true};
  }

  std::size_t end = 0;
  while (end < field.size() &&
         (is_digit(field[end]) || field[end] == '-' || field[end] == '/' || field[end] == '.')) {
    ++end;
  }
  std::string_view date_part = std::string_view(field).substr(0, end);
  std::string_view time_part = std::string_view(field).substr(end);
  // A mark after the last figure would add an empty fourth piece, so "03.05.2024. 10:30" loses its
  // final point.
  while (!date_part.empty() &&
         (date_part.back() == '-' || date_part.back() == '/' || date_part.back() == '.')) {
    date_part.remove_suffix(1);
  }

  // The place of the four-digit piece tells the order. Year first is read as year, month, day;
  // with the year last, "03/04/2024" is 4 March with `month_first` and 3 April without. Two-digit
  // years are refused.
  const auto pieces = split_at(date_part, "-/.");
  std::string_view year;
  std::string_view month;
  std::string_view day;
  if (pieces.size() == 1 && pieces[0].size() == 8) {
    year = pieces[0].substr(0, 4);
    month = pieces[0].substr(4, 2);
    day = pieces[0].substr(6, 2);
  } else if (pieces.size() == 3 && pieces[0].size() == 4) {
    year = pieces[0];
    month = pieces[1];
    day = pieces[2];
  } else if (pieces.size() == 3 && !pieces[0].empty() && pieces[2].size() == 4) {
    year = pieces[2];
    month = month_first ? pieces[0] : pieces[1];
    day = month_first ? pieces[1] : pieces[0];
  } else {
    return std::nullopt;
  }
  const auto y = calendar_number(year);
  const auto m = calendar_number(month);
  const auto d = calendar_number(day);
  if (!y || !m || !d) return std::nullopt;
  const auto days = checked_days_from_civil(*y, *m, *d);
  if (!days) return std::nullopt;

  while (!time_part.empty() && (time_part.front() == 'T' || time_part.front() == 't' ||
                                time_part.front() == ' ' || time_part.front() == ',')) {
    time_part.remove_prefix(1);
  }
  const std::string time_text = text::trim_text(time_part);
  DateReading reading{static_cast<double>(*days) * 86400, false, false};
  if (!time_text.empty()) {
    const auto time = read_time_of_day(time_text);
    // A time that doesn't read refuses the field, so that a damaged time isn't taken for midnight.
    if (!time) return std::nullopt;
    // The offset lies east of UTC and is subtracted: 10:30 at +01:00 is 37800 - 3600 = 34200, or
    // 09:30 UTC. Without a zone the wall clock stays as written.
    reading.seconds += time->seconds - time->offset_s.value_or(0);
    reading.has_time = true;
    reading.zone_known = time->offset_s.has_value();
  }
  if (!plausible_moment(reading.seconds, now)) return std::nullopt;
  return reading;
}

// Tries the forms from the most specific to the least: "pt", then a colon, then unit letters, then
// a bare number. The order matters, as "pt1h30m" would also match the test for unit letters. The
// limits at the end hold for each form.
std::optional<double> read_duration(std::string_view text, DurationUnit bare_unit) {
  const std::string field = ascii_lower(text::trim_text(text));
  if (field.empty()) return std::nullopt;
  std::optional<double> total;

  if (starts_with(field, "pt")) {
    total = 0.0;
    std::string number;
    // Figures gather until a unit letter closes them: "pt1h30m" adds 3600 and 1800 to make 5400. A
    // unit without figures is refused.
    for (const char c : std::string_view(field).substr(2)) {
      if (is_digit(c) || c == '.') {
        number += c;
      } else if (c == 'h' || c == 'm' || c == 's') {
        const auto value = decimal(number);
        if (!value) return std::nullopt;
        *total += *value * (c == 'h' ? 3600 : c == 'm' ? 60 : 1);
        number.clear();
      } else {
        return std::nullopt;
      }
    }
  } else if (field.find(':') != std::string::npos) {
    const auto pieces = split_at(field, ":");
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    // Hours come first, and the third part stays zero for two pieces: "1:30" is 5400 seconds,
    // "1:30:15" is 5415. Minutes aren't held below 60, so "0:90" is 5400 too.
    std::array<double, 3> parts{0, 0, 0};
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const auto value = decimal(text::trim_text(pieces[i]));
      if (!value) return std::nullopt;
      parts[i] = *value;
    }
    total = parts[0] * 3600 + parts[1] * 60 + parts[2];
  } else if (field.find_first_of("hms") != std::string::npos) {
    std::size_t pos = 0;
    bool any_group = false;
    double sum = 0;
    // Each round takes a number, the blanks after it and its unit, then moves to the next digit.
    // That last move also guarantees progress when no number stands at `pos`. "1h 30m" goes round
    // twice and sums to 5400.
    while (pos < field.size()) {
      const std::string_view number = leading_number(field, pos);
      while (pos < field.size() && (field[pos] == ' ' || field[pos] == '\t')) ++pos;
      const std::string_view unit = leading_letters(field, pos);
      while (pos < field.size() && !is_digit(field[pos])) ++pos;
      // Words before the first figure are passed over: "about 2 h" gives 7200.
      if (number.empty()) continue;
      const auto value = decimal(number);
      // Each number needs its own unit, so "1h30" is refused instead of guessing what the 30
      // means.
      if (!value || unit.empty()) return std::nullopt;
      // The first letter decides, which covers "min", "hrs" and "sec" alike. Days are refused
      // here, as is "p1dt2h" at its "d".
      const char first = unit.front();
      if (first != 'h' && first != 'm' && first != 's') return std::nullopt;
      sum += *value * (first == 'h' ? 3600 : first == 'm' ? 60 : 1);
      any_group = true;
    }
    if (!any_group) return std::nullopt;
    total = sum;
  } else {
    // A lone comma counts as the decimal mark whatever the file's separator, so "1,5" is 1.5.
    const auto value = read_number(field, true);
    if (!value) return std::nullopt;
    switch (bare_unit) {
      case DurationUnit::seconds:
        total = *value;
        break;
      case DurationUnit::minutes:
        total = *value * 60;
        break;
      case DurationUnit::hours:
        total = *value * 3600;
        break;
      case DurationUnit::guess:
        // 24 gives 86400 seconds as hours, while 25 gives 1500 as minutes.
        total = *value <= 24 ? *value * 3600 : *value * 60;
        break;
    }
  }
  if (!total || !std::isfinite(*total) || *total < 0 || *total > longest_duration_s) return std::nullopt;
  return total;
}

}  // namespace tbn::transfer
