// NOAA's aurora forecast: reading its file into the grid, and the command's cache on a fake clock
// against the fake NOAA service.
#include "weather/aurora.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <string>
#include <vector>

#include "core/base64.h"
#include "fakes/fake_noaa.h"
#include "support/run_task.h"

namespace tbn::weather {
namespace {

using namespace std::chrono_literals;
using testing::FakeNoaa;
using testing::run_task;

// Tests the reading of NOAA's aurora file into a grid of one byte a place, and then the command
// that downloads, caches and encodes it. The parser tests start from one good file and change a
// single spot in it, so a failure points at that spot. The command tests use a fake service that
// counts requests and a fake clock, which together show when an answer comes from the cache.
std::string replaced(std::string text, std::string_view what, std::string_view with) {
  const auto at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// Built once and shared by the tests, as it holds 65,160 places. Callers that need a changed file
// work on a copy, which replaced takes by value.
const std::string& whole_file() {
  static const std::string file = FakeNoaa::file(FakeNoaa::Variant::whole);
  return file;
}

std::string error_of(std::string_view body) {
  // "read" stands for success, so that good and refused files fit one table.
  const auto read = parse_aurora(body);
  return read.ok() ? "read" : read.sentence();
}

TEST(ParseAurora, FillsTheGridFromThePoles) {
  const auto read = parse_aurora(whole_file());
  ASSERT_TRUE(read.ok()) << read.sentence();
  EXPECT_EQ(read.value().observed, "2024-06-10T12:00:00Z");
  EXPECT_EQ(read.value().forecast, "2024-06-10T13:05:00Z");
  const auto& grid = read.value().grid;
  // 360 longitudes times 181 latitudes, both poles included, make 65,160.
  ASSERT_EQ(grid.size(), 65'160u);
  // The index is longitude + (latitude + 90) * 360, here 350 + 90 * 360 = 32,750. The value 42.5
  // is rounded up to 43.
  EXPECT_EQ(grid[32'750], 43);  // (350, 0), sent as (-10, 0, 42.5)
  // The first two places are the ends of the grid, index 0 and index 359 + 180 * 360 = 65,159.
  for (const auto& [longitude, latitude] : {std::pair(0, -90), std::pair(359, 90), std::pair(12, 5)})
    EXPECT_EQ(grid[longitude + (latitude + 90) * 360], FakeNoaa::value_at(longitude, latitude));

  // Values outside 0 to 100 are brought to the nearer limit instead of spoiling the file. The two
  // places lie on the equator, at 32,400 and 32,401.
  const std::string clamped =
      replaced(replaced(whole_file(), "[0,0,68]", "[0,0,-3]"), "[1,0,75]", "[1,0,250]");
  const auto values = parse_aurora(clamped);
  ASSERT_TRUE(values.ok()) << values.sentence();
  EXPECT_EQ(values.value().grid[32'400], 0);
  EXPECT_EQ(values.value().grid[32'401], 100);
}

TEST(ParseAurora, RefusesWhatIsNotAWholeGrid) {
  const std::string& file = whole_file();
  // A longitude of 360 is off the grid although -10 is taken, and a hair's breadth such as
  // 0.0000001 is forgiven. Renaming "Forecast Time" leaves "Observation Time" in the file twice.
  // Blank space behind the file is accepted; any other text there is not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {FakeNoaa::file(FakeNoaa::Variant::one_short), "NOAA's aurora forecast had 65159 places, not 65160"},
      {FakeNoaa::file(FakeNoaa::Variant::off_grid), "NOAA's aurora forecast isn't on its grid"},
      {FakeNoaa::file(FakeNoaa::Variant::twice), "NOAA's aurora forecast has a place twice"},
      {FakeNoaa::file(FakeNoaa::Variant::too_long), "NOAA's aurora forecast was too long"},
      {replaced(file, "[0,90,35]", "[0,91,35]"), "NOAA's aurora forecast isn't on its grid"},
      {replaced(file, "[0,1,", "[360,1,"), "NOAA's aurora forecast isn't on its grid"},
      {replaced(file, "[0,90,35]", "[0.0000001,90,35]"), "read"},
      {replaced(file, "[0,90,35]", "[0,90,35,1]"), "NOAA's aurora forecast couldn't be read"},
      {replaced(file, "[0,90,35]", "[0,90]"), "NOAA's aurora forecast couldn't be read"},
      {replaced(file, "[0,90,35]", "[0,90,null]"), "NOAA's aurora forecast couldn't be read"},
      {replaced(file, "[0,90,35]", "[0,90,\"35\"]"), "NOAA's aurora forecast couldn't be read"},
      {replaced(file, "\"Forecast Time\"", "\"Observation Time\""),
       "NOAA's aurora forecast couldn't be read"},
      {replaced(file, "\"coordinates\"", "\"points\""), "NOAA's aurora forecast couldn't be read"},
      {file + " \n", "read"},
      {file + " x", "NOAA's aurora forecast couldn't be read"},
      {"[]", "NOAA's aurora forecast couldn't be read"},
  };
  // The sentence is printed on a failure rather than the body, which would fill the log.
  for (const auto& [body, want] : cases) EXPECT_EQ(error_of(body), want) << want;
}

TEST(ParseAurora, TakesOnlyShortPlainTimeTexts) {
  const std::string observed = R"("Observation Time":"2024-06-10T12:00:00Z")";
  // The first text has 32 characters and is kept; one more zero makes 33 and it is dropped. A text
  // with a space, a value that is not text and a missing member also give an empty time.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("Observation Time":"+2024-06-10T12:00:00.0000000000Z")", "+2024-06-10T12:00:00.0000000000Z"},
      {R"("Observation Time":"+2024-06-10T12:00:00.00000000000Z")", ""},
      {R"("Observation Time":1718020800)", ""},
      {R"("Observation Time":"2024-06-10 12:00")", ""},
      {R"("Observation Time":null)", ""},
      {R"("Old Time":"2024")", ""},
  };
  for (const auto& [member, want] : cases) {
    const auto read = parse_aurora(replaced(whole_file(), observed, member));
    ASSERT_TRUE(read.ok()) << member;
    EXPECT_EQ(read.value().observed, want) << member;
    // A bad observation time costs neither the grid nor the forecast time.
    EXPECT_EQ(read.value().forecast, "2024-06-10T13:05:00Z");
  }
}

class AuroraTest : public ::testing::Test {
 protected:
  void SetUp() override { set_aurora_url(noaa_.base() + "/"); }
  void TearDown() override { runtime_.stop(); }

  app::Result<AuroraForecast> ask() { return run_task(runtime_, aurora(runtime_, cache_)); }
  std::string sentence() {
    const auto got = ask();
    return got.ok() ? "answered" : got.sentence();
  }

  FakeNoaa noaa_;
  FakeClock clock_;
  AuroraCache cache_{clock_};
  // Declared last and so destroyed first, before the cache, clock and fake service that its work
  // uses.
  Runtime runtime_;
};

TEST_F(AuroraTest, AGoodAnswerServesForHalfAnHour) {
  const auto first = ask();
  ASSERT_TRUE(first.ok()) << first.sentence();
  const std::vector<std::uint8_t> grid = parse_aurora(whole_file()).value().grid;
  EXPECT_EQ(rec::to_text(first.value()),
            R"({"observed":"2024-06-10T12:00:00Z","forecast":"2024-06-10T13:05:00Z",)"
            R"("grid":")" +
                base64_encode(grid) + "\"}");
  // Base64 turns 3 bytes into 4 characters: 65,160 / 3 * 4 = 86,880, with no padding.
  EXPECT_EQ(first.value().grid.size(), 86'880u);
  EXPECT_EQ(noaa_.asked(), 1u);

  // From here the service refuses, so a good answer can come from the cache alone.
  noaa_.refuse(503);
  clock_.advance(1799s + 999ms);
  EXPECT_EQ(ask().value().grid, first.value().grid);
  EXPECT_EQ(noaa_.asked(), 1u);
  // At exactly 1,800 seconds the answer has run out. The failure is then reported, and the old
  // grid is not served in its place.
  clock_.advance(1ms);
  EXPECT_EQ(sentence(), "NOAA said 503 Service Unavailable");
  EXPECT_EQ(noaa_.asked(), 2u);
}

TEST_F(AuroraTest, AFailureIsAnsweredAtOnceForFiveMinutes) {
  noaa_.refuse(503);
  EXPECT_EQ(sentence(), "NOAA said 503 Service Unavailable");
  // The service would answer again now, yet for 300 seconds the remembered failure is given
  // without a request. Its sentence is a general one, not the status first reported.
  noaa_.refuse(200);
  clock_.advance(299s + 999ms);
  EXPECT_EQ(sentence(), "NOAA's aurora forecast couldn't be had just now");
  EXPECT_EQ(noaa_.asked(), 1u);
  clock_.advance(1ms);
  EXPECT_EQ(sentence(), "answered");
  EXPECT_EQ(noaa_.asked(), 2u);
}

TEST_F(AuroraTest, EachBadFileGivesItsSentence) {
  const std::vector<std::pair<FakeNoaa::Variant, std::string>> cases = {
      {FakeNoaa::Variant::one_short, "NOAA's aurora forecast had 65159 places, not 65160"},
      {FakeNoaa::Variant::off_grid, "NOAA's aurora forecast isn't on its grid"},
      {FakeNoaa::Variant::twice, "NOAA's aurora forecast has a place twice"},
      {FakeNoaa::Variant::too_long, "NOAA's answer was too long"},
  };
  for (const auto& [variant, want] : cases) {
    noaa_.answer(variant);
    EXPECT_EQ(sentence(), want);
    // Lets the remembered failure run out; without this the next variant would never be asked for.
    clock_.advance(300s);
  }
  set_aurora_url("http://127.0.0.1:9");
  // How a failed connection is worded can vary, so just the name is checked. The count below stays
  // at the four variants, as this ask does not reach the fake.
  EXPECT_NE(sentence().find("NOAA"), std::string::npos);
  EXPECT_EQ(noaa_.asked(), cases.size());
}

TEST_F(AuroraTest, AsksAtTheSameMomentShareOneRequest) {
  // The runtime and cache are parameters, not captures, because a coroutine keeps its parameters
  // but not the lambda it was started from.
  auto answered = [](Runtime& runtime, AuroraCache& cache) -> boost::asio::awaitable<bool> {
    const auto got = co_await aurora(runtime, cache);
    co_return got.ok();
  };
  std::vector<std::future<bool>> asks;
  // All three are started before any is waited for, so the later ones find the first still under
  // way.
  for (int i = 0; i < 3; ++i)
    asks.push_back(
        boost::asio::co_spawn(runtime_.strand(), answered(runtime_, cache_), boost::asio::use_future));
  for (auto& ask : asks) EXPECT_TRUE(ask.get());
  EXPECT_EQ(noaa_.asked(), 1u);
}

}  // namespace
}  // namespace tbn::weather
