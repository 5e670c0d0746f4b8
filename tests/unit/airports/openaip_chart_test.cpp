/*
 * Checks the step from parsed openAIP records to the chart of one airport, using literal inputs.
 * The text forms of limits, numbers and frequencies come first, then the conversion of airspaces,
 * navaids and airports, then the choice of what lies near an airport and its JSON text. The chart
 * tests pass raw airspaces through the real conversion in data_of but hand over navaids, points
 * and frequencies already converted. Airspaces made by the helpers carry no limits, so a test that
 * needs one sets it afterwards.
 */
#include "airports/openaip_chart.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

namespace tbn::openaip {
namespace {

// Degrees of latitude for a distance along a meridian, on the sphere the chart measures with.
double degrees_north(double nm) {
  // The circumference is pi times 6880.13, about 21,614.6 nm, which makes a degree about 60.04 nm:
  // 41 nm north is about 0.683 degrees. It must agree with the chart's own sphere, as some cases
  // below lie just 0.1 nm from a limit.
  return nm * 360 / (std::numbers::pi * 6880.13);
}

// The given corner is the south-west one, longitude first, and size is in degrees. The first
// position is repeated at the end to close the ring.
Ring square(double lon, double lat, double size) {
  return {{lon, lat}, {lon + size, lat}, {lon + size, lat + size}, {lon, lat + size}, {lon, lat}};
}

Feature<AirspaceIn> airspace(std::uint8_t type, std::string name, std::optional<std::uint8_t> icao_class,
                             std::optional<Geometry> geometry) {
  // The two empty values are the upper and lower limits, which limit_text turns into "?".
  return {{std::move(name), type, icao_class, std::nullopt, std::nullopt}, std::move(geometry)};
}

// Type 4 converts to the kind "ctr" and is kept, so in the chart tests the geometry and the name
// alone decide what happens to the airspace.
Feature<AirspaceIn> airspace_at(std::string name, Geometry geometry) {
  return airspace(4, std::move(name), 3, std::move(geometry));
}

// A Limit is value, unit, datum. Zero or less above ground is "SFC", while -1200 with datum 1
// keeps its sign. Unit 6 is already a flight level, rounded and padded to three digits whatever
// the datum (245.5 gives FL246), and 9500 ft with datum 2 is divided by 100 to FL095. The 300 in
// unit 0 is converted to feet, about 984, and shown as a round 980.
TEST(LimitText, WritesLimitsForAPilot) {
  const struct {
    std::optional<Limit> limit;
    const char* text;
  } cases[] = {
      {std::nullopt, "?"},
      {Limit{0, 1, 0}, "SFC"},
      {Limit{-10, 1, 0}, "SFC"},
      {Limit{1500, 1, 0}, "1,500 ft AGL"},
      {Limit{4500, 1, 1}, "4,500 ft"},
      {Limit{95, 6, 1}, "FL095"},
      {Limit{95, 6, 0}, "FL095"},
      {Limit{245.5, 6, 2}, "FL246"},
      {Limit{9500, 1, 2}, "FL095"},
      {Limit{300, 0, 1}, "980 ft"},
      {Limit{300, 0, 0}, "980 ft AGL"},
      {Limit{12500, 1, 1}, "12,500 ft"},
      {Limit{12500, 3, 7}, "12,500 ft"},
      {Limit{-1200, 1, 1}, "-1,200 ft"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(limit_text(c.limit), c.text) << c.text;
  }
}

// Rounding has to come before grouping, or 999.5 would miss its comma in "1,000". Halves go away
// from zero, so -2.5 gives -3, and -0.4 becomes "0" without a minus sign.
TEST(GroupThousands, RoundsHalvesAwayAndGroupsByThree) {
  const struct {
    double x;
    const char* text;
  } cases[] = {{950, "950"},     {12500, "12,500"}, {1234567, "1,234,567"}, {-1200, "-1,200"},
               {999.5, "1,000"}, {-0.4, "0"},       {-2.5, "-3"},           {100000, "100,000"}};
  for (const auto& c : cases) {
    EXPECT_EQ(group_thousands(c.x), c.text) << c.x;
  }
}

// Unit 1 loses the zeros after its decimal point and the point too, but never those of a whole
// number: "345.000" gives 345 and "340" stays. Unit 2 is cut back to no fewer than two decimals,
// so "118.050" gives 118.05 and "113.800" gives 113.80, yet "121.5" isn't padded. Text that isn't
// a plain decimal, or has another unit, passes unchanged.
TEST(FrequencyText, TrimsAsTheUnitWants) {
  const struct {
    Radio radio;
    const char* text;
  } cases[] = {
      {{"345.000", 1}, "345 kHz"}, {{"415.5", 1}, "415.5 kHz"},   {{"340", 1}, "340 kHz"},
      {{"100", 1}, "100 kHz"},     {{"118.050", 2}, "118.05"},    {{"118.025", 2}, "118.025"},
      {{"121.5", 2}, "121.5"},     {{"113.800", 2}, "113.80"},    {{"110.30", 2}, "110.30"},
      {{"1.2.30", 2}, "1.2.30"},   {{"118.0500", 0}, "118.0500"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frequency_text(c.radio), c.text) << c.radio.value;
  }
}

TEST(ConvertAirspaces, KindsClassesAndWhatIsDropped) {
  const Geometry box{Polygon{square(8, 50, 1)}};
  // For type 0 the name and class decide: class 2 gives "cta" unless the name contains CFZ or MBZ
  // in capitals, even inside a word as in "XMBZ"; class 5 or no class gives "other". Types 10, 11,
  // 15 and 27 are dropped, as are airspaces without geometry, with a point, or with empty rings.
  // Of the 16 records 9 remain.
  Collection<AirspaceIn> in{{
      airspace(0, "FRANKFURT CTA", 2, box),
      airspace(0, "SOMETHING CFZ", 2, box),
      airspace(0, "A MBZ ZONE", 2, box),
      airspace(0, "XMBZ", 2, box),
      airspace(0, "mbz low", 2, box),
      airspace(0, "PLAIN", 5, box),
      airspace(0, "PLAIN", std::nullopt, box),
      airspace(36, "CTR", 8, box),
      airspace(37, "NEW", 6, box),
      airspace(10, "FIR", 0, box),
      airspace(11, "UIR", 0, box),
      airspace(15, "ADIZ", 0, box),
      airspace(27, "FIS", 0, box),
      airspace(1, "NO GEOMETRY", 0, std::nullopt),
      airspace(1, "POINT", 0, Geometry{Position{8, 50}}),
      airspace(1, "EMPTY RINGS", 0, Geometry{MultiPolygon{Polygon{Ring{}}}}),
  }};
  const auto out = convert_airspaces(std::move(in));
  // The survivors keep the order of the input, which the checks by index further down rely on.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"FRANKFURT CTA", "cta"}, {"SOMETHING CFZ", "other"}, {"A MBZ ZONE", "other"}, {"XMBZ", "other"},
      {"mbz low", "cta"},       {"PLAIN", "other"},         {"PLAIN", "other"},      {"CTR", "ctr"},
      {"NEW", "other"}};
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(std::pair(out[i].name, out[i].kind), expected[i]) << i;
  }
  // Class numbers count letters from A, so 2 is C, 5 is F and 6 is G. The 8 of "CTR" has no letter
  // and ends up like a missing class.
  EXPECT_EQ(out[0].icao_class, 'C');
  EXPECT_EQ(out[5].icao_class, 'F');
  EXPECT_FALSE(out[6].icao_class);
  EXPECT_FALSE(out[7].icao_class);
  EXPECT_EQ(out[8].icao_class, 'G');
  EXPECT_EQ(out[0].lower, "?");
  // The box is west, south, east, north, which for the one-degree square at 8, 50 gives 8, 50, 9,
  // 51.
  EXPECT_EQ(out[0].box, (std::array<double, 4>{8, 50, 9, 51}));
}

// A navaid needs a point: the one with a polygon and the one without geometry are dropped. A type
// without a name of its own, here 9, falls back to "Navaid", and a missing frequency becomes empty
// text.
TEST(ConvertNavaids, KindFrequencyAndPointsOnly) {
  Collection<NavaidIn> in{{
      {{"FRANKFURT", "FFM", 4, Radio{"114.200", 2}}, Geometry{Position{8.6, 50}}},
      {{"NOWHERE", "NWH", 9, std::nullopt}, Geometry{Position{8, 50}}},
      {{"AREA", "AR", 2, std::nullopt}, Geometry{Polygon{square(8, 50, 1)}}},
      {{"LOST", "LS", 2, std::nullopt}, std::nullopt},
  }};
  const auto out = convert_navaids(std::move(in));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, "VOR-DME");
  EXPECT_EQ(out[0].freq, "114.20");
  EXPECT_EQ(out[1].kind, "Navaid");
  EXPECT_EQ(out[1].freq, "");
}

TEST(ConvertAirports, OrdersAndMergesTheList) {
  // EDDS appears twice to show that a later record replaces the earlier list instead of adding to
  // it. Records with no code, an empty code or no frequencies leave no entry, and " eddk " stays
  // as written because codes aren't trimmed here.
  std::vector<AirportIn> in{
      {"EDDF",
       {{"118.1", 14, "Tower", true}, {"121.9", 9, " Ground ", false}, {"127.25 ", 15, "ATIS", false}},
       {{"09", {{0, Radio{"110.3", 2}}, {3, Radio{"111.1", 2}}, {1, Radio{"109.9", 1}}, {2, std::nullopt}}}}},
      {"EDDS",
       {{"119.9", 14, "Tower", false},
        {"118.8", 14, "Tower", true},
        {"121.5", 25, "", false},
        {"121.5", 25, "", false},
        {"1", 99, "Odd", false}},
       {}},
      {std::nullopt, {{"1", 14, "X", false}}, {}},
      {"", {{"1", 14, "X", false}}, {}},
      {"EMPT", {}, {}},
      {"EDDS", {{"122.0", 14, "Later", false}}, {}},
      {" eddk ", {{"1", 14, "K", false}}, {}},
  };
  const auto out = convert_airports(std::move(in));
  ASSERT_EQ(out.size(), 3u);
  const auto& eddf = out.at("EDDF");
  ASSERT_EQ(eddf.size(), 4u);
  // The last member is the rank that sorts the list: ATIS 0, Ground 3, Tower 4, ILS 10. The spaces
  // around " Ground " and "127.25 " are gone.
  EXPECT_EQ(eddf[0], (Frequency{"ATIS", "127.25", "ATIS", false, 0}));
  EXPECT_EQ(eddf[1], (Frequency{"Ground", "121.9", "Ground", false, 3}));
  EXPECT_EQ(eddf[2], (Frequency{"Tower", "118.1", "Tower", true, 4}));
  // Of the runway's four approach aids just the first gives a row, named after the runway.
  EXPECT_EQ(eddf[3], (Frequency{"ILS 09", "110.3", "ILS", false, 10}));
  ASSERT_EQ(out.at("EDDS").size(), 1u);
  EXPECT_EQ(out.at("EDDS")[0].name, "Later");
  EXPECT_TRUE(out.contains(" eddk "));

  // The Stuttgart list again, now without a later record to replace it. Its five rows become four
  // as the equal 121.5 rows merge. The primary tower comes before the other although it was listed
  // second, and an unknown type sorts ahead of Emergency.
  std::vector<AirportIn> towers{{"EDDS",
                                 {{"119.9", 14, "Tower", false},
                                  {"118.8", 14, "Tower", true},
                                  {"121.5", 25, "Emergency", false},
                                  {"121.5", 25, "Emergency", false},
                                  {"1", 99, "Odd", false}},
                                 {}}};
  // The list is copied out of a map that lives only until the end of this statement, so a
  // reference here would dangle.
  const auto stuttgart = convert_airports(std::move(towers)).at("EDDS");
  ASSERT_EQ(stuttgart.size(), 4u);
  EXPECT_EQ(stuttgart[0].mhz, "118.8");
  EXPECT_EQ(stuttgart[1].mhz, "119.9");
  EXPECT_EQ(stuttgart[2].kind, "Other");
  EXPECT_EQ(stuttgart[3].kind, "Emergency");
}

std::shared_ptr<const OpenAipData> data_of(Collection<AirspaceIn> airspaces, std::vector<Navaid> navaids = {},
                                           std::vector<ReportingPoint> points = {},
                                           FrequencyMap frequencies = {}) {
  return std::make_shared<const OpenAipData>(OpenAipData{convert_airspaces(std::move(airspaces)),
                                                         std::move(navaids), std::move(points),
                                                         std::move(frequencies)});
}

// Uses at() throughout, so a collection that lacks a member throws and fails the test instead of
// giving an empty name.
std::vector<std::string> names_in(const nlohmann::json& collection) {
  std::vector<std::string> names;
  for (const auto& f : collection.at("features")) names.push_back(f.at("properties").at("name"));
  return names;
}

TEST(BuildAirportChart, PicksWhatLiesNear) {
  const double lat = 50, lon = 8;
  // An L: two arms whose box holds the airport while neither arm comes within 40 nm of it.
  const Polygon l_shape{Ring{{6, 48}, {11, 48}, {11, 48.2}, {6.2, 48.2}, {6.2, 52}, {6, 52}, {6, 48}}};
  // Distance is taken to an airspace's box, with a limit of 40 nm: "EDGE" begins 39.9 nm north and
  // stays, "FAR" begins at 41 and goes, and "L" is kept through its box alone.
  Collection<AirspaceIn> first{{
      airspace_at("ON TOP", Geometry{Polygon{square(7.9, 49.9, 0.2)}}),
      airspace_at("L", Geometry{l_shape}),
      airspace_at("FAR", Geometry{Polygon{square(8, lat + degrees_north(41), 1)}}),
      airspace_at("EDGE", Geometry{Polygon{square(8, lat + degrees_north(39.9), 1)}}),
      airspace_at("ONE OF MULTI", Geometry{MultiPolygon{Polygon{square(8, 50, 0.1)}}}),
      airspace_at("TWO", Geometry{MultiPolygon{Polygon{square(8, 50, 0.1)}, Polygon{square(9, 50, 0.1)}}}),
  }};
  // The same airspace as a neighbouring country might export it, with a slightly different
  // outline. It must still count as a duplicate of "ON TOP".
  auto second_copy = airspace_at("ON TOP", Geometry{Polygon{square(7.95, 49.95, 0.1)}});
  Collection<AirspaceIn> second{
      {second_copy, airspace_at("NEIGHBOUR", Geometry{Polygon{square(8.1, 50.1, 0.1)}})}};
  // These pairs straddle the limits, 60 nm for navaids and 30 nm for reporting points.
  std::vector<Navaid> navaids{{"IN", "IN", "", "NDB", {lon, lat + degrees_north(59.9)}},
                              {"OUT", "OUT", "", "NDB", {lon, lat + degrees_north(60.1)}}};
  std::vector<ReportingPoint> points{{"NEAR", {lon, lat + degrees_north(29.5)}, true},
                                     {"BEYOND", {lon, lat + degrees_north(30.5)}, false}};
  // The order matters: for duplicates and for frequencies the first country wins.
  const std::vector data{
      data_of(std::move(first), navaids, points, {{"EDDF", {{"ATIS", "118.025", "ATIS", false, 0}}}}),
      data_of(std::move(second), {}, {}, {{"EDDF", {{"Tower", "119.9", "Tower", true, 4}}}})};

  const auto chart = build_airport_chart("EDDF", lat, lon, data);
  EXPECT_EQ(names_in(chart.airspaces),
            (std::vector<std::string>{"ON TOP", "L", "EDGE", "ONE OF MULTI", "TWO", "NEIGHBOUR"}));
  const auto& features = chart.airspaces.at("features");
  // The corner at 7.9, 49.9 belongs to the first country's outline; the second copy would show
  // 7.95, 49.95.
  EXPECT_EQ(features[0].at("geometry").at("coordinates")[0][0], nlohmann::json({7.9, 49.9}));
  // A multipolygon of one part is written as a plain polygon, one of two parts stays a
  // multipolygon.
  EXPECT_EQ(features[3].at("geometry").at("type"), "Polygon");
  EXPECT_EQ(features[4].at("geometry").at("type"), "MultiPolygon");
  EXPECT_EQ(names_in(chart.navaids), (std::vector<std::string>{"IN"}));
  EXPECT_EQ(names_in(chart.points), (std::vector<std::string>{"NEAR"}));
  // The Tower row of the second country isn't merged in once the first has a list for the code.
  ASSERT_EQ(chart.frequencies.size(), 1u);
  EXPECT_EQ(chart.frequencies[0].name, "ATIS");

  // A code without a list gives an empty one. The lookup is exact, so lower case finds nothing and
  // callers must pass the code in capitals.
  EXPECT_TRUE(build_airport_chart("EDDK", lat, lon, data).frequencies.empty());
  EXPECT_TRUE(build_airport_chart("eddf", lat, lon, data).frequencies.empty());
}

TEST(AirportChart, SerializesMembersInOrderWithTheCredit) {
  Collection<AirspaceIn> airspaces{
      {airspace(4, "CTR", std::nullopt, Geometry{Polygon{Ring{{8, 50}, {8.5, 50.25}}}})}};
  airspaces.features[0].properties.upperLimit = Limit{2500, 1, 1};
  const std::vector data{data_of(std::move(airspaces), {{"FFM", "FRANKFURT", "", "VOR", {8.25, 50}}},
                                 {{"ECHO", {8, 50.1}, true}},
                                 {{"EDDF", {{"Tower", "119.9", "Tower", true, 4}}}})};
  // GeoJSON objects have their keys sorted, while the outermost object and the frequency rows
  // follow a fixed order of their own. The rank 4 isn't written, and the open two-point ring comes
  // out unclosed, as given. The credit needs the R"x( delimiter because its text contains a
  // bracket followed by a quote.
  EXPECT_EQ(
      build_airport_chart("EDDF", 50, 8, data).serialize(),
      R"({"airspaces":{"features":[{"geometry":{"coordinates":[[[8.0,50.0],[8.5,50.25]]],"type":"Polygon"},)"
      R"("properties":{"class":null,"kind":"ctr","lower":"?","name":"CTR","upper":"2,500 ft"},"type":"Feature"}],)"
      R"("type":"FeatureCollection"},)"
      R"("navaids":{"features":[{"geometry":{"coordinates":[8.25,50.0],"type":"Point"},)"
      R"("properties":{"freq":"","ident":"FFM","kind":"VOR","name":"FRANKFURT"},"type":"Feature"}],)"
      R"("type":"FeatureCollection"},)"
      R"("points":{"features":[{"geometry":{"coordinates":[8.0,50.1],"type":"Point"},)"
      R"("properties":{"compulsory":true,"name":"ECHO"},"type":"Feature"}],"type":"FeatureCollection"},)"
      R"("frequencies":[{"name":"Tower","kind":"Tower","mhz":"119.9","primary":true}],)"
      R"x("credit":"Aeronautical data © openAIP (CC BY-NC 4.0)"})x");
  // Without data the members are still there, as empty collections and an empty list, so a reader
  // needn't test for them.
  EXPECT_EQ(build_airport_chart("EDDF", 50, 8, {}).serialize(),
            R"({"airspaces":{"features":[],"type":"FeatureCollection"},)"
            R"("navaids":{"features":[],"type":"FeatureCollection"},)"
            R"("points":{"features":[],"type":"FeatureCollection"},"frequencies":[],)"
            R"x("credit":"Aeronautical data © openAIP (CC BY-NC 4.0)"})x");
}

}  // namespace
}  // namespace tbn::openaip
