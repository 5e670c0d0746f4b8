/*
 * Finds fields in JSON objects whose key spelling varies. KeyIndex maps normalised keys to the
 * object's values, and the look-up functions try a caller's names against it in order and convert
 * the first value that suits. Several share first_of, where a value that can't be read lets the
 * search move on; first_coordinate has its own loop because one kind of bad value must stop it.
 * Names are compared exactly as given, so callers have to pass them already normalised.
 */
#include "transfer/key_index.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "transfer/import_csv.h"
#include "transfer/import_record_lists.h"

namespace tbn::transfer {
namespace {

bool is_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// Any number but 0 is true, while text must be one of the listed words: the number 2 gives true,
// the text "2" gives nothing and the search goes on.
std::optional<bool> flag_of(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (!value.is_string()) return std::nullopt;
  const std::string word = ascii_lower(text::trim_text(value.get_ref<const std::string&>()));
  if (is_any(word, {"1", "yes", "true", "ground", "onground"})) return true;
  if (is_any(word, {"0", "no", "false", "air", "airborne"})) return false;
  return std::nullopt;
}

std::optional<double> time_of(const Json& value, double now) {
  if (value.is_number()) {
    double t = value.get<double>();
    // Above this bound a number is taken as milliseconds: 1700000000000 becomes 1700000000. Read
    // as seconds, the bound itself lies over three thousand years after 1970.
    if (t > 100'000'000'000.0) t /= 1000;
    if (plausible_moment(t, now)) return t;
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const auto read = read_date_time(value.get_ref<const std::string&>(), false, now);
  if (!read) return std::nullopt;
  return read->seconds;
}

// The whole text must be consumed, so "33.5S" is refused here and left to degrees_minutes_seconds.
// std::from_chars also accepts "inf" and "nan", which is why first_coordinate checks for a finite
// value.
std::optional<double> decimal(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Walks the names and hands each present value to `read`, until one gives something.
template <class Read>
auto first_of(const KeyIndex& index, Names names, Read&& read)
    -> decltype(read(std::declval<const Json&>())) {
  for (const std::string_view name : names) {
    const Json* value = index.find(name);
    if (!value) continue;
    // This tests whether a value was found, not the value itself: a flag read as false or a number
    // read as 0 ends the search.
    if (auto found = read(*value)) return found;
  }
  return std::nullopt;
}

}  // namespace

KeyIndex::KeyIndex(const Json& object) {
  std::vector<std::pair<std::string_view, const Json*>> members;
  members.reserve(object.size());
  for (const auto& [name, value] : object.items()) members.emplace_back(name, &value);
  // Sorting by raw name before try_emplace, which keeps the first arrival, makes the winner
  // independent of the document's order. "Flight_ID" beats "flightId" wherever they stand, since
  // "F" sorts before "f".
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  members_.reserve(members.size());
  for (const auto& [name, value] : members) members_.try_emplace(normalise_key(name), value);
}

const Json* KeyIndex::find(std::string_view name) const {
  const auto it = members_.find(name);
  return it == members_.end() ? nullptr : it->second;
}

std::optional<KeyIndex> index_object(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  return KeyIndex(value);
}

const Json* first_present(const KeyIndex& index, Names names) {
  for (const std::string_view name : names) {
    const Json* value = index.find(name);
    if (value && !value->is_null()) return value;
  }
  return nullptr;
}

const Json* first_array(const KeyIndex& index, Names names) {
  for (const std::string_view name : names) {
    const Json* value = index.find(name);
    if (value && value->is_array()) return value;
  }
  return nullptr;
}

std::optional<KeyIndex> first_object(const KeyIndex& index, Names names) {
  return first_of(index, names, index_object);
}

std::optional<double> first_number(const KeyIndex& index, Names names) {
  return first_of(index, names, [](const Json& value) -> std::optional<double> {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return read_number(value.get_ref<const std::string&>(), false);
    return std::nullopt;
  });
}

std::optional<bool> first_flag(const KeyIndex& index, Names names) {
  return first_of(index, names, flag_of);
}

std::optional<std::string> first_text(const KeyIndex& index, Names names) {
  return first_of(index, names, [](const Json& value) -> std::optional<std::string> {
    if (value.is_number()) return json_number_text(value);
    if (value.is_string()) return field_text(value.get_ref<const std::string&>());
    return std::nullopt;
  });
}

std::optional<double> first_time(const KeyIndex& index, Names names, double now) {
  return first_of(index, names, [now](const Json& value) { return time_of(value, now); });
}

std::optional<double> first_coordinate(const KeyIndex& index, Names names, double limit) {
  for (const std::string_view name : names) {
    const Json* value = index.find(name);
    if (!value) continue;
    std::optional<double> degrees;
    if (value->is_number()) {
      degrees = value->get<double>();
    } else if (value->is_string()) {
      const std::string text = text::trim_text(value->get_ref<const std::string&>());
      // The plain decimal reading goes first; only text it refuses is tried as degrees, minutes
      // and seconds.
      degrees = decimal(text);
      if (!degrees) degrees = degrees_minutes_seconds(text);
    }
    if (!degrees || !std::isfinite(*degrees)) continue;
    // An unreadable value passes the search to the next name, but one out of range ends it. With a
    // limit of 90, a 120 under the first name gives nothing, even if a later name holds 45.
    if (std::fabs(*degrees) > limit) return std::nullopt;
    return degrees;
  }
  return std::nullopt;
}

std::string json_number_text(const Json& number) {
  return number.dump();
}

std::optional<double> degrees_minutes_seconds(std::string_view text) {
  const std::vector<double> numbers = numbers_in_text(text);
  if (numbers.empty() || numbers.size() > 3) return std::nullopt;
  // Minutes and seconds must stay below 60, so "33 60" is refused and not carried over to 34.
  if (numbers.size() >= 2 && numbers[1] >= 60) return std::nullopt;
  if (numbers.size() == 3 && numbers[2] >= 60) return std::nullopt;
  double value = numbers[0];
  if (numbers.size() >= 2) value += numbers[1] / 60;
  if (numbers.size() == 3) value += numbers[2] / 3600;
  const std::string upper = ascii_upper(text);
  const std::size_t first = text.find_first_not_of(" \t\n\r\f\v");
  // The sign is applied once, after the sum, so minutes add away from zero: "33°52'S" is 33 +
  // 52/60 = 33.867, then -33.867. A minus together with an S or W still negates only once.
  const bool negative = upper.find_first_of("SW") != std::string::npos ||
                        (first != std::string_view::npos && text[first] == '-');
  return negative ? -value : value;
}

}  // namespace tbn::transfer
