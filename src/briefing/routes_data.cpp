// The reference tables, assembled into the program image from data/ (cmake/tables.cmake names the
// folder and makes the build follow the files).
#include <cstdint>
#include <string_view>

#include "briefing/routes.h"
#include "core/text_table.h"

#ifndef TBN_TABLES_DIR
#error "TBN_TABLES_DIR must name the folder of the embedded tables"
#endif

// The functions below use each name given here together with a second one ending in _size, so a
// renamed table has to change in both places.
TBN_EMBED_TABLE(tbn_route_network, "routes.tsv");
TBN_EMBED_TABLE(tbn_airline_table, "airlines.tsv");
TBN_EMBED_TABLE(tbn_fleet_table, "fleets.tsv");
TBN_EMBED_TABLE(tbn_family_table, "families.tsv");
TBN_EMBED_TABLE(tbn_icao_type_table, "icao_types.tsv");
TBN_EMBED_TABLE(tbn_aircraft_class_table, "aircraft_classes.tsv");
TBN_EMBED_TABLE(tbn_performance_table, "performance.tsv");

namespace tbn::routes {

// Like the functions after it, this gives a view over the embedded bytes without copying them. The
// length is passed explicitly, so the text needs no closing zero. The parsed tables keep pieces of
// these views, which is why the bytes must stay in place for the whole run.
std::string_view route_network_text() {
  return {tbn_route_network, tbn_route_network_size};
}
std::string_view airline_table_text() {
  return {tbn_airline_table, tbn_airline_table_size};
}
std::string_view fleet_table_text() {
  return {tbn_fleet_table, tbn_fleet_table_size};
}
std::string_view family_table_text() {
  return {tbn_family_table, tbn_family_table_size};
}
std::string_view icao_type_table_text() {
  return {tbn_icao_type_table, tbn_icao_type_table_size};
}
std::string_view aircraft_class_table_text() {
  return {tbn_aircraft_class_table, tbn_aircraft_class_table_size};
}
std::string_view performance_table_text() {
  return {tbn_performance_table, tbn_performance_table_size};
}

}  // namespace tbn::routes
