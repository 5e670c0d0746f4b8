// The conditions rating of an airport: whole answers compared as JSON text, for the weather that
// decides each rule, and the small tests it is made of.
#include "weather/conditions.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tbn::weather {
namespace {

// Tests the rating of an airport's weather for six types of flying. The large table builds reports
// and model weather, runs them through airport_conditions and compares the whole answer as JSON
// text, with ratings, reasons and warning factors. The tests after it take the parts separately:
// how report and model are merged, which factor reason comes first, the flight category, the
// windshear wording and the paved surfaces.
struct Row {
  std::string rating;
  std::vector<std::string> reasons;
};

std::string list_text(const std::vector<std::string>& texts) {
  std::string out = "[";
  // The output already holds the opening bracket, so a length above 1 means an entry was written
  // and a comma is due.
  for (const auto& text : texts) out += (out.size() > 1 ? ",\"" : "\"") + text + "\"";
  return out + "]";
}

// The answer's text as the page gets it, written out by hand.
std::string answer_text(const std::string& factors, const std::array<Row, 6>& rows) {
  // The order here must match the rows of a case, since both are read with the same index.
  static const std::array<std::pair<const char*, const char*>, 6> types = {
      {{"ultralight", "Ultralight"},
       {"general", "General aviation"},
       {"helicopter", "Helicopter"},
       {"regional", "Regional & business"},
       {"airliner", "Airliner"},
       {"heavy", "Heavy"}}};
  std::string by_type;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    by_type += std::string(i ? "," : "") + R"({"key":")" + types[i].first + R"(","label":")" +
               types[i].second + R"(","rating":")" + rows[i].rating + R"(","reasons":)" +
               list_text(rows[i].reasons) + "}";
  }
  // The airport's own rating and reasons repeat those of general aviation, row 1.
  return R"({"rating":")" + rows[1].rating + R"(","reasons":)" + list_text(rows[1].reasons) +
         R"(,"factors":)" + factors + R"(,"byType":[)" + by_type + "]}";
}

// For weather that rates the same for all six types.
std::array<Row, 6> all(const Row& row) {
  return {row, row, row, row, row, row};
}

Metar report(std::string raw = "KXYZ 101200Z") {
  Metar metar;
  metar.station = "KXYZ";
  metar.raw = std::move(raw);
  return metar;
}

airports::RunwayEnd end(std::string name, double crosswind, bool active) {
  airports::RunwayEnd e;
  e.name = std::move(name);
  e.crosswindKt = crosswind;
  e.active = active;
  return e;
}

struct Case {
  std::string name;
  std::optional<Metar> metar;
  std::optional<LocalWeather> local;
  std::string factors;
  std::array<Row, 6> rows;
  // Has a default, so that cases where no runway matters can leave it out.
  std::vector<airports::Runway> runways = {};
};

TEST(AirportConditions, RatesEachTypeOfFlying) {
  Metar calm = report();
  Metar windy = report();
  windy.windKt = 22;
  Metar gusty = report();
  gusty.windKt = 20;
  gusty.gustKt = 35;
  // A wind of 20 gusting 35 is 15 kt apart and brings the windshear factor; the crossing report,
  // with 10 kt between 20 and 30, does not.
  Metar crossing = report();
  crossing.windKt = 20;
  crossing.gustKt = 30;
  Metar light_wind = report();
  light_wind.windKt = 5;
  // The strongest crosswind among active ends counts, whatever its sign. 27L at -12 and 27R at 12
  // tie and the first listed is named, while 09L with 20 is not active and is passed over. Under a
  // wind of 20 gusting 30 the crosswind is missing from the reasons: for ultralights it rates bad,
  // and the wind and gust are already horrible.
  const std::vector<airports::Runway> runways = {
      {3000, 45, "ASP", {end("09R", 3, true), end("27L", -12, true)}},
      {3000, 45, "ASP", {end("27R", 12, true), end("09L", 20, false)}},
  };
  Metar ifr = report();
  ifr.category = "IFR";
  // A category that isn't known rates harsher than IFR: regional flying goes from okay to bad.
  Metar odd_category = report();
  odd_category.category = "XYZ";
  // No report here, so the category comes from the model's visibility. 2,400 m is above the 1,609
  // m of a mile, hence IFR and not LIFR.
  LocalWeather hazy;
  hazy.visibilityM = 2400;
  LocalWeather thick_fog;
  thick_fog.visibilityM = 60;
  Metar low_cloud = report();
  low_cloud.visibilitySm = 3000.0 / 1609;
  // The ceiling is 150 ft from the overcast layer. FEW at 100 ft is too thin a cover to be one,
  // and the broken layer has no height.
  low_cloud.clouds = {{"FEW", 100}, {"OVC", 150}, {"BKN", std::nullopt}};
  Metar showers = report();
  // The two spaces check the splitting into words. The rain after the showers adds no reason of
  // its own.
  showers.weather = "-SHRA  RA";
  Metar storm_nearby = report();
  // Thunderstorms nearby count, but showers nearby do not: the next report has VCSH alone and
  // rates great throughout.
  storm_nearby.weather = "VCTS VCSH";
  Metar showers_nearby = report();
  showers_nearby.weather = "VCSH";
  // WS followed by a runway is a windshear warning. In the next report it is followed by WSHFT, a
  // wind shift, and must not be taken for one.
  const Metar shear = report("KXYZ 101200Z 27005KT 9999 WS R27");
  const Metar shift = report("KXYZ 101200Z 27005KT 9999 WS WSHFT 1130");
  Metar cold = report();
  // No rain or snow is needed for the ice factor: 2 °C with the dew point 1 degree below is cold
  // and moist enough.
  cold.tempC = 2;
  cold.dewC = 1;

  const Row great{"great", {}};
  const std::vector<Case> cases = {
      {"no report", calm, std::nullopt, "[]", all(great)},
      {"wind 22 kt",
       windy,
       std::nullopt,
       "[]",
       {{{"horrible", {"Wind 22 kt"}},
         {"bad", {"Wind 22 kt"}},
         {"okay", {"Wind 22 kt"}},
         {"okay", {"Wind 22 kt"}},
         great,
         great}}},
      {"20 gusting 35",
       gusty,
       std::nullopt,
       R"([{"key":"windshear","label":"Possible windshear","why":"Gusts 15 kt above the wind"}])",
       {{{"horrible", {"Wind 20 kt", "Gusting 35 kt"}},
         {"horrible", {"Gusting 35 kt"}},
         {"bad", {"Gusting 35 kt"}},
         {"bad", {"Gusting 35 kt"}},
         {"okay", {"Gusting 35 kt"}},
         {"okay", {"Gusting 35 kt"}}}}},
      {"crosswind under gusts",
       crossing,
       std::nullopt,
       "[]",
       {{{"horrible", {"Wind 20 kt", "Gusting 30 kt"}},
         {"bad", {"Gusting 30 kt"}},
         {"okay", {"Wind 20 kt", "Gusting 30 kt"}},
         {"okay", {"Wind 20 kt", "Gusting 30 kt"}},
         {"okay", {"Gusting 30 kt"}},
         {"okay", {"Gusting 30 kt"}}}},
       runways},
      {"two ends tied",
       light_wind,
       std::nullopt,
       "[]",
       {{{"bad", {"12 kt crosswind on 27L"}},
         {"okay", {"12 kt crosswind on 27L"}},
         great,
         great,
         great,
         great}},
       runways},
      {"IFR",
       ifr,
       std::nullopt,
       "[]",
       {{{"horrible", {"IFR"}}, {"bad", {"IFR"}}, {"bad", {"IFR"}}, {"okay", {"IFR"}}, great, great}}},
      {"an unknown category",
       odd_category,
       std::nullopt,
       "[]",
       {{{"horrible", {"XYZ"}},
         {"horrible", {"XYZ"}},
         {"horrible", {"XYZ"}},
         {"bad", {"XYZ"}},
         {"okay", {"XYZ"}},
         {"okay", {"XYZ"}}}}},
      {"2,400 m",
       std::nullopt,
       hazy,
       "[]",
       {{{"horrible", {"IFR"}}, {"bad", {"IFR"}}, {"bad", {"IFR"}}, {"okay", {"IFR"}}, great, great}}},
      {"60 m",
       std::nullopt,
       thick_fog,
       R"([{"key":"visibility","label":"Low visibility","why":"Visibility 100 m"}])",
       {{{"horrible", {"LIFR"}},
         {"horrible", {"LIFR"}},
         {"horrible", {"LIFR"}},
         {"horrible", {"Below ordinary approach minimums"}},
         {"horrible", {"Below ordinary approach minimums"}},
         {"horrible", {"Below ordinary approach minimums"}}}}},
      {"150 ft under 3,000 m",
       low_cloud,
       std::nullopt,
       R"([{"key":"visibility","label":"Low visibility","why":"Cloud base 150 ft"}])",
       {{{"horrible", {"LIFR"}},
         {"horrible", {"LIFR"}},
         {"horrible", {"LIFR"}},
         {"horrible", {"Below ordinary approach minimums"}},
         {"bad", {"Below ordinary approach minimums"}},
         {"bad", {"Below ordinary approach minimums"}}}}},
      {"-SHRA then RA",
       showers,
       std::nullopt,
       "[]",
       {{{"bad", {"Showers"}},
         {"okay", {"Showers"}},
         {"okay", {"Showers"}},
         {"okay", {"Showers"}},
         great,
         great}}},
      {"VCTS",
       storm_nearby,
       std::nullopt,
       R"([{"key":"windshear","label":"Possible windshear","why":"Thunderstorms about"}])",
       {{{"horrible", {"Thunderstorms nearby"}},
         {"horrible", {"Thunderstorms nearby"}},
         {"horrible", {"Thunderstorms nearby"}},
         {"bad", {"Thunderstorms nearby"}},
         {"bad", {"Thunderstorms nearby"}},
         {"bad", {"Thunderstorms nearby"}}}}},
      {"VCSH", showers_nearby, std::nullopt, "[]", all(great)},
      {"WS R27", shear, std::nullopt,
       R"([{"key":"windshear","label":"Possible windshear","why":"Windshear reported"}])",
       all({"bad", {"Windshear warned of"}})},
      {"WS WSHFT", shift, std::nullopt, "[]", all(great)},
      {"2 °C, dew point 1 °C",
       cold,
       std::nullopt,
       R"([{"key":"ice","label":"Icy conditions","why":"2°C and moist"}])",
       {{{"horrible", {"Icy conditions"}},
         {"bad", {"Icy conditions"}},
         {"bad", {"Icy conditions"}},
         {"okay", {"Icy conditions"}},
         great,
         great}}},
  };
  for (const Case& c : cases) {
    const Conditions got = airport_conditions(c.metar, c.local, std::nullopt, c.runways);
    EXPECT_EQ(rec::to_text(got), answer_text(c.factors, c.rows)) << c.name;
  }

  // Each % is a place to fill, the key first and then the label. The second search finds the
  // second sign because the first has been replaced by then.
  const std::string unknown =
      R"({"key":"%","label":"%","rating":"unknown","reasons":["No weather from here"]})";
  std::string by_type;
  for (const FlyingType& type : FLYING_TYPES) {
    std::string row = unknown;
    row.replace(row.find('%'), 1, type.key);
    row.replace(row.find('%'), 1, type.label);
    by_type += (by_type.empty() ? "" : ",") + row;
  }
  // The runways are passed in, yet without any weather they give no rating.
  EXPECT_EQ(
      rec::to_text(airport_conditions(std::nullopt, std::nullopt, std::nullopt, runways)),
      R"({"rating":"unknown","reasons":["No weather from here"],"factors":[],"byType":[)" + by_type + "]}");
}

TEST(AirportConditions, TheReportsWindWinsAndTheModelFillsIn) {
  LocalWeather model;
  model.windKt = 40;
  model.gustKt = 50;
  model.visibilityM = 100;
  // Beyond what a byte can hold: below, 300.7 is brought to 255 and -4 to 0.
  model.code = 300.7;
  Metar metar = report("KXYZ 101200Z BKN020CB");
  metar.windKt = 3;
  const ConditionsInput mixed = metar_input(metar, model);
  EXPECT_EQ(mixed.windKt, 3);
  // Wind and gust go together. The report gives 3 kt and no gust, so the model's gust of 50 must
  // not be set beside it; once the report's wind is gone, the model's gust is used.
  EXPECT_FALSE(mixed.gustKt);
  // The model's 100 m is left out as well, although the report says nothing of visibility.
  EXPECT_FALSE(mixed.visibilityM);
  // Found in the raw text, where CB is written onto the cloud group BKN020.
  EXPECT_TRUE(mixed.cumulonimbus);
  metar.windKt.reset();
  EXPECT_EQ(metar_input(metar, model).gustKt, 50);
  EXPECT_EQ(local_input(model).code, 255);
  model.code = -4;
  EXPECT_EQ(local_input(model).code, 0);
  metar.visibilitySm = 2;
  // The figure is then a lower bound, so it is read as 10,000 m and not as two miles, about 3,200
  // m.
  metar.visibilityMore = true;
  EXPECT_EQ(metar_input(metar, std::nullopt).visibilityM, 10'000);
}

TEST(AirportConditions, FactorsTakeTheFirstReasonThatHolds) {
  ConditionsInput input;
  // Several reasons for ice hold at once here, and freezing fog is the one given. The true below
  // stands for the ATIS warning, which likewise leads the windshear reasons.
  input.weather = {"FZFG", "-SN"};
  input.tempC = -5;
  const std::vector<Factor> factors = condition_factors(input, true);
  ASSERT_EQ(factors.size(), 3u);
  EXPECT_EQ(factors[0].why, "The ATIS warns of windshear");
  EXPECT_EQ(factors[1].why, "Fog");
  EXPECT_EQ(factors[2].why, "Freezing fog");

  ConditionsInput model;
  model.code = 48;
  EXPECT_EQ(rec::to_text(condition_factors(model, false)),
            R"([{"key":"visibility","label":"Low visibility","why":"Fog"},)"
            R"({"key":"ice","label":"Icy conditions","why":"Freezing fog"}])");
  // Thunder and a 30 kt wind both call for the windshear factor. Thunder is named first, and the
  // wind shows up once the code is cleared.
  model.code = 96;
  model.windKt = 30;
  EXPECT_EQ(condition_factors(model, false).at(0).why, "Thunderstorms about");
  model.code.reset();
  EXPECT_EQ(condition_factors(model, false).at(0).why, "Strong wind, 30 kt");
  ConditionsInput mist;
  // Patches of fog and shallow fog are not counted as fog, so no factor follows.
  mist.weather = {"BCFG", "MIFG"};
  EXPECT_TRUE(condition_factors(mist, false).empty());
}

TEST(AirportConditions, AGustNotAboveTheWindIsNoReason) {
  ConditionsInput input;
  input.windKt = 30;
  // Equal to the wind, so the gust adds nothing and the wind stays the sole reason.
  input.gustKt = 30;
  const auto rated = assess_conditions(FLYING_TYPES[0], input, std::nullopt, std::nullopt, {}, false);
  EXPECT_EQ(rated.reasons, std::vector<std::string>{"Wind 30 kt"});
}

TEST(FlightCategory, FromVisibilityAndCeiling) {
  // With neither visibility nor ceiling known there is no category, rather than a good one.
  EXPECT_FALSE(flight_category(std::nullopt, std::nullopt));
  // The limits are tried from both sides: 1,608 m is still LIFR while 1,609 m is IFR, and a
  // ceiling of 3,000 ft is MVFR while 3,001 ft is VFR. One known value is enough.
  EXPECT_EQ(flight_category(1608, std::nullopt), "LIFR");
  EXPECT_EQ(flight_category(std::nullopt, 499), "LIFR");
  EXPECT_EQ(flight_category(1609, 999), "IFR");
  EXPECT_EQ(flight_category(5 * 1609, std::nullopt), "MVFR");
  EXPECT_EQ(flight_category(std::nullopt, 3000), "MVFR");
  EXPECT_EQ(flight_category(std::nullopt, 3001), "VFR");
}

TEST(Windshear, TheAtisSpeaksOfIt) {
  Atis atis;
  EXPECT_FALSE(atis_warns_windshear(std::nullopt));
  // Case does not matter, and the word may be written apart, together or as LLWS.
  for (const char* text : {"caution low level wind shear", "WINDSHEAR ALERT", "llws reported"}) {
    atis.text = text;
    EXPECT_TRUE(atis_warns_windshear(atis)) << text;
  }
  atis.text = "WIND 270 AT 5";
  EXPECT_FALSE(atis_warns_windshear(atis));
}

TEST(PavedSurface, ByTheSurfacesBeginning) {
  airports::Runway runway;
  // A runway whose surface is not given does not count as paved.
  EXPECT_FALSE(paved_surface(runway));
  for (const char* paved : {"ASP", "asphalt", "Concrete", "PEM", "bit", "TARMAC", "MAC", "PAVED", "PER"}) {
    runway.surface = paved;
    EXPECT_TRUE(paved_surface(runway)) << paved;
  }
  // The beginning must be there in full: "AS" falls short of ASP, and a lone C is not enough for
  // concrete.
  for (const char* not_paved : {"AS", "GRASS", "TURF", "", "C"}) {
    runway.surface = not_paved;
    EXPECT_FALSE(paved_surface(runway)) << not_paved;
  }
}

}  // namespace
}  // namespace tbn::weather
