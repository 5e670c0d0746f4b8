// A number too large for a double in a weather answer: that value is missing, the rest of the
// answer is read as ever.
#include "weather/answer_json.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "weather/atis.h"
#include "weather/metar.h"

namespace tbn::weather {
namespace {

// Checks that a number too large for a double costs a weather answer just that value. The first
// test covers the rewriting of the text and the parser; the second sends whole bodies through four
// readers. The small functions between them turn what a reader returns into one string, so that
// one table can hold readers with different result types.
TEST(AnswerJson, OnlyNumbersThatOverflowBecomeNull) {
  // A one and 400 zeros, 10^400, lies past the largest double of about 1.8e308, so plain digits
  // overflow without any exponent.
  const std::string huge = "1" + std::string(400, '0');
  // No value in the second column means nothing was replaced: for underflow, the largest double
  // itself, a long integer that still fits a double, digits inside strings or keys, and malformed
  // numbers such as 01e999.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"[1e999]", "[null]"},
      {R"({"a":-1E+400,"b":2,"c":[0.5e999 ,7]})", R"({"a":null,"b":2,"c":[null ,7]})"},
      {"[" + huge + "," + huge + ".5]", "[null,null]"},
      {"[1e-999,1.7976931348623157e308,-0,12345678901234567890123]", std::nullopt},
      {R"(["1e999","\"1e999",{"1e999":1}])", std::nullopt},
      {"[01e999,1e999.5,--1e999]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, tamed] : cases) EXPECT_EQ(overflow_as_null(text), tamed) << text;
  EXPECT_EQ(parse_answer(R"({"a":1e999,"b":[2]})"), nlohmann::json::parse(R"({"a":null,"b":[2]})"));
  // With false, a cut-off answer comes back as a discarded value; without it the parser throws.
  EXPECT_TRUE(parse_answer("[1e999", false).is_discarded());
  EXPECT_THROW(parse_answer("[1e999"), nlohmann::json::exception);
}

std::string reports(std::string_view body) {
  const auto answer = read_metar_answer(body);
  if (answer.error) return "error: " + *answer.error;
  std::string out;
  for (const auto& metar : answer.reports) {
    out += fmt::format("{} wind {} temp {};", metar.station,
                       metar.windKt ? fmt::format("{}", *metar.windKt) : "none",
                       metar.tempC ? fmt::format("{}", *metar.tempC) : "none");
  }
  return out;
}

// Distances are taken from position 0, 0. NEAR at 0.2 degrees must win over FAR at 0.9 although
// its wind is lost, and LOST has no latitude left to be measured by.
std::string nearest(std::string_view body) {
  const auto weather = weather_from_report(read_box_items(body), 0, 0, "HOME");
  if (!weather) return "none";
  return fmt::format("{} wind {}", weather->from->station,
                     weather->windKt ? fmt::format("{}", *weather->windKt) : "none");
}

std::string datis(std::string_view body) {
  const auto atis = datis_atis("KJFK", body);
  return atis ? atis->text : "none";
}

std::string feed(std::string_view body) {
  const auto atis = read_feed_atis(body);
  // dump writes an object's keys in sorted order, hence frequency before text_atis in the expected
  // text.
  return atis ? atis->dump() : "none";
}

TEST(AnswerJson, AnOverflowingNumberLeavesTheRestOfTheAnswer) {
  struct Case {
    const char* what;
    std::function<std::string(std::string_view)> read;
    std::string body;
    std::string read_as;
  };
  const std::vector<Case> cases = {
      {"reports", reports,
       R"([{"icaoId":"EGLL","rawOb":"EGLL 191050Z","wspd":1e999,"temp":12},)"
       R"({"icaoId":"LFPG","rawOb":"LFPG 191050Z","wspd":8,"temp":-1e400,"elev":1e999}])",
       "EGLL wind none temp 12;LFPG wind 8 temp none;"},
      {"box", nearest,
       R"([{"icaoId":"NEAR","rawOb":"N","lat":0.2,"lon":0,"wspd":1e999,"elev":1e999},)"
       R"({"icaoId":"FAR","rawOb":"F","lat":0.9,"lon":0,"wspd":5},{"icaoId":"LOST","rawOb":"L","lat":1e999,"lon":0}])",
       "NEAR wind none"},
      {"digital ATIS", datis, R"([{"datis":"KJFK INFO K. RWY 22L IN USE","type":"arr","updatedAt":1e999}])",
       "KJFK INFO K. RWY 22L IN USE"},
      {"feed", feed,
       R"({"pilots":[{"altitude":1e999}],"atis":[{"callsign":"EGLL_ATIS","text_atis":["RWY 27L"],"frequency":1e999}]})",
       R"([{"callsign":"EGLL_ATIS","frequency":null,"text_atis":["RWY 27L"]}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.body), c.read_as) << c.what;
}

}  // namespace
}  // namespace tbn::weather
