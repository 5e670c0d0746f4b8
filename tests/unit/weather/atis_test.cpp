// The ATIS sources against the two fakes, and the records they are read from.
#include "weather/atis.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/fake_atis.h"
#include "support/run_task.h"

namespace tbn::weather {
namespace {

using nlohmann::json;
using testing::FakeDatis;
using testing::FakeVatsimFeed;
using testing::run_task;

// Runs fetch_atis against a fake digital ATIS service and a fake network feed, then tests the
// readers and the merging beneath it on their own. The fixture points both addresses at the fakes,
// and its fetch turns an answer into JSON text so that a whole record is compared at once. The
// request and download counts of the fakes show which source was asked, and the fake clock decides
// how long a downloaded feed is kept.
json station(const std::string& callsign, json lines) {
  return {{"callsign", callsign}, {"text_atis", std::move(lines)}};
}

class AtisSources : public ::testing::Test {
 protected:
  // The EDDF departure station stands before the arrival one, and LFPG_ATIS has null for its text,
  // so that the tests can tell sorting by callsign from the order of the feed. The addresses must
  // be set before the first fetch.
  AtisSources()
      : feed_(json::array({station("EGLL_ATIS", {"HEATHROW INFORMATION Q", "RWY 27L IN USE"}),
                           station("EDDF_D_ATIS", {"EDDF DEPARTURE INFORMATION B", "DEP RWY 18"}),
                           station("EDDF_A_ATIS", {"EDDF ARRIVAL INFORMATION Q", "RWY 25C"}),
                           station("LFPG_ATIS", nullptr),
                           station("LFPG_B_ATIS", {"LFPG INFO C RWY 26L IN USE"}),
                           station("KBOS_ATIS", {"BOSTON INFO D. ILS RWY 4R"})})),
        cache_(clock_) {
    set_atis_urls(datis_.base(), feed_.url());
    datis_.serve("KJFK", json::array({{{"datis", "KJFK ARR INFO K. LDG RWY 22L"}, {"type", "arr"}},
                                      {{"datis", "KJFK DEP INFO B. DEP RWY 31L"}, {"type", "dep"}}}));
  }

  std::optional<std::string> fetch(std::string code) {
    auto atis = run_task(runtime_, fetch_atis(runtime_, std::move(code), cache_));
    if (!atis) return std::nullopt;
    return rec::to_text(*atis);
  }

  Runtime runtime_;
  FakeDatis datis_;
  FakeVatsimFeed feed_;
  FakeClock clock_;
  // Stands after clock_ because members are built in the order they are declared, and the
  // constructor hands clock_ to the cache.
  AtisFeedCache cache_;
};

TEST_F(AtisSources, DigitalAtisMergesArrivalAndDepartureWithoutTheFeed) {
  EXPECT_EQ(
      fetch("KJFK"),
      R"({"source":"faa","station":"KJFK","letter":"K","text":"KJFK ARR INFO K. LDG RWY 22L\n\nKJFK DEP INFO B. DEP RWY 31L","arrivals":["22L"],"departures":["31L"]})");
  // An ATIS with runways from the digital service is enough, so the feed must not be downloaded at
  // all.
  EXPECT_EQ(feed_.downloads(), 0u);
}

TEST_F(AtisSources, OtherCodesComeFromTheFeedOnly) {
  EXPECT_EQ(
      fetch("EGLL"),
      R"({"source":"vatsim","station":"EGLL_ATIS","letter":"Q","text":"HEATHROW INFORMATION Q RWY 27L IN USE","arrivals":["27L"],"departures":["27L"]})");
  EXPECT_EQ(datis_.requests(), 0u);
  // The arrival text leads although the feed lists the departure station first: EDDF_A_ATIS sorts
  // before EDDF_D_ATIS. Station name and letter Q come from that first one, and a blank line parts
  // the two texts.
  EXPECT_EQ(
      fetch("EDDF"),
      R"({"source":"vatsim","station":"EDDF_A_ATIS","letter":"Q","text":"EDDF ARRIVAL INFORMATION Q RWY 25C\n\nEDDF DEPARTURE INFORMATION B DEP RWY 18","arrivals":["25C"],"departures":["18"]})");
  // A station without text still names the ATIS when it sorts first.
  EXPECT_EQ(
      fetch("LFPG"),
      R"({"source":"vatsim","station":"LFPG_ATIS","letter":"C","text":"LFPG INFO C RWY 26L IN USE","arrivals":["26L"],"departures":["26L"]})");
  EXPECT_EQ(fetch("EGKK"), std::nullopt);
  // One download has served all four codes, including EGKK, which has no station in the feed.
  EXPECT_EQ(feed_.downloads(), 1u);
}

TEST_F(AtisSources, ADigitalAtisWithoutRunwaysFallsBackToTheFeed) {
  for (const char* code : {"KBOS", "KEMP", "KOBJ", "KNRW"}) {
    const auto atis = fetch(code);
    // KBOS is the one code of the four with a station in the feed. Its runway 4R is written 04R,
    // and the ILS makes it an arrival runway with no departure.
    if (std::string(code) == "KBOS") {
      EXPECT_EQ(
          atis,
          R"({"source":"vatsim","station":"KBOS_ATIS","letter":"D","text":"BOSTON INFO D. ILS RWY 4R","arrivals":["04R"],"departures":[]})");
    } else {
      EXPECT_EQ(atis, std::nullopt) << code;
    }
    // The digital service was asked first, and once, before the feed was tried.
    EXPECT_EQ(datis_.requests_for(code).size(), 1u) << code;
  }
}

TEST_F(AtisSources, TheFeedIsKeptForFiftyNineWholeSeconds) {
  ASSERT_TRUE(fetch("EGLL"));
  clock_.advance(std::chrono::seconds(30));
  ASSERT_TRUE(fetch("EDDF"));
  EXPECT_EQ(feed_.downloads(), 1u);
  // The feed is now 59.999 seconds old and still in use. The next step makes it 61 seconds old,
  // which calls for a second download; the read at 30 seconds has not prolonged its life.
  clock_.advance(std::chrono::milliseconds(29'999));
  ASSERT_TRUE(fetch("EGLL"));
  EXPECT_EQ(feed_.downloads(), 1u);
  clock_.advance(std::chrono::seconds(1) + std::chrono::milliseconds(1));
  ASSERT_TRUE(fetch("EGLL"));
  EXPECT_EQ(feed_.downloads(), 2u);
}

TEST_F(AtisSources, ACodeThatIsNoPlainCodeNeverReachesTheDigitalAtisService) {
  // Both codes begin with K like those sent to the digital service, but their slashes and other
  // signs keep them out of a request. The feed is still searched, and the second code finds it in
  // the cache.
  EXPECT_EQ(fetch("K/../x?y"), std::nullopt);
  EXPECT_EQ(fetch("K/../x"), std::nullopt);
  EXPECT_EQ(datis_.requests(), 0u);
  EXPECT_EQ(feed_.downloads(), 1u);
}

TEST_F(AtisSources, ABodyPastTheCapIsNoAnswer) {
  // The text opens with a readable runway, so a result here would mean that the 17 MiB body had
  // been accepted. The feed is tried next and has no KBIG station.
  datis_.serve("KBIG", json::array({{{"datis", "RWY 27L IN USE " + std::string(17 * 1024 * 1024, 'x')}}}));
  EXPECT_EQ(fetch("KBIG"), std::nullopt);
  EXPECT_EQ(feed_.downloads(), 1u);
}

TEST(AtisRecords, ReadTheDigitalAtisAndTheFeedsStations) {
  EXPECT_EQ(read_datis_entry(json{{"datis", "A"}, {"type", "arr"}})->kind, AtisKind::Arrival);
  EXPECT_EQ(read_datis_entry(json{{"datis", "A"}, {"type", "dep"}})->kind, AtisKind::Departure);
  // The type must match in lower case; another spelling or a number leaves the entry Combined
  // rather than dropping it. A datis that is not text drops the entry.
  EXPECT_EQ(read_datis_entry(json{{"datis", "A"}, {"type", "ARR"}})->kind, AtisKind::Combined);
  EXPECT_EQ(read_datis_entry(json{{"datis", "A"}, {"type", 1}})->kind, AtisKind::Combined);
  EXPECT_FALSE(read_datis_entry(json{{"datis", 1}}));
  EXPECT_FALSE(read_datis_entry(json::array()));

  // Of these four just KJFK_ATIS fits: KJFKX is a longer code, the third callsign is a number, and
  // the last is in lower case.
  const json list = json::array({station("KJFKX_ATIS", {"A"}), station("KJFK_ATIS", {"B", 1, "C"}),
                                 json{{"callsign", 5}}, station("kjfk_ATIS", {"D"})});
  const auto stations = atis_stations(list, "KJFK");
  ASSERT_EQ(stations.size(), 1u);
  // The number between the lines is skipped and the remaining lines are joined with a space.
  EXPECT_EQ(read_vatsim_station(stations[0])->text, "B C");
  // An empty list of lines still gives a record, while null gives none.
  EXPECT_EQ(read_vatsim_station(station("EDDF_A_ATIS", json::array()))->kind, AtisKind::Arrival);
  EXPECT_FALSE(read_vatsim_station(station("EDDF_ATIS", nullptr)));
  EXPECT_TRUE(by_callsign(station("EDDF_ATIS", nullptr), station("EDDF_ATIS_2", nullptr)));
  EXPECT_TRUE(by_callsign(station("EDDF_A_ATIS", nullptr), station("EDDF_D_ATIS", nullptr)));
}

TEST(AtisRecords, TheFeedsAtisListIsReadAlone) {
  EXPECT_EQ(read_feed_atis(testing::vatsim_feed(json::array({station("EGLL_ATIS", {"A"})}), 50)),
            json::array({station("EGLL_ATIS", {"A"})}));
  // A readable body without the list gives a JSON null, which differs from no value, the result
  // for a body that cannot be parsed.
  EXPECT_EQ(read_feed_atis(R"({"pilots":[]})"), json());
  EXPECT_EQ(read_feed_atis("[1]"), json());
  EXPECT_EQ(read_feed_atis(R"({"atis":[)"), std::nullopt);
  EXPECT_EQ(read_feed_atis("<html>"), std::nullopt);
}

TEST(AtisRecords, BuildMergesWithoutRepeats) {
  const auto atis = build_atis(
      "faa", "KJFK",
      {{"INFO K. RWY 22L, 22R IN USE", AtisKind::Combined}, {"LDG RWY 22R, 4L", AtisKind::Arrival}});
  ASSERT_TRUE(atis);
  // 22R is named by both texts but kept once, at its first place, and 4L gains its zero. The
  // second text is for arrivals, so 04L does not reach the departures.
  EXPECT_EQ(atis->arrivals, (std::vector<std::string>{"22L", "22R", "04L"}));
  EXPECT_EQ(atis->departures, (std::vector<std::string>{"22L", "22R"}));
  EXPECT_EQ(atis->letter, "K");
  EXPECT_FALSE(build_atis("faa", "KJFK", {}));
}

}  // namespace
}  // namespace tbn::weather
