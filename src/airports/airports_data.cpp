// The airport and runway tables, assembled into the program image from data/ (cmake/tables.cmake
// names the folder and makes the build follow the files).
#include <cstdint>
#include <string_view>

#include "airports/airports.h"
#include "core/text_table.h"

#ifndef TBN_TABLES_DIR
#error "TBN_TABLES_DIR must name the folder of the embedded tables"
#endif

TBN_EMBED_TABLE(tbn_airport_table, "airports.tsv");
TBN_EMBED_TABLE(tbn_runway_table, "runways.tsv");

namespace tbn::airports {

std::string_view airport_table_text() {
  return {tbn_airport_table, tbn_airport_table_size};
}
std::string_view runway_table_text() {
  return {tbn_runway_table, tbn_runway_table_size};
}

}  // namespace tbn::airports
