// Members of a tracker's JSON object found by what their names mean rather than how they're written:
// every name is reduced to its letters and digits, lowered, and each field is looked up under a list
// of accepted names in order, read in the way the field needs (number, text, yes/no, time, degrees).
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "transfer/import_text.h"

namespace tbn::transfer {

// What the strict JSON reader gives: members in the order they came, a repeated name keeping its
// last value.
using Json = nlohmann::ordered_json;
using Names = std::span<const std::string_view>;

// An object's members by normalised name; points into the document, which must outlive it. Of two
// raw names that normalise alike, the one that sorts first by its bytes is kept.
class KeyIndex {
 public:
  explicit KeyIndex(const Json& object);
  const Json* find(std::string_view name) const;
  bool empty() const { return members_.empty(); }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::unordered_map<std::string, const Json*, NameHash, std::equal_to<>> members_;
};

// None unless the value is an object.
std::optional<KeyIndex> index_object(const Json& value);

// Each walks the names in order and takes the first present one whose value gives what it wants.
const Json* first_present(const KeyIndex& index, Names names);  // present and not null
const Json* first_array(const KeyIndex& index, Names names);
std::optional<KeyIndex> first_object(const KeyIndex& index, Names names);
std::optional<double> first_number(const KeyIndex& index, Names names);
std::optional<bool> first_flag(const KeyIndex& index, Names names);
std::optional<std::string> first_text(const KeyIndex& index, Names names);
// Seconds or milliseconds since 1970, or a date text; only plausible moments.
std::optional<double> first_time(const KeyIndex& index, Names names, double now);
// Decimal degrees or degrees, minutes and seconds; a value beyond `limit` ends the look-up.
std::optional<double> first_coordinate(const KeyIndex& index, Names names, double limit);

// A JSON number as text: an integer's digits, else the shortest form that reads back (1.0 stays 1.0).
std::string json_number_text(const Json& number);

// A coordinate written as degrees, minutes and seconds: "33°52'S", "151 12 30 E", "-33 52".
std::optional<double> degrees_minutes_seconds(std::string_view text);

}  // namespace tbn::transfer
