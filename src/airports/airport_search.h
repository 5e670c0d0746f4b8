// Finding airports for the pages: the typed search behind the search bar and the code fields, and
// every airport of the table at once for the map's markers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "core/record.h"

namespace tbn::airports {

struct FoundAirport {
  std::string code;
  std::optional<std::string> iata;
  std::optional<std::string> name;
  std::optional<std::string> town;

  friend bool operator==(const FoundAirport&, const FoundAirport&) = default;

  static constexpr auto describe() {
    return rec::record("FoundAirport", rec::member("code", &FoundAirport::code),
                       rec::member("iata", &FoundAirport::iata), rec::member("name", &FoundAirport::name),
                       rec::member("town", &FoundAirport::town));
  }
};

// Written as [code, iata, size class, latitude, longitude, name, rank].
struct AirportMark {
  std::string code;
  std::optional<std::string> iata;
  std::uint8_t size = 2;  // 0 large, 1 medium, 2 any other
  double latitude = 0;
  double longitude = 0;
  std::optional<std::string> name;  // large and medium airports only
  std::uint32_t rank = 0;

  friend bool operator==(const AirportMark&, const AirportMark&) = default;
};

// The best eight airports for what the pilot typed: exact code, exact IATA code, code beginning,
// a word of the name or town beginning, then (from three bytes) name or town containing it.
std::vector<FoundAirport> search_airports(std::string_view query);

// The airports of one table, searched as `search_airports` searches the embedded one.
class AirportSearch {
 public:
  explicit AirportSearch(std::string_view airports);
  std::vector<FoundAirport> search(std::string_view query) const;

 private:
  struct Entry {
    std::string_view line;
    std::string code;
    std::string iata;
    std::optional<std::string> name;
    std::optional<std::string> town;
    std::uint8_t size_rank = 2;
  };
  std::vector<Entry> entries_;
};

// Every positioned airport of the tables in table order; `airlines` counts the airlines flying from
// a code.
std::vector<AirportMark> build_airport_marks(std::string_view airports, std::string_view runways,
                                             const std::function<std::size_t(std::string_view)>& airlines);

// The embedded table's marks, built anew for each ask: a page asks once as it loads, so keeping them
// (and the route network they were counted from) would hold megabytes for nothing.
std::vector<AirportMark> airport_marks();
std::string airport_marks_json(const std::vector<AirportMark>& marks);
// The embedded table's marks as airport_marks_json writes them, with the marks freed and given back.
std::string embedded_airport_marks_json();

void register_search_commands(app::Commands& commands);

}  // namespace tbn::airports
