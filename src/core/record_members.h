// Reading back in part a JSON value the program wrote with the record encoding: one member, or a
// record's members one by one, each taken as absent when it doesn't read.
#pragma once

#include <optional>
#include <tuple>
#include <type_traits>

#include "core/record.h"

namespace tbn::rec {

// One member of a JSON object as the record encoding reads it; none when it is missing, null or of
// another kind, or when the value isn't an object.
template <class T, class J>
std::optional<T> member_of(const J& object, const char* key, ReadOptions options = {}) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  try {
    return read_value<T>(*it, options);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The members of a record read back one by one from a value the program wrote, leniently: a member
// missing, null or of another kind keeps its default, and other members are passed over.
template <Described T, class J>
T read_members(const J& object, ReadOptions options = {}) {
  T v{};
  if (!object.is_object()) return v;
  const auto read_one = [&](const auto& m, const J& value) {
    using Field = std::remove_cvref_t<decltype(v.*(m.ptr))>;
    try {
      v.*(m.ptr) = read_value<Field>(value, options);
    } catch (const Error&) {
    }
  };
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it->is_null()) continue;
    std::apply([&](const auto&... m) { ((m.key == it.key() ? read_one(m, *it) : void()), ...); },
               T::describe().members);
  }
  return v;
}

}  // namespace tbn::rec
