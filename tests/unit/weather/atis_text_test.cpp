// Reading the runways in use out of ATIS texts, and the information letter.
#include "weather/atis_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tbn::weather {
namespace {

using List = std::vector<std::string>;

// Tests how runways in use, and which side they serve, are read out of free ATIS wording. A table
// drives parse_atis with a text, the kind of ATIS it came from and the two lists expected. Smaller
// tests then take the helpers on their own: the side a word names, a runway spelled out in words,
// and the information letter.
struct Row {
  const char* text;
  AtisKind kind;
  List arrivals;
  List departures;
};

constexpr auto C = AtisKind::Combined;

// An empty pair of lists matters as much as a full one, since a runway without a word for its use
// must not be reported. The kind fills that gap: "RWY 27L EXPECT VECTORS" gives nothing when
// Combined but an arrival when the kind is Arrival. "IN USE" outweighs the kind and gives both
// sides. A number runs to two digits at most, so "ONE TWO THREE" becomes 12 and then 03, and 37 is
// refused.
const Row rows[] = {
    {"RWY 27L IN USE", C, {"27L"}, {"27L"}},
    {"RWY27L IN USE", C, {"27L"}, {"27L"}},
    {"ARR RWY 27L", C, {"27L"}, {}},
    {"DEP RWY 27L", C, {}, {"27L"}},
    {"RWY 27L FOR ARR", C, {"27L"}, {}},
    {"RWY 27L FOR ARR AND DEP", C, {"27L"}, {"27L"}},
    {"RWY 27L IN USE FOR ARRIVALS", C, {"27L"}, {}},
    {"LANDING RWY 27L, DEPARTING RWY 27R", C, {"27L"}, {"27R"}},
    {"ARR RWY 27L DEP RWY 27R", C, {"27L"}, {"27R"}},
    {"RWY 27L ARR RWY 27R DEP", C, {}, {"27R"}},
    {"ILS APPROACH RWY 27L", C, {"27L"}, {}},
    {"ILS 9", C, {"09"}, {}},
    {"APCH 27L", C, {}, {}},
    {"LDG RWY 27L", C, {"27L"}, {}},
    {"RWY 27L EXPECT VECTORS", C, {}, {}},
    {"RWY 27L EXPECT VECTORS", AtisKind::Arrival, {"27L"}, {}},
    {"RWY 27L EXPECT VECTORS", AtisKind::Departure, {}, {"27L"}},
    {"RWY 27L IN USE", AtisKind::Arrival, {"27L"}, {"27L"}},
    {"RWY TWO SEVEN LEFT IN USE", C, {"27L"}, {"27L"}},
    {"RUNWAY ZERO NINER LEFT IN USE", C, {"09L"}, {"09L"}},
    {"RWY ONE TWO THREE IN USE", C, {"12", "03"}, {"12", "03"}},
    {"ILS TWO SEVEN LEFT", C, {}, {}},
    {"RWY 27 LEFT AND RIGHT IN USE", C, {"27L", "27R"}, {"27L", "27R"}},
    {"RWY 27L, 27R", C, {"27L", "27R"}, {"27L", "27R"}},
    {"ARR RWY 27L, 27R, 28", C, {"27L", "27R", "28"}, {}},
    {"RWY 27L ARR, 27R", C, {"27L"}, {}},
    {"RWY 27, L AND R", C, {"27", "27L", "27R"}, {"27", "27L", "27R"}},
    {"ARR/DEP RWY 27L", C, {"27L"}, {"27L"}},
    {"RWY 27L/27R IN USE", C, {}, {}},
    {"RWY 27L CLSD", C, {}, {}},
    {"WS ALERT RWY 27L", C, {}, {}},
    {"CLSD RWY 27L", C, {}, {}},
    {"LDG RWY 27L BRAKING ACTION GOOD DEP RWY 27R", C, {}, {"27R"}},
    {"WIND RWY 27L IN USE", C, {}, {}},
    {"VIS 27L", C, {"27L"}, {}},
    {"VIS RWY 27L", C, {}, {}},
    {"VIS 09 APPROACH", C, {"09"}, {}},
    {"RWY 27L 9 KM", C, {}, {}},
    {"[RWY] 27L EXPECT VECTORS", C, {"27L"}, {"27L"}},
    {"RWY 27L. NOTAMS. RWY 09 IN USE", C, {"27L"}, {"27L"}},
    {"RWY 27L IN USE. + NOTAM RWY 09 IN USE", C, {"27L", "09"}, {"27L", "09"}},
    {"rwy 27l in use", C, {"27L"}, {"27L"}},
    {"RWY 37 IN USE", C, {}, {}},
    {"(RWY 27L) IN USE", C, {}, {}},
    {"RWY 27L AND 27R FOR ARR", C, {"27L", "27R"}, {}},
    {"RWY 27L IN USE, AND 27R", C, {"27L"}, {"27L"}},
    {"RWY 27L FOR ARR AND DEP, 27R", C, {"27L", "27R"}, {"27L", "27R"}},
    {"ARR RWY 27L ONLY, 27R", C, {"27L"}, {}},
    {"RWY 27L, AND 27R", C, {"27L", "27R"}, {"27L", "27R"}},
    {"ARR RWY 27L, RWY 27R EXPECT VECTORS", C, {"27L", "27R"}, {}},
    {"ARR RWY 27L, EXPECT RWY 27R", C, {"27L"}, {}},
    {"RWY 27L FOR ARR RWY 27R FOR DEP", C, {"27L"}, {"27R"}},
    // A space before the side letter reads as the letter written on.
    {"RWY 27 L", C, {"27L"}, {"27L"}},
    // Nothing to start a reading, or nothing at all.
    {"EXPECT 27L FOR LANDING", C, {}, {}},
    {"", C, {}, {}},
    // Normalising: take-off spellings, frequencies and brackets.
    {"RWY 27L FOR TAKE-OFF", C, {}, {"27L"}},
    {"RWY 27L FOR T/O", C, {}, {"27L"}},
    {"CONTACT 118.5 RWY 27L IN USE", C, {"27L"}, {"27L"}},
    {"INFO K [RWY] 27L EXPECT VECTORS", C, {"27L"}, {"27L"}},
    {"NOTICE TO AIRMEN RWY 09 CLSD", C, {}, {}},
};

TEST(ParseAtis, ReadsEveryRowOfTheTable) {
  for (const auto& row : rows) {
    const auto read = parse_atis(row.text, row.kind);
    // The kind is printed too, because the same text stands in the table under several kinds.
    EXPECT_EQ(read.arrivals, row.arrivals) << row.text << " (kind " << static_cast<int>(row.kind) << ")";
    EXPECT_EQ(read.departures, row.departures) << row.text << " (kind " << static_cast<int>(row.kind) << ")";
  }
}

TEST(ParseAtis, InvalidUtf8AndLowerCaseSideWordsStillRead) {
  // The two stray bytes sit between the runway and "in use", which must still be joined: 27L
  // serves both sides, while 09 after "ldg" is for arrivals alone.
  const auto read = parse_atis("rwy 27l \xff\xfe in use, ldg rwy 09", AtisKind::Combined);
  EXPECT_EQ(read.arrivals, (List{"27L", "09"}));
  EXPECT_EQ(read.departures, (List{"27L"}));
}

TEST(WordSide, NamesTheSideOfSideWordsOnly) {
  // The side is found although the runway is written onto the word.
  EXPECT_EQ(word_side("ILS27L"), Side::Arrival);
  EXPECT_EQ(word_side("LNDG"), Side::Arrival);
  EXPECT_EQ(word_side("TAKEOFFS"), Side::Departure);
  EXPECT_EQ(word_side("RWY"), std::nullopt);
  // VIS has no side here, yet the table reads "VIS 27L" as an arrival, so that reading does not
  // come from this function.
  EXPECT_EQ(word_side("VIS"), std::nullopt);
}

TEST(SpokenRunway, ReadsAtMostTwoDigitsAndASideWord) {
  const List words{"TWO", "SEVEN", "LEFT", "NINER", "ONE", "TWO", "THREE", "THREE", "SEVEN"};
  // The second value is how many words were used, so that a caller can go on behind them: TWO,
  // SEVEN and LEFT make three.
  EXPECT_EQ(spoken_runway(words, 0), (std::pair<std::string, std::size_t>{"27L", 3}));
  EXPECT_EQ(spoken_runway(List{"NINER"}, 0), (std::pair<std::string, std::size_t>{"09", 1}));
  // From ONE the reading stops after two digits, leaving THREE unread.
  EXPECT_EQ(spoken_runway(words, 4), (std::pair<std::string, std::size_t>{"12", 2}));
  // THREE SEVEN makes 37, past the highest runway number of 36, and it is not cut back to 03.
  EXPECT_EQ(spoken_runway(words, 7), std::nullopt);
  // A bare L is no side word here, so TWO stands alone and is padded to 02.
  EXPECT_EQ(spoken_runway(List{"TWO", "L"}, 0), (std::pair<std::string, std::size_t>{"02", 1}));
  EXPECT_EQ(spoken_runway(words, 2), std::nullopt);
  // A start at the end of the list is allowed and gives no runway.
  EXPECT_EQ(spoken_runway(words, words.size()), std::nullopt);
}

TEST(InformationLetter, TakesOneLetterAfterTheFirstInfoWord) {
  // The first INFO or INFORMATION in capitals decides. "INFORMATION KILO INFO K" gives nothing,
  // because KILO is not a single letter and the later INFO is not tried. The letter keeps its
  // case, as the q shows.
  const struct {
    const char* text;
    std::optional<std::string> letter;
  } cases[] = {
      {"KJFK ARR INFO K. LDG RWY 22L", "K"},
      {"INFO (K) RWY 27", "K"},
      {"EDDF ARRIVAL INFORMATION q RWY 25C", "q"},
      {"INFO KILO RWY 27", std::nullopt},
      {"INFORMATION KILO INFO K", std::nullopt},
      {"INFO", std::nullopt},
      {"RWY 27 INFO", std::nullopt},
      {"info K", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(information_letter(c.text), c.letter) << c.text;
}

}  // namespace
}  // namespace tbn::weather
