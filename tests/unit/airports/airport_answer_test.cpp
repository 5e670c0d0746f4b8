// The airport answer: which runways are in use and why, the wind on every end, and the conditions
// gathered from what was heard; also the runways a report's text names.
#include "airports/airport_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tbn::airports {
namespace {

using nlohmann::json;

// Sets the name and heading only. The wind components and the in-use flags are left for
// airport_answer to work out.
RunwayEnd end_at(std::string name, double heading) {
  RunwayEnd e;
  e.name = std::move(name);
  e.heading = heading;
  return e;
}

// The length is in feet, and each runway is 150 ft wide. The order of the ends matters: in calm
// wind the first one listed is chosen.
Runway runway(double length, std::optional<std::string> surface, std::vector<RunwayEnd> ends) {
  return Runway{length, 150.0, std::move(surface), std::move(ends)};
}

AirportRecord airport(std::vector<Runway> runways) {
  AirportRecord record;
  record.place = Place{"KTST", "TST", "Test Field", "Testville", 40.0, -100.0};
  record.size = "medium";
  record.runways = std::move(runways);
  return record;
}

AirportRecord one_runway() {
  return airport({runway(8000, "ASP", {end_at("09", 90), end_at("27", 270)})});
}

// The raw text isn't parsed here; the wind is passed beside it. A case must keep the two in step
// by hand, since the text gives the runways a report names while the fields give the wind. The 10
// SM and VFR are fair weather, so tests about visibility change them.
weather::Metar metar(std::string raw, std::optional<double> from, std::optional<double> kt) {
  weather::Metar m;
  m.station = "KTST";
  m.raw = std::move(raw);
  m.windFrom = from;
  m.windKt = kt;
  m.visibilitySm = 10;
  m.category = "VFR";
  return m;
}

weather::LocalWeather model_weather(double from, double kt) {
  weather::LocalWeather w;
  w.windFrom = from;
  w.windKt = kt;
  return w;
}

Heard with_metar(weather::Metar m) {
  Heard heard;
  heard.metar = std::move(m);
  return heard;
}

// The names of the ends marked active, each with its three flags agreeing.
std::vector<std::string> marked(const json& answer) {
  std::vector<std::string> names;
  for (const json& r : answer["airport"]["runways"]) {
    for (const json& e : r["ends"]) {
      // An end is active exactly when it is used for arrivals or departures. Checking it here
      // covers every end in each test that calls marked.
      EXPECT_EQ(e["active"], e["arrivals"].get<bool>() || e["departures"].get<bool>());
      if (e["active"].get<bool>()) names.push_back(e["name"]);
    }
  }
  return names;
}

// Returns a reference into the answer, so the answer must be kept in a variable while the end is
// in use. A name that isn't there throws and fails the test, where a null would let the checks for
// null pass wrongly.
const json& end_named(const json& answer, std::string_view name) {
  for (const json& r : answer["airport"]["runways"]) {
    for (const json& e : r["ends"]) {
      if (e["name"] == name) return e;
    }
  }
  throw std::runtime_error("no end " + std::string(name));
}

const json& rating_of(const json& answer, std::string_view key) {
  for (const json& t : answer["conditions"]["byType"]) {
    if (t["key"] == key) return t;
  }
  throw std::runtime_error("no type " + std::string(key));
}

TEST(AirportAnswer, AnAtisNamingOneArrivalRunwayMarksItForBoth) {
  Heard heard;
  // The ATIS gives 27L for arrivals and no departure runway, so the one named end serves both. The
  // other three ends stay unmarked, also the parallel 27R.
  heard.atis = weather::Atis{"faa", "KTST", "C", "INFO C", {"27L"}, {}};
  AirportRecord record = airport({runway(9000, "ASP", {end_at("09R", 90), end_at("27L", 270)}),
                                  runway(8000, "ASP", {end_at("09L", 90), end_at("27R", 270)})});
  const json answer = airport_answer(std::move(record), heard);
  EXPECT_EQ(answer["airport"]["inUseFrom"], "faa");
  EXPECT_EQ(marked(answer), std::vector<std::string>{"27L"});
  const json& used = end_named(answer, "27L");
  EXPECT_TRUE(used["arrivals"].get<bool>() && used["departures"].get<bool>());
  EXPECT_TRUE(end_named(answer, "09R")["headwindKt"].is_null()) << "no wind heard";
}

TEST(AirportAnswer, ChoosesTheRunwaysInUse) {
  struct Case {
    std::string what;
    AirportRecord record;
    Heard heard;
    // Held as JSON so that a case can expect null, for when nothing is chosen.
    json in_use_from;
    std::vector<std::string> marked;
  };
  // Runway 36 isn't among this airport's ends, so the ATIS can't be used and the choice falls to
  // the report's wind: 270 at 15 kt gives 27.
  Heard unknown_runways = with_metar(metar("KTST 121753Z 27015KT 10SM CLR", 270, 15));
  unknown_runways.atis = weather::Atis{"vatsim", "KTST_ATIS", "A", "", {"36"}, {"36"}};
  Heard model_wind;
  model_wind.local = model_weather(90, 8);
  Heard variable = with_metar(metar("KTST 121753Z VRB10KT 10SM CLR", std::nullopt, 10));

  // The order of trust is ATIS, the runways the report names, the wind, then calm. In the first
  // case 090 at 12 kt is a 12 kt tailwind on 27, so the other end is used. With 330 at 40 kt,
  // runway 27 is 60 degrees off and has 40 × sin 60 = 34.6 kt across, while 33 has none. In the
  // parallel case 24L is marked with 24R for sharing its heading of 263, though it is shorter and
  // grass.
  const std::vector<Case> cases = {
      {"the report's runway, turned round for a 12 kt tailwind",
       one_runway(),
       with_metar(metar("KTST 121753Z 09012KT 10SM R27/P2000N CLR", 90, 12)),
       "report",
       {"09"}},
      {"the report's runway kept with the wind on its nose",
       one_runway(),
       with_metar(metar("KTST 121753Z 27012KT 10SM R27/P2000N CLR", 270, 12)),
       "report",
       {"27"}},
      {"an ATIS naming runways the airport hasn't: the wind decides",
       one_runway(),
       unknown_runways,
       "wind",
       {"27"}},
      {"the model's wind when there is no report", one_runway(), model_wind, "wind", {"09"}},
      {"2 kt is calm: the first end of the longest runway",
       airport({runway(4000, "ASP", {end_at("18", 180), end_at("36", 360)}),
                runway(8000, "ASP", {end_at("27", 270), end_at("09", 90)})}),
       with_metar(metar("KTST 121753Z 27002KT 10SM CLR", 270, 2)),
       "calm",
       {"27"}},
      {"a variable wind is calm too", one_runway(), variable, "calm", {"09"}},
      {"no wind speed: nothing chosen",
       one_runway(),
       with_metar(metar("KTST 121753Z 10SM CLR", {}, {})),
       nullptr,
       {}},
      {"330 at 40 kt: too much crosswind on the long runway, so the grass strip",
       airport({runway(9000, "ASP", {end_at("09", 90), end_at("27", 270)}),
                runway(2000, "TURF", {end_at("15", 150), end_at("33", 330)})}),
       with_metar(metar("KTST 121753Z 33040KT 10SM CLR", 330, 40)),
       "wind",
       {"33"}},
      {"parallel runways are marked together",
       airport({runway(10000, "ASP", {end_at("06L", 83), end_at("24R", 263)}),
                runway(3000, "GRASS", {end_at("06R", 83), end_at("24L", 263)})}),
       with_metar(metar("KTST 121753Z 26320KT 10SM CLR", 263, 20)),
       "wind",
       {"24R", "24L"}},
  };
  for (const Case& c : cases) {
    const json answer = airport_answer(c.record, c.heard);
    EXPECT_EQ(answer["airport"]["inUseFrom"], c.in_use_from) << c.what;
    EXPECT_EQ(marked(answer), c.marked) << c.what;
  }
}

// On runway 27 a wind from 330 is 60 degrees to the right: 40 × cos 60 = 20 kt of headwind and 40
// × sin 60 = 34.64, rounded to 34.6, across. Seen from 09 the same wind comes from the left, so
// the sign turns.
TEST(AirportAnswer, WindComponentsInTenthsAndNoneWithoutADirection) {
  const json answer = airport_answer(airport({runway(9000, "ASP", {end_at("09", 90), end_at("27", 270)}),
                                              runway(2000, "TURF", {end_at("15", 150), end_at("33", 330)})}),
                                     with_metar(metar("KTST 121753Z 33040KT 10SM CLR", 330, 40)));
  EXPECT_EQ(end_named(answer, "27")["headwindKt"], 20.0);
  EXPECT_EQ(end_named(answer, "27")["crosswindKt"], 34.6);
  EXPECT_EQ(end_named(answer, "09")["crosswindKt"], -34.6) << "from the left";
  EXPECT_EQ(end_named(answer, "33")["headwindKt"], 40.0);

  // A speed without a direction can't be split into components. Both are null and not 0, which
  // would claim there is no wind along or across the runway.
  const json variable = airport_answer(one_runway(), with_metar(metar("KTST VRB10KT", std::nullopt, 10)));
  EXPECT_TRUE(end_named(variable, "09")["headwindKt"].is_null());
  EXPECT_TRUE(end_named(variable, "09")["crosswindKt"].is_null());
}

TEST(AirportAnswer, NothingHeardGivesUnknownConditionsAndNulls) {
  AirportRecord record = one_runway();
  // These are leftovers of an earlier answer, put into the record on purpose. The record's in-use
  // source, flags and wind must be worked out afresh for what is heard now, or an old choice would
  // show with no weather behind it.
  record.inUseFrom = "wind";
  record.runways[0].ends[0].active = true;
  record.runways[0].ends[0].headwindKt = 5;
  const json answer = airport_answer(std::move(record), Heard{});
  EXPECT_TRUE(answer["airport"]["inUseFrom"].is_null()) << "nothing carries over";
  EXPECT_TRUE(marked(answer).empty());
  EXPECT_TRUE(end_named(answer, "09")["headwindKt"].is_null());
  for (const char* key : {"metar", "local", "atis"}) EXPECT_TRUE(answer[key].is_null()) << key;
  const json& conditions = answer["conditions"];
  EXPECT_EQ(conditions["rating"], "unknown");
  EXPECT_EQ(conditions["reasons"], json::array({"No weather from here"}));
  EXPECT_EQ(conditions["factors"], json::array());
  // The types are still all listed when nothing is known, each rated unknown, so a reader of the
  // answer finds the same six rows.
  ASSERT_EQ(conditions["byType"].size(), 6u);
  for (const json& t : conditions["byType"]) EXPECT_EQ(t["rating"], "unknown");
}

TEST(AirportAnswer, WritesSortedKeysAndTheAirportsNumbersAsReals) {
  AirportRecord record = one_runway();
  // A whole number on purpose: it must come out as 125.0, as the other numbers of the airport do.
  // The text is compared, because parsed JSON would treat 125 and 125.0 as equal and lose the
  // order of the keys.
  record.elevationFt = 125;
  const std::string text = rec::to_text(airport_answer(std::move(record), Heard{}));
  EXPECT_TRUE(text.starts_with(R"({"airport":{"code":"KTST","country":null,"elevationFt":125.0,"iata":"TST",)"
                               R"("inUseFrom":null,"latitude":40.0,"longitude":-100.0,"name":"Test Field",)"
                               R"("runways":[{"ends":[{"active":false,"arrivals":false,"crosswindKt":null,)"
                               R"("departures":false,"heading":90.0,"headwindKt":null,"lat":null,"lon":null,)"
                               R"("name":"09"},)"))
      << text;
  EXPECT_NE(text.find(R"("lengthFt":8000.0,"surface":"ASP","widthFt":150.0})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(,"atis":null,"conditions":{"byType":[{"key":"ultralight","label":"Ultralight",)"),
            std::string::npos)
      << text;
}

TEST(AirportAnswer, GathersTheFactsThatAreRated) {
  // No category given, 2 SM and no ceiling: IFR.
  weather::Metar misty = metar("KTST 121753Z 00000KT 2SM BR CLR", 0, 0);
  // Without the category the rating has to come from the visibility, and 2 SM gives IFR.
  misty.category.reset();
  misty.visibilitySm = 2;
  json answer = airport_answer(one_runway(), with_metar(misty));
  EXPECT_EQ(answer["conditions"]["rating"], "bad");
  EXPECT_EQ(answer["conditions"]["reasons"], json::array({"IFR"}));

  // "10SM or more" counts as 10 km, not what the miles say.
  weather::Metar clear = metar("KTST 121753Z 00000KT P6SM CLR", 0, 0);
  // Half a mile would rate badly if it were used. With visibilityMore set the figure is passed
  // over, so the rating is great and there are no factors.
  clear.visibilitySm = 0.5;
  clear.visibilityMore = true;
  clear.category.reset();
  answer = airport_answer(one_runway(), with_metar(clear));
  EXPECT_EQ(answer["conditions"]["rating"], "great");
  EXPECT_EQ(answer["conditions"]["factors"], json::array());

  Heard fog;
  fog.local = model_weather(90, 4);
  // One code gives two factors: with 5000 m of visibility it is the reason "Fog", and at -2
  // degrees it is also "Freezing fog" under ice.
  fog.local->visibilityM = 5000;
  fog.local->tempC = -2;
  fog.local->code = 48;
  answer = airport_answer(one_runway(), fog);
  EXPECT_EQ(answer["conditions"]["factors"],
            json::parse(R"([{"key":"visibility","label":"Low visibility","why":"Fog"},)"
                        R"({"key":"ice","label":"Icy conditions","why":"Freezing fog"}])"));
}

TEST(AirportAnswer, TheFirstOfEqualCrosswindsIsRated) {
  // A north wind of 12 kt is square to both runways, so 09L gets -12 and 27L gets 12. Their sizes
  // are equal and the end that comes first in the record, 09L, is the one named; the sentence
  // leaves out the sign.
  Heard heard = with_metar(metar("KTST 121753Z 36012KT 10SM CLR", 360, 12));
  heard.atis = weather::Atis{"faa", "KTST", "D", "", {"09L"}, {"27L"}};
  const json answer = airport_answer(airport({runway(9000, "ASP", {end_at("09L", 90), end_at("27R", 270)}),
                                              runway(9000, "ASP", {end_at("09R", 90), end_at("27L", 270)})}),
                                     heard);
  EXPECT_EQ(end_named(answer, "09L")["crosswindKt"], -12.0);
  EXPECT_EQ(end_named(answer, "27L")["crosswindKt"], 12.0);
  EXPECT_EQ(rating_of(answer, "ultralight")["reasons"], json::array({"12 kt crosswind on 09L"}));
}

TEST(ReportRunways, ReadsTheGroupsThatNameRunways) {
  // A runway named twice is given once, and R7 and 6L come out padded as 07 and 06L. R37 is beyond
  // the highest runway number, 36, and an R without digits names nothing. A bare "RWY 9 IN" isn't
  // read, though "ACT RWY 6L" is.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"KTST 121753Z 27015KT R27L/P1500 R27L/P1500", {"27L"}},
      {"EDDF 121750Z 25008KT R09/0800V1200U", {"09"}},
      {"R7/ /P1500 R36 /1200", {"07", "36"}},
      {"R24/ 1200 R/1200 R37/1000 RMK", {}},
      {"EGLL 121750Z RMK RWYS IN USE 27L 27R NOSIG", {"27L", "27R"}},
      {"RWY 09 IN USE", {"09"}},
      {"RWY 9 IN", {}},
      {"ACTIVE RWY 24", {"24"}},
      {"ACT RWY 6L", {"06L"}},
      {"ACTIVE RWY", {}},
      {"", {}},
  };
  for (const auto& [raw, names] : cases) EXPECT_EQ(report_runways(raw), names) << raw;
}

TEST(ReportRunways, TurnedRoundOnlyForMoreThanFiveKnotsOfTailwind) {
  std::vector<Runway> runways{runway(8000, "ASP", {end_at("9", 90), end_at("27", 270)}),
                              runway(3000, "ASP", {end_at("H1", 0), end_at("18", 180)})};
  // Sets the headwind of end e on runway r, both counted from 0, so (0, 1) is 27 and (1, 1) is 18.
  // A negative headwind is a tailwind.
  const auto with_headwind = [&](std::size_t r, std::size_t e, double kt) {
    runways[r].ends[e].headwindKt = kt;
  };
  EXPECT_EQ(report_runway_for_wind("27", runways), "27") << "no wind known";
  with_headwind(1, 0, 0);
  // Exactly 5 kt of tailwind still keeps the runway; 5.1 turns it round. The other end is called
  // "9" in the list but is answered in two digits, as "09".
  with_headwind(0, 1, -5);
  EXPECT_EQ(report_runway_for_wind("27", runways), "27");
  with_headwind(0, 1, -5.1);
  EXPECT_EQ(report_runway_for_wind("27", runways), "09");
  with_headwind(1, 1, -10);
  EXPECT_EQ(report_runway_for_wind("18", runways), "18") << "its other end doesn't read as a runway";
  // No end is called 36, so there is no wind to judge by and the name comes back as it was given.
  EXPECT_EQ(report_runway_for_wind("36", runways), "36");
}

TEST(HeardSlot, AnswersTheSameCodeForUnder120Seconds) {
  FakeClock clock;
  HeardSlot slot(clock);
  EXPECT_FALSE(slot.recent("KTST"));
  Heard heard = with_metar(metar("KTST 121753Z", 90, 5));
  slot.store("KTST", heard);
  // One millisecond short of the limit the entry still answers; the millisecond added below makes
  // it exactly 120 s, which is already too old.
  clock.advance(std::chrono::milliseconds(119'999));
  ASSERT_TRUE(slot.recent("KTST"));
  EXPECT_EQ(slot.recent("KTST")->metar->raw, "KTST 121753Z");
  // The slot compares codes exactly, so a caller has to trim and capitalise the code before asking
  // or storing.
  EXPECT_FALSE(slot.recent("ktst"));
  EXPECT_FALSE(slot.recent("KTST "));
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(slot.recent("KTST"));

  // Stored again so that the entry is fresh: when KTST is gone after the next store, that is due
  // to KOTH taking its place and not to age.
  slot.store("KTST", heard);
  slot.store("KOTH", Heard{});
  EXPECT_FALSE(slot.recent("KTST")) << "one slot, replaced";
  // A Heard with nothing in it is kept like any other, so an airport without weather still counts
  // as heard.
  ASSERT_TRUE(slot.recent("KOTH"));
  EXPECT_FALSE(slot.recent("KOTH")->metar);
}

}  // namespace
}  // namespace tbn::airports
