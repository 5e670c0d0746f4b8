/*
 * Turns stored flights to and from text and values by handing them to the record encoding, and
 * holds the hand-written codec for weight units. A unit is written as its bare name, while reading
 * also takes an object with that name as its single key. Both forms end in the same lookup, which
 * refuses an unknown name.
 */
#include "logbook/records.h"

namespace tbn::logbook {

void Logged::serialize(std::string& out) const {
  rec::append_text(out, *this);
}

nlohmann::json Logged::to_value() const {
  return rec::to_value(*this);
}

Logged deserialize_logged(std::string_view text) {
  return rec::read_text<Logged>(text);
}

std::vector<Logged> read_logged_list(std::string_view text) {
  return rec::read_text<std::vector<Logged>>(text);
}

}  // namespace tbn::logbook

namespace tbn::rec {

namespace {
// Must keep the order of the Units enumerators: the position is cast to the enum on reading and
// back on writing.
constexpr std::array<std::string_view, 2> unit_names{"kg", "lb"};

logbook::Units unit_named(Reader& r, const std::string& name) {
  for (std::size_t i = 0; i < unit_names.size(); ++i) {
    if (unit_names[i] == name) return static_cast<logbook::Units>(i);
  }
  r.fail("unknown variant `" + name + "`, expected " +
         detail::enum_expectation(unit_names.data(), unit_names.size()));
}
}  // namespace

void Codec<logbook::Units>::write(Writer& w, logbook::Units v) {
  w.string(unit_names[static_cast<std::size_t>(v)]);
}

void Codec<logbook::Units>::read(Reader& r, logbook::Units& v) {
  char c = r.peek();
  if (c == '"') {
    v = unit_named(r, r.read_string(expecting()));
    return;
  }
  if (c != '{') r.invalid_type(expecting());
  // {"lb":null}: the variant as the single key of an object, with nothing attached to it.
  r.begin_object();
  auto name = r.next_key();
  if (!name) r.fail("invalid length 0, expected map with a single key");
  v = unit_named(r, *name);
  if (!r.take_null()) r.invalid_type("unit");
  // Without this, {"kg":null,"lb":null} would pass as kg.
  if (r.next_key()) r.fail_at_key("invalid length 2, expected map with a single key");
}

}  // namespace tbn::rec
