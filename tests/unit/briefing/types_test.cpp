/*
 * Tests how an aircraft's type, name and kind are found from a code, a title or an engine count.
 * The list, its JSON and the lookups are checked against the program's own tables, so a change to
 * a table can fail them, while the rule that derives a kind from an ICAO row gets rows written
 * here. Lookups try the code first and turn to the title when it gives nothing; the kind can also
 * come from the number of engines.
 */
#include "briefing/types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "briefing/routes.h"

namespace tbn::types {
namespace {

// Returns a pointer into the caller's vector, or nullptr if the code isn't listed. It's valid only
// while that vector lives unchanged, so the tests keep the list in a local variable.
const AircraftTypeInfo* find(const std::vector<AircraftTypeInfo>& types, std::string_view code) {
  const auto it = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.code == code; });
  return it == types.end() ? nullptr : &*it;
}

TEST(AircraftTypes, ListsBothTablesInByteOrder) {
  const auto types = aircraft_types();
  // Counts the designators that only the class table has. A type in both tables is listed once, so
  // the list's size is all ICAO rows plus these.
  std::size_t class_only = 0;
  for (const auto& [designator, row] : routes::aircraft_class_table().rows) {
    class_only += routes::icao_type_table().find(designator) ? 0 : 1;
  }
  // Makes sure the merge is really put to the test: with no such rows, a list made from the ICAO
  // table alone would pass.
  EXPECT_GT(class_only, 0u);
  EXPECT_EQ(types.size(), routes::icao_type_table().rows.size() + class_only);
  EXPECT_TRUE(std::is_sorted(types.begin(), types.end(), [](auto& a, auto& b) { return a.code < b.code; }));
  // Sorting puts equal codes side by side, so comparing neighbours is enough to find a duplicate.
  EXPECT_TRUE(std::adjacent_find(types.begin(), types.end(),
                                 [](auto& a, auto& b) { return a.code == b.code; }) == types.end());

  // The index comes from pointer subtraction, so the code must be in the list.
  const auto position = [&](std::string_view code) { return find(types, code) - types.data(); };
  // Codes compare as bytes, not as numbers: A002 precedes A1 because 0 sorts before 1, and A1
  // precedes A10 because it's a prefix of it.
  EXPECT_LT(position("A002"), position("A1"));
  EXPECT_LT(position("A1"), position("A10"));
}

TEST(AircraftTypes, DescribesEachType) {
  const auto types = aircraft_types();
  const AircraftTypeInfo* skyhawk = find(types, "C172");
  ASSERT_TRUE(skyhawk);
  EXPECT_EQ(skyhawk->name, "Cessna 172 Skyhawk");
  EXPECT_EQ(skyhawk->maker, "Cessna");
  EXPECT_EQ(skyhawk->kind, AircraftKind::single);
  EXPECT_EQ(skyhawk->engines, 1u);
  EXPECT_EQ(skyhawk->engine, "piston");
  EXPECT_EQ(skyhawk->wake, "L");

  const AircraftTypeInfo* e175 = find(types, "E175");  // only in the class table
  ASSERT_TRUE(e175);
  EXPECT_EQ(e175->kind, AircraftKind::jet);
  // One expectation covers four optionals: the whole expression is false only if each of them is
  // empty.
  EXPECT_FALSE(e175->maker || e175->engines || e175->engine || e175->wake);

  const AircraftTypeInfo* caravan = find(types, "C08T");  // LCT: coupled turboprops
  ASSERT_TRUE(caravan);
  EXPECT_EQ(caravan->engines, 2u);
  EXPECT_EQ(caravan->engine, "turboprop");

  const auto json = nlohmann::json::parse(aircraft_types_json());
  ASSERT_EQ(json.size(), types.size());
  const auto& c172 = *std::find_if(json.begin(), json.end(), [](auto& t) { return t["code"] == "C172"; });
  // nlohmann::json sorts the keys of an object, so this checks the values but not the order they
  // were written in.
  EXPECT_EQ(c172.dump(), R"({"code":"C172","engine":"piston","engines":1,"kind":"single","maker":"Cessna",)"
                         R"("name":"Cessna 172 Skyhawk","wake":"L"})");
  // Searches the raw text, which alone shows the order of the keys, and that empty fields are
  // written as null instead of being left out.
  const std::string text = aircraft_types_json();
  EXPECT_NE(text.find(R"({"code":"E175","name":"Embraer 175","maker":null,"kind":"jet","engines":null,)"
                      R"("engine":null,"wake":null})"),
            std::string::npos);
}

// The second field packs the airframe, the number of engines and the engine type, so L2J is a
// landplane with two jets. An H or T in front gives a helicopter whatever follows, and L4J gives
// quad with either wake class. L2J alone doesn't settle it: B772 is wide, FA10 a bizjet and A10 a
// plain jet. The rows with an empty or one-letter field must fall back to single.
TEST(KindFromIcaoType, Table) {
  const struct {
    IcaoType row;
    AircraftKind kind;
  } cases[] = {
      {{"A10", "L2J", "M", "Fairchild", "Fairchild A-10 Thunderbolt 2"}, AircraftKind::jet},
      {{"FA10", "L2J", "M", "Dassault", "Dassault Falcon 10"}, AircraftKind::bizjet},
      {{"B744", "L4J", "H", "Boeing", "Boeing 747-400"}, AircraftKind::quad},
      {{"X4J", "L4J", "L", "", ""}, AircraftKind::quad},
      {{"EC35", "H2T", "L", "Airbus", "H135"}, AircraftKind::heli},
      {{"V22", "T2T", "M", "Bell", "Osprey"}, AircraftKind::heli},
      {{"BE58", "L2P", "L", "Beech", "Baron"}, AircraftKind::twinprop},
      {{"C172", "L1P", "L", "Cessna", "172"}, AircraftKind::single},
      {{"B772", "L2J", "H", "Boeing", "777"}, AircraftKind::wide},
      {{"X1J", "L1J", "M", "Maker", "Jet"}, AircraftKind::bizjet},
      {{"C25A", "L2J", "L", "Cessna", "CJ2"}, AircraftKind::bizjet},
      {{"C08T", "LCT", "L", "Soloy", "Caravan"}, AircraftKind::twinprop},
      {{"NONE", "", "", "", ""}, AircraftKind::single},
      {{"ONE", "L", "", "", ""}, AircraftKind::single},
      {{"GLF6", "L2J", "M", "Gulfstream", "G650"}, AircraftKind::bizjet},
      {{"X9J", "L9J", "M", "Maker", "Nine"}, AircraftKind::bizjet},  // a 9 counts as one engine
  };
  for (const auto& c : cases) EXPECT_EQ(kind_from_icao_type(c.row), c.kind) << c.row.designator;
}

TEST(AircraftTypeByCode, FindsByCodeThenByTitle) {
  // Reduces the row to its designator, and a null row to nullopt, so that hits and misses compare
  // alike.
  const auto designator = [](std::optional<std::string_view> code, std::optional<std::string_view> title) {
    const AircraftClass* row = aircraft_type_by_code(code, title);
    return row ? std::optional(row->designator) : std::nullopt;
  };
  EXPECT_EQ(designator(" c172 \t", std::nullopt), "C172");
  EXPECT_EQ(designator("\u00a0c172", std::nullopt), "C172");
  EXPECT_EQ(designator(std::nullopt, "Cessna C172 Skyhawk G1000"), "C172");
  // An unknown code falls through to the title, while the known B38M below wins over the A320 in
  // its title.
  EXPECT_EQ(designator("ZZZZ", "Cessna C172 Skyhawk G1000"), "C172");
  EXPECT_EQ(designator("B38M", "A320"), "B38M");
  // Words of the title must match whole: A320neo is passed over and A20N is found.
  EXPECT_EQ(designator(std::nullopt, "Airbus A320neo and A20N"), "A20N");
  EXPECT_EQ(designator(std::nullopt, "Robinson R44 Raven"), std::nullopt);  // three characters only
  EXPECT_EQ(designator(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(designator("", std::nullopt), std::nullopt);

  // This lookup trims and ignores case too.
  EXPECT_EQ(aircraft_family_by_code(" b744")->name, "Boeing 747-400");
  EXPECT_FALSE(aircraft_family_by_code(std::nullopt));
  EXPECT_EQ(aircraft_name_by_code("B744", std::nullopt), "Boeing 747-400");
  EXPECT_EQ(aircraft_name_by_code("A321", std::nullopt), "Airbus A321");
  EXPECT_FALSE(aircraft_name_by_code("QQ99", "Nothing known"));
}

TEST(AircraftKind, FallsBackFromTablesToWordsToEngines) {
  // Title words match whole, so Bell gives a helicopter and Bellanca doesn't. The engine count
  // comes last and decides only when it's clear: 1 means single and 4 means quad, but 2 fits jets,
  // bizjets and twinprops alike and gives nothing.
  const struct {
    std::optional<std::string_view> code, title;
    std::optional<std::int64_t> engines;
    std::optional<AircraftKind> kind;
  } cases[] = {
      {"C172", std::nullopt, std::nullopt, AircraftKind::single},
      {"A10", std::nullopt, std::nullopt, AircraftKind::jet},
      {"FA10", std::nullopt, std::nullopt, AircraftKind::bizjet},
      {std::nullopt, "Airliner 737-800", std::nullopt, AircraftKind::jet},
      {std::nullopt, "Bell 407", std::nullopt, AircraftKind::heli},
      {std::nullopt, "Bellanca Viking", std::nullopt, std::nullopt},
      {std::nullopt, "Bellanca Viking", 1, AircraftKind::single},
      {"XYZ9", std::nullopt, 4, AircraftKind::quad},
      {"XYZ9", std::nullopt, 2, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"Q400", std::nullopt, std::nullopt, AircraftKind::twinprop},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(aircraft_kind(c.code, c.title, c.engines), c.kind)
        << c.code.value_or("-") << " / " << c.title.value_or("-");
  }
}

}  // namespace
}  // namespace tbn::types
