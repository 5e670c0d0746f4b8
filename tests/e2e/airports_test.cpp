// The airport commands through the harness: the search and the map's marks from the carried tables,
// the airport answer, and what is heard for an airport fetched once however many ask at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_atis.h"
#include "fakes/fake_weather.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Keeps the order of the answer, so a test can check ranking as well as content. An entry without
// a code throws and fails the test.
std::vector<std::string> codes(const Json& found) {
  std::vector<std::string> out;
  for (const Json& airport : found) out.push_back(airport.at("code"));
  return out;
}

// Needs no fake services: the answers checked here come from the tables, or say that nothing has
// been heard.
TEST(AirportsThroughTheHarness, SearchesAndMarksFromTheTables) {
  Folders folders;
  Process harness({harness_path()}, folders);

  const Json lax = ask(harness, "find_airports", {{"query", "LAX"}}).at("answer");
  // Stops here on an empty answer, because lax[0] below would otherwise read past the end.
  ASSERT_FALSE(lax.empty());
  EXPECT_LE(lax.size(), 8u);
  EXPECT_EQ(
      lax[0].dump(),
      R"({"code":"KLAX","iata":"LAX","name":"Los Angeles International Airport","town":"Los Angeles"})");
  // Letter case and surrounding spaces make no difference to a search. A query of spaces alone is
  // no error and gives an empty list.
  EXPECT_EQ(ask(harness, "find_airports", {{"query", "lax"}}).at("answer"), lax);
  EXPECT_EQ(ask(harness, "find_airports", {{"query", " lax "}}).at("answer"), lax);
  EXPECT_EQ(ask(harness, "find_airports", {{"query", "   "}}).at("answer"), Json::array());

  const std::vector<std::string> kla = codes(ask(harness, "find_airports", {{"query", "kla"}}).at("answer"));
  // Eight is the most a search returns, as the bound on the LAX answer says, so this short query
  // fills the list. The two codes checked by name must come first, KLAS before KLAX.
  ASSERT_EQ(kla.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(kla.begin(), kla.begin() + 2),
            (std::vector<std::string>{"KLAS", "KLAX"}));

  // A word from the airport's name works as well as a code, and the best match is expected in
  // front.
  const Json heathrow = ask(harness, "find_airports", {{"query", "heathrow"}}).at("answer");
  ASSERT_FALSE(heathrow.empty());
  EXPECT_EQ(heathrow[0].at("code"), "EGLL");

  const Json marks = ask(harness, "airport_marks").at("answer");
  ASSERT_GT(marks.size(), 30'000u);
  // A mark is an array without keys, so its positions are the contract: code first, IATA code
  // second or null, latitude and longitude at 3 and 4, and the name at 5 or null. Moving a
  // position breaks readers that go by index.
  EXPECT_EQ(marks[0].dump(), R"(["00AA",null,2,38.704,-101.4739,null,0])");
  const auto klax = std::find_if(marks.begin(), marks.end(), [](const Json& m) { return m[0] == "KLAX"; });
  ASSERT_NE(klax, marks.end());
  EXPECT_EQ((*klax)[1], "LAX");
  EXPECT_EQ((*klax)[2], 0);
  EXPECT_EQ((*klax)[5], "Los Angeles International Airport");
  EXPECT_GT((*klax)[6].get<std::uint64_t>(), 20'000u) << "airlines fly from it";
  // Compares each row with the one before it, starting at 1 so that i - 1 is valid. The assertion
  // ends the loop at the first pair out of order instead of reporting thousands of rows.
  for (std::size_t i = 1; i < marks.size(); ++i) {
    ASSERT_LE(marks[i - 1][0].get<std::string>(), marks[i][0].get<std::string>()) << "code order";
  }

  // The code is trimmed and its case ignored here too, so " klax " finds KLAX.
  const Json info = ask(harness, "airport_info", {{"code", " klax "}});
  const Json& answer = info.at("answer");
  std::vector<std::string> keys;
  for (const auto& [key, value] : answer.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"airport", "atis", "conditions", "heard", "local", "metar"}));
  // False because no airport_heard request came before. The next test sees true from the same
  // command once one has been answered.
  EXPECT_EQ(answer.at("heard"), false);
  EXPECT_EQ(answer.at("conditions").at("byType").size(), 6u);
  // Without weather each of the six types still gets an entry, rated "unknown" with a reason, so a
  // reader needn't handle a missing rating.
  for (const Json& type : answer.at("conditions").at("byType")) {
    EXPECT_EQ(type.at("rating"), "unknown");
    EXPECT_EQ(type.at("reasons"), Json::array({"No weather from here"}));
  }
  EXPECT_EQ(ask(harness, "airport_info", {{"code", "XXXX"}}).at("error"),
            "XXXX isn't in the list of airports");

  // Closing the harness's input is another way to end it, and it must also give exit code 0.
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

// Checks that requests for the same airport share their fetches, by counting what reached the two
// fake services.
TEST(AirportsThroughTheHarness, TwoAsksAtOnceAreHeardWithOneRequestEach) {
  Folders folders;
  // The report includes a wind, 250 degrees at 12 knots. That keeps the request count at one, as a
  // report without wind would lead to further questions, and it is the source of the 12.0 checked
  // below.
  FakeAviationWeather service({{"KLAX", 33.9425, -118.408,
                                Json{{"icaoId", "KLAX"},
                                     {"obsTime", 1718000000},
                                     {"rawOb", "KLAX 101053Z 25012KT 10SM FEW020 18/12 A2992"},
                                     {"fltCat", "VFR"},
                                     {"wdir", 250},
                                     {"wspd", 12},
                                     {"visib", "10+"},
                                     {"temp", 18},
                                     {"dewp", 12},
                                     {"altim", 1013},
                                     {"clouds", Json::array({{{"cover", "FEW"}, {"base", 2000}}})}}}});
  FakeDatis datis;
  // Arrivals and departures come as two entries, yet both arrive in one answer and so count as one
  // request.
  datis.serve("KLAX", Json::array({{{"datis", "KLAX ARR INFO K. LDG RWY 24R"}, {"type", "arr"}},
                                   {{"datis", "KLAX DEP INFO B. DEP RWY 25R"}, {"type", "dep"}}}));
  Process harness({harness_path(), "--weather=" + service.base(), "--atis=" + datis.base()}, folders);

  // Both lines are sent before an answer is read, so the second doesn't wait for the first to be
  // answered. The second spelling has a space and small letters, so the sharing must go by the
  // cleaned-up code and not by the text as sent.
  for (const char* code : {"KLAX", " klax"}) {
    harness.send(Json{{"window", "main"},
                      {"invoke", "airport_heard"},
                      {"args", {{"code", code}, {"runways", Json::array()}}}}
                     .dump());
  }
  // The two answers carry the same command name and can't be told apart. That does no harm,
  // because they are required to be equal.
  const auto first = harness.answer_to("airport_heard");
  const auto second = harness.answer_to("airport_heard");
  // Both answers must exist before they are dereferenced below.
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->contains("answer")) << first->dump();
  EXPECT_EQ(first->at("answer"), second->at("answer"));
  const Json& answer = first->at("answer");
  EXPECT_EQ(answer.at("heard"), true);
  EXPECT_EQ(answer.at("airport").at("inUseFrom"), "faa");
  EXPECT_EQ(answer.at("metar").at("windKt"), 12.0);
  EXPECT_EQ(service.requests().size(), 1u) << "no model, no nearest report: the report has a wind";
  EXPECT_EQ(datis.requests_for("KLAX").size(), 1u);

  // What was fetched is kept: airport_info now reports the airport as heard, though this command
  // by itself left it false in the test above.
  EXPECT_EQ(ask(harness, "airport_info", {{"code", "KLAX"}}).at("answer").at("heard"), true);
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
