/*
 * Checks how one JSON item with loosely named members becomes a flight record, a sentence saying
 * why it was refused, or nothing when it isn't a flight. The first tests cover the key index and
 * the typed look-ups, which try several names in order; the later ones read whole items and check
 * times, landings, tracks, aircraft and airports. Helpers wrap a few members into an item and
 * unwrap the result. Times are built as offsets from one fixed moment and judged against a fixed
 * present.
 */
#include "transfer/volanta_import.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "core/helpers.h"
#include "core/record.h"

namespace tbn::transfer {
namespace {

const double kNow = static_cast<double>(days_from_civil(2026, 12, 15)) * 86400 + 12 * 3600;
// 2026-04-03 10:00 UTC.
const double kT0 = static_cast<double>(days_from_civil(2026, 4, 3)) * 86400 + 10 * 3600;

Json parse(std::string_view text) {
  return rec::parse(text);
}

// The record or the sentence read from `members` (a JSON object's members) of a flight from EDDF.
ReadRow read(std::string_view members, const FleetMap& fleet = {}) {
  // The origin makes the item count as a flight, so a test can give just the members it is about.
  // These must not be empty, since the comma before them would then break the JSON. Doubled braces
  // are fmt's escape for single ones.
  const Json value = parse(fmt::format(R"({{"origin": "EDDF", {}}})", members));
  const auto row = read_volanta_item(value, fleet, kNow);
  // Nothing read becomes a sentence too, so callers have two outcomes to handle instead of three.
  if (!row) return std::string("(not a flight)");
  return *row;
}

FlightRecord record(std::string_view members, const FleetMap& fleet = {}) {
  ReadRow row = read(members, fleet);
  if (auto* sentence = std::get_if<std::string>(&row)) {
    // ASSERT can't be used in a function that returns a value, so the failure is recorded with its
    // sentence and an empty record goes back to the test.
    ADD_FAILURE() << *sentence;
    return {};
  }
  return std::get<FlightRecord>(std::move(row));
}

std::string at(double offset) {
  return fmt::format("{}", kT0 + offset);
}

TEST(KeyIndex, NamesMeetAfterNormalisingAndTheFirstByBytesWins) {
  for (const std::string_view name : {"Flight_ID", "flight-id", "FLIGHT ID", "flightId"}) {
    EXPECT_EQ(record(fmt::format(R"("{}": "v-1", "offBlocks": {})", name, at(0))).id, "v-1") << name;
  }
  const Json value = parse(R"({"registration": "lower", "Registration": "Upper", "reg": 1, "reg": 2})");
  const KeyIndex index(value);
  // Both spellings normalise to the same name. The capital R sorts before the small r by bytes, so
  // Upper wins although it is written second.
  EXPECT_EQ(first_text(index, std::array<std::string_view, 1>{"registration"}), "Upper");
  // With the very same key twice, the later value is the one found.
  EXPECT_EQ(first_text(index, std::array<std::string_view, 1>{"reg"}), "2");
  EXPECT_FALSE(index_object(parse("[1]")));
}

TEST(TypedLookups, NumbersTextsFlagsAndTimes) {
  const Json value = parse(fmt::format(
      R"({{"n": "1.234,5", "bad": "x", "whole": 7, "real": 1.0, "blank": "n/a", "yes": " Ground ", "no": 0,
          "odd": "maybe", "ms": 1700000000000, "old": 599999999, "ahead": {}, "text": "2026-04-03T10:00:00Z"}})",
      kNow + 3 * 86400));
  const KeyIndex index(value);
  using N = std::array<std::string_view, 2>;
  // A value that can't be read passes the search on to the next name, as bad does here. The name x
  // isn't in the object and just fills the array of two.
  EXPECT_EQ(first_number(index, N{"bad", "n"}), 1234.5);
  EXPECT_EQ(first_text(index, N{"blank", "whole"}), "7");
  EXPECT_EQ(first_text(index, N{"real", "x"}), "1.0");
  EXPECT_EQ(first_flag(index, N{"odd", "yes"}), true);
  // Zero is a real answer, false, so the search ends at no and doesn't go on to yes.
  EXPECT_EQ(first_flag(index, N{"no", "yes"}), false);
  EXPECT_EQ(first_time(index, N{"ms", "x"}, kNow), 1700000000.0);
  // 599999999 is too early to be accepted, and the next look-up meets a time three days ahead of
  // kNow. Both fall through to the text.
  EXPECT_EQ(first_time(index, N{"old", "text"}, kNow), kT0);
  EXPECT_EQ(first_time(index, N{"ahead", "text"}, kNow), kT0);
}

// The sign or hemisphere covers the whole sum: -33 52 is -(33 + 52 / 60) = -33.867, not -33 +
// 0.867. The limit is 90 for latitudes and 180 for longitudes.
TEST(TypedLookups, Coordinates) {
  const struct {
    std::string json;
    double limit;
    std::optional<double> degrees;
  } cases[] = {
      {R"({"lat": "33°52'S"})", 90, -(33 + 52.0 / 60)},
      {R"({"lat": "151 12 30 E"})", 180, 151 + 12.0 / 60 + 30.0 / 3600},
      {R"({"lat": "-33 52"})", 90, -(33 + 52.0 / 60)},
      {R"({"lat": " -12.5 "})", 90, -12.5},
      {R"({"lat": 48.1})", 90, 48.1},
      // Beyond the limit: the look-up ends there.
      {R"({"lat": "95", "latitude": 10})", 90, std::nullopt},
      // 75 minutes: this name gives nothing, the next is tried.
      {R"({"lat": "12 75", "northsouth": "12 30"})", 90, 12.5},
      {R"({"lat": "north", "ns": true})", 90, std::nullopt},
  };
  for (const auto& c : cases) {
    const Json value = parse(c.json);
    const auto degrees = first_coordinate(
        KeyIndex(value), std::array<std::string_view, 3>{"lat", "latitude", "northsouth"}, c.limit);
    ASSERT_EQ(degrees.has_value(), c.degrees.has_value()) << c.json;
    if (degrees) {
      EXPECT_NEAR(*degrees, *c.degrees, 1e-9) << c.json;
    }
  }
}

TEST(ReadVolantaItem, WhatIsNotAFlight) {
  const FleetMap fleet;
  for (const std::string_view text : {"7", "{}", R"({"name": "x"})", R"({"origin": null, "track": {}})"}) {
    EXPECT_FALSE(read_volanta_item(parse(text), fleet, kNow)) << text;
  }
  // A filled optional doesn't mean an accepted flight: the refusal sentences of the next test fill
  // it as well.
  EXPECT_TRUE(read_volanta_item(parse(R"({"origin": {"icao": "EDDF"}})"), fleet, kNow));
}

// A sentence opens with the id or key, or with "a flight" when that is a placeholder or absent.
// The first row has no time either, yet reports that it never left the ground, so that reason
// comes first.
TEST(ReadVolantaRecord, LabelsAndRefusals) {
  const struct {
    std::string members;
    std::string sentence;
  } cases[] = {
      // Planned: no track, takeoff, air time or events, and a status that isn't complete.
      {R"("id": 7, "status": "Planned")", "7: never left the ground"},
      {R"("id": "n/a", "status": "Completed")", "a flight: no time that can be read"},
      {R"("key": "v-9")", "v-9: no time that can be read"},
      // Flags that say on the ground and never off it.
      {fmt::format(R"("positions": [{{"t": {}, "lat": 1, "lon": 1, "onGround": true}}])", at(0)),
       "a flight: never left the ground"},
      {fmt::format(R"("departureTime": {})", kNow + 3 * 86400), "a flight: no time that can be read"},
  };
  for (const auto& c : cases) {
    const ReadRow row = read(c.members);
    // Asking a variant for the type it doesn't hold throws, so the kind is checked first.
    ASSERT_TRUE(std::holds_alternative<std::string>(row)) << c.members;
    EXPECT_EQ(std::get<std::string>(row), c.sentence);
  }
  EXPECT_EQ(record(R"("id": 7, "status": "Completed", "createdAt": )" + at(0)).id, "7");
}

TEST(ReadVolantaRecord, StartsFromTheTimesItHas) {
  const FlightRecord blocks = record(fmt::format(R"("arrivalTime": {}, "blockTime": 5400)", at(7200)));
  // Arrival at 12:00 less 5400 s of block time is 10:30, or 1800 s after kT0.
  EXPECT_EQ(record_start(blocks), kT0 + 1800);
  const FlightRecord created = record(R"("createdAt": )" + at(0));
  EXPECT_EQ(created.departure, kT0);
}

TEST(ReadVolantaRecord, FinalLandingOfTheEvents) {
  // The entries are out of time order on purpose. The landing reported is the one at 115 s, with
  // its own g of 1.2 instead of the record's 1.9, and with one bounce. The zero rate and the bare
  // 5 don't become the landing.
  const FlightRecord flight = record(fmt::format(
      R"("takeoffTime": {}, "events": [{{"time": {}, "landingRate": -80}}, {{"time": {}, "landingRate": -250, "gForce": 1.4}},
         {{"time": {}, "landingRate": 120, "gForce": 1.2}}, {{"time": {}, "landingRate": 0}}, 5], "gForce": 1.9)",
      at(0), at(140), at(100), at(115), at(130)));
  EXPECT_EQ(flight.landingFpm, 120);
  EXPECT_EQ(flight.landingG, 1.2);
  EXPECT_EQ(flight.bounces, 1u);
  EXPECT_EQ(flight.landing, kT0 + 115);

  // One without a time sorts last and lands alone; its g comes from the record.
  const FlightRecord untimed = record(fmt::format(
      R"("takeoffTime": {}, "landings": [{{"rate": 300}}, {{"verticalSpeed": -200, "g": 1.1, "time": {}}},
         {{"touchdownRate": 150}}], "landingGForce": 1.3)",
      at(0), at(100)));
  EXPECT_EQ(untimed.landingFpm, 150);
  EXPECT_EQ(untimed.landingG, 1.3);
  EXPECT_EQ(untimed.bounces, 0u);
  // The landing used has no time, and the 100 s of the other entry is not borrowed for it.
  EXPECT_FALSE(untimed.landing);

  const FlightRecord plain =
      record(fmt::format(R"("takeoffTime": {}, "landingRate": -310, "g": 1.5)", at(0)));
  // Without events the record's own rate and g are used, and the rate is given as a magnitude.
  EXPECT_EQ(plain.landingFpm, 310);
  EXPECT_EQ(plain.landingG, 1.5);
}

TEST(ReadVolantaRecord, AirTimeUnitFromTheReferenceDuration) {
  const struct {
    std::string members;
    std::optional<double> airS;
  } cases[] = {
      // Block 10:00 to 11:45: 95 s is outside [1260, 7995], 95 min inside.
      {fmt::format(R"("offBlocks": {}, "onBlocks": {}, "flightTime": 95)", at(0), at(6300)), 5700},
      {fmt::format(R"("offBlocks": {}, "flightTime": 95)", at(0)), 95},
      {fmt::format(R"("offBlocks": {}, "onBlocks": {}, "airTime": 1.5)", at(0), at(6300)), 5400},
      {fmt::format(R"("offBlocks": {}, "takeoff": {}, "landing": {}, "airTime": 3000)", at(0), at(600),
                   at(4200)),
       3000},
      {fmt::format(R"("offBlocks": {}, "realFlightTime": null, "flightTime": "1:30")", at(0)), 5400},
      {fmt::format(R"("offBlocks": {}, "flightTime": -4)", at(0)), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(record(c.members).airS, c.airS) << c.members;
  EXPECT_EQ(
      record(fmt::format(R"("offBlocks": {}, "onBlocks": {}, "blockTime": 105)", at(0), at(6300))).blockS,
      6300);
}

TEST(ReadVolantaRecord, TrackGroundAndInferredTimes) {
  // No ground known at all: the ground runs from the first altitude to the last.
  const FlightRecord unflagged = record(fmt::format(
      R"("takeoff": {}, "path": [{{"t": {}, "lat": 1, "lon": 1, "alt": 3000}}, {{"t": {}, "lat": 1, "lon": 1, "alt": 1000}},
         {{"t": {}, "lat": 1, "lon": 1, "alt": 2500.4, "gs": -3}}, {{"t": {}, "lat": 1, "lon": 1, "alt": 1500}},
         {{"t": {}, "lat": 1, "positionType": "Avatar", "lon": 1}}, {{"t": {}, "lat": 1}}])",
      at(0), at(100), at(0), at(50.04), at(75), at(60), at(60)));
  // Six points go in; the Avatar one and the one without a longitude are dropped, and the rest are
  // sorted by time.
  ASSERT_EQ(unflagged.track.size(), 4u);
  EXPECT_EQ(unflagged.track[0].t, kT0);
  EXPECT_DOUBLE_EQ(unflagged.track[1].t, std::round((kT0 + 50.04) * 10) / 10);
  EXPECT_EQ(unflagged.track[1].altFt, 2500);
  // The ground line climbs from 1000 ft at 0 s to 3000 ft at 100 s, which makes 2000 ft halfway.
  // At 75 s it would be 2500 ft, above the aircraft's 1500.
  EXPECT_EQ(unflagged.track[1].groundFt, 2000);
  EXPECT_TRUE(std::isnan(unflagged.track[1].gsKt));
  EXPECT_EQ(unflagged.track[2].groundFt, 1500);  // lower than the line: its own altitude
  EXPECT_EQ(unflagged.takeoff, kT0);
  EXPECT_FALSE(unflagged.landing);

  // Flags: takeoff after the first ground run, landing at the last touch; a touch-and-go moves neither.
  std::string points;
  const struct {
    double t;
    double alt;
    const char* flag;
    const char* agl;
  } track[] = {{0, 300, "true", ""},          {60, 300, "true", ""},    {120, 1300, "false", ""},
               {180, 320, "", ",\"agl\": 5"}, {240, 1500, "false", ""}, {300, 320, "\"ground\"", ""},
               {360, 320, "true", ""}};
  for (const auto& p : track) {
    if (!points.empty()) points += ",";
    // An empty flag or agl leaves that member out, so the sample at 180 s has to count as ground
    // by its height of 5 ft. Flags are inserted as raw JSON, which is why the text one carries its
    // own quotes.
    points += fmt::format(R"({{"timestamp": {}, "latitude": 1, "longitude": 2, "altitude": {}{}{}}})",
                          at(p.t), p.alt, *p.flag ? fmt::format(R"(, "onGround": {})", p.flag) : "", p.agl);
  }
  const FlightRecord flagged = record(R"("positions": [)" + points + "]");
  // The takeoff is the first sample off the ground after the opening run, and the landing is the
  // first sample of the last run, 300 s and not 360 s.
  EXPECT_EQ(flagged.takeoff, kT0 + 120);
  EXPECT_EQ(flagged.landing, kT0 + 300);
  // Altitude less height above ground: 320 - 5.
  EXPECT_EQ(flagged.track[3].groundFt, 315);
  EXPECT_EQ(flagged.track[2].groundFt, 308);  // between the samples at 60 s (300) and 180 s (315)
}

// A type code is put in capitals. 737-800 isn't one, so the fleet is asked by registration,
// regardless of case; a code in the aircraft object wins over the fleet. The record keeps the
// registration as it was written.
TEST(ReadVolantaRecord, AircraftAirportsAndPictures) {
  const FleetMap fleet = {{"D-AIBC", "A320"}};
  const struct {
    std::string members;
    std::optional<std::string> type;
  } types[] = {
      {R"("aircraftIcao": "b738")", "B738"},
      {R"("aircraftType": "737-800", "registration": "d-aibc")", "A320"},
      {R"("aircraft": {"typeCode": "a21n", "reg": "D-AIBC"})", "A21N"},
      {R"("aircraftType": "7378")", std::nullopt},
  };
  for (const auto& c : types) {
    EXPECT_EQ(record(R"("offBlocks": )" + at(0) + ", " + c.members, fleet).typeCode, c.type) << c.members;
  }
  EXPECT_EQ(
      record(R"("offBlocks": )" + at(0) + R"(, "aircraftType": "737-800", "registration": "d-aibc")", fleet)
          .registration,
      "d-aibc");

  // A diversion replaces the destination unless the flag says false or it holds nothing but the
  // point 0, 0. One with real coordinates and no code still replaces it, which leaves the code
  // empty rather than EGLL. A number or a single letter isn't accepted as a code.
  const struct {
    std::string members;
    std::optional<std::string> destination;
  } diversions[] = {
      {R"("destination": "EGLL", "diverted": false, "diversionIcao": "EGKK")", "EGLL"},
      {R"("destination": "EGLL", "diversionIcao": "EGKK")", "EGKK"},
      {R"("destination": "EGLL", "diversion": {"lat": 0, "lon": 0})", "EGLL"},
      {R"("destination": "EGLL", "diversion": {"lat": 51.1, "lon": -0.2})", std::nullopt},
      {R"("destination": 1234, "arrival": {"ident": "kjfk", "name": "Kennedy", "lat": "40 38 N"})", "KJFK"},
      {R"("to": "E")", std::nullopt},
  };
  for (const auto& c : diversions) {
    EXPECT_EQ(record(R"("offBlocks": )" + at(0) + ", " + c.members).destination.code, c.destination)
        << c.members;
  }
  const FlightRecord named = record(R"("offBlocks": )" + at(0) +
                                    R"(, "arrival": {"ident": "kjfk", "name": "Kennedy", "lat": "40 38 N"})");
  EXPECT_EQ(named.destination.name, "Kennedy");
  EXPECT_NEAR(*named.destination.latitude, 40 + 38.0 / 60, 1e-9);
  // The missing longitude stays empty without costing the airport its latitude or name.
  EXPECT_FALSE(named.destination.longitude);
  EXPECT_EQ(named.origin.code, "EDDF");

  std::string pictures;
  for (int i = 0; i < 5000; ++i) pictures += fmt::format(R"({}"shot{}.png")", i ? "," : "", i);
  const FlightRecord shots =
      record(R"("offBlocks": )" + at(0) + R"(, "images": {}, "photos": [)" + pictures + "]");
  // The list is cut to its first 1000 entries in their order. The images member is an object, not
  // a list, and doesn't keep photos from being read.
  ASSERT_EQ(shots.pictures.size(), 1000u);
  EXPECT_EQ(shots.pictures.back(), "shot999.png");

  const FlightRecord texts =
      record(R"("offBlocks": )" + at(0) +
             R"(, "distance": 20000, "flightDistance": -1, "fuelUsed": 0, "callsign": "DLH4",
                                      "sim": "MSFS", "route": 12.5)");
  // Neither 20000 nor -1 is accepted as a distance, and a fuel figure of 0 counts as unknown, not
  // as nothing burnt.
  EXPECT_FALSE(texts.distanceNm);
  EXPECT_FALSE(texts.fuelUsed);
  EXPECT_EQ(texts.callsign, "DLH4");
  EXPECT_EQ(texts.simulator, "MSFS");
  EXPECT_EQ(texts.route, "12.5");
}

}  // namespace
}  // namespace tbn::transfer
