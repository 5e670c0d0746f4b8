// Aircraft types: every question about a type designator or an aircraft's title, answered from the
// ICAO type table and the aircraft class table (routes.h): the type list of the aircraft picker, a
// type's rows, its display name and its kind (the drawing and label the pages give it).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record.h"
#include "records/aircraft_kind.h"

namespace tbn::app {
class Commands;
}

namespace tbn::types {

std::optional<AircraftKind> kind_from_name(std::string_view name);

// A row of the ICAO type table; the texts are views into the embedded table.
struct IcaoType {
  std::string_view designator;
  std::string_view description;  // form, engine count, engine type: "L2J"
  std::string_view wake;
  std::string_view maker;
  std::string_view name;
};

// A row of the aircraft class table.
struct AircraftClass {
  std::string_view designator;
  AircraftKind kind = AircraftKind::single;
  std::optional<double> approachKt;
  std::string_view name;
};

// One entry of the type list; its texts refer into the loaded tables.
struct AircraftTypeInfo {
  std::string_view code;
  std::string_view name;
  std::optional<std::string_view> maker;
  AircraftKind kind = AircraftKind::single;
  std::optional<std::uint32_t> engines;
  std::optional<std::string_view> engine;
  std::optional<std::string_view> wake;
};

// The command `aircraft_types`: every type of both tables, sorted by code byte by byte.
std::vector<AircraftTypeInfo> aircraft_types();
// Its JSON answer.
std::string aircraft_types_json();
// The command "aircraft_types".
void register_type_commands(app::Commands& commands);

std::vector<AircraftTypeInfo> collect_aircraft_types();
AircraftTypeInfo icao_type_info(const IcaoType& row);
AircraftKind kind_from_icao_type(const IcaoType& row);

// The class row for a designator, or for a class designator named in the title.
const AircraftClass* aircraft_type_by_code(std::optional<std::string_view> code,
                                           std::optional<std::string_view> title);
const IcaoType* aircraft_family_by_code(std::optional<std::string_view> code);
std::optional<std::string_view> aircraft_name_by_code(std::optional<std::string_view> code,
                                                      std::optional<std::string_view> title);
std::optional<AircraftKind> aircraft_kind(std::optional<std::string_view> code,
                                          std::optional<std::string_view> title,
                                          std::optional<std::int64_t> engines);

}  // namespace tbn::types

namespace tbn::rec {

template <>
struct Codec<types::AircraftTypeInfo> {
  static std::string expecting() { return "struct AircraftTypeInfo"; }
  static void write(Writer& w, const types::AircraftTypeInfo& v);
};

}  // namespace tbn::rec
