/*
 * Tests the answers to "what flies from this airport" against a small invented network.
 * Tab-separated tables are parsed once into a shared fixture, and both airport_routes and
 * airport_scene read from it: the first lists routes with what a chosen aircraft could fly and how
 * long it takes, the second weighs the airlines and their fleets. The expected values follow from
 * the table rows, so a changed row usually shifts several tests. JSON output and the block time
 * formula are checked as well.
 */
#include "briefing/airport_routes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tbn::routes {
namespace {

// Every airport on the prime meridian, so that a degree of latitude is 60.04 nm from AAAA.
// PPPP is too far from everything for its airline's fleet to reach; SHRT's runway is short.
constexpr std::string_view kAirports =
    "AAAA\tAAA\tL\t0.0\t0.0\tOrigin Intl\tOrigin\t10\tGB\n"
    "BBBB\tBBB\tL\t1.0\t0.0\tBee Field\tBeeton\t10\tGB\n"
    "WWWW\t\tM\t-1.0\t0.0\tDouble U\t\t10\tGB\n"
    "CCCC\t\tM\t2.0\t0.0\tSea Port\tSeaside\t10\tFR\n"
    "SHRT\t\tS\t1.5\t0.0\tShort Strip\t\t10\tGB\n"
    "DDDD\t\tL\t9.16\t0.0\tDee\t\t10\tFR\n"
    "FFFF\t\tL\t12.0\t0.0\tEff\t\t10\tFR\n"
    "EEEE\t\tL\t44.97\t0.0\tFar Away\t\t10\tNO\n"
    "HHHH\t\tL\t-2.0\t0.0\tHistory\t\t10\tGB\n"
    "MMMM\t\tL\t3.0\t0.0\tMany\t\t10\tGB\n"
    "PPPP\t\tL\t60.0\t0.0\tPole\t\t10\tNO\n";
// Only two airports have a row. An airport without one is not ruled out: the A320 may fly to BBBB,
// but not to SHRT, whose 3,000 is below the 6,000 in the A320's performance row.
constexpr std::string_view kRunways =
    "AAAA\t10000\t150\tASP\n"
    "SHRT\t3000\t100\tASP\n";

// One airline for each situation: ABC has its hub at remote PPPP, a colour that cannot be read and
// a note that it has ceased; QQQ flies only to a place that is not an airport.
constexpr std::string_view kAirlines =
    "AAL\tAA\tAlpha Air\t0\tAAAA\tc\t#12ab34\n"
    "ABC\t\tAbc Cargo\t1\tPPPP\t\tnot a colour\tStopped in 2020\n"
    "BBW\tBW\tBig Wide\t0\tAAAA\n"
    "WID\tWD\tWide Only\t0\tAAAA\n"
    "BIG\tBG\tBig Fleet\t0\tAAAA\n"
    "QQQ\tQQ\tNowhere Air\t0\tAAAA\n";
constexpr std::string_view kFleets =
    "AAL\tA320:2 A321:1 AT76:1\n"
    "ABC\tA320:5\n"
    "BBW\tB772:5\n"
    "WID\tB772:2\n"
    "BIG\tA320:3000 A321:1 AT76:1\n";
// Must agree with kFleets, with types added up by family: AAL's two A320s and one A321 make
// A320:3, and BIG's 3,000 and one make 3,001.
constexpr std::string_view kFamilies =
    "AAL\tA320:3 ATR72:1\n"
    "ABC\tA320:5\n"
    "BBW\tB777:5\n"
    "WID\tB777:2\n"
    "BIG\tA320:3001 ATR72:1\n";
constexpr std::string_view kPerformance =
    "A320\tA320\tnarrowbody\t450\t370\t3000\t6000\tAirbus A320 family\n"
    "A321\tA320\tnarrowbody\t450\t370\t3200\t6900\tAirbus A320 family\n"
    "B772\tB777\twidebody\t490\t390\t7000\t8000\tBoeing 777\n"
    "AT76\tATR72\tturboprop\t275\t170\t800\t4400\tATR 72\n";

// Each row holds an origin, an airline and its destinations as code:count:numbers, with an
// optional mark. In the answers r appears as rare, he as "ended", hp as "airport" and ha as
// "airline".
std::string network_text() {
  std::string text =
      "AAAA\tAAL\tBBBB:5:10,11 CCCC:5:20 ZZZZ:9:99 SHRT:2:30 EEEE:1:40 DDDD:1:50:r BBBB:3:60:he WWWW:5:70\n"
      "AAAA\tBBW\tDDDD:4:2 CCCC:4:1\n"
      "AAAA\tWID\tFFFF:2:1\n"
      "AAAA\tZZZ\tBBBB:50:1\n"
      "AAAA\tQQQ\tZZZZ:3:1\n"
      "AAAA\tABC\tCCCC:5:7\n"
      "HHHH\tAAL\tCCCC:1:2:hp BBBB:2:1:ha\n"
      "MMMM\tBIG\tBBBB:1:1\n";
  return text;
}

// Thirty-one more airlines of one aircraft each, all flying MMMM to BBBB once.
std::string many(std::string_view row_format) {
  std::string text;
  for (int i = 0; i <= 30; ++i) {
    // Padding to two digits makes the codes N00 to N30 sort as text in the same order as their
    // numbers, which the test of the thirty-airline limit relies on.
    const std::string code = "N" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    std::string row(row_format);
    row.replace(row.find('@'), 1, code);
    text += row;
  }
  return text;
}

// Members are initialised in the order they are declared, so the texts come first, then the tables
// parsed from them, then the hubs and finally the combined view. The tables hold string_views,
// which own nothing, so the texts they were parsed from must live as long as they do.
struct Fixture {
  std::string network_source = network_text() + many("MMMM\t@\tBBBB:1:1\n");
  std::string airline_source = std::string(kAirlines) + many("@\t\tMass Air\t0\tAAAA\n");
  std::string fleet_source = std::string(kFleets) + many("@\tA320:1\n");
  std::string family_source = std::string(kFamilies) + many("@\tA320:1\n");
  airports::AirportTables airport_tables{kAirports, kRunways};
  RouteNetwork network = parse_route_network(network_source);
  Keyed<AirlineEntry> airlines = parse_airline_table(airline_source);
  Keyed<Fleet> fleets = parse_fleet_table(fleet_source);
  Keyed<std::vector<std::string_view>> families = parse_family_table(family_source);
  Keyed<TypePerformance> performance = parse_performance_table(kPerformance);
  std::unordered_map<std::string_view, std::pair<double, double>> hubs =
      hub_positions(airlines, airport_tables);
  std::unordered_set<std::string_view> busiest{"AAAA"};
  RouteTables tables{network, airlines, fleets, families, performance, hubs, busiest, airport_tables};
};

const RouteTables& fixture() {
  // Built on first use and kept until the program ends, so the returned reference stays valid in
  // every test.
  static const Fixture f;
  return f.tables;
}

std::string describe(const Route& r) {
  std::string s = std::string(r.airline) + ">" + std::string(r.to) + " " + std::to_string(r.distanceNm);
  if (r.rare) s += " rare";
  if (r.historic) s += " " + std::string(*r.historic);
  // This has three states: absent when no aircraft was given or recognised, otherwise yes or no.
  // The condition tests for presence, the dereference for the answer.
  if (r.could) s += *r.could ? " could" : " couldn't";
  return s;
}

std::vector<std::string> describe(const AirportRoutes& answer) {
  std::vector<std::string> out;
  for (const Route& r : answer.routes) out.push_back(describe(r));
  return out;
}

TEST(AirportRoutes, ListsKnownRoutesInTheirOrderWithWhatTheTypeCouldFly) {
  // Spaces, tabs and lower case in both arguments are tolerated. Routes come busiest first and
  // then nearest first, as with AAL's BBBB at 60 nm before CCCC at 120, both flown five times. BBW
  // and WID get "couldn't" because their fleets hold no A320.
  const auto answer = airport_routes(fixture(), " aaaa\t", " a320 ");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->code, "AAAA");
  // ZZZZ isn't an airport and ZZZ isn't an airline: neither is listed. Equal counts and distances go
  // by airline, then destination; rare, then historic, come last. SHRT's runway is too short, EEEE
  // (2,700 nm) is beyond the usable 2,608.7 nm, and ABC's only hub is out of reach.
  EXPECT_EQ(describe(*answer), (std::vector<std::string>{
                                   "AAL>BBBB 60 could",
                                   "AAL>WWWW 60 could",
                                   "AAL>CCCC 120 could",
                                   "ABC>CCCC 120 couldn't",
                                   "BBW>CCCC 120 couldn't",
                                   "BBW>DDDD 550 couldn't",
                                   "AAL>SHRT 90 couldn't",
                                   "WID>FFFF 720 couldn't",
                                   "AAL>EEEE 2700 couldn't",
                                   "AAL>DDDD 550 rare could",
                                   "AAL>BBBB 60 ended could",
                               }));
  // A block time is given even for routes the type couldn't fly, and it is a multiple of five
  // minutes.
  for (const Route& r : answer->routes) {
    ASSERT_TRUE(r.blockMin) << describe(r);
    EXPECT_EQ(*r.blockMin % 5, 0u) << describe(r);
  }
  std::vector<std::string_view> airlines;
  for (const auto& [code, entry] : answer->airlines) airlines.push_back(code);
  EXPECT_EQ(airlines, (std::vector<std::string_view>{"AAL", "ABC", "BBW", "WID"}));  // not QQQ
  // The origin itself and its seven listed destinations. PPPP matters for the calculation as ABC's
  // hub but is on no route here, so it must stay out.
  EXPECT_EQ(answer->airports.size(), 8u);
  EXPECT_FALSE(answer->airports.contains("PPPP"));
  ASSERT_TRUE(answer->aircraft);
  EXPECT_EQ(answer->aircraft->code, "A320");
  EXPECT_EQ(answer->aircraft->family, "A320");
}

TEST(AirportRoutes, AWidebodyNeverFliesUnder600Nm) {
  const auto answer = airport_routes(fixture(), "AAAA", "B772");
  ASSERT_TRUE(answer);
  for (const Route& r : answer->routes) {
    // Of the routes here only WID's 720 nm passes. BBW flies the type too, but its routes are 120
    // and 550 nm; AAL and ABC have no B772.
    const bool expected = r.airline == "WID" || (r.airline == "BBW" && r.distanceNm >= 600);
    EXPECT_EQ(r.could, expected) << describe(r);
  }
}

TEST(AirportRoutes, CountsAirlinesPerFamilyForTheTypes) {
  const auto answer = airport_routes(fixture(), "AAAA", std::nullopt);
  ASSERT_TRUE(answer);
  std::vector<std::string> types;
  for (const RouteType& t : answer->types)
    types.push_back(std::string(t.code) + " " + std::string(t.family) + " " + std::to_string(t.airlines));
  // Airlines are counted by family, not by type: A321 gets 2 because AAL and ABC both fly the A320
  // family, although only AAL owns an A321.
  EXPECT_EQ(types, (std::vector<std::string>{"A320 A320 2", "A321 A320 2", "B772 B777 2", "AT76 ATR72 1"}));
}

TEST(AirportRoutes, UnknownAirportsAndAircraft) {
  EXPECT_FALSE(airport_routes(fixture(), "XXXX", std::nullopt));
  EXPECT_FALSE(airport_routes(fixture(), "ZZZZ", std::nullopt)) << "a destination only, not an airport";
  // An unknown code, a blank one and none at all are treated alike: the routes are still listed,
  // only without an aircraft.
  for (std::optional<std::string_view> aircraft :
       {std::optional<std::string_view>("zzzz"), std::optional<std::string_view>(" "),
        std::optional<std::string_view>()}) {
    const auto answer = airport_routes(fixture(), "AAAA", aircraft);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->aircraft);
    // Both are tested for presence, so even a "could" of false would fail here.
    for (const Route& r : answer->routes) EXPECT_FALSE(r.could || r.blockMin) << describe(r);
  }
  const auto known_but_quiet = airport_routes(fixture(), "PPPP", "A320");
  ASSERT_TRUE(known_but_quiet);
  EXPECT_TRUE(known_but_quiet->routes.empty());
  // An airport without routes still describes itself, which is the one entry.
  EXPECT_EQ(known_but_quiet->airports.size(), 1u);
}

TEST(AirportRoutes, AnswersAsDeclared) {
  const auto answer = airport_routes(fixture(), "HHHH", std::nullopt);
  ASSERT_TRUE(answer);
  // Parsed into ordered JSON so that the order of the keys survives and can be checked.
  const auto json = nlohmann::ordered_json::parse(airport_routes_json(*answer));
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"code", "airports", "airlines", "routes", "aircraft", "types"}));
  EXPECT_TRUE(json["aircraft"].is_null());
  // Only historic routes: all listed, the busier first.
  EXPECT_EQ(
      json["routes"].dump(),
      R"([{"to":"BBBB","airline":"AAL","count":2,"numbers":["1"],"distanceNm":180,"historic":"airline"},)"
      R"({"to":"CCCC","airline":"AAL","count":1,"numbers":["2"],"distanceNm":240,"historic":"airport"}])");
  // Codes in the airline table are turned into readable values: the 0 becomes cargo false and the
  // c becomes the logo "code".
  EXPECT_EQ(json["airlines"].dump(),
            R"({"AAL":{"name":"Alpha Air","iata":"AA","cargo":false,"logo":"code","colour":"#12ab34"}})");
  EXPECT_EQ(
      json["airports"]["BBBB"].dump(),
      R"({"name":"Bee Field","town":"Beeton","iata":"BBB","country":"GB","latitude":1.0,"longitude":0.0})");
  EXPECT_EQ(json["airports"]["HHHH"]["town"], nullptr);
  EXPECT_EQ(
      json["types"][0].dump(),
      R"({"code":"AT76","name":"ATR 72-600","family":"ATR72","familyName":"ATR 72","kind":"twinprop","airlines":1})");

  const auto with = airport_routes(fixture(), "AAAA", "A320");
  const auto full = nlohmann::ordered_json::parse(airport_routes_json(*with));
  // Unusable or missing values such as "not a colour" are sent as null, while "ceased" appears
  // only for an airline that has such a note.
  EXPECT_EQ(
      full["airlines"]["ABC"].dump(),
      R"({"name":"Abc Cargo","iata":null,"cargo":true,"logo":null,"colour":null,"ceased":"Stopped in 2020"})");
  // Index 9 is the rare route, after the nine regular ones. At 450 kt the 550 nm take about 76.3
  // minutes with the same 4 per cent allowance as in the block time cases; with 20 fixed minutes
  // and the climb term the sum is a little over 115, so rounding goes to the nearest five and not
  // upwards.
  EXPECT_EQ(
      full["routes"][9].dump(),
      R"({"to":"DDDD","airline":"AAL","count":1,"numbers":["50"],"distanceNm":550,"rare":true,"could":true,"blockMin":115})");
}

TEST(AirportRoutes, BlockMinutes) {
  const auto type = [](double kt, double fl) { return TypePerformance{"X", "X", kt, fl, 3000, 6000, false}; };
  constexpr auto most = std::numeric_limits<std::uint32_t>::max();
  // Converting a double that is too large or NaN to an integer is undefined in C++, so the
  // extremes have rules of their own: results beyond the range stop at the largest value, and NaN
  // becomes 0. A distance of zero still costs the 20 fixed minutes.
  const struct {
    double kt, fl, nm;
    std::uint32_t minutes;
  } cases[] = {
      {450, 350, 100, 45},  // 13.87 + 20 + 9.625 = 43.49
      {450, 350, 400, 95},  // the climb term stops growing at 200 nm: 55.47 + 20 + 19.25
      {450, 350, 0, 20},
      {450, 350, 2.3e13, most},
      {0, 350, 100, most},  // no cruise speed: endless
      {0, 350, 0, 0},       // nothing over nothing
      {std::nan(""), 350, 100, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(block_minutes(type(c.kt, c.fl), c.nm), c.minutes) << c.kt << " kt, " << c.nm << " nm";
}

TEST(AirportScene, WeighsEachAirlinesFamiliesAndTypes) {
  const AirportScene scene = airport_scene(fixture(), "aaaa ");
  // The hub flag is true because AAAA is in the fixture's set of busiest airports; MMMM below is
  // not.
  EXPECT_TRUE(scene.hub);
  // ABC's fleet can't reach its hub and BBW's widebodies fit none of its short routes: both are left
  // out although they fly from here.
  ASSERT_EQ(scene.airlines.size(), 2u);
  // AAL's weight is the sum of its current counts, 5+5+2+1+1+5 = 19, without the ended route and
  // without ZZZZ. Shares are rounded to three places and add up to 1. They are not bare fleet
  // counts: three to one would give 0.75, not 0.765.
  EXPECT_EQ(airport_scene_json(scene),
            R"({"hub":true,"airlines":[)"
            R"({"code":"AAL","w":19,"families":{"A320":0.765,"ATR72":0.235},)"
            R"("kinds":{"A320":{"A320":0.615,"A321":0.385},"ATR72":{"AT76":1.0}}},)"
            R"({"code":"WID","w":2,"families":{"B777":1.0},"kinds":{"B777":{"B772":1.0}}}]})");
}

TEST(AirportScene, KeepsThirtyAirlinesAndShareThatRoundToNothing) {
  const AirportScene scene = airport_scene(fixture(), "MMMM");
  EXPECT_FALSE(scene.hub);
  // BIG and the 31 generated airlines make 32 with equal weight. Sorted by code, BIG comes first
  // and N00 to N28 fill the other 29 places, so N29 and N30 drop out.
  ASSERT_EQ(scene.airlines.size(), 30u);
  EXPECT_EQ(scene.airlines[0].code, "BIG");  // equal weights by code
  EXPECT_EQ(scene.airlines[29].code, "N28");
  const SceneAirline& big = scene.airlines[0];
  // A family whose share rounds to nothing is kept with 0.0, unlike a type within a family, which
  // is dropped.
  EXPECT_EQ(big.families, (std::map<std::string_view, double>{{"A320", 1.0}, {"ATR72", 0.0}}));
  // A321 is one in 3,001 of its family: its share rounds to nothing and is left out.
  EXPECT_EQ(big.kinds.at("A320"), (std::map<std::string_view, double>{{"A320", 1.0}}));
  EXPECT_EQ(big.kinds.at("ATR72"), (std::map<std::string_view, double>{{"AT76", 1.0}}));
}

TEST(AirportScene, EmptyForHistoricRoutesAndUnknownAirports) {
  // Historic routes carry no weight, so an airport with nothing else has no airlines in its scene.
  EXPECT_TRUE(airport_scene(fixture(), "HHHH").airlines.empty());
  // An unknown airport gives an empty scene here, whereas airport_routes gives no answer at all.
  EXPECT_EQ(airport_scene_json(airport_scene(fixture(), "XXXX")), R"({"hub":false,"airlines":[]})");
}

}  // namespace
}  // namespace tbn::routes
