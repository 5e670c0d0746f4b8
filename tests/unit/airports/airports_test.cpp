/*
 * Checks the airport look-ups against the embedded tables and then against two small tables
 * written here, whose odd lines bring out the reading rules. The embedded tests expect exact field
 * values, so a change of the table data can require a change here. The nearest-airport search is
 * also compared with a plain scan of the table text that shares only the distance function with
 * these tests. The rest covers the JSON forms of a place and the runway helpers, which take
 * hand-built values and need no table.
 */
#include "airports/airports.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/helpers.h"

namespace tbn::airports {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

// A point `nm` nautical miles due north of a position.
double north_of(double latitude, double nm) {
  // A minute of latitude is about one nautical mile, so 3 nm adds 0.05 degrees. A negative
  // distance goes south. The result is approximate, so expectations built on it should keep clear
  // of an exact limit.
  return latitude + nm / 60.0;
}

TEST(AirportByCode, FindsExactCodesOnly) {
  const auto lax = airport_by_code("KLAX");
  ASSERT_TRUE(lax);
  EXPECT_EQ(lax->code, "KLAX");
  EXPECT_EQ(lax->iata, "LAX");
  EXPECT_EQ(lax->name, "Los Angeles International Airport");
  EXPECT_EQ(lax->town, "Los Angeles");
  EXPECT_DOUBLE_EQ(lax->latitude, 33.9425);
  EXPECT_DOUBLE_EQ(lax->longitude, -118.4080);

  // The code is compared as it is given: no case folding and no trimming, unlike the text search,
  // which accepts both.
  EXPECT_FALSE(airport_by_code("klax"));
  EXPECT_FALSE(airport_by_code(" KLAX"));
  EXPECT_FALSE(airport_by_code("KLAX "));
  EXPECT_FALSE(airport_by_code(""));
}

// An empty field becomes an absent value, not an empty string, and the JSON writes it as null and
// keeps the member.
TEST(AirportByCode, EmptyFieldsAreAbsent) {
  const auto dalhousie = airport_by_code("DALH");
  ASSERT_TRUE(dalhousie);
  EXPECT_FALSE(dalhousie->iata);
  EXPECT_FALSE(dalhousie->town);
  EXPECT_EQ(rec::to_text(*dalhousie),
            R"({"code":"DALH","iata":null,"name":"Dalhousie Airport","town":null,"latitude":-26.423,)"
            R"("longitude":135.5093})");
}

// The result is keyed by the IATA code asked for. A code without an airport has no entry at all,
// so callers must look before they read.
TEST(AirportsForIata, GivesThePlaceOfEachCodeFound) {
  const std::vector<std::string_view> codes{"LAX", "JFK", "QQQ"};
  const auto found = airports_for_iata(codes);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.at("LAX").code, "KLAX");
  EXPECT_EQ(found.at("JFK").code, "KJFK");
  EXPECT_TRUE(airports_for_iata(std::vector<std::string_view>{"QQQ"}).empty());
}

// An unknown code is left out of the result and doesn't fail the whole set, so two codes asked
// give one entry here.
TEST(AirportsForCodes, AddsCountryAndLongestRunway) {
  const std::vector<std::string_view> codes{"KLAX", "NOPE"};
  const auto found = airports_for_codes(codes);
  ASSERT_EQ(found.size(), 1u);
  const AirportFacts& lax = found.at("KLAX");
  EXPECT_EQ(lax.place.iata, "LAX");
  EXPECT_EQ(lax.country, "US");
  EXPECT_EQ(lax.longestRunwayFt, 12923.0);
  EXPECT_TRUE(airports_for_codes({}).empty());
}

TEST(AirportWithRunways, ReadsTheAirportAndItsRunwaysInTableOrder) {
  const auto lax = airport_with_runways("KLAX");
  ASSERT_TRUE(lax);
  EXPECT_EQ(lax->place.code, "KLAX");
  EXPECT_EQ(lax->size, "large");
  EXPECT_EQ(lax->elevationFt, 125.0);
  EXPECT_EQ(lax->country, "US");
  EXPECT_FALSE(lax->inUseFrom);
  ASSERT_EQ(lax->runways.size(), 4u);
  const Runway& first = lax->runways[0];
  EXPECT_EQ(first.lengthFt, 8926.0);
  EXPECT_EQ(first.widthFt, 150.0);
  EXPECT_EQ(first.surface, "CON");
  ASSERT_EQ(first.ends.size(), 2u);
  EXPECT_EQ(first.ends[0].name, "06L");
  EXPECT_EQ(first.ends[0].lat, 33.9491);
  EXPECT_EQ(first.ends[0].lon, -118.431);
  EXPECT_EQ(first.ends[0].heading, 83.0);
  EXPECT_EQ(first.ends[1].name, "24R");
  EXPECT_EQ(first.ends[1].heading, 263.0);
  // The names come flattened: runway by runway in table order, and both ends of a runway before
  // the next one, so four runways give eight names.
  EXPECT_EQ(runway_designators(lax->runways),
            (std::vector<std::string>{"06L", "24R", "06R", "24L", "07L", "25R", "07R", "25L"}));
  EXPECT_FALSE(airport_with_runways("ZZZZZ"));
}

TEST(NearestAirport, FindsTheAirportAtAPosition) {
  // About half a mile from the airport's own position, far inside the reach of a large airport.
  const auto near_lax = nearest_airport(33.95, -118.40);
  ASSERT_TRUE(near_lax);
  EXPECT_EQ(near_lax->code, "KLAX");
  EXPECT_FALSE(nearest_airport(0, -140));  // the middle of the Pacific
  // A coordinate that isn't finite gives no airport, the same answer as a place with nothing near.
  EXPECT_FALSE(nearest_airport(std::nan(""), -118.40));
  EXPECT_FALSE(nearest_airport(33.95, std::numeric_limits<double>::infinity()));
}

// The look-up as the tables define it: every line, in table order, on every call.
struct ScannedLine {
  std::string code;
  // The weight multiplies the distance, so a higher one makes an airport harder to choose.
  double latitude, longitude, weight;
};

// Splits the text by itself and doesn't use the tables' own reader, so that an error there can't
// hide in both sides of the comparison. Lines with fewer than five fields or an unreadable
// position are dropped, and the rest keep table order, which decides ties later.
std::vector<ScannedLine> readable_lines(std::string_view table) {
  std::vector<ScannedLine> lines;
  std::size_t pos = 0;
  while (pos < table.size()) {
    std::size_t end = table.find('\n', pos);
    // The last line may lack its line feed. It then ends at the end of the text, and the next
    // position lies past it, which stops the loop.
    if (end == std::string_view::npos) end = table.size();
    const auto line = table.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string_view::npos; start = tab + 1) {
      fields.emplace_back(line.substr(start, tab - start));
    }
    // What follows the last tab is a field too, even when empty: "A\t" gives two fields. A line
    // without a tab gives one.
    fields.emplace_back(line.substr(start));
    if (fields.size() < 5) continue;
    char* stop = nullptr;
    const double lat = std::strtod(fields[3].c_str(), &stop);
    // strtod must consume the whole field, so "12x" is refused. The empty field needs its own
    // test, because strtod reads it as 0 and stops at the terminator, which would pass as a valid
    // zero.
    if (fields[3].empty() || *stop) continue;
    const double lon = std::strtod(fields[4].c_str(), &stop);
    if (fields[4].empty() || *stop) continue;
    // With the limit of 6 weighted miles, a large airport is found up to 6 nm away, a medium one
    // up to about 4.3 nm (6 / 1.4) and a small one up to about 2.7 nm (6 / 2.2).
    lines.push_back({fields[0], lat, lon, fields[2] == "L" ? 1.0 : fields[2] == "M" ? 1.4 : 2.2});
  }
  return lines;
}

std::optional<std::string> nearest_by_scan(const std::vector<ScannedLine>& lines, double latitude,
                                           double longitude) {
  const ScannedLine* best = nullptr;
  double best_weighted = 0;
  for (const ScannedLine& line : lines) {
    // This only saves time: 0.15 degrees of latitude is about 9 nm, and as no weight is below 1, a
    // line skipped here would be over the limit of 6 anyway. Longitude gets no such shortcut,
    // since its degrees shrink towards the poles.
    if (std::abs(line.latitude - latitude) > 0.15) continue;
    const double weighted = distance_nm(latitude, longitude, line.latitude, line.longitude) * line.weight;
    // The strict comparison keeps the earlier line when two weigh the same, so the search under
    // test must settle ties by table order as well.
    if (weighted <= 6.0 && (!best || weighted < best_weighted)) {
      best = &line;
      best_weighted = weighted;
    }
  }
  return best ? std::optional(best->code) : std::nullopt;
}

TEST(NearestAirport, AgreesWithAScanOfTheWholeTable) {
  const auto scanned = readable_lines(airport_table_text());
  const auto lines = tables().airport_lines();
  // The fixed seed repeats the same sample on every run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 random(20240611);
  std::uniform_real_distribution<double> offset(-0.12, 0.12);
  std::uniform_int_distribution<std::size_t> pick(0, lines.size() - 1);
  int found = 0;
  for (int i = 0; i < 2000; ++i) {
    const auto place = place_from_row(lines[pick(random)]);
    ASSERT_TRUE(place);
    // Even rounds move up to 0.12 degrees, about 7 nm of latitude, which crosses the limit and
    // gives misses. Odd rounds stay within 0.036 degrees, about 2 nm, where answers and contests
    // between neighbours are likelier.
    const double latitude = place->latitude + offset(random) * (i % 2 ? 0.3 : 1.0);
    const double longitude = place->longitude + offset(random) * (i % 2 ? 0.3 : 1.0);
    const auto expected = nearest_by_scan(scanned, latitude, longitude);
    const auto got = nearest_airport(latitude, longitude);
    ASSERT_EQ(got ? std::optional(got->code) : std::nullopt, expected) << latitude << ", " << longitude;
    found += expected ? 1 : 0;
  }
  EXPECT_GT(found, 500);  // the sample exercises real answers, not only misses
}

// A small table in the same form, for the rules the embedded data don't show.
constexpr std::string_view kAirports =
    "AAAA\t\tL\t10.0000\t20.0000\tBig Field\tBigtown\t100\tXA\n"
    "BBBB\tBBB\tS\t10.0500\t20.0000\tSmall Strip\t\t\tXA\n"
    "CCCC\tBBB\tM\t40.0000\t20.0000\tMiddle\tMidtown\t50\tXB\n"
    "DDDD\tDDD\tL\t40.3000\t20.0000\tBorder\t\t\tXC\r\n"
    "EEEE\t\tS\tnorth\t20.0000\tBroken\t\t\tXD\n"
    "FFFF\t\tS\t-30.0000\t20.0000\n"
    "AAAA\t\tL\t11.0000\t21.0000\tSecond AAAA\t\t\tXE\n"
    "no tabs here";
// A row is code, length, width and surface, then a group of four for each end: name, latitude,
// longitude, heading. The rows vary what is missing: positions, a heading, a length, part of a
// group, or nearly everything.
constexpr std::string_view kRunways =
    "AAAA\t9000\t150\tASP\t09\t10.00000\t19.99000\t90.0\t27\t10.00000\t20.01000\t270.0\n"
    "AAAA\t12000\t200\tCON\t18\t\t\t180.0\n"
    "BBBB\t0\t\tGRS\t03\t\t\t\t21\t\t\t210.0\n"
    "BBBB\t\t\t\n"
    "CCCC\t\t\tTURF\t01\t\t\t10.0\t19\n"
    "short\t100\n";

TEST(AirportTables, WeighsLargeAirportsAgainstNearerSmallOnes) {
  const AirportTables t(kAirports, kRunways);
  // 5 nm north of AAAA and 2 nm from BBBB (3 nm north of AAAA): the small strip wins, 4.4 against 5.0.
  EXPECT_EQ(t.nearest_airport(north_of(10, 5), 20)->code, "BBBB");
  // 3 nm from a small airport with nothing else near: 6.6 weighted is too far.
  EXPECT_FALSE(t.nearest_airport(north_of(-30, 3), 20));
  // 2.5 nm from a small airport weighs 5.5, just inside the limit of 6.
  EXPECT_EQ(t.nearest_airport(north_of(-30, 2.5), 20)->code, "FFFF");
  // 4 nm from a medium airport (5.6) is found, 4.5 nm (6.3) is not.
  EXPECT_EQ(t.nearest_airport(north_of(40, -4), 20)->code, "CCCC");
  EXPECT_FALSE(t.nearest_airport(north_of(40, -4.5), 20));
}

TEST(AirportTables, ReadsLinesAsTheTablesDefineThem) {
  const AirportTables t(kAirports, kRunways);
  EXPECT_EQ(t.airport_by_code("AAAA")->name, "Big Field");  // the first of two lines wins
  EXPECT_EQ(t.airport_by_code("DDDD")->code, "DDDD");       // a carriage return before the line feed goes
  EXPECT_EQ(t.airport_with_runways("DDDD")->country, "XC");
  EXPECT_FALSE(t.airport_by_code("EEEE"));  // a latitude that isn't a number
  EXPECT_FALSE(t.airport_by_code("no"));
  EXPECT_FALSE(t.airport_by_code("no tabs here"));  // field 1 of a line without a tab is the whole line

  const auto fox = t.airport_with_runways("FFFF");
  ASSERT_TRUE(fox);
  EXPECT_FALSE(fox->place.name);
  EXPECT_FALSE(fox->elevationFt);
  EXPECT_FALSE(fox->country);
  EXPECT_EQ(fox->size, "small");
}

TEST(AirportTables, ReadsRunwayRows) {
  const AirportTables t(kAirports, kRunways);
  const auto big = t.airport_with_runways("AAAA");
  ASSERT_EQ(big->runways.size(), 2u);
  ASSERT_EQ(big->runways[1].ends.size(), 1u);  // a row of eight fields has one end
  EXPECT_EQ(big->runways[1].ends[0].name, "18");
  EXPECT_FALSE(big->runways[1].ends[0].lat);

  const auto strip = t.airport_with_runways("BBBB");
  ASSERT_EQ(strip->runways.size(), 2u);
  ASSERT_EQ(strip->runways[0].ends.size(), 1u);  // the end without a heading is left out
  EXPECT_EQ(strip->runways[0].ends[0].name, "21");
  // A length of "0" is read as zero, while an empty field, like the width here, is absent. The two
  // stay distinct in the row, though neither counts towards the longest runway.
  EXPECT_EQ(strip->runways[0].lengthFt, 0.0);
  EXPECT_FALSE(strip->runways[0].widthFt);
  EXPECT_FALSE(strip->runways[1].surface);
  EXPECT_TRUE(strip->runways[1].ends.empty());

  // An incomplete group of four at the end of a row is ignored.
  EXPECT_EQ(t.airport_with_runways("CCCC")->runways[0].ends.size(), 1u);
  // Four fields make a row even when three are empty, as the second BBBB row shows; two don't.
  EXPECT_FALSE(runway_from_row("short\t100"));
}

// Sets of codes treat a repeated line differently from the single look-up: here the last AAAA
// wins, there the first. EEEE is left out for its unreadable latitude and ZZZZ for not being in
// the table.
TEST(AirportTables, AnswersSetsOfCodes) {
  const AirportTables t(kAirports, kRunways);
  const std::vector<std::string_view> codes{"AAAA", "BBBB", "EEEE", "ZZZZ"};
  const auto facts = t.airports_for_codes(codes);
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts.at("AAAA").place.name, "Second AAAA");  // a later line replaces the earlier
  EXPECT_EQ(facts.at("AAAA").longestRunwayFt, 12000.0);
  EXPECT_FALSE(facts.at("BBBB").longestRunwayFt);  // only zero or empty lengths

  // A repeated IATA code goes to the larger airport.
  const auto iata = t.airports_for_iata(std::vector<std::string_view>{"BBB", "DDD"});
  EXPECT_EQ(iata.at("BBB").code, "CCCC");
  EXPECT_EQ(iata.at("DDD").code, "DDDD");
}

TEST(AirportTables, ListsTheCountriesAroundAPoint) {
  const AirportTables t(kAirports, kRunways);
  // CCCC (XB) and DDDD (XC) are 18 nm apart; both are within 40 nm of a point between them.
  EXPECT_EQ(t.airports_within(40.15, 20, 40), (std::vector<std::string>{"XB", "XC"}));
  // The point is CCCC itself, and DDDD, 18 nm north, falls outside the 10 nm radius.
  EXPECT_EQ(t.airports_within(40.0, 20, 10), (std::vector<std::string>{"XB"}));
  // Each country once, in the order of the table.
  EXPECT_EQ(t.airports_within(10.5, 20.5, 200), (std::vector<std::string>{"XA", "XE"}));
  EXPECT_TRUE(t.airports_within(0, 0, 40).empty());
}

TEST(PlaceJson, WritesAllSixMembersInOrder) {
  const Place place{"KLAX", "LAX", "Los Angeles International Airport", std::nullopt, 33.9425, -118.408};
  std::string text;
  rec::Writer w(text);
  serialize_place_field(w, place);
  EXPECT_EQ(text, R"({"code":"KLAX","iata":"LAX","name":"Los Angeles International Airport","town":null,)"
                  R"("latitude":33.9425,"longitude":-118.408})");
  // The value form dumps its members in alphabetical order, while the writer keeps the order of
  // the place, so the two texts differ for the same content.
  EXPECT_EQ(place_field_to_value(place).dump(),
            R"({"code":"KLAX","iata":"LAX","latitude":33.9425,"longitude":-118.408,)"
            R"("name":"Los Angeles International Airport","town":null})");
  EXPECT_TRUE(place_field_to_value(std::nullopt).is_null());
  std::string absent;
  rec::Writer none(absent);
  serialize_place_field(none, std::nullopt);
  EXPECT_EQ(absent, "null");
}

TEST(PlaceJson, ReadsObjectsAndArrays) {
  const Place expected{"KLAX", "LAX", std::nullopt, std::nullopt, 33.9425, -118.408};
  EXPECT_EQ(
      deserialize_place(R"({"code":"KLAX","iata":"LAX","town":null,"latitude":33.9425,"longitude":-118.408,)"
                        R"("elevation":125})"),
      expected);
  // An array is read by position, in the order the writer uses: code, IATA, name, town, latitude,
  // longitude. In an object the optional members may be missing, and an unknown one such as the
  // elevation is ignored.
  EXPECT_EQ(deserialize_place(R"(["KLAX","LAX",null,null,33.9425,-118.408])"), expected);
  EXPECT_EQ(deserialize_place(R"({"code":"X","latitude":1,"longitude":2})").latitude, 1.0);

  const struct {
    std::string_view json;
    std::string_view message;
  } refusals[] = {
      {R"({"code":"KLAX","longitude":1})", "missing field `latitude`"},
      {R"({"latitude":1,"longitude":1})", "missing field `code`"},
      {R"({"code":"A","iata":"B","iata":"C","latitude":1,"longitude":1})", "duplicate field `iata`"},
  };
  for (const auto& refusal : refusals) {
    try {
      deserialize_place(refusal.json);
      // Reached only if nothing was thrown. It records the failure and lets the remaining cases
      // run.
      ADD_FAILURE() << refusal.json;
    } catch (const rec::Error& e) {
      // Only the beginning is compared, so the error may add more after the message.
      EXPECT_TRUE(std::string_view(e.what()).starts_with(refusal.message)) << e.what();
    }
  }
}

TEST(SplitRunwayName, Table) {
  const struct {
    std::string_view in;
    std::optional<std::string> out;
  } cases[] = {
      {"6R", "06R"},          {"09L", "09L"},        {"27", "27"},         {"1C", "01C"},
      {"36", "36"},           {"06W", std::nullopt}, {"9l", std::nullopt}, {"H1", std::nullopt},
      {"009", std::nullopt},  {"37", std::nullopt},  {"00", std::nullopt}, {"", std::nullopt},
      {"12LR", std::nullopt},
  };
  // One digit is padded to two, the number must be 01 to 36, and at most one capital L, R or C may
  // follow. Anything else gives no name, including three digits such as "009".
  for (const auto& c : cases) EXPECT_EQ(split_runway_name(c.in), c.out) << c.in;
}

TEST(RunwayNames, KeepsCommonNames) {
  const std::vector<std::string> atis{"24R", "25L", "24R", "99"};
  const std::vector<std::string> known{"06L", "24R", "25L"};
  // The result follows the first list, with its order and its repeats; the second list only
  // decides what stays.
  EXPECT_EQ(common_names(atis, known), (std::vector<std::string>{"24R", "25L", "24R"}));
}

RunwayEnd end(std::string name, std::optional<double> headwind, std::optional<double> crosswind = {},
              bool active = false) {
  // The heading is always 10, so a result with 10 came from an end, and one with another heading
  // is the starting value.
  RunwayEnd e;
  e.name = std::move(name);
  e.heading = 10;
  e.headwindKt = headwind;
  e.crosswindKt = crosswind;
  e.active = active;
  return e;
}

TEST(BestEnd, PrefersHeadwindThenLengthAndTheLastOfEquals) {
  constexpr double kLowest = std::numeric_limits<double>::lowest();
  // The members are headwind, length, heading and crosswind. With the lowest headwind and no
  // length, this start loses even to an end without a headwind, as long as its runway has a
  // length.
  const BestEnd start{kLowest, 0, 0, 0};
  Runway runway{8000.0, std::nullopt, "ASP", {end("09", 5.0, 2.0), end("27", -5.0)}};
  EXPECT_EQ(best_end_of_runway(runway, start), (BestEnd{5, 8000, 10, 2}));

  // An end without a headwind counts as the lowest; equal pairs go to the later end.
  runway.ends = {end("09", std::nullopt), end("27", std::nullopt, 3.0)};
  EXPECT_EQ(best_end_of_runway(runway, start), (BestEnd{kLowest, 8000, 10, 3}));
  // The starting value wins over anything smaller.
  EXPECT_EQ(best_end_of_runway(runway, BestEnd{1, 0, 99, 0}), (BestEnd{1, 0, 99, 0}));

  // The grass runway has the most headwind but is the shortest, and the unknown length hides a
  // strong 8. Once the filter drops both, the two with 4 remain and the longer one, 9500 ft, wins
  // until its missing surface rules it out.
  const std::vector<Runway> runways{
      {3000.0, std::nullopt, "GRASS", {end("04", 9.0)}},
      {9000.0, std::nullopt, "asphalt", {end("09", 4.0)}},
      {9500.0, std::nullopt, std::nullopt, {end("18", 4.0)}},
      {std::nullopt, std::nullopt, "CON", {end("36", 8.0)}},
  };
  EXPECT_EQ(best_end_for_wind(runways, false, false, 9000, start).headwind, 9.0);
  // Filtered: shorter than two-thirds of 9000 ft is passed over (the unknown length counts as 0).
  EXPECT_EQ(best_end_for_wind(runways, true, false, 9000, start), (BestEnd{4, 9500, 10, 0}));
  // Paved only: the runway without a surface goes too.
  EXPECT_EQ(best_end_for_wind(runways, true, true, 9000, start), (BestEnd{4, 9000, 10, 0}));
}

TEST(StrongestCrosswind, TakesTheLargestMagnitudeOnActiveEnds) {
  const std::vector<Runway> runways{
      {8000.0, std::nullopt, std::nullopt, {end("09", 1.0, -12.0, true), end("27", 1.0, 20.0, false)}},
      {8000.0, std::nullopt, std::nullopt, {end("04", 1.0, 12.0, true), end("22", 1.0, std::nullopt, true)}},
  };
  // The 20 is on an inactive end and doesn't count. The -12 of "09" is taken as 12, and the equal
  // 12 of "04" doesn't replace it, so the first of equals stays, unlike in the choice of the best
  // end.
  EXPECT_EQ(strongest_crosswind(runways, {0.0, ""}), (std::pair<double, std::string>{12.0, "09"}));
  // The starting pair comes back unchanged, name included, when no active end exceeds it.
  EXPECT_EQ(strongest_crosswind(runways, {15.0, "x"}), (std::pair<double, std::string>{15.0, "x"}));
}

}  // namespace
}  // namespace tbn::airports
