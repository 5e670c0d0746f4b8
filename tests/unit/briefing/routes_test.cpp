/*
 * Checks how tab-separated table text becomes routes, airlines, fleets, aircraft types and a route
 * network, first on small literal tables and then on the tables built into the program. Route
 * tests turn each parsed route back into a short string with describe, so one comparison covers
 * every field it prints. The literal tables mix good lines with malformed ones to fix what a
 * parser drops and what it tolerates. The last tests hold the built-in tables to stricter forms
 * than the parsers demand, and check that codes used in one table can be found in another.
 */
#include "briefing/routes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "airports/airports.h"
#include "support/table_text.h"

namespace tbn::routes {
namespace {

using namespace std::string_view_literals;

using testing::fields_of;
using testing::lines_of;

// Flattens a route to "airline>to:count:numbers", then " rare" and the historic reason if they are
// set. A route from parse_route_entry prints with nothing before the ">", since a single entry
// names no airline.
std::string describe(const Route& r) {
  std::string s = std::string(r.airline) + ">" + std::string(r.to) + ":" + std::to_string(r.count) + ":";
  // The comma goes before every number but the first, so a route without numbers simply ends in
  // its colon, as in "QFA>EDDM:4294967295:".
  for (std::size_t i = 0; i < r.numbers.size(); ++i) s += (i ? "," : "") + std::string(r.numbers[i]);
  if (r.rare) s += " rare";
  if (r.historic) s += " " + std::string(*r.historic);
  return s;
}

// Keeps the order of the routes, so comparing the result also checks that entries come back in the
// order of the line.
std::vector<std::string> describe(const std::vector<Route>& routes) {
  std::vector<std::string> out;
  for (const Route& r : routes) out.push_back(describe(r));
  return out;
}

TEST(RoutesOfLine, ReadsTheExampleLines) {
  EXPECT_EQ(describe(routes_of_line("AGGH\tSOL\tNFFN:2:702,704 YBBN:2:700,706 AYPY:1:713 NVSS:1:722:r")),
            (std::vector<std::string>{"SOL>NFFN:2:702,704", "SOL>YBBN:2:700,706", "SOL>AYPY:1:713",
                                      "SOL>NVSS:1:722 rare"}));
  // The fourth part of an entry is a suffix: "r" marks the route rare, and "he" makes it historic
  // with the reason "ended".
  EXPECT_EQ(describe(routes_of_line("EGLL\tQFA\tWSSS:2:2,32 YPPH:2:10 EDDF:1:3483:r YPDN:2:110:he")),
            (std::vector<std::string>{"QFA>WSSS:2:2,32", "QFA>YPPH:2:10", "QFA>EDDF:1:3483 rare",
                                      "QFA>YPDN:2:110 ended"}));
  EXPECT_EQ(describe(routes_of_line("BIKF\tAFL\tUUEE:1:7617:hs")),
            (std::vector<std::string>{"AFL>UUEE:1:7617 airspace"}));
}

// A bad entry costs only itself and the rest of the line is still read. A line without a third
// field gives no routes.
TEST(RoutesOfLine, KeepsTheEntriesThatParse) {
  EXPECT_TRUE(routes_of_line("EGLL\tQFA").empty());
  EXPECT_TRUE(routes_of_line("EGLL").empty());
  // WSSS falls out because "x" is no count, and ":1" because it has no code. "+3" reads as 3, and
  // the empty items in ",10,,45WR" vanish. 4294967295 is the largest unsigned 32-bit value and
  // stays; one more and the entry is dropped.
  EXPECT_EQ(
      describe(routes_of_line("EGLL\tQFA\tWSSS:x:2 :1 YPPH:+3:,10,,45WR EDDF:4294967296 EDDM:4294967295")),
      (std::vector<std::string>{"QFA>YPPH:3:10,45WR", "QFA>EDDM:4294967295:"}));
}

// Only the first letter of the suffix picks its meaning, so "xr" isn't rare. After "h", the
// letters a, p and s name a reason, and "h" alone or with another letter falls back to "ended".
// The count is required, but the numbers may be empty, as in "KJFK:1::r".
TEST(ParseRouteEntry, Table) {
  const struct {
    std::string_view entry;
    std::optional<std::string> read;
  } cases[] = {
      {"KJFK:12", ">KJFK:12:"},
      {"KJFK:12:1,2,3", ">KJFK:12:1,2,3"},
      {"KJFK:1:7:r", ">KJFK:1:7 rare"},
      {"KJFK:1:7:ha", ">KJFK:1:7 airline"},
      {"KJFK:1:7:hp", ">KJFK:1:7 airport"},
      {"KJFK:1:7:hs", ">KJFK:1:7 airspace"},
      {"KJFK:1:7:he", ">KJFK:1:7 ended"},
      {"KJFK:1:7:h", ">KJFK:1:7 ended"},
      {"KJFK:1:7:hx:y", ">KJFK:1:7 ended"},
      {"KJFK:1:7:xr", ">KJFK:1:7"},
      {"KJFK:1:7:", ">KJFK:1:7"},
      {"KJFK:1::r", ">KJFK:1: rare"},
      {"KJFK:+", std::nullopt},
      {"KJFK:-1", std::nullopt},
      {"KJFK:", std::nullopt},
      {":1", std::nullopt},
      {"KJFK", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto route = parse_route_entry(c.entry);
    // An entry that is refused compares as nullopt, so one expectation covers both outcomes, and
    // describe runs only when there is a route.
    EXPECT_EQ(route ? std::optional(describe(*route)) : std::nullopt, c.read) << c.entry;
  }
}

// A rare route is still current, and so is one whose suffix is empty.
TEST(RouteEntryIsCurrent, OnlyASuffixBeginningWithHIsHistoric) {
  EXPECT_TRUE(route_entry_is_current("KJFK:1:7:r"));
  EXPECT_TRUE(route_entry_is_current("KJFK:1:7"));
  EXPECT_TRUE(route_entry_is_current("KJFK:1:7:"));
  EXPECT_FALSE(route_entry_is_current("KJFK:1:7:ha"));
  EXPECT_FALSE(route_entry_is_current("KJFK:1:7:h"));
  const std::vector<std::string_view> lines{"EGLL\tAAA\tKJFK:1:7:ha EDDF:1:2:he",
                                            "EGLL\tBBB\tKJFK:1:7:ha KBOS:1", "EGLL\tCCC"};
  // A line counts once if at least one of its entries is current. Both of AAA's are historic, BBB
  // counts through KBOS:1, and CCC has no entries, which leaves 1.
  EXPECT_EQ(current_lines(lines), 1u);
  EXPECT_EQ(current_lines(std::span(lines).first(1)), 0u);
}

TEST(ParseTables, AirlineLines) {
  // The fields are ICAO code, IATA code, name, cargo flag, hubs, logo, colour and ceased note.
  // Three are enough for a row and the others may be absent, so of these five lines only DD is
  // dropped.
  const auto table = parse_airline_table(
      "CLX\tCV\tCargolux\t1\tELLX PANC  VHHH\n"
      "AAA\t\tThree Fields\n"
      "BBB\tBB\tColours\t0\tKJFK\tw\t#0a1B2c\tBB Air, ceased 2019\n"
      "CCC\tCC\tBad colour\tyes\t\ttt\t#0a1B2g\t\n"
      "DD\tshort\n");
  ASSERT_EQ(table.rows.size(), 4u);
  const AirlineEntry* clx = table.find("CLX");
  ASSERT_TRUE(clx);
  EXPECT_EQ(clx->iata, "CV");
  EXPECT_EQ(clx->name, "Cargolux");
  EXPECT_TRUE(clx->cargo);
  // The two spaces between PANC and VHHH don't produce an empty hub.
  EXPECT_EQ(clx->hubs, (std::vector<std::string_view>{"ELLX", "PANC", "VHHH"}));
  EXPECT_FALSE(clx->logo);

  const AirlineEntry* three = table.find("AAA");
  // An IATA field that is present but empty reads as no code, not as an empty string.
  EXPECT_FALSE(three->iata);
  EXPECT_FALSE(three->cargo);
  EXPECT_TRUE(three->hubs.empty());
  EXPECT_FALSE(three->logo || three->colour || three->ceased);

  const AirlineEntry* coloured = table.find("BBB");
  // The table holds the letter "w", which the parser turns into the word "brand". The unknown "tt"
  // in row CCC gives no logo at all.
  EXPECT_EQ(coloured->logo, "brand");
  EXPECT_EQ(coloured->colour, "#0a1B2c");
  EXPECT_EQ(coloured->ceased, "BB Air, ceased 2019");

  const AirlineEntry* bad = table.find("CCC");
  // Only "1" sets the cargo flag, so "yes" reads as false. The colour is refused because "g" is no
  // hex digit, but these bad fields don't cost the airline its row.
  EXPECT_FALSE(bad->cargo);
  EXPECT_FALSE(bad->logo);
  EXPECT_FALSE(bad->colour);
  EXPECT_FALSE(bad->ceased);
  EXPECT_FALSE(table.find("DD"));
}

TEST(ParseTables, FleetsAndFamilies) {
  const auto fleets =
      parse_fleet_table("BAW\tA320:67 B772:+46 A319 A318: X:y A321:4294967296 A320:5\nNOTAB\n");
  ASSERT_EQ(fleets.rows.size(), 1u);
  // A type listed twice keeps its last count, so A320 ends at 5 and not 67. Entries without a
  // count, with a count that isn't a number, or with one past 32 bits are left out, while "+46" is
  // read as 46.
  EXPECT_EQ(*fleets.find("BAW"), (Fleet{{"A320", 5}, {"B772", 46}}));

  const auto families = parse_family_table("AAL\tA320:439 B737:378 EJET CRJ:109\nNOTAB\n");
  ASSERT_EQ(families.rows.size(), 1u);
  // Families keep the order of the line and lose their counts, but an entry must have a count to
  // be kept, which is why EJET is missing.
  EXPECT_EQ(*families.find("AAL"), (std::vector<std::string_view>{"A320", "B737", "CRJ"}));
}

TEST(ParseTables, TypeClassAndPerformanceLines) {
  // A sixth field is ignored, but a line with only four is dropped.
  const auto icao = parse_icao_type_table("B744\tL4J\tH\tBoeing\tBoeing 747-400\textra\nSHORT\tL1P\tL\tX\n");
  ASSERT_EQ(icao.rows.size(), 1u);
  EXPECT_EQ(icao.find("B744")->name, "Boeing 747-400");
  EXPECT_EQ(icao.find("B744")->designator, "B744");

  // The kind is required and must match in lower case, so XX2 with "Single" and XX3 with no kind
  // are dropped. The speed and name are optional: XX1 stays with no speed and an empty name.
  const auto classes = parse_aircraft_class_table(
      "C172\tsingle\t60\tCessna 172 Skyhawk\nR44\theli\t\tRobinson "
      "R44\nXX1\tsingle\nXX2\tSingle\t50\tBad\nXX3\n");
  ASSERT_EQ(classes.rows.size(), 3u);
  EXPECT_EQ(classes.find("C172")->kind, types::AircraftKind::single);
  EXPECT_EQ(classes.find("C172")->approachKt, 60.0);
  EXPECT_FALSE(classes.find("R44")->approachKt);
  EXPECT_FALSE(classes.find("XX1")->approachKt);
  EXPECT_EQ(classes.find("XX1")->name, "");
  EXPECT_FALSE(classes.find("XX2"));

  // Every field counts here. A range of zero or below, an empty family, a speed that isn't a
  // number or a missing eighth field each drop the whole row, which leaves two of the seven lines.
  const auto performance = parse_performance_table(
      "B744\tB747\twidebody\t493\t350\t7260\t9900\tBoeing 747\n"
      "A320\tA320\tnarrowbody\t447\t360\t3300\t6000\tAirbus A320 family\n"
      "ZERO\tZ\tnarrowbody\t447\t360\t0\t6000\tZero range\n"
      "NEGA\tZ\tnarrowbody\t447\t360\t-5\t6000\tNegative range\n"
      "NOFA\t\tnarrowbody\t447\t360\t3300\t6000\tNo family\n"
      "TEXT\tZ\tnarrowbody\tfast\t360\t3300\t6000\tText\n"
      "SHRT\tZ\tnarrowbody\t447\t360\t3300\t6000\n");
  ASSERT_EQ(performance.rows.size(), 2u);
  const TypePerformance* jumbo = performance.find("B744");
  EXPECT_EQ(jumbo->family, "B747");
  EXPECT_EQ(jumbo->familyName, "Boeing 747");
  EXPECT_EQ(jumbo->cruiseKt, 493);
  EXPECT_EQ(jumbo->cruiseFl, 350);
  EXPECT_EQ(jumbo->rangeNm, 7260);
  EXPECT_EQ(jumbo->runwayFt, 9900);
  EXPECT_TRUE(jumbo->widebody);
  EXPECT_FALSE(performance.find("A320")->widebody);
}

TEST(ParseTables, RouteNetworkKeepsEveryLineInOrder) {
  // Lines are grouped under their first field and stored unsplit, historic ones included. LONE has
  // no further fields and makes no key.
  const auto network =
      parse_route_network("EGLL\tBAW\tKJFK:3\nEGLL\tAAL\tKJFK:2:100:ha\nLONE\nKJFK\tAAL\tEGLL:2\n");
  ASSERT_EQ(network.size(), 2u);
  EXPECT_EQ(network.at("EGLL").size(), 2u);
  EXPECT_EQ(network.at("EGLL")[1], "EGLL\tAAL\tKJFK:2:100:ha");
  EXPECT_EQ(busiest_airports(network, 1), (std::vector<std::string_view>{"EGLL"}));
  // Historic entries don't count: one current entry each, so the tie goes to the lower code.
  const auto tied = parse_route_network("ZZZZ\tAAL\tKJFK:2 EGLL:1:1:hp\nAAAA\tBAW\tKJFK:1\n");
  // The number inside an entry carries no weight either: ZZZZ's KJFK:2 doesn't put it ahead of
  // AAAA's KJFK:1. Asking for five of two airports returns just the two.
  EXPECT_EQ(busiest_airports(tied, 5), (std::vector<std::string_view>{"AAAA", "ZZZZ"}));
}

TEST(EmbeddedTables, AnswerTheExampleRows) {
  const AirlineEntry* cargolux = airline_by_icao("CLX");
  ASSERT_TRUE(cargolux);
  EXPECT_EQ(cargolux->iata, "CV");
  EXPECT_EQ(cargolux->name, "Cargolux");
  EXPECT_TRUE(cargolux->cargo);
  ASSERT_FALSE(cargolux->hubs.empty());
  EXPECT_EQ(cargolux->hubs[0], "ELLX");
  // The lookup matches the code exactly, so a caller has to upper-case it first.
  EXPECT_FALSE(airline_by_icao("clx"));

  const auto solomon = route_lines("AGGH");
  // The tabs in the prefix make both fields match whole, so a longer airline code that begins with
  // SOL can't be taken for it.
  const auto sol =
      std::find_if(solomon.begin(), solomon.end(), [](auto l) { return l.starts_with("AGGH\tSOL\t"); });
  ASSERT_NE(sol, solomon.end());
  EXPECT_EQ(*sol, "AGGH\tSOL\tNFFN:2:702,704 YBBN:2:700,706 AYPY:1:713 NVSS:1:722:r");
  EXPECT_GT(airlines_flying_from("EGLL"), 50u);
  EXPECT_EQ(airlines_flying_from("NOPE"), 0u);

  const TypePerformance* jumbo = performance_of("B744");
  ASSERT_TRUE(jumbo);
  EXPECT_EQ(jumbo->family, "B747");
  EXPECT_EQ(jumbo->familyName, "Boeing 747");
  EXPECT_TRUE(jumbo->widebody);
  EXPECT_EQ(performance_of("A320")->familyName, "Airbus A320 family");

  const auto heathrow = hub_position("EGLL");
  ASSERT_TRUE(heathrow);
  EXPECT_NEAR(heathrow->first, 51.47, 0.01);
  EXPECT_NEAR(heathrow->second, -0.46, 0.01);

  EXPECT_TRUE(is_busiest_airport("EGLL"));
  EXPECT_FALSE(is_busiest_airport("AGGH"));
  const auto busiest = busiest_airports(route_network(), 50);
  EXPECT_EQ(busiest.size(), 50u);
  // A second call must return the same airports in the same order, ties included.
  EXPECT_EQ(busiest, busiest_airports(route_network(), 50));
  for (std::string_view code : busiest) EXPECT_TRUE(is_busiest_airport(code)) << code;
}

// Every table of the program keeps its stated form, and the tables agree with each other.
TEST(EmbeddedTables, HaveTheStatedForms) {
  // Field and line counts are inclusive bounds. They are tighter than the parsers': the airline
  // parser accepts three fields, but a built-in airline line needs at least five.
  const struct {
    std::string_view name;
    std::string_view text;
    std::size_t min_fields, max_fields;
    std::size_t min_lines, max_lines;
    bool unique;
  } tables[] = {
      {"route network", route_network_text(), 3, 3, 20000, 100000, false},
      {"airlines", airline_table_text(), 5, 8, 500, 5000, true},
      {"fleets", fleet_table_text(), 2, 2, 100, 2000, true},
      {"families", family_table_text(), 2, 2, 100, 2000, true},
      {"ICAO types", icao_type_table_text(), 5, 5, 1000, 5000, true},
      {"aircraft classes", aircraft_class_table_text(), 4, 4, 100, 1000, true},
      {"performance", performance_table_text(), 8, 8, 50, 500, true},
  };
  for (const auto& table : tables) {
    const auto lines = lines_of(table.text);
    EXPECT_GE(lines.size(), table.min_lines) << table.name;
    EXPECT_LE(lines.size(), table.max_lines) << table.name;
    std::string_view previous;
    for (std::string_view line : lines) {
      const auto f = fields_of(line);
      EXPECT_GE(f.size(), table.min_fields) << table.name << ": " << line;
      EXPECT_LE(f.size(), table.max_fields) << table.name << ": " << line;
      if (table.unique) {
        // A strict "less than" proves sorting and uniqueness together. As previous starts out
        // empty, an empty first key fails as well.
        EXPECT_LT(previous, f[0]) << table.name << " keys are sorted and unique";
      } else {
        // An airport has one line for each of several airlines, so its code repeats and whole
        // lines are compared instead.
        EXPECT_LE(previous, line) << table.name << " lines are sorted";
      }
      previous = table.unique ? f[0] : line;
    }
  }
  EXPECT_EQ(route_network_text().size() > 1'000'000, true);

  const auto& performance = performance_table();
  // Collects the families that have performance figures; the fleet families further down must all
  // be among them.
  std::set<std::string_view> families;
  for (const auto& [code, row] : performance.rows) families.insert(row.family);
  EXPECT_GT(families.size(), 30u);
  for (std::string_view line : lines_of(fleet_table_text())) {
    // The key comes from the table's own text, so the lookup must find a row. A line that the
    // parser skipped would leave nothing to dereference.
    for (const auto& [type, count] : *airline_fleet(fields_of(line)[0])) {
      EXPECT_TRUE(performance.find(type)) << "fleet type " << type << " has performance figures";
      EXPECT_GT(count, 0u);
    }
  }
  for (std::string_view line : lines_of(family_table_text())) {
    for (std::string_view family : *fleet_families(fields_of(line)[0])) {
      EXPECT_TRUE(families.contains(family)) << family;
    }
  }
  std::unordered_set<std::string_view> airlines;
  for (const auto& [airport, lines] : route_network()) {
    for (std::string_view line : lines) {
      const auto f = fields_of(line);
      EXPECT_TRUE(airline_by_icao(f[1])) << "route airline " << f[1] << " is in the airline table";
      airlines.insert(f[1]);
      // Reads the entries as the program does, so a destination that the airport data doesn't know
      // shows up here.
      for (const Route& route : routes_of_line(line)) {
        EXPECT_TRUE(airports::airport_by_code(route.to)) << route.to;
      }
    }
  }
  // Each route airline was found in the airline table above, so equal sizes mean the reverse holds
  // too: every airline in the table has at least one route line.
  EXPECT_EQ(airlines.size(), airline_table().rows.size());
}

}  // namespace
}  // namespace tbn::routes
