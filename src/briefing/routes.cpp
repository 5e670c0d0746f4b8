/*
 * Turns tab-separated texts into lookup tables and answers questions about routes, airlines,
 * fleets and aircraft types from them. A parser drops lines it can't use and stores views, so the
 * text handed to it must outlive the table. Route lines stay whole in the network, grouped by
 * airport, and are taken apart when routes_of_line or current_lines is asked about them. The
 * accessors hold one static table each, and the lookups at the end go through those accessors. The
 * busiest set and the hub table are derived, so their first use also builds the tables they draw
 * on.
 */
#include "briefing/routes.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

#include "airports/airports.h"
#include "airports/neighbours.h"
#include "core/text_table.h"

namespace tbn::routes {

namespace {

// Splits at every occurrence of the separator; empty pieces count.
std::vector<std::string_view> split(std::string_view text, char separator) {
  // The result has at least one piece, even for an empty text, so callers may take element 0
  // unchecked. "a,,b" gives "a", "" and "b".
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (true) {
    const std::size_t at = text.find(separator, pos);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(pos));
      return pieces;
    }
    pieces.push_back(text.substr(pos, at - pos));
    pos = at + 1;
  }
}

bool white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Unlike split, runs of white space count as one separator and no empty word comes out: " a  b "
// gives "a" and "b".
std::vector<std::string_view> split_white(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && white(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !white(text[i])) ++i;
    // After trailing white space the start already equals the end of the text, and this test keeps
    // that empty word out.
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Decimal digits after one optional plus sign, within 32 bits.
std::optional<std::uint32_t> read_count(std::string_view s) {
  // std::from_chars takes no plus sign, so it is removed first. Only one goes: "+12" reads as 12,
  // while "++12" fails the digit test below.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The digits are known to be good here, so what can still fail is the range: 4294967295 is read,
  // 4294967296 is refused.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// A row too short to have the column and a row with the column empty give the same answer:
// nothing.
std::optional<std::string_view> unless_empty(const std::vector<std::string_view>& fields, std::size_t i) {
  if (i >= fields.size() || fields[i].empty()) return std::nullopt;
  return fields[i];
}

bool is_hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// The entries field of a line: everything after its second tab.
std::optional<std::string_view> entries_of(std::string_view line) {
  const std::size_t first = line.find('\t');
  if (first == std::string_view::npos) return std::nullopt;
  // The search starts one past the first tab, otherwise it would find the same tab again.
  const std::size_t second = line.find('\t', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return line.substr(second + 1);
}

std::size_t current_entries(std::string_view line) {
  const auto entries = entries_of(line);
  if (!entries) return 0;
  std::size_t count = 0;
  // Works on the raw text without building a Route for each entry, as busiest_airports runs this
  // over the whole network.
  for (std::string_view entry : split(*entries, ' ')) count += route_entry_is_current(entry) ? 1 : 0;
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

// The airport a route line is keyed by, or nothing for a line without one.
std::optional<std::string_view> line_airport(std::string_view line) {
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  return line.substr(0, tab);
}

}  // namespace

RouteNetwork parse_route_network(std::string_view text) {
  RouteNetwork network;
  for_each_line(text, [&](std::string_view line) {
    // The whole line is stored, airport included, because routes_of_line finds the airline and the
    // entries by counting tabs from its start. An airport's lines keep their order in the text.
    if (const auto airport = line_airport(line)) network[*airport].push_back(line);
  });
  return network;
}

Keyed<AirlineEntry> parse_airline_table(std::string_view text) {
  Keyed<AirlineEntry> table;
  for_each_line(text, [&](std::string_view line) {
    const auto fields = split(line, '\t');
    // Key, IATA code and name must be there. The later columns are optional, and a shorter row
    // leaves their members at the defaults.
    if (fields.size() < 3) return;
    AirlineEntry airline;
    airline.iata = unless_empty(fields, 1);
    airline.name = fields[2];
    airline.cargo = fields.size() > 3 && fields[3] == "1";
    if (fields.size() > 4) airline.hubs = split_white(fields[4]);
    if (fields.size() > 5) {
      // One-letter codes become the words that AirlineEntry lists. With any other value the logo
      // stays unset and the row is still kept.
      if (fields[5] == "c") {
        airline.logo = "code";
      } else if (fields[5] == "t") {
        airline.logo = "tile";
      } else if (fields[5] == "w") {
        airline.logo = "brand";
      }
    }
    // A malformed colour is left out without losing the airline.
    if (fields.size() > 6 && is_hex_colour(fields[6])) airline.colour = fields[6];
    airline.ceased = unless_empty(fields, 7);
    table.put(fields[0], std::move(airline));
  });
  return table;
}

Keyed<Fleet> parse_fleet_table(std::string_view text) {
  Keyed<Fleet> table;
  for_each_line(text, [&](std::string_view line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    Fleet fleet;
    // Only the second column is read; anything after a further tab is ignored. The vector made by
    // split is gone before the loop runs, but the words view the table's text and not that vector,
    // so they stay valid.
    for (std::string_view item : split_white(split(line.substr(tab + 1), '\t')[0])) {
      const std::size_t colon = item.find(':');
      if (colon == std::string_view::npos) continue;
      // A bad count costs only its own item: "A:2 B:x C:1" gives A 2 and C 1.
      const auto count = read_count(item.substr(colon + 1));
      if (!count) continue;
      // A type listed twice keeps its last count; the counts are not added up.
      fleet.insert_or_assign(item.substr(0, colon), *count);
    }
    // A row whose items were all refused is still stored, so a lookup can find an airline with an
    // empty fleet.
    table.put(line.substr(0, tab), std::move(fleet));
  });
  return table;
}

Keyed<std::vector<std::string_view>> parse_family_table(std::string_view text) {
  Keyed<std::vector<std::string_view>> table;
  for_each_line(text, [&](std::string_view line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return;
    std::vector<std::string_view> families;
    for (std::string_view item : split_white(split(line.substr(tab + 1), '\t')[0])) {
      const std::size_t colon = item.find(':');
      // What follows the colon is not read here, so an item counts as a family whatever its number
      // says. The families keep the order of the text.
      if (colon != std::string_view::npos) families.push_back(item.substr(0, colon));
    }
    table.put(line.substr(0, tab), std::move(families));
  });
  return table;
}

Keyed<types::IcaoType> parse_icao_type_table(std::string_view text) {
  Keyed<types::IcaoType> table;
  for_each_line(text, [&](std::string_view line) {
    const auto fields = split(line, '\t');
    if (fields.size() < 5) return;
    // The first column is both the key and the first member of the row, so a row handed on alone
    // still knows its designator.
    table.put(fields[0], types::IcaoType{fields[0], fields[1], fields[2], fields[3], fields[4]});
  });
  return table;
}

Keyed<types::AircraftClass> parse_aircraft_class_table(std::string_view text) {
  Keyed<types::AircraftClass> table;
  for_each_line(text, [&](std::string_view line) {
    const auto fields = split(line, '\t');
    if (fields.size() < 2) return;
    const auto kind = types::kind_from_name(fields[1]);
    // A kind that isn't known drops the row before put, so an earlier row with the same key stays
    // in force.
    if (!kind) return;
    types::AircraftClass row{fields[0], *kind, std::nullopt, {}};
    if (fields.size() > 2) row.approachKt = read_number(fields[2]);
    if (fields.size() > 3) row.name = fields[3];
    table.put(fields[0], row);
  });
  return table;
}

Keyed<TypePerformance> parse_performance_table(std::string_view text) {
  Keyed<TypePerformance> table;
  for_each_line(text, [&](std::string_view line) {
    const auto fields = split(line, '\t');
    if (fields.size() < 8 || fields[1].empty()) return;
    double numbers[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const auto v = read_number(fields[3 + i]);
      // Written as a negated comparison so that a NaN is refused along with zero and negative
      // numbers. One bad figure drops the whole row, so a stored row has all four.
      if (!v || !(*v > 0)) return;
      numbers[i] = *v;
    }
    // The values follow the member order of TypePerformance: columns 3 to 6 are cruise speed,
    // cruise level, range and runway length. The family name comes last in the row but second in
    // the struct.
    table.put(fields[0], TypePerformance{fields[1], fields[7], numbers[0], numbers[1], numbers[2], numbers[3],
                                         fields[2] == "widebody"});
  });
  return table;
}

std::vector<std::string_view> busiest_airports(const RouteNetwork& network, std::size_t count) {
  std::vector<std::pair<std::size_t, std::string_view>> scores;
  scores.reserve(network.size());
  for (const auto& [airport, lines] : network) {
    std::size_t score = 0;
    for (std::string_view line : lines) score += current_entries(line);
    scores.emplace_back(score, airport);
  }
  const auto order = [](const auto& a, const auto& b) {
    // The tie on the code makes the result independent of the hash map's order. Scores of 5 for B,
    // 5 for A and 9 for C come out as C, A, B.
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  // std::partial_sort needs its middle inside the range, so asking for 50 of 3 airports sorts and
  // returns 3.
  const std::size_t kept = std::min(count, scores.size());
  std::partial_sort(scores.begin(), scores.begin() + static_cast<std::ptrdiff_t>(kept), scores.end(), order);
  std::vector<std::string_view> airports;
  for (std::size_t i = 0; i < kept; ++i) airports.push_back(scores[i].second);
  return airports;
}

std::unordered_map<std::string_view, std::pair<double, double>> hub_positions(
    const Keyed<AirlineEntry>& airlines, const airports::AirportTables& tables) {
  std::vector<std::string_view> codes;
  std::unordered_set<std::string_view> seen;
  for (const auto& [code, airline] : airlines.rows) {
    for (std::string_view hub : airline.hubs) {
      // Airlines can share a hub; insert reports whether the code is new, so each is looked up
      // once.
      if (seen.insert(hub).second) codes.push_back(hub);
    }
  }
  std::unordered_map<std::string_view, std::pair<double, double>> positions;
  // The returned codes must be among those asked for, because the result of seen.find is
  // dereferenced without a test.
  for (const auto& [code, facts] : tables.airports_for_codes(codes)) {
    // Keyed by the airline table's own text, which lives as long as the program.
    positions.emplace(*seen.find(code), std::pair(facts.place.latitude, facts.place.longitude));
  }
  return positions;
}

// ---------------------------------------------------------------------------------------------
// Route lines and entries

std::optional<Route> parse_route_entry(std::string_view entry) {
  const std::size_t colon1 = entry.find(':');
  if (colon1 == std::string_view::npos || colon1 == 0) return std::nullopt;
  Route route;
  route.to = entry.substr(0, colon1);
  const std::size_t colon2 = entry.find(':', colon1 + 1);
  // With no second colon the count runs to the end of the entry. In "AAA:2:10" the colons are at 3
  // and 5, so the count is 5 - 3 - 1 = 1 character long.
  const auto count = read_count(entry.substr(
      colon1 + 1, colon2 == std::string_view::npos ? std::string_view::npos : colon2 - colon1 - 1));
  if (!count) return std::nullopt;
  route.count = *count;
  if (colon2 == std::string_view::npos) return route;
  const std::size_t colon3 = entry.find(':', colon2 + 1);
  const std::string_view numbers = entry.substr(
      colon2 + 1, colon3 == std::string_view::npos ? std::string_view::npos : colon3 - colon2 - 1);
  for (std::string_view number : split(numbers, ',')) {
    // Empty pieces are dropped, so "AAA:2::r" has no numbers but still carries its suffix.
    if (!number.empty()) route.numbers.push_back(number);
  }
  if (colon3 == std::string_view::npos) return route;
  const std::string_view suffix = entry.substr(colon3 + 1);
  if (suffix == "r") {
    route.rare = true;
  } else if (suffix == "ha") {
    route.historic = "airline";
  } else if (suffix == "hp") {
    route.historic = "airport";
  } else if (suffix == "hs") {
    route.historic = "airspace";
  } else if (!suffix.empty() && suffix.front() == 'h') {
    route.historic = "ended";
  }
  return route;
}

// Only the fourth part decides. An entry with fewer parts, or with a suffix such as "r", is
// current.
bool route_entry_is_current(std::string_view entry) {
  const auto parts = split(entry, ':');
  return !(parts.size() >= 4 && !parts[3].empty() && parts[3].front() == 'h');
}

std::vector<Route> routes_of_line(std::string_view line) {
  std::vector<Route> routes;
  const auto entries = entries_of(line);
  if (!entries) return routes;
  const std::size_t first = line.find('\t');
  // entries_of has already found two tabs, so neither search can fail here. With tabs at 3 and 7
  // the airline is the 3 characters from position 4.
  const std::string_view airline = line.substr(first + 1, line.find('\t', first + 1) - first - 1);
  for (std::string_view entry : split(*entries, ' ')) {
    // Entries that can't be parsed are skipped and the rest of the line is kept. The airline comes
    // from the line, since an entry doesn't name it.
    if (auto route = parse_route_entry(entry)) {
      route->airline = airline;
      routes.push_back(std::move(*route));
    }
  }
  return routes;
}

std::size_t current_lines(std::span<const std::string_view> lines) {
  std::size_t count = 0;
  for (std::string_view line : lines) {
    const auto fields = split(line, '\t');
    if (fields.size() < 3) continue;
    const auto entries = split(fields[2], ' ');
    // A line counts once however many current entries it has, and the search stops at the first.
    if (std::any_of(entries.begin(), entries.end(), route_entry_is_current)) ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------------------------
// The embedded tables

const RouteNetwork& route_network() {
  static const RouteNetwork table = parse_route_network(route_network_text());
  return table;
}

const Keyed<AirlineEntry>& airline_table() {
  static const Keyed<AirlineEntry> table = parse_airline_table(airline_table_text());
  return table;
}

const Keyed<Fleet>& fleet_table() {
  static const Keyed<Fleet> table = parse_fleet_table(fleet_table_text());
  return table;
}

const Keyed<std::vector<std::string_view>>& family_table() {
  static const Keyed<std::vector<std::string_view>> table = parse_family_table(family_table_text());
  return table;
}

const std::unordered_set<std::string_view>& busiest_set() {
  static const std::unordered_set<std::string_view> set = [] {
    // The cut is at 50 airports. Their ranking is lost in the set, which answers membership only.
    const auto busiest = busiest_airports(route_network(), 50);
    return std::unordered_set<std::string_view>(busiest.begin(), busiest.end());
  }();
  return set;
}

const std::unordered_map<std::string_view, std::pair<double, double>>& hub_table() {
  static const auto table = hub_positions(airline_table(), airports::tables());
  return table;
}

const Keyed<TypePerformance>& performance_table() {
  static const Keyed<TypePerformance> table = parse_performance_table(performance_table_text());
  return table;
}

const Keyed<types::IcaoType>& icao_type_table() {
  static const Keyed<types::IcaoType> table = parse_icao_type_table(icao_type_table_text());
  return table;
}

const Keyed<types::AircraftClass>& aircraft_class_table() {
  static const Keyed<types::AircraftClass> table = parse_aircraft_class_table(aircraft_class_table_text());
  return table;
}

std::span<const std::string_view> route_lines(std::string_view airport) {
  const auto& network = route_network();
  const auto it = network.find(airport);
  // An unknown airport gives an empty span, so callers can loop without a test. Otherwise the span
  // points into the static network, which is not changed after parsing.
  if (it == network.end()) return {};
  return it->second;
}

// Counts lines, so the answer is a number of airlines as long as an airline has one line per
// airport.
std::size_t airlines_flying_from(std::string_view airport) {
  return current_lines(route_lines(airport));
}

// This and the three lookups below give null for an unknown key. A pointer they do give leads into
// a static table and needs no release.
const AirlineEntry* airline_by_icao(std::string_view code) {
  return airline_table().find(code);
}
const Fleet* airline_fleet(std::string_view code) {
  return fleet_table().find(code);
}
const std::vector<std::string_view>* fleet_families(std::string_view code) {
  return family_table().find(code);
}
const TypePerformance* performance_of(std::string_view designator) {
  return performance_table().find(designator);
}

// Latitude comes first, then longitude, as hub_positions stores them.
std::optional<std::pair<double, double>> hub_position(std::string_view code) {
  const auto& table = hub_table();
  const auto it = table.find(code);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

bool is_busiest_airport(std::string_view code) {
  return busiest_set().contains(code);
}

}  // namespace tbn::routes

namespace tbn {

// The airports' side: airlines_flying_from() for every airport at once, in one pass over the lines,
// so that the network stays unmade.
std::unordered_map<std::string_view, std::size_t> airports::airlines_by_airport() {
  std::unordered_map<std::string_view, std::size_t> counts;
  for_each_line(routes::route_network_text(), [&](std::string_view line) {
    const auto airport = routes::line_airport(line);
    // The single line is passed as a span of length 1, so the rule for what counts is the one
    // airlines_flying_from uses. An airport without current lines is absent from the map, not
    // present with zero.
    if (airport && routes::current_lines(std::span(&line, 1)) != 0) ++counts[*airport];
  });
  return counts;
}

std::string_view airports::route_network_text() {
  return routes::route_network_text();
}

}  // namespace tbn
