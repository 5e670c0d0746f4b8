/*
 * Parses the exports' bytes into the records, with readers of its own for positions, rings and
 * geometries. A geometry comes either as an object or as an array of type and coordinates; both
 * ways end in read_shape, which picks the variant's alternative by kind. In an object the
 * coordinates can stand before the type, so that reader may go back over bytes it has passed.
 */
#include "airports/openaip_records.h"

#include <utility>

namespace tbn::openaip {
namespace {

enum class Kind { other, point, polygon, multi_polygon };

// An unknown name such as "LineString" is no fault; it only means that the coordinates are
// skipped.
Kind kind_named(std::string_view name) {
  if (name == "Point") return Kind::point;
  if (name == "Polygon") return Kind::polygon;
  if (name == "MultiPolygon") return Kind::multi_polygon;
  return Kind::other;
}

// The type as a string, or as an object whose one key names the kind and whose value is null.
Kind read_kind(rec::Reader& r) {
  char c = r.peek();
  if (c == '"') return kind_named(r.read_string("a geometry type"));
  if (c != '{') r.invalid_type("a geometry type");
  r.begin_object();
  auto name = r.next_key();
  // The accepted form is {"Point": null}. fail has to throw here, since name is dereferenced
  // below.
  if (!name) r.fail("invalid length 0, expected a geometry type as an object of one member");
  if (!r.take_null()) r.invalid_type("null");
  if (r.next_key()) r.fail_at_key("invalid length 2, expected a geometry type as an object of one member");
  return kind_named(*name);
}

template <class T>
T read_as(rec::Reader& r) {
  T v{};
  rec::Codec<T>::read(r, v);
  return v;
}

// Coordinates of the other kind are passed over whatever they hold.
void read_shape(rec::Reader& r, Kind kind, Geometry& g) {
  switch (kind) {
    case Kind::point:
      g.shape = read_as<Position>(r);
      return;
    case Kind::polygon:
      g.shape = read_as<Polygon>(r);
      return;
    case Kind::multi_polygon:
      g.shape = read_as<MultiPolygon>(r);
      return;
    case Kind::other:
      g.shape = OtherGeometry{};
      r.skip_value();
      return;
  }
}

void read_geometry_object(rec::Reader& r, Geometry& g) {
  std::optional<Kind> kind;
  bool have_coordinates = false;
  // Coordinates met before the type: where they lie, read once the type says what they are.
  std::optional<std::size_t> waiting;
  r.begin_object();
  while (auto key = r.next_key()) {
    if (*key == "type") {
      if (kind) r.fail_at_key("duplicate field `type`");
      kind = read_kind(r);
      if (waiting && *kind != Kind::other) {
        // Goes back to the coordinates, then returns to just after the type. For {"coordinates":
        // [7, 50], "type": "Point"} the loop would otherwise carry on after [7, 50], meet "type"
        // again and call it a duplicate.
        std::size_t after = r.offset();
        r.seek(*waiting);
        read_shape(r, *kind, g);
        r.seek(after);
      }
    } else if (*key == "coordinates") {
      if (have_coordinates) r.fail_at_key("duplicate field `coordinates`");
      have_coordinates = true;
      if (kind) {
        read_shape(r, *kind, g);
      } else {
        waiting = r.offset();
        r.skip_value();
      }
    } else {
      r.skip_value();
    }
  }
  if (!kind) r.fail("missing field `type`");
  // Kinds such as GeometryCollection have no coordinates, so only the three drawn kinds must bring
  // them.
  if (!have_coordinates && *kind != Kind::other) r.fail("missing field `coordinates`");
}

void read_geometry_array(rec::Reader& r, Geometry& g) {
  constexpr std::string_view expected = "a geometry with 2 elements";
  r.begin_array();
  if (!r.next_element()) r.invalid_length(0, expected);
  // In the array form, as in ["Point", [7, 50]], the type must be a string; the object form of
  // read_kind isn't taken.
  if (r.peek() != '"') r.invalid_type("a geometry type");
  Kind kind = kind_named(r.read_string("a geometry type"));
  if (!r.next_element()) r.invalid_length(1, expected);
  read_shape(r, kind, g);
  r.end_fixed_array(2);
}

// Skipped values may nest without limit; a number given null is a wrong kind, never NaN.
constexpr rec::ReadOptions export_options{.null_real_is_nan = false, .deep_skip = true};

template <class T>
T read_export(std::string_view bytes) {
  return rec::read_text<T>(bytes, export_options);
}

}  // namespace

Collection<AirspaceIn> read_airspace_export(std::string_view bytes) {
  return read_export<Collection<AirspaceIn>>(bytes);
}

Collection<NavaidIn> read_navaid_export(std::string_view bytes) {
  return read_export<Collection<NavaidIn>>(bytes);
}

Collection<PointIn> read_point_export(std::string_view bytes) {
  return read_export<Collection<PointIn>>(bytes);
}

std::vector<AirportIn> read_airport_export(std::string_view bytes) {
  return read_export<std::vector<AirportIn>>(bytes);
}

nlohmann::json feature_collection(std::vector<nlohmann::json> features) {
  nlohmann::json collection = nlohmann::json::object();
  // Parentheses matter: braces would wrap the list in another array. No features give an empty
  // array, not null.
  collection["features"] = nlohmann::json(std::move(features));
  collection["type"] = "FeatureCollection";
  return collection;
}

}  // namespace tbn::openaip

namespace tbn::rec {

void Codec<openaip::Position>::read(Reader& r, openaip::Position& v) {
  if (r.peek() != '[') r.invalid_type(expecting());
  r.begin_array();
  if (!r.next_element()) r.invalid_length(0, "a position of at least 2 numbers");
  // Longitude comes first, as in GeoJSON; swapping the two reads would still parse but misplace
  // everything.
  v.longitude = r.read_real("a longitude");
  if (!r.next_element()) r.invalid_length(1, "a position of at least 2 numbers");
  v.latitude = r.read_real("a latitude");
  // An altitude or anything else after the two is passed over.
  while (r.next_element()) r.skip_value();
}

void Codec<openaip::Ring>::read(Reader& r, openaip::Ring& v) {
  if (r.peek() != '[') r.invalid_type(expecting());
  v.clear();
  r.begin_array();
  while (r.next_element()) Codec<openaip::Position>::read(r, v.emplace_back());
  // emplace_back grows the ring in leaps, and the room left over would otherwise stay taken as
  // long as the polygons live.
  v.shrink_to_fit();
}

void Codec<openaip::Geometry>::read(Reader& r, openaip::Geometry& v) {
  // Starts as OtherGeometry, the variant's first alternative; read_geometry_object relies on this
  // when the coordinates of such a kind come before its type and it stores nothing.
  v = {};
  char c = r.peek();
  if (c == '{') {
    openaip::read_geometry_object(r, v);
  } else if (c == '[') {
    openaip::read_geometry_array(r, v);
  } else {
    r.invalid_type(expecting());
  }
}

}  // namespace tbn::rec
