/*
 * Checks how the text of openAIP exports becomes records, what a missing field defaults to, and
 * which input fails the whole file with rec::Error. Small helpers wrap a piece of JSON in a
 * complete airspace export, so a geometry or a set of properties is read in its real place by the
 * public reader. Airspaces carry the bulk of the cases; navaids, reporting points and airports add
 * what differs for them. The last test covers the other direction, the wrapping of features into a
 * collection.
 */
#include "airports/openaip_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tbn::openaip {
namespace {

// One feature of an airspace collection, its properties and geometry given as JSON text.
std::string airspace_file(std::string_view properties, std::string_view geometry = "null") {
  // The pieces are pasted in unquoted and unchecked, so a case can pass null, an array or a value
  // of the wrong type as properties.
  return R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":)" +
         std::string(properties) + R"(,"geometry":)" + std::string(geometry) + "}]}";
}

// The type is the one field an airspace can't do without, so these properties read and a failure
// can come from the geometry alone.
std::string geometry_file(std::string_view geometry) {
  return airspace_file(R"({"type":1})", geometry);
}

// An empty result means the feature had no geometry. A geometry of a kind that isn't kept gives a
// Geometry holding nothing, which is a different answer.
std::optional<Geometry> only_geometry(std::string_view geometry) {
  return read_airspace_export(geometry_file(geometry)).features.at(0).geometry;
}

struct Unreadable {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  std::string name;
  std::string file;
  std::string fault;  // a part of the failure text
};

class UnreadableExport : public testing::TestWithParam<Unreadable> {};

TEST_P(UnreadableExport, FailsTheWholeFileNamingTheFault) {
  const auto& c = GetParam();
  // A plain EXPECT_THROW couldn't look at the message. An exception of another type passes this
  // handler and fails the test through the framework.
  try {
    read_airspace_export(c.file);
    ADD_FAILURE() << "read";
  } catch (const rec::Error& e) {
    EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    // The position has to be in the message as well, since a fault in a large export can't be
    // found from its wording alone.
    EXPECT_NE(std::string(e.what()).find(" at line "), std::string::npos) << e.what();
  }
}

// The type must be a whole number from 0 to 255 written as one, so 1e1 is refused although it
// equals 10. Null doesn't stand in for a required value, and a known field may not come twice.
// Records may also be arrays, with exactly as many elements as fields: ["A",1] fails because an
// airspace's optional fields still need their null. With the coordinates first, [[1,2]] is checked
// once "Polygon" is known: [1,2] is then a ring, and its 1 isn't a position.
INSTANTIATE_TEST_SUITE_P(
    Airspaces, UnreadableExport,
    testing::Values(
        Unreadable{"NoFeatures", R"({"type":"FeatureCollection"})", "missing field `features`"},
        Unreadable{"NullProperties", airspace_file("null"), "invalid type: null"},
        Unreadable{"NoProperties", R"({"features":[{"geometry":null}]})", "missing field `properties`"},
        Unreadable{"NoType", airspace_file(R"({"name":"A"})"), "missing field `type`"},
        Unreadable{"FractionalType", airspace_file(R"({"type":4.5})"), "floating point `4.5`"},
        Unreadable{"TypeAbove255", airspace_file(R"({"type":256})"), "integer `256`"},
        Unreadable{"NegativeType", airspace_file(R"({"type":-1})"), "integer `-1`"},
        Unreadable{"TypeWithExponent", airspace_file(R"({"type":1e1})"), "floating point"},
        Unreadable{"TypeAsDigits", airspace_file(R"({"type":"4"})"), "string \"4\""},
        Unreadable{"LimitWithoutDatum", airspace_file(R"({"type":1,"upperLimit":{"value":1,"unit":1}})"),
                   "missing field `referenceDatum`"},
        Unreadable{"NullLimitValue",
                   airspace_file(R"({"type":1,"upperLimit":{"value":null,"unit":1,"referenceDatum":0}})"),
                   "invalid type: null"},
        Unreadable{"NameTwice", airspace_file(R"({"type":1,"name":"A","name":"B"})"),
                   "duplicate field `name`"},
        Unreadable{"NumberAsName", airspace_file(R"({"type":1,"name":5})"), "expected a string"},
        Unreadable{"OneElementPosition", geometry_file(R"({"type":"Point","coordinates":[8]})"),
                   "invalid length 1"},
        Unreadable{"TextInPosition", geometry_file(R"({"type":"Point","coordinates":[8,"50"]})"), "latitude"},
        Unreadable{"NullPointCoordinates", geometry_file(R"({"type":"Point","coordinates":null})"), "null"},
        Unreadable{"PointWithoutCoordinates", geometry_file(R"({"type":"Point"})"),
                   "missing field `coordinates`"},
        Unreadable{"GeometryWithoutType", geometry_file(R"({"coordinates":[1,2]})"), "missing field `type`"},
        Unreadable{"TypeTwice", geometry_file(R"({"type":"Point","type":"Point","coordinates":[1,2]})"),
                   "duplicate field `type`"},
        Unreadable{"CoordinatesTwice",
                   geometry_file(R"({"type":"Point","coordinates":[1,2],"coordinates":[1,2]})"),
                   "duplicate field `coordinates`"},
        Unreadable{"DeferredCoordinatesDontFit", geometry_file(R"({"coordinates":[[1,2]],"type":"Polygon"})"),
                   "integer `1`, expected a position"},
        Unreadable{"TypeObjectWithValue", geometry_file(R"({"type":{"Point":1},"coordinates":[1,2]})"),
                   "expected null"},
        Unreadable{"GeometryArrayTooShort", geometry_file(R"(["Point"])"), "invalid length 1"},
        Unreadable{"GeometryArrayTooLong", geometry_file(R"(["Point",[1,2],null])"), "trailing characters"},
        Unreadable{"RecordArrayTooLong", airspace_file(R"(["A",1,null,null,null,"extra"])"),
                   "trailing characters"},
        Unreadable{"RecordArrayMissingOptional", airspace_file(R"(["A",1])"), "invalid length 2"},
        Unreadable{"TrailingComma", R"({"features":[],})", "trailing comma"},
        Unreadable{"TextAfterTopLevel", R"({"features":[]} x)", "trailing characters"},
        Unreadable{"Comment", R"({"features":[]} // no)", "trailing characters"}),
    [](const auto& info) { return info.param.name; });

TEST(AirspaceExport, ReadsEveryFieldAndPassesOverTheRest) {
  // The first feature has unknown members, one of them twice, and neither fact is an error. The
  // second leaves out or nulls what is optional. The third uses the array form, in the order name,
  // type, class, upper limit, lower limit, with its geometry as kind and coordinates.
  const auto c = read_airspace_export(R"({
    "type": "FeatureCollection", "id": [1, {"x": null}],
    "features": [
      {"type": "Feature", "properties": {"_id": "x", "name": "CTR A", "type": 4, "icaoClass": 3,
        "upperLimit": {"value": 2500, "unit": 1, "referenceDatum": 1},
        "lowerLimit": {"value": 0, "unit": 1, "referenceDatum": 0}, "_id": "again"},
       "geometry": {"type": "Polygon", "coordinates": [[[8, 50, 120], [9.5, 50], [9, 51]], []]}},
      {"properties": {"type": 7, "icaoClass": null, "upperLimit": null}},
      {"properties": ["", 1, 6, null, null], "geometry": ["MultiPolygon", [[[[1, 2]]], []]]}
    ]})");
  ASSERT_EQ(c.features.size(), 3u);
  const auto& a = c.features[0].properties;
  EXPECT_EQ(a.name, "CTR A");
  EXPECT_EQ(a.type, 4);
  EXPECT_EQ(a.icaoClass, 3);
  // Stops the test here if a limit is missing, as the next lines dereference both.
  ASSERT_TRUE(a.upperLimit && a.lowerLimit);
  EXPECT_EQ(a.upperLimit->value, 2500);
  EXPECT_EQ(a.upperLimit->referenceDatum, 1);
  EXPECT_EQ(a.lowerLimit->referenceDatum, 0);
  // The third number of the first position, 120, is dropped. The empty second ring is kept;
  // leaving out empty shapes is up to convert_airspaces.
  EXPECT_EQ(c.features[0].geometry, (Geometry{Polygon{Ring{{8, 50}, {9.5, 50}, {9, 51}}, Ring{}}}));

  // A missing name reads as empty text, and null means the same as absent for the class and the
  // limit.
  const auto& b = c.features[1];
  EXPECT_EQ(b.properties.name, "");
  EXPECT_FALSE(b.properties.icaoClass);
  EXPECT_FALSE(b.properties.upperLimit);
  EXPECT_FALSE(b.geometry);

  EXPECT_EQ(c.features[2].properties.icaoClass, 6);
  EXPECT_EQ(c.features[2].geometry, (Geometry{MultiPolygon{Polygon{Ring{Position{1, 2}}}, Polygon{}}}));
}

// In the second text the outer array is the collection itself and the inner one its features.
TEST(AirspaceExport, EmptyFeaturesGiveNoRecords) {
  EXPECT_TRUE(read_airspace_export(R"({"features":[]})").features.empty());
  EXPECT_TRUE(read_airspace_export(R"([[]])").features.empty());
}

// Coordinates that come first can't be interpreted until the type is known, so they take another
// path through the reader. Each pair holds the same geometry in both orders. The last one also
// shows that {"Point":null} is accepted as another spelling of "Point".
TEST(Geometry, CoordinatesBeforeTypeReadTheSame) {
  const struct {
    std::string first, second;
  } pairs[] = {
      {R"({"type":"Point","coordinates":[1.5,2,3]})",
       R"({"coordinates":[1.5,2,3],"bbox":[],"type":"Point"})"},
      {R"({"type":"Polygon","coordinates":[[[1,2],[3,4]]]})",
       R"({"coordinates":[[[1,2],[3,4]]],"type":"Polygon"})"},
      {R"({"type":"MultiPolygon","coordinates":[[[[1,2]]]]})",
       R"({"coordinates":[[[[1,2]]]],"type":"MultiPolygon"})"},
      {R"({"type":{"Point":null},"coordinates":[1,2]})", R"({"coordinates":[1,2],"type":"Point"})"},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(only_geometry(p.first), only_geometry(p.second)) << p.second;
    // Without this check two geometries that were both passed over would compare equal and the
    // pair would prove nothing.
    EXPECT_NE(only_geometry(p.first), Geometry{}) << p.first;
  }
}

// For a kind that isn't kept the coordinates may be null, absent or of any shape, whereas a Point
// without them fails. Kinds are compared by exact case, so "point" is one of the others.
TEST(Geometry, OtherKindsHoldNothing) {
  for (const char* g :
       {R"({"type":"LineString","coordinates":null})", R"({"type":"LineString"})",
        R"({"type":"point","coordinates":[1,2]})", R"({"type":"LineString","coordinates":[[1,2],[3,4]]})",
        R"({"coordinates":[[1,2],[3,4]],"type":"MultiLineString"})", R"(["GeometryCollection",null])",
        R"({"type":{"LineString":null}})"}) {
    EXPECT_EQ(only_geometry(g), Geometry{}) << g;
  }
}

TEST(Geometry, SkippedValuesNestWithoutLimit) {
  // A million levels would exhaust the stack of a reader that recursed once per bracket. The same
  // text is tried as coordinates after the type, as an unknown member and as coordinates before
  // the type.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  EXPECT_EQ(only_geometry(R"({"type":"LineString","coordinates":)" + deep + "}"), Geometry{});
  const auto c = read_airspace_export(R"({"features":[],"extra":)" + deep + "}");
  EXPECT_TRUE(c.features.empty());
  EXPECT_EQ(only_geometry(R"({"coordinates":)" + deep + R"(,"type":"Other"})"), Geometry{});
  // Passed over, but still well-formed JSON.
  EXPECT_THROW(read_airspace_export(R"({"features":[],"extra":)" + std::string(1'000'000, '[') + "}"),
               rec::Error);
}

// The value has to stay text: frequency_text decides by the digits written, and a number would
// lose the last zeros of "114.200". That is why the unquoted 114.2 at the end is refused.
TEST(NavaidExport, ReadsFrequencyAsText) {
  const auto c = read_navaid_export(R"({"features":[
    {"properties":{"name":"FRANKFURT","identifier":"FFM","type":4,"frequency":{"value":"114.200","unit":2}},
     "geometry":{"type":"Point","coordinates":[8.6,50.0]}},
    {"properties":{"type":2}}]})");
  ASSERT_EQ(c.features.size(), 2u);
  EXPECT_EQ(c.features[0].properties.identifier, "FFM");
  ASSERT_TRUE(c.features[0].properties.frequency);
  EXPECT_EQ(c.features[0].properties.frequency->value, "114.200");
  EXPECT_EQ(c.features[1].properties.identifier, "");
  EXPECT_FALSE(c.features[1].properties.frequency);
  EXPECT_THROW(
      read_navaid_export(R"({"features":[{"properties":{"type":2,"frequency":{"value":114.2,"unit":2}}}]})"),
      rec::Error);
}

// In the array form the compulsory flag may be left off and is then false. A third element is one
// too many.
TEST(PointExport, ArrayFormReadsAsTheObjectForm) {
  const auto c =
      read_point_export(R"({"features":[{"properties":["DELTA"]},{"properties":{"compulsory":true}}]})");
  ASSERT_EQ(c.features.size(), 2u);
  EXPECT_EQ(c.features[0].properties.name, "DELTA");
  EXPECT_FALSE(c.features[0].properties.compulsory);
  EXPECT_TRUE(c.features[1].properties.compulsory);
  EXPECT_THROW(read_point_export(R"({"features":[{"properties":["DELTA",true,1]}]})"), rec::Error);
}

TEST(AirportExport, DefaultsAndRefusals) {
  // Airports come as a bare array, without a feature collection around them. A missing frequency
  // name reads as empty text, a missing primary flag as false and a missing list as empty.
  const auto airports = read_airport_export(R"([
    {"icaoCode":"EDDF","frequencies":[{"value":"118.775","type":14},{"value":"121.9","type":9,"name":"Ground","primary":true}],
     "runways":[{"designator":"07L","instrumentApproachAids":[{"type":0,"frequency":{"value":"110.3","unit":2}},{"type":1}]},{}]},
    {"icaoCode":null},
    {}])");
  ASSERT_EQ(airports.size(), 3u);
  const auto& f = airports[0].frequencies;
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].name, "");
  EXPECT_FALSE(f[0].primary);
  EXPECT_TRUE(f[1].primary);
  ASSERT_EQ(airports[0].runways.size(), 2u);
  EXPECT_EQ(airports[0].runways[0].instrumentApproachAids.size(), 2u);
  EXPECT_FALSE(airports[0].runways[0].instrumentApproachAids[1].frequency);
  EXPECT_TRUE(airports[0].runways[1].instrumentApproachAids.empty());
  // A null code and an absent one read alike; convert_airports skips both.
  EXPECT_FALSE(airports[1].icaoCode);
  EXPECT_FALSE(airports[2].icaoCode);

  // Apart from the wrong outer shape, empty text and a second value after the first, these show
  // that a frequency needs its value and that a list may be absent but not null.
  for (const char* bad :
       {R"({"airports":[]})", "", "[] []", R"([{"frequencies":[{"type":14}]}])",
        R"([{"runways":[{"instrumentApproachAids":null}]}])", R"([{"frequencies":null}])"}) {
    EXPECT_THROW(read_airport_export(bad), rec::Error) << bad;
  }
}

TEST(FeatureCollection, WrapsFeaturesInOrder) {
  // The keys come out sorted, which puts "features" before "type". The features go in as they are,
  // so even the bare 2 below isn't questioned.
  EXPECT_EQ(feature_collection({}).dump(), R"({"features":[],"type":"FeatureCollection"})");
  EXPECT_EQ(feature_collection({nlohmann::json{{"b", 1}}, nlohmann::json(2)}).dump(),
            R"({"features":[{"b":1},2],"type":"FeatureCollection"})");
}

}  // namespace
}  // namespace tbn::openaip
