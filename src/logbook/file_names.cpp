/*
 * Builds the file name offered for a logged flight and makes text usable as one. flight_file_name
 * puts together the callsign, the route and the local date, and passes them through
 * safe_file_name, which replaces unusable characters, trims the ends and steps around device
 * names. The text is walked one UTF-8 character at a time, so a character is kept or replaced
 * whole. The helpers expect valid UTF-8 and do not check it.
 */
#include "logbook/file_names.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <optional>

#include "core/helpers.h"
#include "logbook/flight_time.h"

namespace tbn::logbook {
namespace {

// Applied before the "Flight " prefix and the extension are added, so the finished name can be
// longer.
constexpr std::size_t kMostNameChars = 96;
constexpr std::string_view kReserved = "<>:\"/\\|?*";

// Length in bytes of the character whose lead byte this is; the text is valid UTF-8.
std::size_t char_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// The mask keeps the lead byte's payload, and each further byte adds six bits. For C3 A9, C3 & 1F
// gives 3, and 3 << 6 | 29 gives E9, "é". The caller must make sure that `length` bytes are there.
char32_t char_at(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  if (length == 1) return byte(0);
  char32_t c = byte(0) & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

bool is_control(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Without white space at either end; the text is valid UTF-8.
std::string_view trimmed(std::string_view text) {
  // A begin at the size means that nothing but white space has been seen; end is then still 0 and
  // the result is empty.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = char_length(static_cast<unsigned char>(text[at]));
    if (!is_white_space(char_at(text, at, length))) {
      if (begin == text.size()) begin = at;
      end = at + length;
    }
    at += length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

bool is_device_name(std::string_view stem) {
  static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
  std::string upper(stem);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const std::string_view name : kPlain)
    if (upper == name) return true;
  // Exactly four characters with a digit from 1 to 9, so "com1" matches and "COM0" and "COM10" do
  // not.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

std::optional<std::string_view> place_code(const std::optional<Place>& place) {
  if (!place || place->code.empty()) return std::nullopt;
  return std::string_view(place->code);
}

void file_name_chars(std::string_view text, std::size_t limit, std::string& out) {
  const std::string chars = take_chars(text, limit);
  for (std::size_t at = 0; at < chars.size();) {
    const std::size_t length = char_length(static_cast<unsigned char>(chars[at]));
    const char32_t c = char_at(chars, at, length);
    // The check for ASCII has to come before the cast: cut down to one byte, U+013A would look
    // like ":".
    if (is_control(c) || (c < 0x80 && kReserved.find(static_cast<char>(c)) != std::string_view::npos)) {
      out += '-';
    } else {
      out.append(chars, at, length);
    }
    at += length;
  }
}

std::string safe_file_name(std::string_view name) {
  std::string safe;
  file_name_chars(name, kMostNameChars, safe);
  // Control characters are already "-" here, so a tab at the end stays as a dash instead of being
  // trimmed.
  std::string_view kept = trimmed(safe);
  while (kept.ends_with('.')) kept.remove_suffix(1);
  // Only the part before the first dot decides: "nul.txt" has the stem "nul" and becomes "Flight
  // nul.txt".
  const std::string_view stem = trimmed(kept.substr(0, kept.find('.')));
  if (kept.empty() || is_device_name(stem)) return "Flight " + std::string(kept);
  return std::string(kept);
}

std::string flight_file_name(const Logged& flight, std::string_view extension, const Clock& clock) {
  const double moment = flight.takeoff ? flight.takeoff->t : flight.started;
  // Left empty, it makes local_date_time use the clock's offset. At -300 minutes, a day stored as
  // its UTC midnight would turn into the evening before.
  std::optional<int> offset = flight.utcOffsetMin;
  // An import that knows only the day was stored at that day's UTC midnight.
  if (!offset && flight.imported && !flight.takeoff && !flight.touchdown &&
      std::fmod(flight.started, 86400.0) == 0)
    offset = 0;
  const CivilTime date = local_date_time(moment, offset, clock);

  std::string name = flight.callsign && !flight.callsign->empty() ? *flight.callsign : "Flight";
  const auto origin = place_code(flight.origin);
  const auto destination = place_code(flight.destination);
  // The route needs both codes; with just one of them it is left out.
  if (origin && destination) name += fmt::format(" {}-{}", *origin, *destination);
  name += fmt::format(" {}-{:02}-{:02}", date.year, date.month, date.day);
  // The extension is added after the cleaning and goes in as given.
  return safe_file_name(name) + "." + std::string(extension);
}

}  // namespace tbn::logbook
