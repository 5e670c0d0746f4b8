// The airport and runway tables carried in the program, and every look-up the other modules make in
// them: an airport by code or IATA code, the airport at a position, the countries around a point, an
// airport with its runways. Also the shared `Place` record, runway designators and the runway and
// wind choices the airport answer is built from.
//
// Airports and runways: OurAirports (public domain).
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/record.h"

namespace tbn::airports {

// An airport as flights, plans and the hangar name it.
struct Place {
  std::string code;
  std::optional<std::string> iata;
  std::optional<std::string> name;
  std::optional<std::string> town;
  double latitude = 0;
  double longitude = 0;

  Place clone() const { return *this; }
  friend bool operator==(const Place&, const Place&) = default;

  static constexpr auto describe() {
    return rec::record("Place", rec::member("code", &Place::code), rec::member("iata", &Place::iata),
                       rec::member("name", &Place::name), rec::member("town", &Place::town),
                       rec::member("latitude", &Place::latitude),
                       rec::member("longitude", &Place::longitude));
  }
};

struct RunwayEnd {
  std::string name;
  std::optional<double> lat;
  std::optional<double> lon;
  double heading = 0;
  std::optional<double> headwindKt;
  std::optional<double> crosswindKt;
  bool arrivals = false;
  bool departures = false;
  bool active = false;

  friend bool operator==(const RunwayEnd&, const RunwayEnd&) = default;

  // The page sends ends back with any member missing.
  static constexpr auto describe() {
    using rec::defaulted;
    return rec::record("RunwayEnd", rec::member("name", &RunwayEnd::name, defaulted),
                       rec::member("lat", &RunwayEnd::lat, defaulted),
                       rec::member("lon", &RunwayEnd::lon, defaulted),
                       rec::member("heading", &RunwayEnd::heading, defaulted),
                       rec::member("headwindKt", &RunwayEnd::headwindKt, defaulted),
                       rec::member("crosswindKt", &RunwayEnd::crosswindKt, defaulted),
                       rec::member("arrivals", &RunwayEnd::arrivals, defaulted),
                       rec::member("departures", &RunwayEnd::departures, defaulted),
                       rec::member("active", &RunwayEnd::active, defaulted));
  }
};

struct Runway {
  std::optional<double> lengthFt;
  std::optional<double> widthFt;
  std::optional<std::string> surface;
  std::vector<RunwayEnd> ends;

  friend bool operator==(const Runway&, const Runway&) = default;

  static constexpr auto describe() {
    return rec::record("Runway", rec::member("lengthFt", &Runway::lengthFt),
                       rec::member("widthFt", &Runway::widthFt), rec::member("surface", &Runway::surface),
                       rec::member("ends", &Runway::ends));
  }
};

// One airport with its runways.
struct AirportRecord {
  Place place;
  std::optional<std::string> size;  // "small", "medium" or "large"
  std::optional<double> elevationFt;
  std::optional<std::string> country;
  std::vector<Runway> runways;
  std::optional<std::string> inUseFrom;  // filled by the airport answer
};

struct AirportFacts {
  Place place;
  std::optional<std::string> country;
  std::optional<double> longestRunwayFt;
};

// The end chosen for the wind, and what it was chosen by.
struct BestEnd {
  double headwind;   // knots; the lowest finite double when the end has none
  double length;     // feet; 0 when the runway has none
  double heading;    // degrees
  double crosswind;  // knots; 0 when the end has none

  friend bool operator==(const BestEnd&, const BestEnd&) = default;
};

// ---------------------------------------------------------------------------------------------
// Rows

std::optional<Place> place_from_row(std::string_view row);
std::optional<Runway> runway_from_row(std::string_view row);

// ---------------------------------------------------------------------------------------------
// JSON forms of a Place

// An absent place is written as null.
void serialize_place_field(rec::Writer& w, const std::optional<Place>& place);
// The in-memory value form: keys come out in byte order.
nlohmann::json place_field_to_value(const std::optional<Place>& place);
// Reads an object or an array of the six members; throws rec::Error with the reader's message.
Place deserialize_place(std::string_view json);

// ---------------------------------------------------------------------------------------------
// The tables

// Look-ups over one airport table and one runway table, which must outlive it. The answers are those
// of reading the tables line by line; the index built in the constructor only saves the scans.
class AirportTables {
 public:
  AirportTables(std::string_view airports, std::string_view runways);
  AirportTables(const AirportTables&) = delete;
  AirportTables& operator=(const AirportTables&) = delete;

  std::optional<Place> airport_by_code(std::string_view code) const;
  std::optional<AirportRecord> airport_with_runways(std::string_view code) const;
  std::optional<Place> nearest_airport(double latitude, double longitude) const;
  std::vector<std::string> airports_within(double latitude, double longitude, double radius_nm) const;
  std::map<std::string, AirportFacts, std::less<>> airports_for_codes(
      std::span<const std::string_view> codes) const;
  std::map<std::string, Place, std::less<>> airports_for_iata(std::span<const std::string_view> codes) const;

  std::span<const std::string_view> airport_lines() const { return lines_; }

 private:
  // Lines sharing a first field, in table order: the first line per key, then a link to the next.
  struct Chains {
    static constexpr std::uint32_t none = UINT32_MAX;
    std::unordered_map<std::string_view, std::uint32_t> first;
    std::vector<std::uint32_t> next;
    std::uint32_t head(std::string_view key) const;
  };
  struct Line {
    double latitude = 0;
    double longitude = 0;
    double weight = 0;  // the nearness weight of the size letter
    std::string_view country;
    std::uint32_t fields = 0;
    bool positioned = false;  // at least five fields and both coordinates read
  };
  struct Point {
    double latitude;
    std::uint32_t line;
  };

  std::vector<std::string_view> lines_;
  std::vector<Line> parsed_;
  Chains by_code_;
  Chains by_iata_;
  std::vector<Point> by_latitude_;
  std::vector<std::string_view> runway_lines_;
  Chains runways_by_code_;
};

// The embedded tables, indexed on first use.
const AirportTables& tables();
std::string_view airport_table_text();
std::string_view runway_table_text();

std::optional<Place> airport_by_code(std::string_view code);
std::optional<AirportRecord> airport_with_runways(std::string_view code);
std::optional<Place> nearest_airport(double latitude, double longitude);
// The countries of the airports within the radius, in the order they first appear.
std::vector<std::string> airports_within(double latitude, double longitude, double radius_nm);
std::map<std::string, AirportFacts, std::less<>> airports_for_codes(std::span<const std::string_view> codes);
std::map<std::string, Place, std::less<>> airports_for_iata(std::span<const std::string_view> codes);

// ---------------------------------------------------------------------------------------------
// Runways and wind

// "6R" gives "06R"; none for anything that isn't 1 to 36 with an optional L, C or R.
std::optional<std::string> split_runway_name(std::string_view designator);
std::vector<std::string> runway_designators(std::span<const Runway> runways);
std::vector<std::string> common_names(std::span<const std::string> first,
                                      std::span<const std::string> second);
// Whether the surface's first three letters name a hard surface (asphalt, concrete, ...).
bool paved_surface(const Runway& runway);

BestEnd best_end_of_runway(const Runway& runway, BestEnd start);
BestEnd best_end_for_wind(std::span<const Runway> runways, bool filter, bool paved_only, double reference_ft,
                          BestEnd start);
// The magnitude of the strongest crosswind on an active end, with that end's name.
std::pair<double, std::string> strongest_crosswind(std::span<const Runway> runways,
                                                   std::pair<double, std::string> start);

}  // namespace tbn::airports
