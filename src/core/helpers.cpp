/*
 * Converts between Unix time and calendar dates, measures distances on the globe, and decodes,
 * filters and re-encodes text. The prefix functions share one path: next_char takes a code point
 * out of the input, a filter decides on it, and append_utf8 writes it back, so that a malformed
 * byte leaves as U+FFFD. The date functions meet in a count of days from 1970-01-01, with floor
 * division keeping earlier dates on the right day. Nothing here keeps state between calls, so the
 * functions can be called in any order.
 */
#include "core/helpers.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/text.h"

namespace tbn {
namespace {

constexpr char32_t kReplacement = U'\uFFFD';

// Floor division, so that times before 1970 land on the day they belong to.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // C++ division truncates toward zero, so with a remainder and operands of opposite sign the
  // quotient is one too high: -1 / 86400 gives 0 and is lowered to -1, the day before the epoch.
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Converting a double outside the target's range is undefined behaviour, so NaN and both limits
// are dealt with before the cast.
std::int64_t saturating_seconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  // 2^63 is exact as a double; its negation is the lowest count.
  constexpr double kLimit = 9223372036854775808.0;
  // The two tests differ on purpose: 2^63 is one past the largest count and must saturate, while
  // -2^63 is itself a valid count and may be cast.
  if (seconds >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (seconds < -kLimit) return std::numeric_limits<std::int64_t>::min();
  // Floored rather than truncated, so that -0.5 falls in second -1 and not in second 0.
  return static_cast<std::int64_t>(std::floor(seconds));
}

// Decodes the character at `pos` and moves past it. Anything not well-formed (overlong forms,
// surrogates, values above U+10FFFF, truncated sequences) yields U+FFFD for one byte only, so the
// next byte is read afresh and nothing past the end is touched.
char32_t next_char(std::string_view text, std::size_t& pos) {
  const tbn::text::Utf8Step step = tbn::text::utf8_step(text, pos);
  if (!step.whole) {
    ++pos;
    return kReplacement;
  }
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const std::size_t length = step.length;
  // The lead byte of a longer form starts with length + 1 marker bits, which the mask clears; each
  // later byte adds its low six bits. E2 82 AC has length 3, so the mask is 0x0F and the result is
  // U+20AC.
  char32_t c = length == 1 ? byte(0) : byte(0) & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  pos += length;
  return c;
}

// The limit counts the characters kept, not those read: "a", a tab and "b" with limit 2 give "ab"
// when control characters are dropped. Decoding stops once the limit is reached.
template <typename Keep>
std::string filtered_prefix(std::string_view text, std::size_t limit, Keep keep) {
  std::string out;
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < text.size() && kept < limit;) {
    const char32_t c = next_char(text, pos);
    if (keep(c)) {
      append_utf8(out, c);
      ++kept;
    }
  }
  return out;
}

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_ascii_alphanumeric(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The view points into the entry's own string, so it holds only while the entry lives unchanged.
template <typename Json>
std::string_view callsign_of(const Json& entry) {
  if (!entry.is_object()) return {};
  const auto it = entry.find("callsign");
  if (it == entry.end() || !it->is_string()) return {};
  return it->template get_ref<const std::string&>();
}

}  // namespace

// The length is chosen by magnitude alone, so the caller must pass a scalar value; surrogates
// aren't tested for here. U+00E9 takes the second branch and gives C3 A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Splits the time into a day and a second of the day, then finds the date in a calendar whose
// years begin on 1 March. The leap day then comes last in its year, and one linear formula covers
// the month lengths.
CivilTime civil_from_unix(double seconds) {
  const std::int64_t count = saturating_seconds(seconds);
  const std::int64_t days = floor_div(count, 86400);
  // The remainder taken directly: days * 86400 overflows at the saturated extremes.
  const std::int64_t rest = count % 86400;
  const auto second_of_day = static_cast<std::uint32_t>(rest < 0 ? rest + 86400 : rest);

  // Moves day 0 to 0000-03-01 and splits off the 400-year eras of 146097 days. For 1970-01-01, z
  // is 719468, era 4 and doe 135080.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // The corrections take out the leap days so that dividing by 365 gives a year from 0 to 399. In
  // the example yoe is 369 and doy 306, which makes mp 10, day 1 and month 1.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<std::uint32_t>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<std::uint32_t>(mp < 10 ? mp + 3 : mp - 9);
  // January and February still belong to the year that began the March before, so they take one
  // more: 369 + 1600 + 1 = 1970.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  return {year, month, day, second_of_day / 3600, second_of_day % 3600 / 60, second_of_day % 60};
}

// Runs the same March-based arithmetic backwards. It doesn't check the date: 30 February gives the
// number of a day early in March.
std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t m = month;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<std::int64_t> checked_days_from_civil(std::int64_t year, std::uint32_t month,
                                                    std::uint32_t day) {
  constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is tested before it is used as an index into kDays.
  if (month < 1 || month > 12 || day < 1) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > (month == 2 && leap ? 29 : kDays[month - 1])) return std::nullopt;
  return days_from_civil(year, month, day);
}

// The haversine formula. The squared sine of half the longitude difference has a period of 360
// degrees, so 179 and -179 count as 2 degrees apart without any wrapping.
double distance_nm(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kRadians = 0.017453292519943295;
  constexpr double kDiameterNm = 6880.13;
  const double phi1 = lat1 * kRadians;
  const double phi2 = lat2 * kRadians;
  const double half_dphi = std::sin((phi2 - phi1) / 2);
  const double half_dlambda = std::sin((lon2 - lon1) * kRadians / 2);
  const double h = half_dphi * half_dphi + std::cos(phi1) * std::cos(phi2) * half_dlambda * half_dlambda;
  double root = std::sqrt(h);
  // Rounding can push the root past 1 near the antipode; NaN goes the same way so callers never see it.
  if (!(root <= 1.0)) root = 1.0;
  return kDiameterNm * std::asin(root);
}

std::string utf16_to_string(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    // The bound is tested before the next unit is read, so a high surrogate at the very end counts
    // as unpaired. D83D DE00 combines to U+1F600, and both units are consumed.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, kReplacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::string latin1_to_string(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Latin-1 bytes equal the first 256 code points. The cast matters where char is signed: without
  // it E9 would widen from a negative number.
  for (const char byte : bytes) append_utf8(out, static_cast<unsigned char>(byte));
  return out;
}

std::string latin1_to_string(std::span<const std::uint8_t> bytes) {
  return latin1_to_string(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string printable_prefix(std::string_view text, std::size_t limit) {
  return filtered_prefix(text, limit, [](char32_t c) { return !is_control(c); });
}

std::string alphanumeric_prefix(std::string_view text, std::size_t limit) {
  return filtered_prefix(text, limit, is_ascii_alphanumeric);
}

std::string take_chars(std::string_view text, std::size_t limit) {
  return filtered_prefix(text, limit, [](char32_t) { return true; });
}

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty()) return std::nullopt;
  // A name never has more characters than bytes, so this limit cuts nothing off and the call only
  // replaces malformed bytes.
  return take_chars(name, name.size());
}

std::string number_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Looks ahead with a copy of the position, so that the first character that isn't white space
    // is left for the second loop.
    std::size_t next = pos;
    if (!is_unicode_space(next_char(text, next))) break;
    pos = next;
  }
  std::string out;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    if ((c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.') {
      // Only the plain, no-break and narrow no-break spaces are passed over inside the number; a
      // tab ends it like a letter does. " 1 234,5 kt" gives "1234,5".
      out += static_cast<char>(c);
    } else if (c != 0x20 && c != 0xA0 && c != 0x202F) {
      break;
    }
  }
  return out;
}

// Entries with equal callsigns compare as equivalent, so only a stable sort keeps their order.
bool callsign_order(const nlohmann::json& a, const nlohmann::json& b) {
  return callsign_of(a) < callsign_of(b);
}

bool callsign_order(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
  return callsign_of(a) < callsign_of(b);
}

}  // namespace tbn
