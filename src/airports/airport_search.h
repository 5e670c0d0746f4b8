// Finding airports for the pages: the typed search behind the search bar and the code fields, and
// the table's airports for the map's markers, all at once or by size and square of the world.
#pragma once

#include <bitset>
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

// The map's squares of the world: 10° each, numbered y * 36 + x from 90° S and 180° W, as the
// page numbers them (the north pole in the top row, 180° E in the first column).
inline constexpr std::size_t kMarkSizes = 3;
inline constexpr std::size_t kMarkSquares = 18 * 36;
std::size_t mark_square(double latitude, double longitude);

// Which marks an ask wants: of some sizes, in some squares; every one unless told otherwise.
class MarkFilter {
 public:
  // The page's lists (none: all of that kind); a size or square that doesn't exist is refused.
  static app::Result<MarkFilter> from(const std::optional<std::vector<std::uint64_t>>& sizes,
                                      const std::optional<std::vector<std::uint64_t>>& squares);
  bool wants(std::uint8_t size, double latitude, double longitude) const;

 private:
  std::bitset<kMarkSizes> sizes_ = std::bitset<kMarkSizes>().set();
  std::optional<std::bitset<kMarkSquares>> squares_;
};

// The positioned airports of the tables that the filter wants, in table order; `airlines` counts
// the airlines flying from a code, and is asked only for large and medium airports.
std::vector<AirportMark> build_airport_marks(std::string_view airports, std::string_view runways,
                                             const std::function<std::size_t(std::string_view)>& airlines,
                                             const MarkFilter& filter = {});

// The embedded table's marks, built anew for each ask: a page asks by square as its map's view
// moves, and keeping them (and the route network they were counted from) between the asks would
// hold megabytes for nothing.
std::vector<AirportMark> airport_marks(const MarkFilter& filter = {});
std::string airport_marks_json(const std::vector<AirportMark>& marks);
// The embedded table's marks as airport_marks_json writes them, with the marks freed and given back.
std::string embedded_airport_marks_json(const MarkFilter& filter = {});
// The "airport_marks" command's answer: the marks of the sizes and squares asked.
app::Result<app::JsonText> airport_marks_answer(const std::optional<std::vector<std::uint64_t>>& sizes,
                                                const std::optional<std::vector<std::uint64_t>>& squares);

void register_search_commands(app::Commands& commands);

}  // namespace tbn::airports
