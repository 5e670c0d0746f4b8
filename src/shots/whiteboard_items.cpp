/*
 * Turns drawings into JSON text and JSON values back into drawings. Writing is a set of templates
 * that walk the items and hand each piece to an output, which either appends it or only counts its
 * bytes, so the board can learn the index's size without building it. Reading goes in two steps:
 * read_board_index splits the text into loose values, then read_item and read_shape turn one value
 * into one drawing. Reading checks kinds of values and required fields but not ranges, which are
 * left to clean_item. Nothing is shared between calls.
 */
#include "shots/whiteboard_items.h"

#include <array>
#include <limits>
#include <type_traits>

#include "core/record.h"

namespace tbn::whiteboard {

namespace {

// The order is part of the format: a name's position is the enum's value, both when writing and
// when reading.
constexpr std::array<std::string_view, 3> kDashNames = {"solid", "dash", "dot"};
// Older files may hold the position instead of the name, so a change of order would also change
// what those files mean.
constexpr std::array<std::string_view, 3> kHeadNames = {"none", "end", "both"};
// Must follow the order of the alternatives in Shape, since emit_shape uses the variant's index
// here, and the order of the cases in read_shape.
constexpr std::array<std::string_view, 6> kKindNames = {"pen", "line", "circle", "rect", "text", "image"};

// Writing and counting go through one walk of the item, so that the count can't drift from the text.
struct Appender {
  std::string& out;
  void raw(std::string_view bytes) { out += bytes; }
  void real(double v) { rec::append_real(out, v); }
  void text(std::string_view v) { rec::append_string(out, v); }
  void whole(std::uint64_t v) { out += std::to_string(v); }
};

// Has the same methods as Appender and must agree with it byte for byte. If one of them changes
// how it writes something, the other has to follow, or the size limit is checked against a wrong
// number.
struct Counter {
  std::size_t size = 0;
  std::string scratch;
  void raw(std::string_view bytes) { size += bytes.size(); }
  // The length of a formatted number is only known by formatting it. `scratch` is kept between
  // calls so that its memory is reused.
  void real(double v) {
    scratch.clear();
    rec::append_real(scratch, v);
    size += scratch.size();
  }
  void text(std::string_view v) {
    // The two quotes round the string. In all, a"b counts 2 + 1 + 2 + 1 = 6 bytes.
    size += 2;
    for (unsigned char c : v) {
      if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
        size += 2;
      } else if (c < 0x20) {
        // Other control characters take the six-byte form, a backslash, u and four digits. Bytes
        // of 0x80 and above count one each, as UTF-8 is written unescaped.
        size += 6;
      } else {
        size += 1;
      }
    }
  }
  void whole(std::uint64_t v) {
    // Starts at 1 so that 0 counts as one digit; 4096 is divided three times and gives 4.
    std::size_t digits = 1;
    while (v >= 10) {
      v /= 10;
      ++digits;
    }
    size += digits;
  }
};

template <class Out>
void emit_point(Out& out, const Point& p) {
  out.raw("[");
  out.real(p[0]);
  out.raw(",");
  out.real(p[1]);
  out.raw("]");
}

template <class Out, class Points>
void emit_points(Out& out, const Points& points) {
  out.raw("[");
  bool first = true;
  for (const Point& p : points) {
    if (!first) out.raw(",");
    first = false;
    emit_point(out, p);
  }
  out.raw("]");
}

// Starts with a comma, so it can only follow another field. No fill is written as null rather than
// left out, and take_fill reads both alike.
template <class Out>
void emit_fill(Out& out, const std::optional<double>& fill) {
  out.raw(",\"fill\":");
  if (fill) {
    out.real(*fill);
  } else {
    out.raw("null");
  }
}

// The shape's fields go into the item's own object, not into one nested in it, which is why
// read_item hands the whole value to read_shape. Names from the tables need no escaping and go out
// raw; the pilot's text goes through `text`.
template <class Out>
void emit_shape(Out& out, const Shape& shape) {
  out.raw(",\"kind\":\"");
  out.raw(kKindNames[shape.index()]);
  out.raw("\"");
  std::visit(
      [&out](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, shape::Pen>) {
          out.raw(",\"points\":");
          emit_points(out, s.points);
        } else if constexpr (std::is_same_v<S, shape::Line>) {
          out.raw(",\"points\":");
          emit_points(out, s.points);
          out.raw(",\"head\":\"");
          out.raw(kHeadNames[static_cast<std::size_t>(s.head)]);
          // Both pieces begin with the quote that closes the head's name.
          out.raw(s.measure ? "\",\"measure\":true" : "\",\"measure\":false");
        } else if constexpr (std::is_same_v<S, shape::Circle>) {
          out.raw(",\"centre\":");
          emit_point(out, s.centre);
          out.raw(",\"radiusNm\":");
          out.real(s.radiusNm);
          emit_fill(out, s.fill);
        } else if constexpr (std::is_same_v<S, shape::Rect>) {
          out.raw(",\"corners\":");
          emit_points(out, s.corners);
          emit_fill(out, s.fill);
        } else if constexpr (std::is_same_v<S, shape::Text>) {
          out.raw(",\"at\":");
          emit_point(out, s.at);
          out.raw(",\"text\":");
          out.text(s.text);
          out.raw(",\"size\":");
          out.real(s.size);
        } else {
          out.raw(",\"image\":");
          out.text(s.image);
          out.raw(",\"px\":[");
          out.whole(s.px[0]);
          out.raw(",");
          out.whole(s.px[1]);
          out.raw("],\"at\":");
          emit_point(out, s.at);
          out.raw(",\"widthM\":");
          out.real(s.widthM);
          out.raw(",\"rotation\":");
          out.real(s.rotation);
        }
      },
      shape);
}

// emit_shape begins with a comma and leaves the object open, so it has to come after the other
// fields and before the closing brace.
template <class Out>
void emit_item(Out& out, const Item& item) {
  out.raw("{\"id\":");
  out.text(item.id);
  out.raw(",\"flight\":");
  if (item.flight) {
    out.text(*item.flight);
  } else {
    out.raw("null");
  }
  out.raw(",\"colour\":");
  out.text(item.colour);
  out.raw(",\"width\":");
  out.real(item.width);
  out.raw(",\"opacity\":");
  out.real(item.opacity);
  out.raw(",\"dash\":\"");
  out.raw(kDashNames[static_cast<std::size_t>(item.dash)]);
  out.raw("\"");
  emit_shape(out, item.shape);
  out.raw("}");
}

template <class Out>
void emit_items(Out& out, const std::vector<Item>& items) {
  out.raw("[");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.raw(",");
    emit_item(out, items[i]);
  }
  out.raw("]");
}

// The whole index as one object. An empty board gives {"version":1,"items":[]}, which is 24 bytes
// in either output.
template <class Out>
void emit_index(Out& out, const std::vector<Item>& items) {
  out.raw("{\"version\":1,\"items\":");
  emit_items(out, items);
  out.raw("}");
}

// ---------------------------------------------------------------------------------------------
// Reading

const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<double> number(const Json& v) {
  if (!v.is_number()) return std::nullopt;
  return v.get<double>();
}

// Exactly two numbers; a third, such as a height, refuses the point.
std::optional<Point> point(const Json& v) {
  if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
  return Point{v[0].get<double>(), v[1].get<double>()};
}

std::optional<std::vector<Point>> points(const Json& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<Point> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    auto p = point(e);
    // One bad point refuses the whole run, since leaving it out would join its neighbours by a
    // line nobody drew.
    if (!p) return std::nullopt;
    out.push_back(*p);
  }
  return out;
}

// Takes only numbers written as integers: 4096 passes, while 4096.0, -1 and 4294967296 give none.
std::optional<std::uint32_t> whole_u32(const Json& v) {
  // The unsigned case has to come first, because is_number_integer is also true for unsigned
  // values.
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  } else if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
  }
  return std::nullopt;
}

template <std::size_t N>
std::optional<std::size_t> name_index(const Json& v, const std::array<std::string_view, N>& names) {
  if (!v.is_string()) return std::nullopt;
  const auto& text = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return i;
  }
  return std::nullopt;
}

// A name, its number in older files (when numbers are taken), or an older file's {"name":null}.
template <std::size_t N>
std::optional<std::size_t> variant_index(const Json& v, const std::array<std::string_view, N>& names,
                                         bool numbers) {
  if (v.is_string()) return name_index(v, names);
  // For the six kinds 5 gives "image" and 6 gives none. An unsigned value too large for int64
  // turns negative in the conversion and is refused as well.
  if (numbers && (v.is_number_unsigned() || v.is_number_integer())) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0 && static_cast<std::size_t>(n) < N) return static_cast<std::size_t>(n);
    return std::nullopt;
  }
  // With the dash names, {"dash":null} gives 1, the same as "dash". An object with a second key,
  // or with a value that isn't null, is refused.
  if (v.is_object() && v.size() == 1 && v.begin().value().is_null()) {
    const std::string& key = v.begin().key();
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == key) return i;
    }
  }
  return std::nullopt;
}

// Required fields answer false when missing or of the wrong kind; optional ones only when wrong.
bool take_point(const Json& o, std::string_view key, Point& into) {
  const Json* v = member(o, key);
  if (v == nullptr) return false;
  auto p = point(*v);
  if (!p) return false;
  into = *p;
  return true;
}

// When an optional field is missing, `into` keeps the default the caller's object was made with. A
// null counts as the wrong kind, not as missing.
bool take_number(const Json& o, std::string_view key, double& into, bool required) {
  const Json* v = member(o, key);
  if (v == nullptr) return !required;
  auto n = number(*v);
  if (!n) return false;
  into = *n;
  return true;
}

bool take_fill(const Json& o, std::optional<double>& into) {
  const Json* v = member(o, "fill");
  // `into` is left as it was, which for a new shape means no fill.
  if (v == nullptr || v->is_null()) return true;
  auto n = number(*v);
  if (!n) return false;
  into = *n;
  return true;
}

bool take_string(const Json& o, std::string_view key, std::string& into) {
  const Json* v = member(o, key);
  if (v == nullptr || !v->is_string()) return false;
  into = v->get<std::string>();
  return true;
}

}  // namespace

// Adds to whatever `out` already holds, as write_items does, so an answer can be built up in one
// string.
void write_item(std::string& out, const Item& item) {
  Appender a{out};
  emit_item(a, item);
}

void write_items(std::string& out, const std::vector<Item>& items) {
  Appender a{out};
  emit_items(a, items);
}

// `size` only sets how much memory is reserved, and the text is the same whatever it is. With 0 a
// guess is used: 10 items reserve 64 + 5,120 = 5,184 bytes.
std::string write_board_index(const std::vector<Item>& items, std::size_t size) {
  std::string out;
  // The board has counted the size before it writes; counting again would format every number twice.
  out.reserve(size != 0 ? size : 64 + items.size() * 512);
  Appender a{out};
  emit_index(a, items);
  return out;
}

// Runs the same walk as write_board_index with the counting output, so it must be called on the
// same items, under the same lock, for the two to agree.
std::size_t board_index_size(const std::vector<Item>& items) {
  Counter c;
  emit_index(c, items);
  return c.size;
}

// Accepts an object with an "items" array or an array whose one element is that array, such as
// [[...]]. The drawings come back as plain values, so that a bad one can be refused later without
// losing the others. None means that the text as a whole is unusable, and the caller then puts the
// file aside.
std::optional<std::vector<Json>> read_board_index(std::string_view text) {
  std::vector<Json> items;
  auto read_items = [&items](rec::Reader& r) {
    r.begin_array();
    while (r.next_element()) items.push_back(r.read_any());
  };
  try {
    rec::Reader r(text);
    const char first = r.peek();
    if (first == '{') {
      r.begin_object();
      bool seen = false;
      while (auto key = r.next_key()) {
        // Other keys are skipped, "version" among them, and may stand in any order. An object
        // without "items" gives an empty board.
        if (*key != "items") {
          r.skip_value();
          continue;
        }
        // A second "items" would add its drawings to those of the first, so the index is refused.
        if (seen) return std::nullopt;
        seen = true;
        if (r.peek() != '[') return std::nullopt;
        read_items(r);
      }
    } else if (first == '[') {
      r.begin_array();
      // An empty outer array is taken as an empty board.
      if (r.next_element()) {
        if (r.peek() != '[') return std::nullopt;
        read_items(r);
        if (r.next_element()) return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    r.finish();
  } catch (const rec::Error&) {
    return std::nullopt;
  }
  return items;
}

// The cases are positions in kKindNames, and variant_index gives nothing above 5, so `default` is
// the image. Fields read as optional keep the shape's own defaults when missing; a field of the
// wrong kind refuses the drawing.
std::optional<Shape> read_shape(const Json& o) {
  const Json* kind = member(o, "kind");
  if (kind == nullptr) return std::nullopt;
  const auto index = variant_index(*kind, kKindNames, true);
  if (!index) return std::nullopt;
  switch (*index) {
    case 0: {
      const Json* v = member(o, "points");
      auto run = v ? points(*v) : std::nullopt;
      if (!run) return std::nullopt;
      return shape::Pen{std::move(*run)};
    }
    case 1: {
      shape::Line line;
      const Json* v = member(o, "points");
      auto run = v ? points(*v) : std::nullopt;
      if (!run) return std::nullopt;
      line.points = std::move(*run);
      if (const Json* head = member(o, "head")) {
        auto h = variant_index(*head, kHeadNames, true);
        if (!h) return std::nullopt;
        line.head = static_cast<Heads>(*h);
      }
      if (const Json* measure = member(o, "measure")) {
        if (!measure->is_boolean()) return std::nullopt;
        line.measure = measure->get<bool>();
      }
      return line;
    }
    case 2: {
      shape::Circle circle;
      if (!take_point(o, "centre", circle.centre) || !take_number(o, "radiusNm", circle.radiusNm, true) ||
          !take_fill(o, circle.fill))
        return std::nullopt;
      return circle;
    }
    case 3: {
      shape::Rect rect;
      const Json* v = member(o, "corners");
      auto run = v ? points(*v) : std::nullopt;
      // A rectangle is two opposite corners. The count is checked before both are taken out by
      // position.
      if (!run || run->size() != 2 || !take_fill(o, rect.fill)) return std::nullopt;
      rect.corners = {(*run)[0], (*run)[1]};
      return rect;
    }
    case 4: {
      shape::Text text;
      if (!take_point(o, "at", text.at) || !take_string(o, "text", text.text) ||
          !take_number(o, "size", text.size, false))
        return std::nullopt;
      return text;
    }
    default: {
      shape::Image image;
      const Json* px = member(o, "px");
      if (px == nullptr || !px->is_array() || px->size() != 2) return std::nullopt;
      // Only whole numbers that fit 32 bits pass here; the limit of 4096 a side is applied later,
      // in clean_shape.
      auto w = whole_u32((*px)[0]);
      auto h = whole_u32((*px)[1]);
      if (!w || !h) return std::nullopt;
      image.px = {*w, *h};
      if (!take_string(o, "image", image.image) || !take_point(o, "at", image.at) ||
          !take_number(o, "widthM", image.widthM, true) || !take_number(o, "rotation", image.rotation, false))
        return std::nullopt;
      return image;
    }
  }
}

// A width of 900 is accepted here and brought down to 24 by clean_item, so a caller must not keep
// the result without that step.
std::optional<Item> read_item(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  Item item;
  if (!take_string(value, "id", item.id)) return std::nullopt;
  if (const Json* flight = member(value, "flight")) {
    // A missing flight and a null one both mean a drawing tied to no flight; a number or any other
    // kind refuses it.
    if (flight->is_string()) {
      item.flight = flight->get<std::string>();
    } else if (!flight->is_null()) {
      return std::nullopt;
    }
  }
  // The key is looked up first because take_string treats a missing field as a failure, while the
  // colour may be left out.
  if (member(value, "colour") && !take_string(value, "colour", item.colour)) return std::nullopt;
  if (!take_number(value, "width", item.width, false) || !take_number(value, "opacity", item.opacity, false))
    return std::nullopt;
  if (const Json* dash = member(value, "dash")) {
    // Positions aren't taken for dashes, unlike kinds and heads: "dot" and {"dot":null} pass, 2
    // doesn't.
    auto d = variant_index(*dash, kDashNames, false);
    if (!d) return std::nullopt;
    item.dash = static_cast<Dashes>(*d);
  }
  auto shape = read_shape(value);
  if (!shape) return std::nullopt;
  item.shape = std::move(*shape);
  return item;
}

// Appends one object without a separator, so a caller listing several pictures puts the commas
// between them itself.
void write_board_picture(std::string& out, const BoardPicture& picture) {
  Appender a{out};
  a.raw("{\"image\":");
  a.text(picture.image);
  a.raw(",\"w\":");
  a.whole(picture.w);
  a.raw(",\"h\":");
  a.whole(picture.h);
  a.raw("}");
}

std::string write_board_drop(const BoardDrop& drop) {
  std::string out;
  Appender a{out};
  a.raw("{\"x\":");
  a.real(drop.x);
  a.raw(",\"y\":");
  a.real(drop.y);
  a.raw(",\"count\":");
  a.whole(drop.count);
  a.raw("}");
  return out;
}

}  // namespace tbn::whiteboard
