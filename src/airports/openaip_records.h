// openAIP's export files as records: three GeoJSON feature collections (airspaces, navaids,
// reporting points) and the airports' JSON array. Each file is read in one pass straight from its
// bytes; anything the records don't name is skipped, and any fault makes the whole file unreadable.
//
// Aeronautical data © openAIP (CC BY-NC 4.0).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/record.h"

namespace tbn::openaip {

struct Position {
  double longitude = 0;
  double latitude = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

using Ring = std::vector<Position>;
using Polygon = std::vector<Ring>;
using MultiPolygon = std::vector<Polygon>;

// GeoJSON's other kinds (LineString and the like) hold nothing: the chart draws none of them.
struct OtherGeometry {
  friend bool operator==(const OtherGeometry&, const OtherGeometry&) = default;
};

struct Geometry {
  std::variant<OtherGeometry, Position, Polygon, MultiPolygon> shape;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

template <class Properties>
struct Feature {
  Properties properties;
  std::optional<Geometry> geometry;

  static constexpr auto describe() {
    return rec::record("Feature", rec::member("properties", &Feature::properties),
                       rec::member("geometry", &Feature::geometry));
  }
};

template <class Properties>
struct Collection {
  std::vector<Feature<Properties>> features;

  static constexpr auto describe() {
    return rec::record("Collection", rec::member("features", &Collection::features));
  }
};

struct Limit {
  double value = 0;
  std::uint8_t unit = 0;
  std::uint8_t referenceDatum = 0;

  static constexpr auto describe() {
    return rec::record("Limit", rec::member("value", &Limit::value), rec::member("unit", &Limit::unit),
                       rec::member("referenceDatum", &Limit::referenceDatum));
  }
};

struct AirspaceIn {
  std::string name;
  std::uint8_t type = 0;
  std::optional<std::uint8_t> icaoClass;
  std::optional<Limit> upperLimit;
  std::optional<Limit> lowerLimit;

  static constexpr auto describe() {
    return rec::record("AirspaceIn", rec::member("name", &AirspaceIn::name, rec::defaulted),
                       rec::member("type", &AirspaceIn::type),
                       rec::member("icaoClass", &AirspaceIn::icaoClass),
                       rec::member("upperLimit", &AirspaceIn::upperLimit),
                       rec::member("lowerLimit", &AirspaceIn::lowerLimit));
  }
};

struct Radio {
  std::string value;
  std::uint8_t unit = 0;

  static constexpr auto describe() {
    return rec::record("Radio", rec::member("value", &Radio::value), rec::member("unit", &Radio::unit));
  }
};

struct NavaidIn {
  std::string name;
  std::string identifier;
  std::uint8_t type = 0;
  std::optional<Radio> frequency;

  static constexpr auto describe() {
    return rec::record("NavaidIn", rec::member("name", &NavaidIn::name, rec::defaulted),
                       rec::member("identifier", &NavaidIn::identifier, rec::defaulted),
                       rec::member("type", &NavaidIn::type), rec::member("frequency", &NavaidIn::frequency));
  }
};

struct PointIn {
  std::string name;
  bool compulsory = false;

  static constexpr auto describe() {
    return rec::record("PointIn", rec::member("name", &PointIn::name, rec::defaulted),
                       rec::member("compulsory", &PointIn::compulsory, rec::defaulted));
  }
};

struct FrequencyIn {
  std::string value;
  std::uint8_t type = 0;
  std::string name;
  bool primary = false;

  static constexpr auto describe() {
    return rec::record("FrequencyIn", rec::member("value", &FrequencyIn::value),
                       rec::member("type", &FrequencyIn::type),
                       rec::member("name", &FrequencyIn::name, rec::defaulted),
                       rec::member("primary", &FrequencyIn::primary, rec::defaulted));
  }
};

struct AidIn {
  std::uint8_t type = 0;
  std::optional<Radio> frequency;

  static constexpr auto describe() {
    return rec::record("AidIn", rec::member("type", &AidIn::type),
                       rec::member("frequency", &AidIn::frequency));
  }
};

struct RunwayIn {
  std::string designator;
  std::vector<AidIn> instrumentApproachAids;

  static constexpr auto describe() {
    return rec::record(
        "RunwayIn", rec::member("designator", &RunwayIn::designator, rec::defaulted),
        rec::member("instrumentApproachAids", &RunwayIn::instrumentApproachAids, rec::defaulted));
  }
};

struct AirportIn {
  std::optional<std::string> icaoCode;
  std::vector<FrequencyIn> frequencies;
  std::vector<RunwayIn> runways;

  static constexpr auto describe() {
    return rec::record("AirportIn", rec::member("icaoCode", &AirportIn::icaoCode),
                       rec::member("frequencies", &AirportIn::frequencies, rec::defaulted),
                       rec::member("runways", &AirportIn::runways, rec::defaulted));
  }
};

// The readers of the four files. Each throws rec::Error naming the fault with its line and column.
Collection<AirspaceIn> read_airspace_export(std::string_view bytes);
Collection<NavaidIn> read_navaid_export(std::string_view bytes);
Collection<PointIn> read_point_export(std::string_view bytes);
std::vector<AirportIn> read_airport_export(std::string_view bytes);

// Wraps features into a GeoJSON feature collection (members come out in byte order).
nlohmann::json feature_collection(std::vector<nlohmann::json> features);

}  // namespace tbn::openaip

namespace tbn::rec {

template <>
struct Codec<openaip::Position> {
  static std::string expecting() { return "a position"; }
  static void read(Reader& r, openaip::Position& v);
};

// A ring holds no spare room once read: the large exports are mostly rings.
template <>
struct Codec<openaip::Ring> {
  static std::string expecting() { return "a ring of positions"; }
  static void read(Reader& r, openaip::Ring& v);
};

template <>
struct Codec<openaip::Geometry> {
  static std::string expecting() { return "a geometry"; }
  static void read(Reader& r, openaip::Geometry& v);
};

}  // namespace tbn::rec
