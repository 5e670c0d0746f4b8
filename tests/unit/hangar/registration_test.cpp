// The registration service's answer, read into what the hangar's form is filled with.
#include <gtest/gtest.h>

#include <string>

#include "core/record.h"
#include "hangar/registration.h"

namespace tbn::hangar {
namespace {

// The look-up as the command answers it, or "null".
std::string read(const std::string& answer) {
  // The text is parsed before the look-up sees it, so the cases are all valid JSON and differ only
  // in shape.
  const std::optional<AircraftLookup> found = adsbdb_aircraft(rec::parse(answer));
  return found ? rec::to_text(*found) : "null";
}

std::string aircraft(const std::string& members) {
  // The members are put in as raw text, which lets a case leave some out or give them the wrong
  // type.
  return R"({"response":{"aircraft":{)" + members + "}}}";
}

TEST(AdsbdbAircraft, ReadsTheFourMembers) {
  struct Case {
    const char* name;
    std::string answer;
    const char* expected;
  };
  // Only the registration is required: without a usable one there is no result. The other members
  // fail singly and become null. The model joins maker and type with a space, or is whichever one
  // is there; a maker of 7 counts as missing. The type code is raised to capitals but may hold
  // just letters and digits, so A-19 and A 19 are dropped. White space in the owner, line breaks
  // included, shrinks to one space.
  const Case cases[] = {
      {"whole", aircraft(R"("registration":" d-aiab ","icao_type":"a20n","manufacturer":"Airbus",)"
                         R"("type":"A320 251N","registered_owner":"Lufthansa\n  Group","mode_s":"3C4A22")"),
       R"({"registration":"D-AIAB","aircraftType":"A20N","model":"Airbus A320 251N","airline":"Lufthansa Group"})"},
      {"registration alone", aircraft(R"("registration":"G-EUPT")"),
       R"({"registration":"G-EUPT","aircraftType":null,"model":null,"airline":null})"},
      {"maker alone", aircraft(R"("registration":"G-EUPT","manufacturer":" Airbus ")"),
       R"({"registration":"G-EUPT","aircraftType":null,"model":"Airbus","airline":null})"},
      {"type alone", aircraft(R"("registration":"G-EUPT","type":"A319 131","manufacturer":7)"),
       R"({"registration":"G-EUPT","aircraftType":null,"model":"A319 131","airline":null})"},
      {"type with a hyphen", aircraft(R"("registration":"G-EUPT","icao_type":"A-19","registered_owner":"BA")"),
       R"({"registration":"G-EUPT","aircraftType":null,"model":null,"airline":"BA"})"},
      {"type with a space", aircraft(R"("registration":"G-EUPT","icao_type":"A 19")"),
       R"({"registration":"G-EUPT","aircraftType":null,"model":null,"airline":null})"},
      {"long owner", aircraft(R"("registration":"N1","registered_owner":")" + std::string(70, 'x') + R"(")"),
       nullptr},
      {"no registration", aircraft(R"("icao_type":"B738","registered_owner":"Ryanair")"), "null"},
      {"unusable registration", aircraft(R"("registration":"D.ABC","icao_type":"B738")"), "null"},
      {"registration not a string", aircraft(R"("registration":["D-ABC"])"), "null"},
      {"response a sentence", R"({"response":"unknown aircraft"})", "null"},
      {"no response", R"({"aircraft":{"registration":"D-ABC"}})", "null"},
      {"not an object", R"([1,2])", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null pointer doesn't mean that no aircraft is expected, which is the text "null". It marks
    // the long owner, whose expected answer is put together below: 70 letters cut to 64.
    if (c.expected != nullptr) {
      EXPECT_EQ(read(c.answer), c.expected);
    } else {
      EXPECT_EQ(read(c.answer), R"({"registration":"N1","aircraftType":null,"model":null,"airline":")" +
                                    std::string(64, 'x') + R"("})");
    }
  }
}

}  // namespace
}  // namespace tbn::hangar
