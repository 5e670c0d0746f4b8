/*
 * Checks how a flight, its rich status and its latest position, three separate JSON values, are
 * read into one record, and how that record is written out as JSON again. The tests mostly start
 * from one sample flight, change a few members and compare output members or record fields. A
 * status or position that isn't there is passed as null, and the flight is still read.
 */
#include "transfer/volanta_flight.h"

#include <gtest/gtest.h>

#include <string>

namespace tbn::volanta {
namespace {

Json parse(const char* text) {
  return Json::parse(text);
}

// Frankfurt to Heathrow, with the aircraft halfway; each case changes what it names.
Json flight() {
  return parse(R"({
    "origin": {"icaoCode": "EDDF", "iataCode": "FRA", "name": "Frankfurt", "latitude": 50, "longitude": 8},
    "destination": {"icaoCode": "EGLL", "latitude": 51, "longitude": 0},
    "callsign": "DLH4AB", "flightNumber": "LH4AB", "aircraftIcao": "A20N",
    "aircraft": {"airline": {"name": "Lufthansa"}}
  })");
}

TEST(VolantaFlight, AFlightWithEveryMemberInItsPlace) {
  Json with = flight();
  with["alternate"] = parse(R"({"icaoCode": "EDDK"})");
  with["atcRoute"] = "SOBRA Y180";
  with["aircraftRegistration"] = "D-AINA";
  with["plannedArrivalTime"] = "2026-10-24T15:00:00+02:00";
  const auto record = read_volanta_flight(with, parse(R"({"state":"Cruise","value":"FL350"})"),
                                          parse(R"({"latitude":50.5,"longitude":4,"groundSpeed":300})"));
  ASSERT_TRUE(record);
  const Json value = flight_value(record);
  EXPECT_EQ(value.size(), 19u);
  // The output keeps the order in which members were added: airline would come before callsign if
  // the keys were sorted.
  EXPECT_EQ(value.begin().key(), "callsign");
  EXPECT_EQ(value["origin"],
            parse(R"({"icao":"EDDF","iata":"FRA","name":"Frankfurt","latitude":50,"longitude":8})"));
  // Comparing the dumped text also pins the order of the members and shows that unknown ones are
  // written as null, not left out.
  EXPECT_EQ(value["alternate"].dump(),
            R"({"icao":"EDDK","iata":null,"name":null,"latitude":null,"longitude":null})");
  EXPECT_EQ(value["airline"], "Lufthansa");
  EXPECT_EQ(value["status"], "Cruise \u00b7 FL350");
  EXPECT_EQ(value["live"], true);
  EXPECT_EQ(value["departed"], nullptr);
  EXPECT_EQ(value["scheduledArrival"], "2026-10-24T15:00:00Z");
  // The aircraft is slightly off the direct line, so flown and remaining add up to 311.3229, more
  // than the total. Progress is flown over that sum, 156.4549 / 311.3229 = 0.50255; dividing by
  // the total would give 0.50275 and fail. The time to go is 154.8680 nm / 300 kt * 60 = 30.9736
  // minutes.
  EXPECT_NEAR(value["totalNm"].get<double>(), 311.2013, 5e-5);
  EXPECT_NEAR(value["flownNm"].get<double>(), 156.4549, 5e-5);
  EXPECT_NEAR(value["remainingNm"].get<double>(), 154.8680, 5e-5);
  EXPECT_NEAR(value["progress"].get<double>(), 0.5025, 5e-5);
  EXPECT_NEAR(value["eteMin"].get<double>(), 30.9736, 5e-5);
}

TEST(VolantaFlight, EdgeCases) {
  struct Case {
    const char* name;
    const char* changes;   // merged into the flight
    const char* position;  // the latest position
    const char* member;
    const char* expected;  // the member's JSON text
  };
  // Several rows show a fallback: a blank callsign gives way to the flight number, and a departure
  // in an unreadable form to the off-blocks time. A diversion known by its code has no
  // coordinates, so there is no distance from which to work out a time to go.
  const Case cases[] = {
      {"diverted without a usable airport", R"({"hasDiverted":true})", "null", "diverted", "false"},
      {"diverted by its code alone", R"({"hasDiverted":true,"diversionAirportIcao":" EDDK "})",
       R"({"latitude":50.5,"longitude":4,"groundSpeed":300})", "arrival",
       R"({"icao":"EDDK","iata":null,"name":null,"latitude":null,"longitude":null})"},
      {"diverted by its code alone: nothing to go", R"({"hasDiverted":true,"diversionAirportIcao":"EDDK"})",
       R"({"latitude":50.5,"longitude":4,"groundSpeed":300})", "eteMin", "null"},
      {"no position yet", "{}", "null", "flownNm", "null"},
      {"0.3 nm in all", R"({"destination":{"icaoCode":"EDDG","latitude":50.005,"longitude":8}})",
       R"({"latitude":50,"longitude":8})", "progress", "null"},
      {"49 kt", "{}", R"({"latitude":50.5,"longitude":4,"groundSpeed":49})", "eteMin", "null"},
      {"on the ground", "{}", R"({"latitude":50.5,"longitude":4,"groundSpeed":300,"onGround":true})",
       "eteMin", "null"},
      {"a callsign of spaces", R"({"callsign":"   ","flightNumber":"AB123"})", "null", "callsign",
       R"("AB123")"},
      {"a departure with its fraction", R"({"actualRealTimeDepartureTime":"2026-10-24T13:45:07.123Z"})",
       "null", "departed", R"("2026-10-24T13:45:07Z")"},
      {"another time form", R"({"actualRealTimeDepartureTime":"24/10/2026 13:45",
        "actualRealTimeOffBlocksTime":"2026-10-24T13:30:00"})",
       "null", "departed", R"("2026-10-24T13:30:00Z")"},
      {"no ICAO type", R"({"aircraftIcao":"","aircraftTitle":"Airbus A320neo"})", "null", "aircraft",
       R"("Airbus A320neo")"},
  };
  for (const Case& c : cases) {
    Json with = flight();
    // The update replaces whole top-level members, so a row that changes the destination has to
    // give its code and coordinates again.
    with.update(parse(c.changes));
    const Json value = flight_value(read_volanta_flight(with, nullptr, parse(c.position)));
    EXPECT_EQ(value[c.member].dump(), c.expected) << c.name;
  }
}

TEST(VolantaFlight, ApartFromTheFlight) {
  EXPECT_EQ(flight_value(read_volanta_flight(nullptr, nullptr, nullptr)), nullptr);
  const std::string long_registration(130, 'R');
  Json with = flight();
  with["aircraftRegistration"] = long_registration + "  ";
  EXPECT_EQ(read_volanta_flight(with, nullptr, nullptr)->registration, std::string(120, 'R'));
  // Along the equator 1.665529 degrees is about 100 nm, which takes 120 minutes at 50 kt. This
  // speed still gives an estimate, where 49 kt above gives none.
  Json ete = parse(R"({"origin":{"icaoCode":"AAAA","latitude":0,"longitude":0},
                       "destination":{"icaoCode":"BBBB","latitude":0,"longitude":1.665529}})");
  const auto record =
      read_volanta_flight(ete, nullptr, parse(R"({"latitude":0,"longitude":0,"groundSpeed":50})"));
  EXPECT_NEAR(*record->eteMin, 120.0, 0.01) << "100 nm at 50 kt";
}

// A state is split at its capitals, including accented ones, and the later words are put in lower
// case: EnRoute becomes En route. A value that isn't blank can complete the words, as in Taxi to
// 27L, or stand alone.
TEST(VolantaStatus, WordsOfTheRichStatus) {
  struct Case {
    const char* rich;
    const char* status;  // JSON text
    bool live;
  };
  const Case cases[] = {
      {R"({"state":"TaxiToRunway","value":"27L"})", R"("Taxi to 27L")", true},
      {R"({"state":"Cruise","value":"FL350"})", R"("Cruise · FL350")", true},
      {R"({"state":"EnRoute"})", R"("En route")", true},
      {R"({"state":"TaxiToRunway","value":"  "})", R"("Taxi to runway")", true},
      {R"({"state":"Runway","value":"27L"})", R"("27L")", true},
      {R"({"state":"Offline","value":"x"})", R"("Sim not connected to Volanta")", false},
      {R"({"value":"Boarding"})", R"("Boarding")", false},
      {R"({"state":"ÉtapeÀVenir"})", R"("Étape à venir")", true},
      {R"({"state":7,"value":""})", "null", false},
  };
  for (const Case& c : cases) {
    const auto record = read_volanta_flight(flight(), parse(c.rich), nullptr);
    EXPECT_EQ(flight_value(record)["status"].dump(), c.status) << c.rich;
    // The live flag follows the state, not the shown text: Boarding given as a bare value has a
    // status but isn't live.
    EXPECT_EQ(record->live, c.live) << c.rich;
  }
  // A status made of long words is held to 120 characters, as the flight's other texts are.
  for (const char* rich : {R"({"state":"Offlin%s"})", R"({"value":"%s"})"}) {
    std::string text(rich);
    // The filler makes the state differ from Offline, so the first row tests the length of split
    // words and not the fixed sentence. The second tests a bare value.
    text.replace(text.find("%s"), 2, std::string(300, 'B'));
    const auto record = read_volanta_flight(flight(), parse(text.c_str()), nullptr);
    EXPECT_EQ(record->status->size(), 120u) << rich;
  }
}

}  // namespace
}  // namespace tbn::volanta
