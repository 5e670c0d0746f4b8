// The airport search and the map's marks over small tables: the kinds of match and their order,
// the limit of eight, the marks' size classes, names and ranks, and the marks asked by size and
// square of the world.
#include "airports/airport_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "airports/airports.h"
#include "briefing/routes.h"

namespace tbn::airports {
namespace {

std::vector<std::string> codes(const std::vector<FoundAirport>& found) {
  std::vector<std::string> out;
  for (const FoundAirport& f : found) out.push_back(f.code);
  return out;
}

// Code, IATA, size, latitude, longitude, name, town, elevation, country.
constexpr std::string_view kTable =
    "ALAB\t\tS\t1\t1\tAlabaster Strip\tAtlanta\t\tUS\n"
    "ATLA\tATL\tL\t1\t1\tHartsfield\tAtlanta\t\tUS\n"
    "BLAX\t\tS\t1\t1\tNew Laxford-on-Sea\tLaxton\t\tUS\n"
    "CLAX\t\tM\t1\t1\tLa Paz\tSouth/Lax\t\tUS\n"
    "DZZZ\tLAX\tS\t1\t1\tSomewhere\n"
    "GLAX\t\tL\t1\t1\tGalaxy Field\n"
    "KLAX\t\tL\t1\t1\tLos Angeles\tLos Angeles\t\tUS\n"
    "LA\t\tS\t1\t1\n"
    "LAX1\t\tS\t1\t1\tOne\n"
    "LAX22\t\tS\t1\t1\tTwo\n"
    "LAX3\t\tM\t1\t1\tThree\n"
    "NOPE\tX\n"
    "ZÉLA\t\tS\t1\t1\tÉtoile\tÉcole\n";

TEST(SearchAirports, OrdersByKindThenSizeThenCodeLength) {
  const AirportSearch search(kTable);
  // Exact code, exact IATA code, code beginning (medium first, then by code length), then the
  // names and towns by a word, then containing; a code holding the query matches no other way.
  EXPECT_EQ(codes(search.search("lax")),
            (std::vector<std::string>{"DZZZ", "LAX3", "LAX1", "LAX22", "CLAX", "BLAX", "GLAX"}));
  EXPECT_EQ(codes(search.search("  LAX\u00a0")), codes(search.search("lax")));
  EXPECT_EQ(codes(search.search("klax")), std::vector<std::string>{"KLAX"});
  EXPECT_TRUE(search.search(" \t\u3000").empty());
  EXPECT_TRUE(search.search("").empty());

  // Two bytes never match by containing: Atlanta holds "la" but no word of it begins so.
  EXPECT_EQ(codes(search.search("la")),
            (std::vector<std::string>{"LA", "LAX3", "LAX1", "LAX22", "CLAX", "BLAX"}));
  EXPECT_EQ(codes(search.search("lan")), (std::vector<std::string>{"ATLA", "ALAB"}));
  // Unicode lower case on both sides.
  EXPECT_EQ(codes(search.search("ÉCO")), std::vector<std::string>{"ZÉLA"});
  EXPECT_EQ(codes(search.search("zéla")), std::vector<std::string>{"ZÉLA"});
}

TEST(SearchAirports, GivesAtMostEightInTableOrderAmongEquals) {
  std::string table;
  for (int i = 0; i < 12; ++i) table += "AB" + std::to_string(10 + i) + "\t\tS\t1\t1\tField\n";
  const auto found = AirportSearch(table).search("ab");
  ASSERT_EQ(found.size(), 8u);
  EXPECT_EQ(found.front().code, "AB10");
  EXPECT_EQ(found.back().code, "AB17");
  EXPECT_EQ(found.front(), (FoundAirport{"AB10", std::nullopt, "Field", std::nullopt}));
}

std::size_t airlines_of(std::string_view code) {
  if (code == "BBBB") return 3;
  if (code == "CCCC") return 250'000;
  return 0;
}

TEST(AirportMarks, SizeNameAndRank) {
  const std::string airports =
      "AAAA\tAAA\tL\t38.7040\t-101.4739\tBig One\tTown\n"
      "BBBB\t\tM\t1.5\t2\tMiddle\n"
      "CCCC\t\tM\t0.25\t1e2\t\n"
      "DDDD\tDDD\tS\t10\t20\tSmall\tTown\n"
      "EEEE\t\tL\tx\t1\tNo position\n"
      "FFFF\t\tL\t1\n";
  const std::string runways =
      "AAAA\t0\t100\tASP\n"
      "BBBB\t123456\t100\tASP\n"
      "BBBB\t9000.5\t100\tASP\n"
      "CCCC\t4999.4\t100\tASP\n"
      "DDDD\t3000\t100\tASP\n";
  const auto marks = build_airport_marks(airports, runways, &airlines_of);
  EXPECT_EQ(airport_marks_json(marks), R"([["AAAA","AAA",0,38.704,-101.4739,"Big One",0],)"
                                       R"(["BBBB",null,1,1.5,2.0,"Middle",79999],)"
                                       R"(["CCCC",null,1,0.25,100.0,null,2000004999],)"
                                       R"(["DDDD","DDD",2,10.0,20.0,null,0]])");
}

// The squares as the map's page numbers them: from 90° S and 180° W, 36 across, the poles and
// 180° in the edge squares.
TEST(AirportMarks, SquaresOfTheWorld) {
  const std::vector<std::tuple<double, double, std::size_t>> cases = {
      {-90, -180, 0},    {0, 0, 342},          {-37.008, 174.792, 215}, {33.9425, -118.408, 438},
      {90, 180, 612},    {89.9999, -180, 612}, {-0.5, 179.99, 323},     {10, -170, 361},
      {-1e-9, 540, 288}, {5, -540, 324},
  };
  for (const auto& [latitude, longitude, square] : cases)
    EXPECT_EQ(mark_square(latitude, longitude), square) << latitude << ", " << longitude;
}

TEST(AirportMarks, BySizeAndSquare) {
  const std::string airports =
      "AAAA\tAAA\tL\t38.7040\t-101.4739\tBig One\tTown\n"
      "BBBB\t\tM\t1.5\t2\tMiddle\n"
      "CCCC\t\tM\t0.25\t1e2\t\n"
      "DDDD\tDDD\tS\t10\t20\tSmall\tTown\n"
      "EEEE\t\tS\t1\t9\n";
  const std::string runways = "BBBB\t9000.5\t100\tASP\nCCCC\t4999.4\t100\tASP\nEEEE\t3000\t100\tASP\n";
  using List = std::optional<std::vector<std::uint64_t>>;
  struct Case {
    List sizes, squares;
    std::vector<std::string> codes;
    std::size_t airlines_asked;  // the routes are counted only for ranked marks
  };
  const std::size_t square_bbbb = mark_square(1.5, 2);
  ASSERT_EQ(square_bbbb, mark_square(1, 9)) << "EEEE shares BBBB's square";
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, {"AAAA", "BBBB", "CCCC", "DDDD", "EEEE"}, 3},
      {List{{0}}, std::nullopt, {"AAAA"}, 1},
      {List{{2}}, std::nullopt, {"DDDD", "EEEE"}, 0},
      {List{{1, 2}}, List{{square_bbbb}}, {"BBBB", "EEEE"}, 1},
      {std::nullopt, List{{square_bbbb, mark_square(10, 20)}}, {"BBBB", "DDDD", "EEEE"}, 1},
      {List{std::vector<std::uint64_t>{}}, std::nullopt, {}, 0},
      {std::nullopt, List{std::vector<std::uint64_t>{}}, {}, 0},
  };
  const auto every = build_airport_marks(airports, runways, &airlines_of);
  for (const Case& c : cases) {
    std::size_t asked = 0;
    const auto counting = [&asked](std::string_view code) {
      ++asked;
      return airlines_of(code);
    };
    const auto filter = MarkFilter::from(c.sizes, c.squares);
    ASSERT_TRUE(filter.ok());
    const auto marks = build_airport_marks(airports, runways, counting, filter.value());
    std::vector<std::string> codes;
    for (const AirportMark& mark : marks) {
      codes.push_back(mark.code);
      // Each as it is among all of them: the same name and rank.
      EXPECT_EQ(mark, *std::find_if(every.begin(), every.end(),
                                    [&](const AirportMark& m) { return m.code == mark.code; }));
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(asked, c.airlines_asked);
  }
}

TEST(AirportMarks, RefusesSizesAndSquaresThatDontExist) {
  using List = std::optional<std::vector<std::uint64_t>>;
  const std::vector<std::tuple<List, List, std::string>> cases = {
      {List{{0, 3}}, std::nullopt, "there is no mark size 3: they are 0 (large), 1 (medium) and 2 (small)"},
      {std::nullopt, List{{647, 648}}, "there is no square 648 of the world: they are 0 to 647"},
      {List{{1}}, List{{UINT64_MAX}},
       "there is no square 18446744073709551615 of the world: they are 0 to 647"},
  };
  for (const auto& [sizes, squares, sentence] : cases) {
    const auto filter = MarkFilter::from(sizes, squares);
    ASSERT_FALSE(filter.ok());
    EXPECT_EQ(filter.sentence(), sentence);
  }
}

// The embedded marks count their airlines in one pass over the routes; the ranks must be the route
// network's own.
TEST(AirportMarks, EmbeddedRanksCountTheRouteNetworksAirlines) {
  const auto marks = airport_marks();
  ASSERT_GT(marks.size(), 10'000u);
  // Some airport has airlines, or equal ranks would prove nothing.
  EXPECT_TRUE(std::any_of(marks.begin(), marks.end(), [](const AirportMark& m) { return m.rank >= 20'000; }));
  EXPECT_EQ(marks,
            build_airport_marks(airport_table_text(), runway_table_text(), &routes::airlines_flying_from));
}

// The answer lets go of the tables' pages: read again, they are what they were.
TEST(AirportMarks, TheTablesReadTheSameAfterTheMarksAreMade) {
  const std::string airports(airport_table_text());
  const std::string routes(routes::route_network_text());
  const std::string first = embedded_airport_marks_json();
  EXPECT_EQ(airport_table_text(), airports);
  EXPECT_EQ(routes::route_network_text(), routes);
  EXPECT_EQ(embedded_airport_marks_json(), first);
}

}  // namespace
}  // namespace tbn::airports
