// Parking spots from the simulator's facility data: the airport's key, the spots' kinds, names and
// places, the decoding of the answer, the query's calls and failures, and the kept answers.
#include "sim/parking.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <deque>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "fakes/simconnect_fake/fake_library.h"
#include "fakes/simconnect_fake/messages.h"
#include "sim/facility.h"
#include "sim/simconnect_loop.h"
#include "support/temp_dir.h"

namespace {

using namespace tbn;
using namespace tbn::sim;
using Bytes = std::vector<std::uint8_t>;
namespace msg = tbn::testing::simconnect_messages;

using msg::facility_record;
Bytes airport(double lat, double lon) {
  return facility_record(0).real64(lat).real64(lon).done();
}
// The defaults put the stand right on the airport's reference point with a radius of 10, so a test
// names just the fields it is about.
Bytes parking(std::uint32_t type, std::uint32_t name, std::int32_t suffix, std::uint32_t number,
              float heading = 0, float radius = 10, float x = 0, float z = 0) {
  return facility_record(15)
      .word(type)
      .word(name)
      .word(static_cast<std::uint32_t>(suffix))
      .word(number)
      .real32(heading)
      .real32(radius)
      .real32(x)
      .real32(z)
      .done();
}
// The length in the header keeps its old value while fewer bytes are handed over, so the decoder
// has to check the size it really got.
Bytes cut(Bytes message, std::size_t size) {
  message.resize(size);
  return message;
}
// Message kind 29 closes the answer, and the word after it is the request's number, 1, the same
// one the query sends.
Bytes data_end() {
  return msg::Writer(29).word(1).done();
}

// A file that can't be opened reads as empty text, so a missing file shows up as a failed
// comparison and not as an exception.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AirportKey, TrimsUpperCasesAndKeepsEightLettersAndDigits) {
  // Other characters are dropped before the cut to eight, so "EGLL-27" becomes "EGLL27". A code
  // with no letter or digit gives an empty key, which callers have to expect.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" egll ", "EGLL"},
      {"EGLL-27", "EGLL27"},
      {"ABCDEFGHIJ", "ABCDEFGH"},
      {"lfpg/cdg", "LFPGCDG"},
      {"", ""},
      {"--", ""},
  };
  for (const auto& [code, key] : cases) EXPECT_EQ(airport_key(code), key) << code;
}

TEST(SpotFromParking, NamesKindsAndHeadings) {
  // An empty kind means that the record makes no spot, and the name and heading are then not
  // looked at.
  struct Case {
    ParkingRecord record;
    std::optional<std::string> kind;
    std::string name;
    double heading;
  };
  // The fields run type, name, suffix, number, heading. Names and suffixes share the letters: 12
  // is A and 37 is Z, so name 37 with suffix 37 and number 1 reads "Gate Z 1Z". Number 0 is left
  // out unless a suffix follows, as in "Gate 0A". Name 38 falls back to "Parking" and suffix 40 to
  // nothing. Headings are brought into 0 up to but not including 360, so 725 gives 5.
  const std::vector<Case> cases = {
      {{8, 12, 0, 5, 90}, "gate-small", "Gate A 5", 90},
      {{1, 3, 13, 12, -90}, "ramp-small", "NE Parking 12B", 270},
      {{10, 10, 12, 0, 725}, "gate-heavy", "Gate 0A", 5},
      {{2, 1, 0, 0, 360}, "ramp-small", "Parking", 0},
      {{3, 38, 40, 7}, "ramp-medium", "Parking 7", 0},
      {{4, 37, 37, 1}, "ramp-large", "Gate Z 1Z", 0},
      {{5, 9, 0, 2}, "cargo", "NW Parking 2", 0},
      {{6, 11, 0, 0}, "cargo", "Dock", 0},
      {{7, 0, 0, 0}, "military", "Parking", 0},
      {{9, 2, 0, 0}, "gate-medium", "N Parking", 0},
      {{11, 0, 0, 0}, "dock", "Parking", 0},
      {{14, 0, 0, 0}, "ramp-large", "Parking", 0},
      {{15, 0, 0, 0}, "gate-heavy", "Parking", 0},
      {{0, 1, 0, 0}, std::nullopt, "", 0},
      {{12, 1, 0, 0}, std::nullopt, "", 0},
      {{13, 1, 0, 0}, std::nullopt, "", 0},
      {{16, 1, 0, 0}, std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    const auto spot = spot_from_parking(c.record, 51.4775, -0.4614);
    ASSERT_EQ(spot.has_value(), c.kind.has_value()) << c.record.type;
    if (!spot) continue;
    EXPECT_EQ(spot->kind, *c.kind);
    EXPECT_EQ(spot->name, c.name);
    EXPECT_EQ(spot->heading, c.heading) << c.name;
    // The records above stop before the radius, which leaves it zero.
    EXPECT_EQ(spot->radiusM, 0);
  }
}

TEST(SpotFromParking, IsPlacedOnASphereFromTheReferencePoint) {
  // The last two numbers put the stand 100 m east and 100 m north of the reference point.
  ParkingRecord r{1, 1, 0, 0, 0, 22.5f, 100, 100};
  const auto spot = spot_from_parking(r, 51.4775, -0.4614);
  ASSERT_TRUE(spot);
  // On a sphere of radius 6371 km one degree is about 111195 m, so 100 m north is 100 / 111195 =
  // 0.000899 degrees.
  EXPECT_NEAR(spot->lat - 51.4775, 0.0008993216, 1e-10);
  // Going east, the same step is divided by the cosine of the latitude, about 0.6228, which gives
  // 0.001444 degrees.
  EXPECT_NEAR(spot->lon + 0.4614, 0.0014439466, 1e-10);
  EXPECT_EQ(spot->radiusM, 22.5);
}

TEST(TakeParkingMessage, TakesTheAirportAndItsSpotsInArrivalOrder) {
  ParkingDecode decode;
  // Two of these messages are too short: 11 bytes don't fill the 12-byte basic header, and 71 is
  // one less than a parking record's 40-byte header and 32 bytes of fields. One is of another
  // kind, and the stand of type 0 has no kind of spot. None of them may end the answer or upset
  // the order of the rest.
  const std::vector<Bytes> answer = {
      Bytes(11, 0),        msg::Writer(2).done(),        airport(51.4775, -0.4614), parking(8, 12, 0, 5),
      parking(0, 1, 0, 1), cut(parking(3, 1, 0, 9), 71), parking(11, 11, 0, 2),
  };
  for (const auto& message : answer) EXPECT_FALSE(take_parking_message(decode, message, "EGLL"));
  const auto outcome = take_parking_message(decode, data_end(), "EGLL");
  ASSERT_TRUE(outcome);
  const auto& spots = std::get<std::vector<Spot>>(*outcome);
  // Fatal, because the lines below index both spots.
  ASSERT_EQ(spots.size(), 2u);
  EXPECT_EQ(spots[0].name, "Gate A 5");
  EXPECT_EQ(spots[1].name, "Dock 2");
  EXPECT_EQ(spots[0].lat, 51.4775);
}

TEST(TakeParkingMessage, KeepsNoMoreThanTheRecordCap) {
  ParkingDecode decode;
  const Bytes stand = parking(8, 12, 0, 5);
  // No airport has been sent, yet the records are stored: whether there is one matters at the end
  // message. Those past the cap are dropped without ending the answer.
  for (std::size_t i = 0; i < facility::kMostRecords + 3; ++i)
    EXPECT_FALSE(take_parking_message(decode, stand, "EGLL"));
  EXPECT_EQ(decode.records.size(), facility::kMostRecords);
}

TEST(TakeParkingMessage, FailsOnAnExceptionOrWithoutAnAirport) {
  ParkingDecode decode;
  // One byte short of the 40-byte header and two 8-byte numbers, so it must not count as an
  // airport.
  const Bytes short_airport = cut(airport(1, 2), 55);
  EXPECT_FALSE(take_parking_message(decode, short_airport, "XX"));
  EXPECT_EQ(std::get<std::string>(*take_parking_message(decode, data_end(), "XX")),
            "the sim doesn't know XX");
  ParkingDecode other;
  // An exception ends the answer at once, with no end message needed, and its text differs from
  // that of an unknown airport.
  EXPECT_EQ(std::get<std::string>(*take_parking_message(other, msg::exception(5, 3, 0), "XX")),
            "the sim couldn't say what's at XX");
  // A reference point that is no place on the globe is no airport.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Not-a-number is tried in either place, then a latitude just past 90 and a longitude just past
  // -180. The record itself is passed over quietly and the failure appears at the end message.
  for (const auto& [lat, lon] :
       {std::pair{nan, 0.0}, std::pair{0.0, nan}, std::pair{91.0, 0.0}, std::pair{0.0, -180.5}}) {
    ParkingDecode lost;
    EXPECT_FALSE(take_parking_message(lost, airport(lat, lon), "XX"));
    EXPECT_EQ(std::get<std::string>(*take_parking_message(lost, data_end(), "XX")),
              "the sim doesn't know XX");
  }
}

TEST(TakeParkingMessage, LeavesOutASpotWhoseNumbersArentNumbers) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ParkingDecode decode;
  // One number is spoiled per stand, in turn heading, radius, x and z; the fifth stand is sound
  // and must survive its neighbours.
  for (const auto& message :
       {airport(51.4775, -0.4614), parking(8, 12, 0, 1, nan), parking(8, 12, 0, 2, 0, inf),
        parking(8, 12, 0, 3, 0, 10, nan), parking(8, 12, 0, 4, 0, 10, 0, -inf), parking(8, 12, 0, 5)})
    EXPECT_FALSE(take_parking_message(decode, message, "EGLL"));
  const auto spots = std::get<std::vector<Spot>>(*take_parking_message(decode, data_end(), "EGLL"));
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_EQ(spots[0].name, "Gate A 5");
}

// Entry points answering from one scripted simulator.
struct Script {
  // Reading messages isn't recorded here, so the list holds just opening, defining, requesting and
  // closing, in the order they happened.
  std::vector<std::string> calls;
  simconnect::HResult open = 0;
  simconnect::HResult request = 0;
  std::deque<Bytes> messages;
  // Owns the bytes whose address the caller was given. They have to stay alive until the next
  // message is fetched, as with the real library.
  Bytes handed_out;
};
// The entry points below capture nothing, so they can reach the script only as a global.
Script script;
// Just its address is used, as a handle that isn't null.
int handle_value = 0;

const FacilityCalls kCalls = {
    [](void** handle, const char* name, void*, std::uint32_t, void*, std::uint32_t) {
      script.calls.push_back(std::string("Open ") + name);
      *handle = script.open < 0 ? nullptr : &handle_value;
      return script.open;
    },
    [](void*) {
      script.calls.push_back("Close");
      return simconnect::HResult{0};
    },
    [](void*, std::uint8_t** data, std::uint32_t* size) {
      // An empty queue answers with the general failure code, which the query must take as nothing
      // waiting yet and not as a lost connection.
      if (script.messages.empty()) return static_cast<simconnect::HResult>(0x80004005);
      // The message is moved out before the pop, which would otherwise destroy the bytes about to
      // be handed over.
      script.handed_out = std::move(script.messages.front());
      script.messages.pop_front();
      *data = script.handed_out.data();
      *size = static_cast<std::uint32_t>(script.handed_out.size());
      return simconnect::HResult{0};
    },
    [](void*, std::uint32_t definition, const char* field) {
      script.calls.push_back("Define " + std::to_string(definition) + " " + field);
      return simconnect::HResult{0};
    },
    [](void*, std::uint32_t definition, std::uint32_t request, const char* icao, const char* region) {
      script.calls.push_back("Request " + std::to_string(definition) + " " + std::to_string(request) + " \"" +
                             icao + "\" \"" + region + "\"");
      return script.request;
    },
};

// Runs the real query loop against the scripted entry points, with the parking decoder as its
// listener.
class Query : public ::testing::Test {
 protected:
  // The script is global and outlives a test, so it starts afresh here.
  Query() { script = Script(); }
  // The listener keeps the decoder's outcome in the fixture and stops the loop as soon as there is
  // one. The timeout is a limit and not a wait: a script that holds an end message returns long
  // before it.
  std::optional<std::string> run(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const FacilityQuery query{"Tailbeacon (parking)", kParkingFields, "EGLL", timeout};
    return run_facility_query(kCalls, query, [this](std::span<const std::uint8_t> message) {
      outcome = take_parking_message(decode, message, "EGLL");
      return outcome ? Heard::done : Heard::go_on;
    });
  }
  ParkingDecode decode;
  std::optional<ParkingOutcome> outcome;
};

TEST_F(Query, DefinesAsksReadsToTheEndAndCloses) {
  script.messages = {airport(10, 20), parking(8, 12, 0, 1), data_end()};
  EXPECT_EQ(run(), std::nullopt);
  // One open, 14 definitions, one request and one close make 17. Fatal, since fixed positions are
  // read below.
  ASSERT_EQ(script.calls.size(), 17u);
  EXPECT_EQ(script.calls[0], "Open Tailbeacon (parking)");
  EXPECT_EQ(script.calls[1], "Define 1 OPEN AIRPORT");
  EXPECT_EQ(script.calls[14], "Define 1 CLOSE AIRPORT");
  // The region is sent as an empty text, not left null.
  EXPECT_EQ(script.calls[15], "Request 1 1 \"EGLL\" \"\"");
  EXPECT_EQ(script.calls[16], "Close");
  EXPECT_EQ(std::get<std::vector<Spot>>(*outcome).size(), 1u);
}

TEST_F(Query, FailuresSayWhyAndAnOpenClientIsClosed) {
  script.open = static_cast<simconnect::HResult>(0x80004005);
  EXPECT_EQ(run(), "the sim isn't running");
  // With no client opened there is nothing to close, so the failed open must be the sole call.
  EXPECT_EQ(script.calls, std::vector<std::string>{"Open Tailbeacon (parking)"});

  script = Script();
  script.request = -1;
  EXPECT_EQ(run(), "the sim wouldn't be asked");
  EXPECT_EQ(script.calls.back(), "Close");

  script = Script();
  // The airport arrives but no end message follows, so the loop keeps finding an empty queue until
  // the short timeout runs out.
  script.messages = {airport(10, 20)};
  EXPECT_EQ(run(std::chrono::milliseconds(30)), "the sim didn't answer");
  EXPECT_EQ(script.calls.back(), "Close");
}

TEST(FacilityQuery, RefusesWhileThePipeIsReadAndWithoutTheFacilityCalls) {
  const FacilityQuery query{"Tailbeacon (parking)", kParkingFields, "EGLL", std::chrono::seconds(1)};
  const auto never = [](std::span<const std::uint8_t>) { return Heard::done; };
  // The same library path is used with the flag set and then cleared, so the change of reason
  // comes from the flag, which is checked ahead of the library's functions.
  wire_session_open = true;
  EXPECT_EQ(facility_query(tbn::testing::fake_simconnect_path(), query, never),
            "FSX and Prepar3D don't say where their parking is");
  // Cleared for the next check and also for later tests, as the flag is shared by the whole
  // program.
  wire_session_open = false;
  EXPECT_EQ(facility_query(tbn::testing::fake_simconnect_path(), query, never),
            "needs the MSFS SDK's SimConnect.dll");
  const auto missing = facility_query("/nonexistent/libSimConnect.so", query, never);
  ASSERT_TRUE(missing);
  // What follows the colon is the system loader's own text, which differs between platforms, so
  // just the beginning is compared.
  EXPECT_TRUE(missing->starts_with("can't load SimConnect.dll: ")) << *missing;
}

// Gives each test its own folder. The parking folder inside it doesn't exist until something is
// kept, so settle_parking has to create it.
class Kept : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir.path() / "parking" / "EGLL.json"; }
  void keep(const std::string& text) const {
    std::filesystem::create_directories(file().parent_path());
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before anything reads it.
    std::ofstream(file()) << text;
  }
  tbn::testing::TempDir dir;
  // 51.5, -0.25 and 12.5 are exact in binary, so they come back from the file equal and print
  // without stray digits.
  const std::vector<Spot> spots = {{"gate-small", "Gate A 5", 51.5, -0.25, 90, 12.5}};
};

TEST_F(Kept, SpotsFromTheSimAreKeptAndAnsweredAsTheSims) {
  // The time goes into the file but not into the answer, which comes straight from the simulator
  // and so has no saved time.
  const ParkingAnswer answer = settle_parking(spots, file(), "EGLL", 1718452800.25);
  EXPECT_EQ(
      rec::to_text(answer),
      R"({"from":"sim","spots":[{"kind":"gate-small","name":"Gate A 5","lat":51.5,"lon":-0.25,"heading":90.0,)"
      R"("radiusM":12.5}]})");
  EXPECT_EQ(
      read(file()),
      R"({"saved":1718452800.25,"spots":[{"kind":"gate-small","name":"Gate A 5","lat":51.5,"lon":-0.25,)"
      R"("heading":90.0,"radiusM":12.5}]})");
}

TEST_F(Kept, NoSpotsKeepNothingAndLeaveAnEarlierAnswer) {
  keep("earlier");
  // An empty list is still the simulator's answer, but it must not overwrite spots kept earlier.
  const ParkingAnswer answer = settle_parking(std::vector<Spot>{}, file(), "EGLL", 5);
  EXPECT_EQ(rec::to_text(answer), R"({"from":"sim","spots":[]})");
  EXPECT_EQ(read(file()), "earlier");
}

TEST_F(Kept, WithoutTheSimTheKeptAnswerIsOfferedWhenItReads) {
  const std::string why = "the sim isn't running";
  EXPECT_EQ(rec::to_text(settle_parking(why, file(), "EGLL", 5)),
            R"({"from":null,"spots":[],"why":"the sim isn't running"})");
  // Without a path there is nowhere to look, and the answer is the same as for a missing file.
  EXPECT_EQ(rec::to_text(settle_parking(why, std::nullopt, "EGLL", 5)),
            R"({"from":null,"spots":[],"why":"the sim isn't running"})");

  (void)settle_parking(spots, file(), "EGLL", 100.5);
  const ParkingAnswer saved = settle_parking(why, file(), "EGLL", 200);
  EXPECT_EQ(saved.from, "saved");
  // The time is that of the saving, 100.5, and not the 200 passed with this call.
  EXPECT_EQ(saved.saved, 100.5);
  EXPECT_EQ(saved.spots, spots);
  // The reason goes along with the kept spots, so a caller can tell why they aren't fresh.
  EXPECT_EQ(saved.why, why);

  // Broken JSON, a spot without its radius, and a file without its time: one missing field is
  // enough to turn down the whole file.
  for (const char* bad : {"{", R"({"saved":1,"spots":[{"kind":"a","name":"b","lat":1,"lon":2,"heading":3}]})",
                          R"({"spots":[]})"}) {
    keep(bad);
    EXPECT_EQ(settle_parking(why, file(), "EGLL", 5).from, std::nullopt) << bad;
    // Turning a file down must not delete or rewrite it.
    EXPECT_EQ(read(file()), bad) << "left where it is";
  }
  // Unknown fields are passed over, a whole number will do as the time, and an empty list still
  // counts as a kept answer.
  keep(R"({"extra":true,"saved":7,"spots":[]})");
  EXPECT_EQ(settle_parking(why, file(), "EGLL", 5).from, "saved");
}

}  // namespace
