// The reference tables carried in the program: the airline route network, the airlines, their fleets
// by type and by family, the ICAO aircraft types, the aircraft classes and rough performance figures,
// and the two tables derived from them (hub positions, the busiest airports). Each is parsed on first
// use into a map that every thread then reads without locks; parsed texts are views into the
// embedded text.
//
// Routes and airlines: Virtual Radar Server's standing data (CC0), from the callsigns seen on each
// route. Fleets: Virtual Radar Server's sample of registered aircraft. Types: ICAO designators as
// that data lists them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "briefing/types.h"

namespace tbn::airports {
class AirportTables;
}

namespace tbn::routes {

// Rows by key, in the order their keys first appeared; a later row with the same key replaces the earlier.
template <class Row>
struct Keyed {
  std::vector<std::pair<std::string_view, Row>> rows;
  std::unordered_map<std::string_view, std::size_t> index;

  const Row* find(std::string_view key) const {
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &rows[it->second].second;
  }
  void put(std::string_view key, Row row) {
    const auto [it, inserted] = index.try_emplace(key, rows.size());
    if (inserted) {
      rows.emplace_back(key, std::move(row));
    } else {
      rows[it->second].second = std::move(row);
    }
  }
};

struct AirlineEntry {
  std::optional<std::string_view> iata;
  std::string_view name;
  bool cargo = false;
  std::vector<std::string_view> hubs;
  std::optional<std::string_view> logo;  // "code", "tile" or "brand"
  std::optional<std::string_view> colour;
  std::optional<std::string_view> ceased;
};

struct TypePerformance {
  std::string_view family;
  std::string_view familyName;
  double cruiseKt = 0;
  double cruiseFl = 0;
  double rangeNm = 0;
  double runwayFt = 0;
  bool widebody = false;
};

// One airline's route from an airport. The airport routes fill distance, could and block time.
struct Route {
  std::string_view to;
  std::string_view airline;
  std::uint32_t count = 0;  // flight numbers seen on it
  std::vector<std::string_view> numbers;
  std::uint32_t distanceNm = 0;
  bool rare = false;
  std::optional<std::string_view> historic;  // "ended", "airline", "airport" or "airspace"
  std::optional<bool> could;
  std::optional<std::uint32_t> blockMin;
};

using RouteNetwork = std::unordered_map<std::string_view, std::vector<std::string_view>>;
using Fleet = std::map<std::string_view, std::uint32_t>;

// ---------------------------------------------------------------------------------------------
// Parsing a table's text

RouteNetwork parse_route_network(std::string_view text);
Keyed<AirlineEntry> parse_airline_table(std::string_view text);
Keyed<Fleet> parse_fleet_table(std::string_view text);
Keyed<std::vector<std::string_view>> parse_family_table(std::string_view text);
Keyed<types::IcaoType> parse_icao_type_table(std::string_view text);
Keyed<types::AircraftClass> parse_aircraft_class_table(std::string_view text);
Keyed<TypePerformance> parse_performance_table(std::string_view text);

// The `count` most busy airports: most current entries first, ties by code.
std::vector<std::string_view> busiest_airports(const RouteNetwork& network, std::size_t count);
// Every hub of the airlines that the airport tables place.
std::unordered_map<std::string_view, std::pair<double, double>> hub_positions(
    const Keyed<AirlineEntry>& airlines, const airports::AirportTables& tables);

// ---------------------------------------------------------------------------------------------
// Route lines and entries

std::vector<Route> routes_of_line(std::string_view line);
std::optional<Route> parse_route_entry(std::string_view entry);
bool route_entry_is_current(std::string_view entry);
// How many of the lines hold at least one current entry.
std::size_t current_lines(std::span<const std::string_view> lines);

// ---------------------------------------------------------------------------------------------
// The embedded tables; keys are taken exactly as stored (callers trim and upper-case)

std::span<const std::string_view> route_lines(std::string_view airport);
std::size_t airlines_flying_from(std::string_view airport);
const AirlineEntry* airline_by_icao(std::string_view code);
const Fleet* airline_fleet(std::string_view code);
const std::vector<std::string_view>* fleet_families(std::string_view code);
const TypePerformance* performance_of(std::string_view designator);
std::optional<std::pair<double, double>> hub_position(std::string_view code);
bool is_busiest_airport(std::string_view code);

const RouteNetwork& route_network();
const Keyed<AirlineEntry>& airline_table();
const Keyed<Fleet>& fleet_table();
const Keyed<std::vector<std::string_view>>& family_table();
const std::unordered_set<std::string_view>& busiest_set();
const std::unordered_map<std::string_view, std::pair<double, double>>& hub_table();
const Keyed<TypePerformance>& performance_table();
const Keyed<types::IcaoType>& icao_type_table();
const Keyed<types::AircraftClass>& aircraft_class_table();

// The texts as embedded.
std::string_view route_network_text();
std::string_view airline_table_text();
std::string_view fleet_table_text();
std::string_view family_table_text();
std::string_view icao_type_table_text();
std::string_view aircraft_class_table_text();
std::string_view performance_table_text();

}  // namespace tbn::routes
