// Small pure functions shared by several modules: calendar, distance, text conversion and trimming.
// Texts are UTF-8; every limit and count is in Unicode scalar values, never bytes. Invalid UTF-8
// input is read one byte at a time, each bad byte standing for U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tbn {

// Appends the character as UTF-8.
void append_utf8(std::string& out, char32_t c);

// UTC, proleptic Gregorian, no leap seconds. The year is astronomical: the year before 1 is 0.
struct CivilTime {
  std::int64_t year;
  std::uint32_t month;
  std::uint32_t day;
  std::uint32_t hour;
  std::uint32_t minute;
  std::uint32_t second;

  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Not-a-number counts as 0; values beyond the signed 64-bit range saturate.
CivilTime civil_from_unix(double seconds);

// Days since 1970-01-01 of a civil date; the inverse of the date part of civil_from_unix.
std::int64_t days_from_civil(std::int64_t year, std::uint32_t month, std::uint32_t day);
// The same for a date that exists in the proleptic Gregorian calendar; none for any other.
std::optional<std::int64_t> checked_days_from_civil(std::int64_t year, std::uint32_t month,
                                                    std::uint32_t day);

// Great-circle distance in nautical miles; never NaN (a NaN coordinate gives half the circumference).
double distance_nm(double lat1, double lon1, double lat2, double lon2);

// Unpaired surrogates become U+FFFD.
std::string utf16_to_string(std::u16string_view units);

// ISO 8859-1 bytes to UTF-8; never fails.
std::string latin1_to_string(std::string_view bytes);
std::string latin1_to_string(std::span<const std::uint8_t> bytes);

// At most `limit` characters, dropping the C0 and C1 control characters.
std::string printable_prefix(std::string_view text, std::size_t limit);

// At most `limit` characters, keeping only ASCII letters and digits.
std::string alphanumeric_prefix(std::string_view text, std::size_t limit);

// The first `limit` characters.
std::string take_chars(std::string_view text, std::size_t limit);

// The path's last component as text, each byte that isn't part of UTF-8 standing for U+FFFD; none
// when the path has no file name.
std::optional<std::string> file_name_text(const std::filesystem::path& path);

// The leading run of digits and "+,-." after leading white space, with spaces inside it left out.
// Which separator is the decimal one is left to the caller.
std::string number_text(std::string_view text);

// Orders entries by their "callsign" member, byte by byte; a missing or non-text callsign is "".
bool callsign_order(const nlohmann::json& a, const nlohmann::json& b);
bool callsign_order(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b);

}  // namespace tbn
