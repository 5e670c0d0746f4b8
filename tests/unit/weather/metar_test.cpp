// The readers of the aviation weather service's items and the forecast model's answer, the boxes
// around a place and the choice of the nearest report.
#include "weather/metar.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/text.h"
#include "weather/answer_json.h"

namespace tbn::weather {
namespace {

using nlohmann::json;

// An absent report turns into the text "none", so a report that wasn't read fails as a plain text
// mismatch, with no dereference of an empty optional.
std::string text_of(const std::optional<Metar>& metar) {
  return metar ? rec::to_text(*metar) : "none";
}

// Blanks at both ends and plus signs at the end are dropped, then the whole rest must be a finite
// number: "10++" gives 10, while "7 kt" and "1/2" give nothing. Words such as "inf" and values too
// large for a double give nothing too, so later arithmetic doesn't meet an infinity.
TEST(ReadNumber, NumbersAndDecimalTexts) {
  const std::vector<std::pair<json, std::optional<double>>> cases = {
      {json(4), 4},
      {json(-12), -12},
      {json(1021.5), 1021.5},
      {json("10+"), 10},
      {json("10++"), 10},
      {json(" 7 "), 7},
      {json("\u00a0\u20037\u3000"), 7},  // Unicode blanks
      {json("+3.5e1"), 35},
      {json("-0.25"), -0.25},
      {json("1718000000"), 1718000000},
      {json("VRB"), std::nullopt},
      {json("1/2"), std::nullopt},
      {json(""), std::nullopt},
      {json("+"), std::nullopt},
      {json("7 kt"), std::nullopt},
      {json("inf"), std::nullopt},
      {json("nan"), std::nullopt},
      {json("1e999"), std::nullopt},
      {json(std::numeric_limits<double>::infinity()), std::nullopt},
      {json(nullptr), std::nullopt},
      {json(true), std::nullopt},
      {json::array({1}), std::nullopt},
      {json::object({{"v", 1}}), std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(read_number(&value), expected) << value.dump();
  // The argument is a pointer so that a member the item lacks can be passed on as null; it reads
  // as no value, as a JSON null does.
  EXPECT_EQ(read_number(nullptr), std::nullopt);
}

TEST(ReadMetar, TheWatchedReportIsWrittenInTheRecordsOrder) {
  // One item holds the awkward forms together: blanks around the station, a wind direction that is
  // a word, a visibility with a plus, one layer with a blank cover and one with none. The members
  // lat and name aren't part of the written report.
  const json item = {
      {"icaoId", " EGLL "},
      {"obsTime", 1718000000},
      {"rawOb", "EGLL 101020Z VRB04KT 9999 FEW040 18/09 Q1021"},
      {"fltCat", "VFR"},
      {"wdir", "VRB"},
      {"wspd", 4},
      {"visib", "10+"},
      {"temp", 18},
      {"dewp", 9},
      {"altim", 1021},
      {"lat", 51.48},
      {"name", "London"},
      {"clouds", json::array({{{"cover", "FEW"}, {"base", 4000}}, {{"cover", " "}}, {{"base", 900}}})}};
  // The whole text is compared, so the order of the members, the nulls written for missing values
  // and the ".0" of whole doubles are all held fixed. "10+" fills two members, 10.0 and the true
  // flag, and of the three layers just the one with a cover remains.
  EXPECT_EQ(
      text_of(read_metar(item)),
      R"({"station":"EGLL","observed":1718000000.0,"raw":"EGLL 101020Z VRB04KT 9999 FEW040 18/09 Q1021","category":"VFR","windFrom":null,"windKt":4.0,"gustKt":null,"visibilitySm":10.0,"visibilityMore":true,"tempC":18.0,"dewC":9.0,"qnhHpa":1021.0,"weather":null,"clouds":[{"cover":"FEW","baseFt":4000.0}]})");
}

TEST(ReadMetar, MembersTakenOrLeft) {
  // These two members are the least an item needs to be read at all, so a failing case below
  // points at the member it changed.
  const json base = {{"icaoId", "LFPG"}, {"rawOb", "LFPG 101030Z 24012G25KT"}};
  // Works on a copy of the base: update replaces members of the same name and adds the others, so
  // one case's changes don't reach the next.
  const auto with = [&](json changes) {
    json item = base;
    item.update(changes);
    return read_metar(item);
  };
  struct Case {
    json changes;
    std::string check;  // the member as written
  };
  // The number and the "more" flag are read apart. "P6+" is no number yet ends in a plus, giving
  // null and true; "6+ " reads as 6, but its last character is a blank, giving false. A layer
  // needs a cover but not a base, a layer that is no object is skipped, and clouds that are no
  // array give an empty list.
  const std::vector<Case> cases = {
      {{{"visib", 6}}, R"("visibilitySm":6.0,"visibilityMore":false)"},
      {{{"visib", "1/2"}}, R"("visibilitySm":null,"visibilityMore":false)"},
      {{{"visib", "P6+"}}, R"("visibilitySm":null,"visibilityMore":true)"},
      {{{"visib", "6+ "}}, R"("visibilitySm":6.0,"visibilityMore":false)"},
      {{{"fltCat", ""}}, R"("category":null)"},
      {{{"fltCat", " IFR "}}, R"("category":"IFR")"},
      {{{"obsTime", "1718000000"}}, R"("observed":1718000000.0)"},
      {{{"wxString", " -SHRA BR "}}, R"("weather":"-SHRA BR")"},
      {{{"wxString", "  "}}, R"("weather":null)"},
      {{{"wdir", 240}, {"wspd", 12}, {"wgst", "25"}}, R"("windFrom":240.0,"windKt":12.0,"gustKt":25.0)"},
      {{{"altim", 1013.2}}, R"("qnhHpa":1013.2)"},
      {{{"clouds", "FEW040"}}, R"("clouds":[])"},
      {{{"clouds", json::array({{{"cover", "OVC"}, {"base", 1200}}, {{"cover", ""}}, {{"base", 3000}}})}},
       R"("clouds":[{"cover":"OVC","baseFt":1200.0}])"},
      {{{"clouds", json::array({{{"cover", "BKN"}, {"base", "x"}}, 7})}},
       R"("clouds":[{"cover":"BKN","baseFt":null}])"},
  };
  for (const auto& c : cases) {
    const std::string text = text_of(with(c.changes));
    // A search for the member's text keeps a case to what it is about; the failure message prints
    // the whole report, as the search alone wouldn't show what was written instead.
    EXPECT_NE(text.find(c.check), std::string::npos) << c.changes.dump() << " gave " << text;
  }
}

TEST(ReadMetar, ItemsWithoutStationOrReportAreSkipped) {
  // Station and report must both be texts with something besides blanks in them. A number isn't
  // turned into text, so 42 as a report is refused, and an item that is no object gives nothing
  // instead of an exception.
  const std::vector<json> skipped = {
      json::array(),
      json("EGLL"),
      {{"rawOb", "EGLL 101020Z"}},
      {{"icaoId", nullptr}, {"rawOb", "EGLL 101020Z"}},
      {{"icaoId", "  "}, {"rawOb", "EGLL 101020Z"}},
      {{"icaoId", "EGLL"}},
      {{"icaoId", "EGLL"}, {"rawOb", " \t"}},
      {{"icaoId", "EGLL"}, {"rawOb", 42}},
  };
  for (const auto& item : skipped) EXPECT_EQ(read_metar(item), std::nullopt) << item.dump();
}

// The match covers the whole text and its case, so "few" and "OVC " with its blank have no
// percentage. No value differs from 0, which is what the codes for a clear sky give.
TEST(CoverPercent, ExactCodesOnly) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"FEW", 19},          {"SCT", 44},        {"BKN", 75},
      {"OVC", 100},         {"OVX", 100},       {"VV", 100},
      {"CLR", 0},           {"SKC", 0},         {"NSC", 0},
      {"NCD", 0},           {"CAVOK", 0},       {"few", std::nullopt},
      {"CB", std::nullopt}, {"", std::nullopt}, {"OVC ", std::nullopt},
  };
  for (const auto& [cover, percent] : cases) EXPECT_EQ(cover_percent(cover), percent) << cover;
}

// The order of the rules decides when a report fits several: "+TSRA" is 95 for its thunderstorm,
// not a rain code, "-SHRA" is 80 as a shower rather than 61, and "-RA FG" is 61 because rain comes
// before fog.
TEST(WeatherCode, FirstRuleThatApplies) {
  struct Case {
    std::optional<std::string> weather;
    std::optional<double> cloud;
    std::optional<double> code;
  };
  // Cloud counts when no weather rule applies: "FG" under full cloud stays 45, but "BR" with 75
  // falls through to 2. The pairs 90 and 89, 50 and 49, 15 and 14 sit on either side of the steps
  // between 3, 2, 1 and 0. With neither weather nor cloud there is no code.
  const std::vector<Case> cases = {
      {"+TSRA", 50, 95},
      {"-SHSN", std::nullopt, 85},
      {"+SN", std::nullopt, 75},
      {"-SN", std::nullopt, 71},
      {"SG", std::nullopt, 73},
      {"SN", std::nullopt, 73},
      {"-SHRA", std::nullopt, 80},
      {"+SHRA", std::nullopt, 82},
      {"FZRA", std::nullopt, 66},
      {"+RA", std::nullopt, 65},
      {"-RA", std::nullopt, 61},
      {"RA", std::nullopt, 63},
      {"-DZ BR", std::nullopt, 51},
      {"DZ", std::nullopt, 53},
      {"FG", 100, 45},
      {"-RA FG", std::nullopt, 61},
      {"BR", 75, 2},
      {"VCSH", std::nullopt, std::nullopt},
      {std::nullopt, 90, 3},
      {std::nullopt, 89, 2},
      {std::nullopt, 50, 2},
      {std::nullopt, 49, 1},
      {std::nullopt, 15, 1},
      {std::nullopt, 14, 0},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(weather_code(c.weather, c.cloud), c.code) << c.weather.value_or("none");
}

// South, west, north, east is also the order in which the request names a box. Two decimals keep
// the last bits of a double out of the comparison.
std::string two_decimals(const Box& box) {
  return fmt::format("{:.2f},{:.2f},{:.2f},{:.2f}", box.south, box.west, box.north, box.east);
}

TEST(BoxesAround, OneBoxOrTwoAcrossTheAntimeridian) {
  struct Case {
    double lat, lon;
    std::vector<std::string> boxes;
  };
  // A box reaches 100 nm, or 1.667 degrees of latitude, each way. The width is divided by the
  // cosine of the latitude: at 51.47 that gives 2.68, so -0.45 spans -3.13 to 2.23. At 89.9 the
  // quotient would be about 955 degrees, so the half width stops at 33.33. Latitudes end at the
  // poles, and longitude 540 is brought back to 180 first.
  const std::vector<Case> cases = {
      {51.47, -0.45, {"49.80,-3.13,53.14,2.23"}},
      {-38.1, 179.5, {"-39.77,177.38,-36.43,180.00", "-39.77,-180.00,-36.43,-178.38"}},
      {89.9, 10, {"88.23,-23.33,90.00,43.33"}},
      {10, -179.5, {"8.33,178.81,11.67,180.00", "8.33,-180.00,11.67,-177.81"}},
      {0, 540, {"-1.67,178.33,1.67,180.00", "-1.67,-180.00,1.67,-178.33"}},
      {-90, 0, {"-90.00,-33.33,-88.33,33.33"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& box : boxes_around(c.lat, c.lon)) got.push_back(two_decimals(box));
    // The vectors are compared in order: where a box is split, the part ending at 180 comes before
    // the part starting at -180.
    EXPECT_EQ(got, c.boxes) << c.lat << "," << c.lon;
  }
}

// The extra members are merged last, so they can replace the defaults as well as add to them: a
// case can turn lat into a text or blank the report.
json box_item(const std::string& station, double lat, double lon, json more = json::object()) {
  json item = {{"icaoId", station}, {"rawOb", station + " 101020Z 27010KT"}, {"lat", lat}, {"lon", lon}};
  item.update(more);
  return item;
}

// From the equator, one minute of arc of latitude north is one nautical mile (near enough).
double lat_at(double nm) {
  // Arc length over radius gives the angle: 6880.13 is twice the radius in nautical miles, hence
  // the times 2, and the last factor turns radians into degrees. 60 nm gives 0.9993 degrees. The
  // radius must stay the one the measured code uses, or the distances checked to 1e-9 and the 100
  // nm edge would drift.
  return nm / 6880.13 * 2 * 57.29577951308232;
}

TEST(NearbyReport, MeasuredFromThePlace) {
  const auto north = nearby_report(box_item("NRTH", lat_at(40), 0), "HOME", 0, 0);
  ASSERT_TRUE(north);
  EXPECT_NEAR(north->nm, 40, 1e-9);
  EXPECT_NEAR(north->bearing, 0, 1e-9);
  const auto west = nearby_report(box_item("WEST", 0, -1), "HOME", 0, 0);
  ASSERT_TRUE(west);
  // The bearing runs from the place to the station, clockwise from north, and isn't negative: a
  // station due west is at 270, not -90.
  EXPECT_NEAR(west->bearing, 270, 1e-9);
  // The place's own station is left out by an exact comparison of codes, so "home" counts as
  // another station.
  EXPECT_FALSE(nearby_report(box_item("HOME", 0.1, 0), "HOME", 0, 0));
  EXPECT_TRUE(nearby_report(box_item("home", 0.1, 0), "HOME", 0, 0));
  // Without a usable position there is no distance, so the item is dropped. Coordinates go through
  // the same reading as other numbers, which is why the texts "0.1" and " 0 " are accepted below.
  EXPECT_FALSE(nearby_report(box_item("NOPOS", 0.1, 0, {{"lat", "north"}}), "HOME", 0, 0));
  json without_lon = box_item("NOLON", 0.1, 0);
  without_lon.erase("lon");
  EXPECT_FALSE(nearby_report(without_lon, "HOME", 0, 0));
  EXPECT_TRUE(nearby_report(box_item("TEXT", 0.1, 0, {{"lat", "0.1"}, {"lon", " 0 "}}), "HOME", 0, 0));
}

// The items as the service's answer, read back as a box answer.
std::vector<BoxItem> answer_of(const std::vector<json>& items) {
  // Goes through text so that the items take the same path as a body from the network. dump throws
  // on text that isn't UTF-8, so cases with bad bytes have to be written as raw bodies instead.
  return read_box_items(json(items).dump());
}

std::optional<std::string> nearest_station(const std::vector<json>& items) {
  const auto weather = weather_from_report(answer_of(items), 0, 0, "HOME");
  if (!weather) return std::nullopt;
  // Weather made from a report names the report it came from, so its origin is read without a
  // check.
  return weather->from->station;
}

TEST(WeatherFromReport, NearestWithin100NmTheEarlierOfEquals) {
  // ONE and TWO lie equally far north and south; a later report has to be strictly nearer to
  // replace the one held, so the first stays.
  EXPECT_EQ(nearest_station({box_item("FAR", lat_at(60), 0), box_item("ONE", lat_at(40), 0),
                             box_item("TWO", -lat_at(40), 0)}),
            "ONE");
  // The limit is inclusive: 100 nm still counts, 100.01 doesn't.
  EXPECT_EQ(nearest_station({box_item("EDGE", lat_at(100), 0)}), "EDGE");
  EXPECT_EQ(nearest_station({box_item("OUT", lat_at(100.01), 0)}), std::nullopt);
  // The place's own report isn't used even when it is the nearest, and it doesn't block the next
  // one, about 30 nm away. An item with an empty report drops out whatever its distance.
  EXPECT_EQ(nearest_station({box_item("HOME", 0.01, 0)}), std::nullopt);
  EXPECT_EQ(nearest_station({box_item("HOME", 0.01, 0), box_item("NEXT", 0.5, 0)}), "NEXT");
  EXPECT_EQ(nearest_station({json("junk"), box_item("ONLY", 0.5, 0, {{"rawOb", ""}})}), std::nullopt);
}

// The box answer is read without building its items; the choice must be the one made over the
// answer's items as the JSON reader gives them (a number too large for a double as null).
std::string choice_over_items(std::string_view body) {
  // The JSON parser refuses text that isn't valid UTF-8, so bad bytes are replaced before it sees
  // them; one bad byte in a station's name then costs neither the item nor the answer.
  const auto items = parse_answer(text::lossy_utf8(body), false);
  std::optional<NearbyReport> nearest;
  if (items.is_array()) {
    for (const auto& item : items) {
      auto report = nearby_report(item, "HOME", 0, 0);
      if (report && report->nm <= 100 && (!nearest || report->nm < nearest->nm)) nearest = std::move(report);
    }
  }
  if (!nearest) return "none";
  // The distance and bearing here are unrounded, while the local weather holds them rounded.
  // Writing both to one decimal and whole degrees makes the two choices comparable as text.
  return fmt::format("{} {} {:.1f} {:.0f}", nearest->metar.station, nearest->metar.raw, nearest->nm,
                     nearest->bearing);
}

// The format must stay the same as in the function above, with the station first, since the test
// compares the two texts and cuts the station off at the first space.
std::string choice_over_answer(std::string_view body) {
  const auto weather = weather_from_report(read_box_items(body), 0, 0, "HOME");
  if (!weather) return "none";
  return fmt::format("{} {} {:.1f} {:.0f}", weather->from->station, weather->from->raw, weather->from->nm,
                     weather->from->bearing);
}

TEST(WeatherFromReport, TheAnswerReadAsTheJsonReaderReadsIt) {
  // Doubled braces are fmt's way to write a literal one. A double is written with enough digits to
  // read back as the same value, so the two distances tie exactly and the order in the answer
  // decides.
  const std::string tied = fmt::format(R"([{{"icaoId":"SOUTH","rawOb":"S1","lat":{0},"lon":0}},
      {{"icaoId":"NORTH","rawOb":"N1","lat":{1},"lon":0}}])",
                                       -lat_at(40), lat_at(40));
  struct Case {
    std::string body;
    std::string station;
  };
  const std::vector<Case> cases = {
      {tied, "SOUTH"},
      {R"([{"icaoId":"A","rawOb":"A1","lat":"north","lon":0,"lat":0.5},
           {"icaoId":"B","rawOb":"B1","lat":0.4,"lon":0,"lat":"x"}])",
       "A"},
      {R"([{"icaoId":" HOME ","rawOb":"H1","lat":0.1,"lon":0},{"icaoId":"\u0048OME","rawOb":"H2","lat":0.1,"lon":0},
           {"icaoId":"HOME","icaoId":"LAST","rawOb":"L1","lat":0.3,"lon":0}])",
       "LAST"},
      {R"([{"icaoId":"NUL","rawOb":"N","lat":null,"lon":0},{"icaoId":"TRUE","rawOb":"T","lat":true,"lon":0},
           {"icaoId":"ARR","rawOb":"R","lat":[0.1],"lon":0},{"icaoId":"HALF","rawOb":"H","lat":"1/2","lon":0},
           {"icaoId":"NOLON","rawOb":"O","lat":0.1},{"icaoId":"TEXT","rawOb":"X","lat":" 0.6+ ","lon":"0"}])",
       "TEXT"},
      {R"(["junk",5,null,[{"icaoId":"IN","rawOb":"I","lat":0.1,"lon":0}],
           {"icaoId":"BLANK","rawOb":" \t ","lat":0.1,"lon":0},{"icaoId":"NUM","rawOb":7,"lat":0.1,"lon":0},
           {"icaoId":7,"rawOb":"7","lat":0.1,"lon":0},{"icaoId":"FINE","rawOb":"F","lat":0.9,"lon":0}])",
       "FINE"},
      // A byte order mark; numbers out of range, each a value missing; deep nesting.
      {"\xEF\xBB\xBF[{\"icaoId\":\"BOM\",\"rawOb\":\"B\",\"lat\":0.2,\"lon\":0}]", "BOM"},
      {R"([{"icaoId":"BIG","rawOb":"B","lat":0.2,"lon":0,"elev":1e400},{"icaoId":"HUGE","rawOb":"H","lat":1e400,"lon":0}])",
       "BIG"},
      {R"([{"icaoId":"DEEP","rawOb":"D","lat":0.2,"lon":0,"more":)" + std::string(500, '[') +
           std::string(500, ']') + "}]",
       "DEEP"},
      {"[{\"icaoId\":\"BAD\xFF\",\"rawOb\":\"\xC3\",\"lat\":0.2,\"lon\":0}]", "BAD\xEF\xBF\xBD"},
      {R"([{"icaoId":"OK","rawOb":"O","lat":0.2,"lon":0},])", "none"},
      {R"([{"icaoId":"OK","rawOb":"O","lat":0.2,"lon":0}] x)", "none"},
      {R"({"icaoId":"OK","rawOb":"O","lat":0.2,"lon":0})", "none"},
      {"", "none"},
  };
  for (const auto& c : cases) {
    // The result is checked twice: against the reference, and against a station written by hand,
    // which catches a mistake that both readers share.
    const std::string chosen = choice_over_answer(c.body);
    EXPECT_EQ(chosen, choice_over_items(c.body)) << c.body;
    // Where nothing was chosen there is no space to find, and substr up to npos keeps "none"
    // whole.
    EXPECT_EQ(chosen.substr(0, chosen.find(' ')), c.station) << c.body;
  }
}

TEST(WeatherFromReport, TheChosenReportAsLocalWeather) {
  // CB is no known cover, so that layer adds nothing and 75 comes from BKN. "BR" has no code of
  // its own, so the code 2 follows from those 75 percent. The visibility "6+" becomes 10000 m.
  const json item = box_item("EGLL", 51.4775, -0.4614,
                             {{"obsTime", 1718000000},
                              {"wdir", 270},
                              {"wspd", 12},
                              {"wgst", 22},
                              {"visib", "6+"},
                              {"temp", 18},
                              {"dewp", 9},
                              {"altim", 1021},
                              {"fltCat", "VFR"},
                              {"wxString", "BR"},
                              {"clouds", json::array({{{"cover", "FEW"}, {"base", 1200}},
                                                      {{"cover", "CB"}, {"base", 2000}},
                                                      {{"cover", "BKN"}, {"base", 3000}}})}});
  const auto weather = weather_from_report(answer_of({item}), 51.15, -0.19, "EGKK");
  ASSERT_TRUE(weather);
  const std::string text = rec::to_text(*weather);
  // The text is checked from both ends, which leaves the part from the station's name up to the
  // raw report open; distance and bearing get checks of their own below.
  EXPECT_TRUE(text.starts_with(
      R"({"observed":1718000000.0,"windFrom":270.0,"windKt":12.0,"gustKt":22.0,"visibilityM":10000.0,"tempC":18.0,"dewC":9.0,"pressureHpa":1021.0,"cloudPct":75.0,"code":2.0,"from":{"station":"EGLL","name":)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(,"raw":"EGLL 101020Z 27010KT","category":"VFR"}})")) << text;
  // Rounding an already rounded value changes nothing, so equality here proves that the stored
  // distance has one decimal, without fixing the distance itself.
  EXPECT_EQ(weather->from->nm, std::round(weather->from->nm * 10) / 10);
  EXPECT_EQ(weather->from->bearing, std::round(weather->from->bearing));
}

TEST(WeatherFromReport, VisibilityAndRounding) {
  struct Case {
    json visib;
    std::optional<double> metres;
  };
  // A mile is 1609.344 m, so 6 gives 9656.064 and "10+" gives 16093.44. "6+" is a case of its own
  // and gives a round 10000; "1/2" isn't read as a number and leaves the visibility out.
  const std::vector<Case> cases = {{"6+", 10000}, {"10+", 16093.44}, {6, 9656.064}, {"1/2", std::nullopt}};
  for (const auto& c : cases) {
    const auto weather =
        weather_from_report(answer_of({box_item("NEAR", 0.5, 0, {{"visib", c.visib}})}), 0, 0, "HOME");
    ASSERT_TRUE(weather);
    if (c.metres) {
      ASSERT_TRUE(weather->visibilityM) << c.visib.dump();
      EXPECT_NEAR(*weather->visibilityM, *c.metres, 1e-9) << c.visib.dump();
    } else {
      EXPECT_EQ(weather->visibilityM, std::nullopt);
    }
  }
  // 38.96 nm gives 39; a bearing of 359.6 gives 360.
  constexpr double kBearing = 359.6 * 0.017453292519943295;
  // 38.96 nm is about 0.65 degrees. So close to the equator the sphere is nearly flat, and the
  // cosine and sine of the bearing split the arc into latitude and longitude closely enough for
  // the rounding to come out right.
  const double degrees = lat_at(38.96);
  const auto weather = weather_from_report(
      answer_of({box_item("NNW", degrees * std::cos(kBearing), degrees * std::sin(kBearing))}), 0, 0, "HOME");
  ASSERT_TRUE(weather);
  EXPECT_EQ(weather->from->nm, 39.0);
  // A rounded bearing isn't wrapped to 0, so whoever uses it must expect 360 as well.
  EXPECT_EQ(weather->from->bearing, 360.0);
  EXPECT_EQ(weather->code, std::nullopt);
  // An item without clouds has no cloud value at all; 0 would claim a clear sky.
  EXPECT_EQ(weather->cloudPct, std::nullopt);
}

TEST(ReadLocalWeather, TheCurrentMembers) {
  // Members are read by the same rules as a report's numbers, so " 12.5 " and "10+" count, while
  // "calm" and null leave just their own member out. The latitude beside the current member is
  // ignored.
  const json answer = {{"latitude", -33.94},
                       {"current",
                        {{"time", 1718000000},
                         {"temperature_2m", " 12.5 "},
                         {"dew_point_2m", "10+"},
                         {"wind_speed_10m", "calm"},
                         {"wind_direction_10m", nullptr},
                         {"wind_gusts_10m", 20.5},
                         {"weather_code", 3},
                         {"cloud_cover", 88},
                         {"pressure_msl", 1012.4},
                         {"visibility", 24140}}}};
  const auto weather = read_local_weather(answer);
  ASSERT_TRUE(weather);
  EXPECT_EQ(
      rec::to_text(*weather),
      R"({"observed":1718000000.0,"windFrom":null,"windKt":null,"gustKt":20.5,"visibilityM":24140.0,"tempC":12.5,"dewC":10.0,"pressureHpa":1012.4,"cloudPct":88.0,"code":3.0})");
  // A missing current member, or an answer that is no object, means no weather. A current member
  // that is there but of the wrong kind still gives weather, with all its values missing, so a
  // caller can't take a result as proof of any reading.
  EXPECT_EQ(read_local_weather(json::object()), std::nullopt);
  EXPECT_EQ(read_local_weather(json::array({answer})), std::nullopt);
  const auto empty = read_local_weather({{"current", "now"}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(
      rec::to_text(*empty),
      R"({"observed":null,"windFrom":null,"windKt":null,"gustKt":null,"visibilityM":null,"tempC":null,"dewC":null,"pressureHpa":null,"cloudPct":null,"code":null})");
}

}  // namespace
}  // namespace tbn::weather
