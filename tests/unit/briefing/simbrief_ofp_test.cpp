/*
 * Checks how a SimBrief plan document becomes two things: the summary with its route of fixes, and
 * the fuller briefing. Each test starts from a fresh document made by ofp or briefed, changes a
 * few members and reads it again, so no state passes between cases. plan_from_ofp returns either a
 * summary or an error that carries a message, a hint and a keep flag. briefing_from_ofp has no
 * error result and leaves null whatever it can't read. The small readers for text and numbers are
 * tested first, since the document mixes numbers with numbers written as strings.
 */
#include "briefing/simbrief_ofp.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "briefing/simbrief_briefing.h"
#include "core/record.h"

namespace tbn::briefing {
namespace {

using Words = std::vector<std::string>;

// EGLL to KJFK in SimBrief's own shapes: numbers as strings, an "ltlg" top of descent.
Json ofp() {
  // The awkward parts are deliberate test material: blanks around the callsign, DVR twice in a
  // row, TOC and TOD typed like coordinates, the destination repeated as the last fix, and a step
  // climb string that ends in a level that isn't a number.
  return Json::parse(R"({
    "fetch": {"status": "Success"},
    "params": {"request_id": "OFP1", "time_generated": "1700000000", "units": "kgs", "airac": "2401"},
    "atc": {"callsign": " BAW1 "},
    "general": {"flight_number": "1", "icao_airline": "BAW", "route": "DVR UL9 NUMPO",
                "initial_altitude": "35000", "stepclimb_string": "EGLL/0350/NUMPO/0370/ZZZ/x"},
    "aircraft": {"icaocode": "B77W", "reg": "G-STBA"},
    "times": {"est_time_enroute": 25200},
    "origin": {"icao_code": "EGLL", "pos_lat": "51.4775", "pos_long": "-0.461389", "plan_rwy": "27R"},
    "destination": {"icao_code": "KJFK", "pos_lat": 40.639751, "pos_long": -73.778925, "plan_rwy": "22L"},
    "alternate": [{"icao_code": "KBOS"}, {"icao_code": "KEWR"}],
    "navlog": {"fix": [
      {"ident": "DVR", "type": "vor", "pos_lat": "51.16", "pos_long": "1.36", "altitude_feet": "12000",
       "time_total": "600", "fuel_plan_onboard": "90000", "via_airway": "DCT"},
      {"ident": "DVR", "type": "wpt", "pos_lat": "51.16", "pos_long": "1.36"},
      {"ident": "5020N", "type": "ltlg", "pos_lat": "50", "pos_long": "-20", "altitude_feet": "35000"},
      {"ident": "NUMPO", "type": "wpt", "pos_lat": "50", "pos_long": "-30", "via_airway": "NATA"},
      {"ident": "TOC", "type": "ltlg", "pos_lat": "51", "pos_long": "-10"},
      {"ident": "TOD", "type": "ltlg", "pos_lat": "50", "pos_long": "-30", "altitude_feet": "35000"},
      {"ident": "KJFK", "type": "apt", "pos_lat": "40.64", "pos_long": "-73.78", "altitude_feet": "13",
       "time_total": "25100", "fuel_plan_onboard": "9000"}
    ]}
  })");
}

// Reduces the route to its names in flying order, which is enough to see which fixes were kept,
// merged or dropped.
Words idents(const plan::OfpSummary& summary) {
  Words words;
  for (const auto& fix : summary.fixes) words.push_back(fix.ident);
  return words;
}

// Unwraps a plan that should be readable. A refusal fails the test with its message and yields an
// empty summary, so the helper itself never throws on the wrong alternative.
plan::OfpSummary summary_of(const Json& document) {
  auto read = plan_from_ofp(document);
  // The streamed part is evaluated only when the expectation fails, so std::get<OfpError> isn't
  // reached while a summary is held.
  EXPECT_TRUE(std::holds_alternative<plan::OfpSummary>(read)) << std::get<OfpError>(read).message;
  return std::holds_alternative<plan::OfpSummary>(read) ? std::get<plan::OfpSummary>(read)
                                                        : plan::OfpSummary{};
}

TEST(OfpReading, TextsAreTrimmedOfUnicodeWhiteSpaceAndNumbersMustBeFinite) {
  // Text comes only from JSON strings, so 42 has a number and no text, while a string can give
  // both. One leading plus is allowed but "+-7" isn't. Hex, "inf", "nan" and the overflowing
  // "1e999" give no number, and a string of blanks gives neither.
  struct Case {
    const char* json;
    std::optional<std::string> text;
    std::optional<double> number;
  } cases[] = {
      {R"("35000")", "35000", 35000},
      {R"(" 12.5 ")", "12.5", 12.5},
      {R"("\u00a0\u2003x\u3000")", "x", std::nullopt},
      {R"("+7")", "+7", 7},
      {R"("+-7")", "+-7", std::nullopt},
      {R"("-1.5e3")", "-1.5e3", -1500},
      {R"("n/a")", "n/a", std::nullopt},
      {R"("inf")", "inf", std::nullopt},
      {R"("nan")", "nan", std::nullopt},
      {R"("1e999")", "1e999", std::nullopt},
      {R"("0x10")", "0x10", std::nullopt},
      {R"("  ")", std::nullopt, std::nullopt},
      {"true", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
      {"42", std::nullopt, 42},
      {"-0.25", std::nullopt, -0.25},
  };
  for (const auto& c : cases) {
    const Json value = Json::parse(c.json);
    EXPECT_EQ(trimmed_text(value), c.text) << c.json;
    EXPECT_EQ(ofp_number(value), c.number) << c.json;
  }
}

TEST(PlanFromOfp, RefusalsAndMissingAirportsSayWhy) {
  // A status other than "Success" is a refusal with keep false. In each hint, {} stands for the
  // SimBrief domain, which is filled in when the rows are compared.
  struct Case {
    Json status;
    bool keep;
    const char* message;
    const char* hint;
  } cases[] = {
      {nullptr, false, "SimBrief didn't say why there's no plan", "Make one on {}, then try again"},
      {"  ", false, "SimBrief didn't say why there's no plan", "Make one on {}, then try again"},
      {7, false, "SimBrief didn't say why there's no plan", "Make one on {}, then try again"},
      {"success", false, "success", "Make one on {}, then try again"},
      {"Error: Unknown UserID", false, "SimBrief doesn't know that Pilot ID or username",
       "Your Pilot ID's the number under Account Settings on {}"},
      {"Unknown UserID", false, "SimBrief doesn't know that Pilot ID or username",
       "Your Pilot ID's the number under Account Settings on {}"},
      {"Error: No flight plan on file for the specified user", false, "No flight plan on SimBrief yet",
       "Make one on {}, then try again"},
      {"Error: Database busy", false, "Database busy", "Make one on {}, then try again"},
      {"Error:", false, "Error:", "Make one on {}, then try again"},
  };
  for (const auto& c : cases) {
    Json document = ofp();
    document["fetch"]["status"] = c.status;
    const auto read = plan_from_ofp(document);
    ASSERT_TRUE(std::holds_alternative<OfpError>(read)) << c.status;
    const auto& error = std::get<OfpError>(read);
    EXPECT_EQ(error.keep, c.keep) << c.status;
    // An "Error: " prefix is cut off, so "Error: Database busy" shows as "Database busy", but a
    // bare "Error:" stays whole because nothing would be left. The match on "Success" minds its
    // case, so "success" is a refusal that becomes its own message.
    EXPECT_EQ(error.message, c.message) << c.status;
    // fmt::runtime is needed because the hint is a value from the table and can't be checked as a
    // format string at compile time.
    EXPECT_EQ(error.hint, fmt::format(fmt::runtime(c.hint), simbrief_domain())) << c.status;
  }

  Json trailing = ofp();
  // The status is trimmed before it is compared, so a trailing blank doesn't turn a good plan into
  // a refusal.
  trailing["fetch"]["status"] = "Success ";
  EXPECT_TRUE(std::holds_alternative<plan::OfpSummary>(plan_from_ofp(trailing)));

  // An airport needs its code and both coordinates, and losing any one of them is enough to refuse
  // the plan. Here keep is true, unlike for a refusal by status.
  for (const char* lost : {"icao_code", "pos_lat", "pos_long"}) {
    Json document = ofp();
    document["destination"].erase(lost);
    const auto read = plan_from_ofp(document);
    ASSERT_TRUE(std::holds_alternative<OfpError>(read)) << lost;
    EXPECT_TRUE(std::get<OfpError>(read).keep);
    EXPECT_EQ(std::get<OfpError>(read).message, "SimBrief's plan is missing its airports");
  }
  // A document that isn't an object is treated as a refusal and not as a plan without airports, so
  // keep is false.
  EXPECT_FALSE(std::get<OfpError>(plan_from_ofp(Json::array())).keep);
}

TEST(PlanFromOfp, ReadsTheRouteBetweenTheAirports) {
  const auto summary = summary_of(ofp());
  // DVR twice in a row collapses; 5020N is a place; TOC and TOD are dropped; KJFK ends it once.
  EXPECT_EQ(idents(summary), (Words{"EGLL", "DVR", "5020N", "NUMPO", "KJFK"}));
  const auto& dvr = summary.fixes[1];
  EXPECT_EQ(dvr.altFt, 12000);
  EXPECT_EQ(dvr.plannedS, 600);
  EXPECT_EQ(dvr.plannedKg, 90000);
  // "DCT" in the navlog means a direct leg, so it isn't reported as an airway.
  EXPECT_FALSE(dvr.airway);
  EXPECT_FALSE(dvr.airport);
  EXPECT_EQ(summary.fixes[3].airway, "NATA");
  // Levels in the step climb string are in hundreds of feet: NUMPO/0370 gives 370 x 100 = 37000.
  EXPECT_EQ(summary.fixes[3].stepFt, 37000);
  EXPECT_FALSE(summary.fixes[1].stepFt);
  // The navlog's own KJFK fix becomes the destination instead of adding a second one. Its position
  // wins, 40.64 over the airport's 40.639751, and its time is kept, but its altitude of 13 ft is
  // left out.
  const auto& last = summary.fixes.back();
  EXPECT_TRUE(last.airport);
  EXPECT_FALSE(last.altFt);
  EXPECT_EQ(last.plannedS, 25100);
  EXPECT_DOUBLE_EQ(last.lat, 40.64);
  EXPECT_TRUE(summary.fixes.front().airport);

  // At NUMPO, where two legs meet: the later leg wins, and all of it is still to go.
  ASSERT_TRUE(summary.topOfDescent);
  // A leg bears the index of the fix it starts from: EGLL is 0, DVR 1, 5020N 2 and NUMPO 3, so leg
  // 3 runs from NUMPO to KJFK.
  EXPECT_EQ(summary.topOfDescent->leg, 3u);
  EXPECT_EQ(summary.topOfDescent->altFt, 35000);
  EXPECT_NEAR(summary.topOfDescent->toGoNm, plan::great_circle_nm(50, -30, 40.64, -73.78), 1e-6);

  EXPECT_EQ(summary.id, "OFP1");
  EXPECT_EQ(summary.made, 1700000000);
  EXPECT_EQ(summary.callsign, "BAW1");
  // Of several alternates, the first in the list is taken.
  EXPECT_EQ(summary.alternate, "KBOS");
  EXPECT_EQ(summary.cruiseFt, 35000);
  EXPECT_EQ(summary.originRunway, "27R");
  EXPECT_EQ(summary.enrouteS, 25200);
}

TEST(PlanFromOfp, NavlogShapesAndUnits) {
  // Only the exact text "lbs" means pounds: 10000 x 0.45359237 = 4535.9237 kg. With "LBS", or any
  // other unit here, the figure is taken as kilograms. A navlog may hold a single fix object
  // instead of a list, and one that is neither leaves just the two airports.
  struct Case {
    const char* name;
    Json navlog;
    Json units;
    Words idents;
    std::optional<double> kg;  // on board at the second fix
  } cases[] = {
      {"one object",
       Json::parse(R"({"fix": {"ident": "MID", "pos_lat": 45, "pos_long": -40,
                                              "fuel_plan_onboard": "10000"}})"),
       "lbs",
       {"EGLL", "MID", "KJFK"},
       4535.9237},
      {"kgs",
       Json::parse(R"({"fix": [{"ident": "MID", "pos_lat": 45, "pos_long": -40,
                                       "fuel_plan_onboard": 10000}]})"),
       "KG",
       {"EGLL", "MID", "KJFK"},
       10000},
      {"LBS is no pound",
       Json::parse(R"({"fix": [{"ident": "MID", "pos_lat": 45, "pos_long": -40,
                                                   "fuel_plan_onboard": 10000}]})"),
       "LBS",
       {"EGLL", "MID", "KJFK"},
       10000},
      {"empty", Json::parse(R"({"fix": []})"), nullptr, {"EGLL", "KJFK"}, std::nullopt},
      {"not a list", "x", nullptr, {"EGLL", "KJFK"}, std::nullopt},
      {"coordinates",
       Json::parse(R"({"fix": [
         {"ident": "50N", "type": "ltlg", "pos_lat": 50, "pos_long": -20},
         {"ident": "5020", "type": "ltlg", "pos_lat": 50, "pos_long": -20},
         {"ident": "PARIS", "type": "ltlg", "pos_lat": 50, "pos_long": -20},
         {"ident": "4530N", "type": "ltlg", "pos_lat": 45, "pos_long": -30},
         {"ident": "NOPOS", "pos_lat": 45},
         {"ident": "MID", "pos_lat": 45, "pos_long": -40},
         {"ident": "4530N", "pos_lat": 45, "pos_long": -30}]})"),
       nullptr,
       {"EGLL", "4530N", "MID", "4530N", "KJFK"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    Json document = ofp();
    document["navlog"] = c.navlog;
    document["params"]["units"] = c.units;
    const auto summary = summary_of(document);
    // An "ltlg" fix stays only if its name looks like a coordinate: 4530N does, but 50N, 5020 and
    // PARIS don't. NOPOS goes for want of a longitude. The second 4530N stays because only
    // neighbours with the same name are merged, and MID stands between the two.
    EXPECT_EQ(idents(summary), c.idents) << c.name;
    if (c.kg) {
      // Index 1 is MID, since the origin always takes index 0.
      EXPECT_DOUBLE_EQ(*summary.fixes[1].plannedKg, *c.kg) << c.name;
    }
    // None of these navlogs has a TOD fix, so there is no descent point to place.
    EXPECT_FALSE(summary.topOfDescent) << c.name;
  }

  // With no fixes between them, an origin and destination of the same name collapse into one, just
  // as a repeated fix does.
  Json same_ends = ofp();
  same_ends["destination"]["icao_code"] = "EGLL";
  same_ends["navlog"] = Json::object();
  EXPECT_EQ(idents(summary_of(same_ends)), (Words{"EGLL"}));
}

TEST(PlanFromOfp, StepClimbsAndIds) {
  using Steps = std::vector<std::pair<std::string, double>>;
  // The string alternates names and levels. The first pair is the level the flight starts with,
  // not a climb, so LSZH is skipped.
  EXPECT_EQ(step_climbs("LSZH/0350/GIPOL/0370/MILPA/0390"), (Steps{{"GIPOL", 37000}, {"MILPA", 39000}}));
  EXPECT_EQ(step_climbs("LSZH/0350"), Steps{});
  // A pair whose level isn't a number is dropped, and so is a last name with no level after it.
  EXPECT_EQ(step_climbs("LSZH/0350/GIPOL/x/MILPA"), Steps{});

  // The fallback id is built from origin, destination and the time the plan was made, with 0 for a
  // missing time. A whole number prints without decimals, while 12.5 keeps its fraction.
  EXPECT_EQ(ofp_plan_id("EGLL", "KJFK", std::nullopt), "EGLL-KJFK-0");
  EXPECT_EQ(ofp_plan_id("EGLL", "KJFK", 1700000000), "EGLL-KJFK-1700000000");
  EXPECT_EQ(ofp_plan_id("EGLL", "KJFK", 12.5), "EGLL-KJFK-12.5");
  Json document = ofp();
  // Emptying params removes both the request id and the time, which forces the fallback id.
  document["params"] = Json::object();
  EXPECT_EQ(summary_of(document).id, "EGLL-KJFK-0");
}

TEST(PlanFromOfp, ThePagesSeeFifteenKeysInOrder) {
  const auto summary = summary_of(ofp());
  // The order of the keys is part of the expectation. Whole doubles are written with ".0", and
  // neither the fixes nor the top of descent appears, as they travel separately in route_value.
  EXPECT_EQ(rec::to_text(summary),
            R"({"id":"OFP1","made":1700000000.0,"callsign":"BAW1","flightNumber":"1","airline":"BAW",)"
            R"("aircraftType":"B77W","registration":"G-STBA","origin":"EGLL","destination":"KJFK",)"
            R"("alternate":"KBOS","route":"DVR UL9 NUMPO","cruiseFt":35000.0,"originRunway":"27R",)"
            R"("destinationRunway":"22L","enrouteS":25200.0})");
  // A full round trip needs both halves: the record and the route.
  const auto back = plan::OfpSummary::from_value(summary.to_value(), summary.route_value());
  ASSERT_TRUE(back);
  EXPECT_EQ(idents(*back), idents(summary));
  ASSERT_TRUE(back->topOfDescent);
  EXPECT_EQ(back->topOfDescent->leg, summary.topOfDescent->leg);
  // Without the route the record still reads back, only with no top of descent.
  EXPECT_FALSE(plan::OfpSummary::from_value(summary.to_value())->topOfDescent);
}

// ---------------------------------------------------------------------------------------------
// The briefing

Json briefed() {
  // Adds to the plan what only the briefing reads, again mixing strings and numbers. The landing
  // weight "n/a" and the blanks around the HTML are there to be refused and trimmed.
  Json document = ofp();
  document["aircraft"]["name"] = "B777-300ER";
  document["general"]["costindex"] = "80";
  document["general"]["avg_wind_comp"] = "-42";
  document["general"]["route_distance"] = 3001;
  document["times"]["sched_out"] = "1700003600";
  document["origin"]["elevation"] = "83";
  document["origin"]["trans_level"] = "6000";
  document["weights"] = Json::parse(R"({"pax_count": "350", "est_zfw": 230000, "max_zfw": "237682",
                                        "max_tow": "351534", "est_ldw": "n/a"})");
  document["fuel"] = Json::parse(R"({"plan_ramp": "98000", "plan_landing": 9000})");
  document["text"] = Json::parse(R"({"plan_html": " <pre>OFP</pre> "})");
  return document;
}

TEST(BriefingFromOfp, WritesEveryKeyInOrder) {
  // An array holds none of the expected members, so this shows the empty form: every key is still
  // written, the id is the one passed in, and the units fall back to kg.
  const Briefing b = briefing_from_ofp(Json::array(), "x");
  EXPECT_EQ(
      rec::to_text(b),
      R"({"id":"x","made":null,"airac":null,"units":"kg","flight":{"callsign":null,"aircraftType":null,)"
      R"("aircraftName":null,"registration":null,"route":null,"cruiseFt":null,"costIndex":null,)"
      R"("routeDistanceNm":null,"windComponentKt":null,"enrouteS":null,"blockS":null,"out":null,)"
      R"("in":null,"sid":null,"star":null},"departure":null,"arrival":null,"alternate":null,)"
      R"("weights":{"pax":null,"cargo":null,"payload":null,"zfw":null,"maxZfw":null,"tow":null,)"
      R"("maxTow":null,"ldw":null,"maxLdw":null},"fuel":{"block":null,"taxi":null,"trip":null,)"
      R"("contingency":null,"alternate":null,"reserve":null,"extra":null,"takeoff":null,)"
      R"("landing":null},"ofpHtml":null})");

  const Briefing full = briefing_from_ofp(briefed(), "OFP1");
  EXPECT_EQ(full.flight.aircraftName, "B777-300ER");
  // The cost index stays text, unlike the wind component, which is read as a number.
  EXPECT_EQ(full.flight.costIndex, "80");
  EXPECT_EQ(full.flight.windComponentKt, -42);
  EXPECT_EQ(full.flight.out, 1700003600);
  EXPECT_EQ(full.weights.pax, 350);
  // The document has no structural limit here, so the figure comes from max_tow.
  EXPECT_EQ(full.weights.maxTow, 351534);
  EXPECT_FALSE(full.weights.ldw);
  EXPECT_EQ(full.fuel.block, 98000);
  EXPECT_EQ(full.ofpHtml, "<pre>OFP</pre>");
  ASSERT_TRUE(full.departure);
  EXPECT_EQ(rec::to_text(*full.departure),
            R"({"icao":"EGLL","iata":null,"name":null,"runway":"27R","elevationFt":83.0,"metar":null,)"
            R"("transAltFt":null,"transLevelFt":6000.0})");
  EXPECT_EQ(full.alternate->icao, "KBOS");
}

TEST(BriefingFromOfp, TheRulesOnTheEdges) {
  // Each row changes one member of the full document and gives a check on the briefing that
  // results. A path is "object/member", and an empty object, as in "/alternate", means the top
  // level. Units are trimmed but not case-folded. A structural limit of 0 is a real value and wins
  // over max_tow's 351534. HTML of exactly kOfpHtmlMost bytes is kept, and one byte more drops it
  // entirely instead of cutting it short.
  struct Case {
    const char* name;
    const char* path;  // object/member set to the value
    Json value;
    std::function<bool(const Briefing&)> holds;
  } cases[] = {
      {"lbs", "params/units", "lbs", [](const Briefing& b) { return b.units == logbook::Units::lb; }},
      {"lbs in blanks", "params/units", " lbs ",
       [](const Briefing& b) { return b.units == logbook::Units::lb; }},
      {"kgs", "params/units", "kgs", [](const Briefing& b) { return b.units == logbook::Units::kg; }},
      {"LBS", "params/units", "LBS", [](const Briefing& b) { return b.units == logbook::Units::kg; }},
      {"no units", "params/units", nullptr, [](const Briefing& b) { return b.units == logbook::Units::kg; }},
      {"structural 0", "weights/max_tow_struct", 0, [](const Briefing& b) { return b.weights.maxTow == 0; }},
      {"structural text", "weights/max_tow_struct", "79000",
       [](const Briefing& b) { return b.weights.maxTow == 79000; }},
      {"a boolean", "weights/cargo", true, [](const Briefing& b) { return !b.weights.cargo; }},
      {"blank origin", "origin/icao_code", " ", [](const Briefing& b) { return !b.departure && b.arrival; }},
      {"one alternate", "/alternate", Json::parse(R"({"icao_code": "KEWR"})"),
       [](const Briefing& b) { return b.alternate && b.alternate->icao == "KEWR"; }},
      {"no alternates", "/alternate", Json::array(), [](const Briefing& b) { return !b.alternate; }},
      {"alternate text", "/alternate", "KEWR", [](const Briefing& b) { return !b.alternate; }},
      {"html at the limit", "text/plan_html", std::string(kOfpHtmlMost, 'x'),
       [](const Briefing& b) { return b.ofpHtml && b.ofpHtml->size() == kOfpHtmlMost; }},
      {"html past it", "text/plan_html", std::string(kOfpHtmlMost + 1, 'x'),
       [](const Briefing& b) { return !b.ofpHtml; }},
  };
  for (const auto& c : cases) {
    Json document = briefed();
    const std::string path = c.path;
    // Splits at the first slash; for "/alternate" that leaves an empty object and the key
    // "alternate".
    const auto slash = path.find('/');
    const std::string object = path.substr(0, slash);
    const std::string key = path.substr(slash + 1);
    // A top-level member is replaced whole, which lets a row turn the list of alternates into an
    // object, an empty list or plain text.
    if (object.empty()) {
      document[key] = c.value;
    } else {
      document[object][key] = c.value;
    }
    EXPECT_TRUE(c.holds(briefing_from_ofp(document, "OFP1"))) << c.name;
  }
}

}  // namespace
}  // namespace tbn::briefing
