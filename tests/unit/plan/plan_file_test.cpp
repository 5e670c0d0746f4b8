#include "plan/plan_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/helpers.h"
#include "plan/plan_file_commands.h"
#include "plan_fixture.h"
#include "platform/dialogs.h"
#include "support/answer_box.h"

namespace {

namespace fs = std::filesystem;
using namespace tbn::plan;

std::string fixture(const std::string& name) {
  const fs::path source(__FILE__);
  std::ifstream in(source.parent_path().parent_path().parent_path() / "fixtures" / "plans" / name,
                   std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  EXPECT_FALSE(bytes.str().empty()) << name;
  return bytes.str();
}

std::string fixture_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

Place place(std::string code, double lat, double lon, std::optional<std::string> name,
            std::optional<std::string> town) {
  Place p;
  p.code = std::move(code);
  p.latitude = lat;
  p.longitude = lon;
  p.name = std::move(name);
  p.town = std::move(town);
  return p;
}

Fix fix(std::string ident, double lat, double lon, std::optional<double> alt,
        std::optional<std::string> airway = std::nullopt) {
  Fix f;
  f.ident = std::move(ident);
  f.lat = lat;
  f.lon = lon;
  f.altFt = alt;
  f.airway = std::move(airway);
  return f;
}

FlightPlan ksea_kpdx() {
  FlightPlan plan;
  plan.origin = place("KSEA", 47.449889, -122.311778, "Seattle-Tacoma Intl", "Seattle");
  plan.destination = place("KPDX", 45.588722, -122.5975, "Portland Intl", std::nullopt);
  plan.originRunway = "16L";
  plan.destinationRunway = "28R";
  plan.cruiseFt = 24000;
  plan.fixes = {airport_fix(*plan.origin), fix("SEA", 47.435278, -122.309722, 12000),
                fix("OLM", 46.971667, -122.901944, std::nullopt, "V23"), airport_fix(*plan.destination)};
  return plan;
}

double noon_of(int year, unsigned month, unsigned day) {
  return static_cast<double>(tbn::days_from_civil(year, month, day)) * 86400 + 43200;
}

TEST(PlanFileExport, FmsLinesForKseaKpdx) {
  auto text = write_fms(ksea_kpdx(), noon_of(2026, 12, 14));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(),
            "I\n"
            "1100 Version\n"
            "CYCLE 2612\n"
            "ADEP KSEA\n"
            "DEPRWY RW16L\n"
            "ADES KPDX\n"
            "DESRWY RW28R\n"
            "NUMENR 4\n"
            "1 KSEA ADEP 0.000000 47.449889 -122.311778\n"
            "3 SEA DRCT 12000.000000 47.435278 -122.309722\n"
            "3 OLM V23 0.000000 46.971667 -122.901944\n"
            "1 KPDX ADES 0.000000 45.588722 -122.597500\n");
}

TEST(PlanFileExport, PlnLinesForKseaKpdx) {
  auto text = write_pln(ksea_kpdx());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(
      text.value(),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<SimBase.Document Type=\"AceXML\" version=\"1,1\">\r\n"
      "    <Descr>AceXML Document</Descr>\r\n"
      "    <FlightPlan.FlightPlan>\r\n"
      "        <Title>KSEA to KPDX</Title>\r\n"
      "        <FPType>IFR</FPType>\r\n"
      "        <RouteType>HighAlt</RouteType>\r\n"
      "        <CruisingAlt>24000</CruisingAlt>\r\n"
      "        <DepartureID>KSEA</DepartureID>\r\n"
      "        <DepartureLLA>N47\u00b0 26' 59.60\",W122\u00b0 18' 42.40\",+000000.00</DepartureLLA>\r\n"
      "        <DestinationID>KPDX</DestinationID>\r\n"
      "        <DestinationLLA>N45\u00b0 35' 19.40\",W122\u00b0 35' 51.00\",+000000.00</DestinationLLA>\r\n"
      "        <Descr>KSEA, KPDX</Descr>\r\n"
      "        <DeparturePosition>16L</DeparturePosition>\r\n"
      "        <DepartureName>Seattle</DepartureName>\r\n"
      "        <DestinationName>Portland Intl</DestinationName>\r\n"
      "        <AppVersion>\r\n"
      "            <AppVersionMajor>11</AppVersionMajor>\r\n"
      "            <AppVersionBuild>282174</AppVersionBuild>\r\n"
      "        </AppVersion>\r\n"
      "        <ATCWaypoint id=\"KSEA\">\r\n"
      "            <ATCWaypointType>Airport</ATCWaypointType>\r\n"
      "            <WorldPosition>N47\u00b0 26' 59.60\",W122\u00b0 18' 42.40\",+000000.00</WorldPosition>\r\n"
      "            <ICAO>\r\n"
      "                <ICAOIdent>KSEA</ICAOIdent>\r\n"
      "            </ICAO>\r\n"
      "        </ATCWaypoint>\r\n"
      "        <ATCWaypoint id=\"SEA\">\r\n"
      "            <ATCWaypointType>User</ATCWaypointType>\r\n"
      "            <WorldPosition>N47\u00b0 26' 7.00\",W122\u00b0 18' 35.00\",+012000.00</WorldPosition>\r\n"
      "            <ICAO>\r\n"
      "                <ICAOIdent>SEA</ICAOIdent>\r\n"
      "            </ICAO>\r\n"
      "        </ATCWaypoint>\r\n"
      "        <ATCWaypoint id=\"OLM\">\r\n"
      "            <ATCWaypointType>User</ATCWaypointType>\r\n"
      "            <WorldPosition>N46\u00b0 58' 18.00\",W122\u00b0 54' 7.00\",+000000.00</WorldPosition>\r\n"
      "            <ATCAirway>V23</ATCAirway>\r\n"
      "            <ICAO>\r\n"
      "                <ICAOIdent>OLM</ICAOIdent>\r\n"
      "            </ICAO>\r\n"
      "        </ATCWaypoint>\r\n"
      "        <ATCWaypoint id=\"KPDX\">\r\n"
      "            <ATCWaypointType>Airport</ATCWaypointType>\r\n"
      "            <WorldPosition>N45\u00b0 35' 19.40\",W122\u00b0 35' 51.00\",+000000.00</WorldPosition>\r\n"
      "            <ICAO>\r\n"
      "                <ICAOIdent>KPDX</ICAOIdent>\r\n"
      "            </ICAO>\r\n"
      "        </ATCWaypoint>\r\n"
      "    </FlightPlan.FlightPlan>\r\n"
      "</SimBase.Document>\r\n");
}

TEST(PlanFileExport, NeedsBothEndsAndFallsBackToDirectVfr) {
  FlightPlan plan = ksea_kpdx();
  plan.destination.reset();
  EXPECT_EQ(write_pln(plan).sentence(), kPlanNeedsEnds);
  EXPECT_EQ(write_fms(plan, 0).sentence(), kPlanNeedsEnds);

  plan = ksea_kpdx();
  plan.fixes = {plan.fixes.front(), plan.fixes.back()};
  plan.cruiseFt.reset();
  const std::string pln = write_pln(plan).value();
  EXPECT_NE(pln.find("<FPType>VFR</FPType>\r\n        <RouteType>Direct</RouteType>\r\n"
                     "        <CruisingAlt>0</CruisingAlt>"),
            std::string::npos);
  const std::string fms = write_fms(plan, noon_of(2026, 12, 14)).value();
  EXPECT_EQ(std::count(fms.begin(), fms.end(), '\n'), 10);  // eight lines plus the two runways
}

TEST(PlanFileExport, ExportedPlnReadsBack) {
  auto text = write_pln(ksea_kpdx());
  auto read = read_plan_file(text.value());
  ASSERT_TRUE(read.ok()) << read.sentence();
  const FilePlan& plan = read.value();
  ASSERT_TRUE(plan.origin && plan.destination);
  EXPECT_EQ(plan.origin->ident, "KSEA");
  EXPECT_NEAR(plan.origin->position->first, 47.449889, 0.01 / 3600);
  EXPECT_EQ(plan.destination->ident, "KPDX");
  EXPECT_EQ(plan.departure_runway, "16L");
  EXPECT_EQ(plan.cruise_ft, 24000);
  ASSERT_EQ(plan.waypoints.size(), 2u);
  EXPECT_EQ(plan.waypoints[0].ident, "SEA");
  EXPECT_EQ(plan.waypoints[0].altitude_ft, 12000);
  EXPECT_EQ(plan.waypoints[1].via, "V23");
  EXPECT_NEAR(plan.waypoints[1].position->second, -122.901944, 0.01 / 3600);
}

TEST(PlanFileWriting, WaypointIdsAreUniqueEightCharacters) {
  std::vector<Fix> route;
  for (const char* ident : {"ABC", "abc", "!!", "", "ABCDEFGHIJ"}) route.push_back(fix(ident, 0, 0, 0));
  for (int i = 0; i < 9; ++i) route.push_back(fix("ABCDEFGH", 0, 0, 0));
  EXPECT_EQ(
      pln_waypoint_ids(route),
      (std::vector<std::string>{"ABC", "ABC2", "WPT", "WPT2", "ABCDEFGH", "ABCDEFG2", "ABCDEFG3", "ABCDEFG4",
                                "ABCDEFG5", "ABCDEFG6", "ABCDEFG7", "ABCDEFG8", "ABCDEFG9", "ABCDEF10"}));
}

TEST(PlanFileWriting, PositionTextRoundsToHundredthsOfArcSecond) {
  EXPECT_EQ(world_position_text(47.446306, -122.309417, 433),
            "N47\u00b0 26' 46.70\",W122\u00b0 18' 33.90\",+000433.00");
  EXPECT_EQ(world_position_text(0, 0, 0), "N0\u00b0 0' 0.00\",E0\u00b0 0' 0.00\",+000000.00");
  EXPECT_EQ(world_position_text(47.999999, -0.5, 0), "N48\u00b0 0' 0.00\",W0\u00b0 30' 0.00\",+000000.00");
}

TEST(PlanFileWriting, CycleFollowsTheDate) {
  const struct {
    int y;
    unsigned m, d;
    const char* cycle;
  } cases[] = {{2020, 5, 1, "2401"},  {2024, 2, 21, "2401"}, {2024, 2, 22, "2402"}, {2025, 1, 22, "2413"},
               {2025, 1, 23, "2501"}, {2026, 1, 22, "2601"}, {2026, 12, 14, "2612"}};
  for (const auto& c : cases) EXPECT_EQ(fms_cycle(noon_of(c.y, c.m, c.d)), c.cycle) << c.y << c.m << c.d;
}

TEST(PlanFileCleaning, IdentsRunwaysAndAirways) {
  EXPECT_EQ(clean_ident("  k s-ea  "), "KS-EA");
  EXPECT_EQ(clean_ident("ABCDEFGHIJKLMNOP"), "ABCDEFGHIJKL");
  EXPECT_EQ(clean_ident("!!"), std::nullopt);
  const std::pair<const char*, const char*> runways[] = {
      {"RW09L", "09L"}, {"rw 9 l", "09L"}, {"9L", "09L"},           {"09 LEFT", "09L"},
      {"27", "27"},     {"36C", "36C"},    {"37", nullptr},         {"0", nullptr},
      {"09X", nullptr}, {"RW", nullptr},   {"99999999999", nullptr}};
  for (const auto& [text, want] : runways)
    EXPECT_EQ(clean_runway(text), want ? std::optional<std::string>(want) : std::nullopt) << text;
  EXPECT_EQ(clean_runway("27", "RIGHT"), "27R");
  EXPECT_EQ(clean_runway("27L", "NONE"), "27");
  for (const char* yes : {"J80", "j80", "UL9", "Q1001", "UN866A"}) EXPECT_TRUE(looks_like_airway(yes)) << yes;
  for (const char* no : {"", "DCT", "NAT", "123", "ABC12", "UL12345", "T1AB"})
    EXPECT_FALSE(looks_like_airway(no)) << no;
}

TEST(PlanFileCleaning, PositionsReadInEveryWrittenForm) {
  const auto p = parse_pln_position("N47\u00b0 26' 46.70\",W122\u00b0 18' 33.90\",+000433.00");
  ASSERT_TRUE(p);
  EXPECT_NEAR(p->lat, 47.446306, 1e-6);
  EXPECT_NEAR(p->lon, -122.309417, 1e-6);
  EXPECT_EQ(p->alt_ft, 433);
  for (const char* text : {"N47 26 46.7", "N47-26-46", "N47.4462", "s33 56.5"})
    EXPECT_TRUE(parse_pln_coordinate(text, 'N', 'S')) << text;
  for (const char* text : {"47.4462", "N47 60", "N1 2 3 4", "N"})
    EXPECT_FALSE(parse_pln_coordinate(text, 'N', 'S')) << text;
  EXPECT_FALSE(parse_pln_position("47.4,8.5"));
  EXPECT_FALSE(parse_pln_position("N91,E0"));
  const auto no_alt = parse_pln_position("N47,E8,");
  ASSERT_TRUE(no_alt);
  EXPECT_FALSE(no_alt->alt_ft);
}

TEST(PlanFileCleaning, SettleEndsByIdent) {
  FilePoint ksea{std::pair{47.4, -122.3}, std::nullopt, "KSEA", std::nullopt, true, false};
  FilePlan plan;
  plan.waypoints = {ksea};
  settle_plan_ends(plan, std::string("KSEA"), std::nullopt);
  EXPECT_EQ(plan.origin, ksea);
  EXPECT_TRUE(plan.waypoints.empty());

  FilePlan other;
  other.waypoints = {ksea, ksea};
  other.waypoints[0].ident = "KBFI";
  other.waypoints[1].airport = false;
  settle_plan_ends(other, std::string("KSEA"), std::nullopt);
  ASSERT_EQ(other.waypoints.size(), 2u);
  ASSERT_TRUE(other.origin);
  EXPECT_EQ(other.origin->ident, "KSEA");
  EXPECT_FALSE(other.origin->position);
}

std::vector<std::string> idents(const FilePlan& plan) {
  std::vector<std::string> out;
  for (const auto& point : plan.waypoints) out.push_back(point.ident);
  return out;
}

TEST(PlanFileReading, Utf16MsfsPlan) {
  const std::string bytes = fixture("utf16.pln");
  auto read = read_plan_file(bytes);
  ASSERT_TRUE(read.ok()) << read.sentence();
  const FilePlan& plan = read.value();
  EXPECT_EQ(plan.origin->ident, "KSEA");
  EXPECT_NEAR(plan.origin->position->first, 47 + 26.0 / 60 + 57.81 / 3600, 1e-9);
  EXPECT_EQ(plan.destination->ident, "KPDX");
  EXPECT_EQ(plan.cruise_ft, 12000);
  EXPECT_EQ(plan.departure_runway, "16L");
  EXPECT_EQ(idents(plan), (std::vector<std::string>{"SEA", "OLM"}));  // OLM from its id attribute
  EXPECT_EQ(plan.waypoints[1].via, "V23");
  EXPECT_EQ(plan.waypoints[1].altitude_ft, 12000);

  // Without its byte-order mark the same text is full of zero bytes and no plan at all.
  EXPECT_EQ(read_plan_file(bytes.substr(2)).sentence(), not_a_plan_file());
}

TEST(PlanFileReading, Msfs2024PlanWithoutWaypoints) {
  auto read = read_plan_file(fixture("msfs2024-no-waypoints.pln"));
  ASSERT_TRUE(read.ok()) << read.sentence();
  const FilePlan& plan = read.value();
  EXPECT_EQ(plan.origin->ident, "KSEA");
  EXPECT_EQ(plan.destination->ident, "KPDX");
  EXPECT_TRUE(plan.waypoints.empty());
  EXPECT_EQ(plan.cruise_ft, 24000);
  EXPECT_EQ(plan.departure_runway, "16L");
  EXPECT_EQ(plan.destination_runway, "28L");  // the approach's runway wins over the arrival's
  EXPECT_EQ(plan.sid, "SUMMA2");
  EXPECT_EQ(plan.star, "HHOOD5");
  EXPECT_EQ(plan.approach, "ILS 28L");
}

TEST(PlanFileReading, XPlaneVersion3TakesEndsFromTypeCodes) {
  auto read = read_plan_file(fixture("v3.fms"));
  ASSERT_TRUE(read.ok()) << read.sentence();
  const FilePlan& plan = read.value();
  EXPECT_EQ(plan.origin->ident, "KSEA");
  EXPECT_EQ(plan.origin->altitude_ft, 432);
  EXPECT_EQ(plan.destination->ident, "KPDX");
  EXPECT_EQ(idents(plan), (std::vector<std::string>{"SEA", "OLM", "BTG"}));
  EXPECT_EQ(plan.waypoints[1].altitude_ft, 11000);
  EXPECT_EQ(plan.cruise_ft, 11000);  // the highest waypoint between the ends
}

TEST(PlanFileReading, XPlaneVersion1100TakesEndsFromVias) {
  const std::string text = fixture("v1100.fms");
  auto read = read_plan_file(text);
  ASSERT_TRUE(read.ok()) << read.sentence();
  EXPECT_EQ(read.value().origin->ident, "KSEA");
  EXPECT_TRUE(read.value().origin->position);
  EXPECT_EQ(read.value().departure_runway, "16L");
  EXPECT_EQ(read.value().destination_runway, "28R");
  EXPECT_EQ(idents(read.value()), (std::vector<std::string>{"SEA", "OLM"}));
  EXPECT_EQ(read.value().waypoints[0].via, "V23");
  EXPECT_FALSE(read.value().waypoints[1].via);

  // With DRCT on the airport lines only the ADEP and ADES idents name the ends, without a position.
  std::string direct = text;
  for (const char* via : {" ADEP 0", " ADES 0"}) direct.replace(direct.find(via), 5, " DRCT");
  auto plain = read_plan_file(direct);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain.value().origin->position);
  EXPECT_EQ(idents(plain.value()), (std::vector<std::string>{"KSEA", "SEA", "OLM", "KPDX"}));
}

TEST(PlanFileReading, LittleNavmapPlan) {
  auto read = read_plan_file(fixture("route.lnmpln"));
  ASSERT_TRUE(read.ok()) << read.sentence();
  const FilePlan& plan = read.value();
  EXPECT_EQ(plan.origin->ident, "KSEA");
  EXPECT_EQ(plan.destination->ident, "KPDX");
  EXPECT_EQ(plan.cruise_ft, 14000);
  EXPECT_EQ(plan.departure_runway, "16L");
  EXPECT_EQ(plan.destination_runway, "28L");
  EXPECT_EQ(plan.star, "HHOOD5");
  EXPECT_EQ(plan.approach, "I28L");
  EXPECT_EQ(idents(plan), (std::vector<std::string>{"SEA", "OLM"}));
  EXPECT_EQ(plan.waypoints[1].via, "V23");
  EXPECT_NEAR(plan.waypoints[1].position->first, 46.971667, 1e-9);
}

std::string fms_with_waypoints(int count) {
  std::string text = "I\n1100 Version\n";
  for (int i = 0; i < count; ++i) text += "11 ALPHA DRCT 0 10 20\n";
  return text;
}

TEST(PlanFileReading, RefusalsGiveTheirSentence) {
  const std::string too_big = "That file's too big for a flight plan";
  const std::string empty = "That flight plan has no airports or waypoints in it";
  const std::string too_long = "That flight plan has more than 1000 waypoints";
  const std::string not_plan = not_a_plan_file();
  std::string exact(kMaxPlanFileBytes, ' ');
  exact.replace(0, 30, "I\n3 version\n1 KSEA 0 47 -122\n");
  const std::pair<std::string, std::string> cases[] = {
      {fixture("refuse-doctype.pln"), not_plan},
      {fixture("refuse-entity.pln"), not_plan},
      {fixture("refuse-binary.bin"), not_plan},
      {fixture("refuse-deep.pln"), not_plan},
      {"", not_plan},
      {" \n\t ", not_plan},
      {"\xEF\xBB\xBF\xC3", not_plan},
      {"<simbase.document><FlightPlan.FlightPlan/></simbase.document>", not_plan},
      {"<SimBase.Document><Descr/></SimBase.Document>", not_plan},
      {"<LittleNavmap></LittleNavmap>", not_plan},
      {"<LittleNavmap><Flightplan/></LittleNavmap>", empty},
      {"I\n1100 Version\nADEP KSEA EXTRA\n", not_plan},
      {"I\n1100 Version\n11 ALPHA DRCT 0 91 20\n", not_plan},
      {fms_with_waypoints(1001), too_long},
      {std::string(kMaxPlanFileBytes + 1, ' '), too_big},
  };
  for (const auto& [bytes, sentence] : cases)
    EXPECT_EQ(read_plan_file(bytes).sentence(), sentence) << bytes.substr(0, 60);
  EXPECT_TRUE(read_plan_file(exact).ok());
  EXPECT_TRUE(read_plan_file(fms_with_waypoints(1000)).ok());
}

TEST(PlanFileReading, XmlTreeWithinItsLimits) {
  std::string deep = "<SimBase.Document>";
  for (int i = 0; i < 15; ++i) deep += "<a>";
  for (int i = 0; i < 15; ++i) deep += "</a>";
  deep += "</SimBase.Document>";
  EXPECT_TRUE(parse_xml(deep).ok());

  auto root = parse_xml(
      "<x:SimBase.Document><T "
      "x:a=\"1\tB&amp;\">&amp;&#65;&#x41;<![CDATA[<c>]]>\r\n</T></x:SimBase.Document>");
  ASSERT_TRUE(root.ok());
  EXPECT_EQ(root.value().name, "SimBase.Document");
  const XmlElement& t = root.value().children.at(0);
  EXPECT_EQ(t.text, "&AA<c>\n");
  EXPECT_EQ(t.attributes, (std::vector<std::pair<std::string, std::string>>{{"a", "1 B&"}}));

  const std::string prefixed =
      "  \n<?xml "
      "version=\"1.0\"?>\n<x:SimBase.Document><FlightPlan.FlightPlan><DepartureID>KSEA</DepartureID>"
      "</FlightPlan.FlightPlan></x:SimBase.Document>";
  auto plan = read_plan_file(prefixed);
  ASSERT_TRUE(plan.ok()) << plan.sentence();
  EXPECT_EQ(plan.value().origin->ident, "KSEA");
}

}  // namespace

namespace {

using tbn::testing::Answered;

class PlanFileCommands : public ::testing::Test {
 protected:
  PlanFileCommands() {
    fixture.app.manage<tbn::platform::DialogHost>().dialogs = dialogs;
    register_plan_file_commands(commands);
  }

  void show(const std::optional<FlightPlan>& plan) {
    fixture.store.update(fixture.app,
                         [&](tbn::state::State& s) { s.plan.plan = plan ? plan->to_value() : Json(); });
  }

  Answered call(const std::string& kind) {
    tbn::platform::Call c{"main", "export_plan_file", Json{{"kind", kind}}.dump(), std::nullopt, {}};
    tbn::testing::AnswerBox box;
    EXPECT_TRUE(dispatch_command(fixture.app, commands, c, box.answer()));
    return box.wait().value_or(Answered{false, "no answer"});
  }

  tbn::plan::testing::PlanApp fixture;
  std::shared_ptr<tbn::platform::ScriptedDialogs> dialogs =
      std::make_shared<tbn::platform::ScriptedDialogs>();
  tbn::app::Commands commands;
};

TEST_F(PlanFileCommands, ExportRefusesBeforeAnyDialog) {
  EXPECT_EQ(call("pln").text, "There's no plan to save");
  FlightPlan plan = ksea_kpdx();
  show(plan);
  EXPECT_EQ(call("gpx").text, "There's no such kind of file");
  EXPECT_EQ(call("PLN").text, "There's no such kind of file");
  plan.destination.reset();
  show(plan);
  EXPECT_EQ(call("fms").text, kPlanNeedsEnds);
  EXPECT_TRUE(dialogs->saved().empty());
}

TEST_F(PlanFileCommands, ExportWritesWhereThePilotChose) {
  show(ksea_kpdx());
  const fs::path target = fixture.folder.path() / "KSEA-KPDX.pln";
  { std::ofstream(target) << "an older plan"; }

  const Answered cancelled = call("pln");  // nothing scripted: the pilot cancels
  EXPECT_TRUE(cancelled.ok);
  EXPECT_EQ(cancelled.text, "null");
  EXPECT_EQ(fixture_text(target), "an older plan");

  dialogs->answer({{target}, std::nullopt});
  const Answered saved = call("pln");
  EXPECT_TRUE(saved.ok) << saved.text;
  EXPECT_EQ(saved.text, "\"KSEA-KPDX.pln\"");
  EXPECT_EQ(fixture_text(target), write_pln(ksea_kpdx()).value());
  const auto request = dialogs->saved().back();
  EXPECT_EQ(request.window, "main");
  EXPECT_EQ(request.title, "Save the flight plan for the sim");
  EXPECT_EQ(request.file_name, "KSEA-KPDX.pln");
  EXPECT_EQ(request.filters, (std::vector<tbn::platform::FileFilter>{{"MSFS flight plan", {"pln"}}}));

  // A folder in the way: the write fails and says why.
  dialogs->answer({{fixture.folder.path() / "KSEA-KPDX.pln" / "inside.fms"}, std::nullopt});
  const Answered failed = call("fms");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.text.rfind("Couldn't save it: ", 0), 0u) << failed.text;
  EXPECT_EQ(fixture_text(target), write_pln(ksea_kpdx()).value());

  dialogs->answer({{}, std::string("The dialog couldn't open")});
  EXPECT_EQ(call("fms").text, "The dialog couldn't open");
}

TEST_F(PlanFileCommands, ImportTakesThePickedFileAsThePlan) {
  const auto import = [&] {
    tbn::platform::Call c{"panel", "import_plan_file", "{}", std::nullopt, {}};
    tbn::testing::AnswerBox box;
    EXPECT_TRUE(dispatch_command(fixture.app, commands, c, box.answer()));
    return box.wait().value_or(Answered{false, "no answer"});
  };
  EXPECT_EQ(import().text, "null");  // cancelled
  EXPECT_FALSE(fixture.own_plan());
  const auto request = dialogs->opened().back();
  EXPECT_EQ(request.window, "panel");
  EXPECT_EQ(request.title, "Open a flight plan");
  EXPECT_EQ(request.filters, (std::vector<tbn::platform::FileFilter>{{"Flight plans", {"pln", "fms", "lnmpln"}},
                                                                    {"Any file", {"*"}}}));
  EXPECT_EQ(request.mode, tbn::platform::PickMode::OneFile);

  const fs::path file = fixture.folder.path() / "seattle.fms";
  { std::ofstream(file, std::ios::binary) << ::fixture("v1100.fms"); }
  dialogs->answer({{file}, std::nullopt});
  const Answered taken = import();
  EXPECT_TRUE(taken.ok) << taken.text;
  EXPECT_EQ(taken.text, "\"KSEA → KPDX, from seattle.fms\"");
  EXPECT_EQ(fixture.own_plan()->file, "seattle.fms");
  EXPECT_EQ(fixture.own_plan()->originRunway, "16L");

  dialogs->answer({{fixture.folder.path() / "gone.pln"}, std::nullopt});
  const Answered gone = import();
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(gone.text.rfind("Couldn't read it: ", 0), 0u) << gone.text;
  EXPECT_EQ(fixture.own_plan()->file, "seattle.fms");
}

TEST(PlanFileNames, FromTheAirportCodes) {
  FlightPlan plan = ksea_kpdx();
  EXPECT_EQ(plan_file_name(plan, "fms"), "KSEA-KPDX.fms");
  plan.origin->code = "--";
  EXPECT_EQ(plan_file_name(plan, "pln"), "Flight plan.pln");
  plan.origin->code = "ABCDEFGHIJ";
  EXPECT_EQ(plan_file_name(plan, "pln"), "ABCDEFGH-KPDX.pln");
}

TEST(PlanFilePaths, OnlyRegularFilesWithinTheLimitAreRead) {
  tbn::testing::TempDir folder;
  const fs::path fifo = folder.path() / "plan.pln";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_plan_path(fifo).sentence().rfind("Couldn't read it: ", 0), 0u);
  EXPECT_EQ(read_plan_path("/dev/zero").sentence().rfind("Couldn't read it: ", 0), 0u);
  EXPECT_EQ(read_plan_path(folder.path() / "gone.fms").sentence().rfind("Couldn't read it: ", 0), 0u);
  const fs::path big = folder.path() / "big.fms";
  { std::ofstream create(big); }
  fs::resize_file(big, 2'000'000);
  EXPECT_EQ(read_plan_path(big).sentence(), kPlanFileTooBig);
  const fs::path v3 = folder.path() / "plan.txt";
  { std::ofstream(v3, std::ios::binary) << fixture("v3.fms"); }
  EXPECT_TRUE(read_plan_path(v3).ok());
}

}  // namespace
