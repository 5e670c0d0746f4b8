/*
 * Checks the small conversion and ordering helpers: calendar time, distance, text decoding,
 * prefixes, number text and the order of callsigns. Most tests loop over a table of inputs and
 * expected results, weighted towards the edges: NaN and infinity, broken encodings, empty text and
 * zero limits. Two checks go beyond a table: a walk that feeds each date back through the inverse
 * function, and a sort that uses the callsign order as a real comparator. No test depends on state
 * left by another.
 */
#include "core/helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

namespace tbn {

// Found by GoogleTest through argument-dependent lookup, so it lives beside CivilTime.
void PrintTo(const CivilTime& t, std::ostream* os) {
  *os << t.year << '-' << t.month << '-' << t.day << ' ' << t.hour << ':' << t.minute << ':' << t.second;
}

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;

TEST(CivilFromUnix, Table) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Fractions round down, not towards zero: -0.5 is still the last second of 1969. NaN gives the
  // epoch, and values beyond the range stop at the first or last second a signed 64-bit count can
  // hold. The two rows for 2100 are 86400 seconds apart and go from 28 February to 1 March, as
  // 2100 is no leap year. Year 0 comes before year 1.
  const struct {
    double seconds;
    CivilTime expected;
  } cases[] = {
      {0, {1970, 1, 1, 0, 0, 0}},
      {-1, {1969, 12, 31, 23, 59, 59}},
      {-0.5, {1969, 12, 31, 23, 59, 59}},
      {86399.9, {1970, 1, 1, 23, 59, 59}},
      {86400, {1970, 1, 2, 0, 0, 0}},
      {951782400, {2000, 2, 29, 0, 0, 0}},
      {951868800, {2000, 3, 1, 0, 0, 0}},
      {4102358400, {2099, 12, 31, 0, 0, 0}},
      {4102444800, {2100, 1, 1, 0, 0, 0}},
      {4107456000, {2100, 2, 28, 0, 0, 0}},
      {4107542400, {2100, 3, 1, 0, 0, 0}},
      {1700000000, {2023, 11, 14, 22, 13, 20}},
      {-62135596800, {1, 1, 1, 0, 0, 0}},
      {-62135596801, {0, 12, 31, 23, 59, 59}},
      {kNaN, {1970, 1, 1, 0, 0, 0}},
      {1e300, {292277026596, 12, 4, 15, 30, 7}},
      {kInf, {292277026596, 12, 4, 15, 30, 7}},
      {-1e300, {-292277022657, 1, 27, 8, 29, 52}},
      {-kInf, {-292277022657, 1, 27, 8, 29, 52}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "seconds " << c.seconds);
    EXPECT_EQ(civil_from_unix(c.seconds), c.expected);
  }
}

TEST(CivilFromUnix, DaysFromCivilIsItsInverse) {
  // Walks about four centuries either side of 1970, every day and both calendar rules.
  for (std::int64_t days = -150'000; days <= 150'000; ++days) {
    // At 150000 days the product is about 1.3e10, far below 2^53, so the double holds it exactly.
    const CivilTime t = civil_from_unix(static_cast<double>(days) * 86400);
    ASSERT_EQ(days_from_civil(t.year, t.month, t.day), days) << "day " << days;
    // A whole number of days falls on midnight, so hour, minute and second must each be zero.
    ASSERT_EQ(t.hour + t.minute + t.second, 0u);
  }
  // The same day as the table's -62135596800 seconds, which divided by 86400 gives -719162.
  EXPECT_EQ(days_from_civil(1, 1, 1), -719162);
  // One day apart because 2100 has no 29 February; 2000 divides by 400 and has one, so the next
  // line expects two.
  EXPECT_EQ(days_from_civil(2100, 3, 1) - days_from_civil(2100, 2, 28), 1);
  EXPECT_EQ(days_from_civil(2000, 3, 1) - days_from_civil(2000, 2, 28), 2);
}

TEST(DistanceNm, Table) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Half way round a sphere of radius 3440.065 nautical miles, about 10807.28, is the greatest
  // distance there can be. One degree is a 180th of it, about 60.04. A NaN coordinate counts as
  // this far away, so an unknown place never looks near.
  const double half_circumference = 3440.065 * std::numbers::pi;
  const struct {
    double lat1, lon1, lat2, lon2;
    double expected;
    double tolerance;
  } cases[] = {
      {51.5, -0.1, 51.5, -0.1, 0, 0},
      {0, 0, 1, 0, 60.04, 0.001},
      {-33.9, 151.2, -34.9, 151.2, 60.04, 0.001},
      {0, 0, 0, 180, half_circumference, 1e-9},
      {0, 0, 0, -180, half_circumference, 1e-9},
      {kNaN, 0, 0, 0, half_circumference, 1e-9},
      {0, 0, 0, kNaN, half_circumference, 1e-9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat1 << "," << c.lon1 << " to " << c.lat2 << "," << c.lon2);
    // The row with two equal points has tolerance 0, so its distance must be exactly zero.
    EXPECT_NEAR(distance_nm(c.lat1, c.lon1, c.lat2, c.lon2), c.expected, c.tolerance);
    // Compared without tolerance: swapping the two points must give the very same double.
    EXPECT_EQ(distance_nm(c.lat1, c.lon1, c.lat2, c.lon2), distance_nm(c.lat2, c.lon2, c.lat1, c.lon1));
  }
}

TEST(Utf16ToString, Table) {
  // 0xD83D followed by 0xDE00 is a surrogate pair and makes the single character U+1F600. A
  // surrogate without its partner becomes one U+FFFD and doesn't swallow the next unit: after a
  // lone 0xD800 the A is kept, and so is a whole pair.
  const struct {
    std::u16string units;
    std::string expected;
  } cases[] = {
      {u"", ""},
      {u"C:\\Games\\sim.exe", "C:\\Games\\sim.exe"},
      {u"\u00e9\u20ac", "\u00e9\u20ac"},
      {{0xD83D, 0xDE00}, "\U0001F600"},
      {{0xDC00}, "\uFFFD"},
      {{0xD800, u'A'}, "\uFFFDA"},
      {{0xD800}, "\uFFFD"},
      {{0xD800, 0xD83D, 0xDE00}, "\uFFFD\U0001F600"},
      {{0xDE00, 0xD83D}, "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_to_string(c.units), c.expected) << "case expecting " << c.expected;
  }
}

TEST(Latin1ToString, EveryByteIsItsOwnCharacter) {
  EXPECT_EQ(latin1_to_string("\xE9"sv), "\u00e9");
  // The sv and s suffixes keep the literal's full length, so the leading zero byte counts. Bytes
  // from 0x80 up take two bytes in UTF-8: 0xFF becomes C3 BF.
  EXPECT_EQ(latin1_to_string("\0A\x7F\x80\xFF"sv), "\0A\x7F\xC2\x80\xC3\xBF"s);
  // The function takes raw bytes as well as text.
  const std::vector<std::uint8_t> bytes{'Z', 0xFC, 'r'};
  EXPECT_EQ(latin1_to_string(bytes), "Z\u00fcr");
}

using Prefix = std::string (*)(std::string_view, std::size_t);

TEST(Prefixes, Table) {
  const struct {
    const char* name;
    Prefix prefix;
    // Some literals below are split in two because a hex escape runs on through following hex
    // digits: \x02 joined to abcdef would be read as one number.
    std::string text;
    // Counts characters kept, not bytes and not characters looked at. With limit 3, the two
    // control characters before abcdef cost nothing and abc comes out; an accented letter, an
    // emoji and a fill three places though they take seven bytes.
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"printable", printable_prefix, "abc", 0, ""},
      {"alphanumeric", alphanumeric_prefix, "abc", 0, ""},
      {"take", take_chars, "abc", 0, ""},
      {"printable", printable_prefix, "a\tb\nc", 64, "abc"},
      {"printable", printable_prefix,
       "\x01\x02"
       "abcdef",
       3, "abc"},
      {"printable", printable_prefix, "\x7F\u0080\u009F\u00A0x", 64, "\u00A0x"},
      {"printable", printable_prefix, "\u00e9\U0001F600abc", 3, "\u00e9\U0001F600a"},
      {"printable", printable_prefix, "\u4e2d\u6587 text", 4, "\u4e2d\u6587 t"},
      {"alphanumeric", alphanumeric_prefix, "EG-LL 27", 8, "EGLL27"},
      {"alphanumeric", alphanumeric_prefix, "Z\u00fcrich", 8, "Zrich"},
      {"alphanumeric", alphanumeric_prefix, "\u0663\uFF11ab", 8, "ab"},
      {"alphanumeric", alphanumeric_prefix, "abcdefghij", 8, "abcdefgh"},
      {"take", take_chars,
       "\U0001F600"
       "abc",
       2,
       "\U0001F600"
       "a"},
      {"take", take_chars, "a\tb", 80, "a\tb"},
      // Invalid UTF-8: each bad byte is one U+FFFD, and a sequence cut off at the end isn't read past.
      {"take", take_chars,
       "\xFF"
       "a",
       5,
       "\uFFFD"
       "a"},
      {"take", take_chars, "\xE2\x82", 5, "\uFFFD\uFFFD"},
      {"take", take_chars, "\xE2\x82", 1, "\uFFFD"},
      {"take", take_chars, "\xC0\xAF", 5, "\uFFFD\uFFFD"},
      {"take", take_chars, "\xED\xA0\x80", 5, "\uFFFD\uFFFD\uFFFD"},
      {"take", take_chars, "\xF4\x90\x80\x80", 1, "\uFFFD"},
      {"printable", printable_prefix, "\x80x", 5, "\uFFFDx"},
      {"alphanumeric", alphanumeric_prefix,
       "\xFF"
       "A\xC3",
       5, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " of \"" << c.text << "\" limit " << c.limit);
    EXPECT_EQ(c.prefix(c.text, c.limit), c.expected);
  }
}

TEST(NumberText, Table) {
  // Spaces, the no-break kinds included, are skipped inside a number, so "  1 234,5 kg" gives
  // 1234,5 with its comma kept. A tab is skipped at the start but ends a number once begun. An
  // exponent, a letter, a digit from another script or a broken byte ends it too, and nothing is
  // left if that comes first.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"  1 234,5 kg", "1234,5"},
      {"-3.5e2", "-3.5"},
      {"abc", ""},
      {"", ""},
      {"1\t2", "1"},
      {"\t\n\u00A0\u3000+12.0", "+12.0"},
      {"1\u202F000\u00A0000", "1000000"},
      {"\u0663", ""},
      {"12\xE2", "12"},
      {"\xFF"
       "12",
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.text), c.expected) << "text \"" << c.text << "\"";
  }
}

TEST(CallsignOrder, Table) {
  // A missing, null or non-text callsign sorts before any text. Texts compare byte by byte:
  // capitals come before small letters, z before an accented letter, and a shorter text before a
  // longer one that starts with it. Equal callsigns give false both ways, as a sort's comparator
  // must.
  const struct {
    const char* a;
    const char* b;
    bool before;
  } cases[] = {
      {R"({})", R"({"callsign":"A"})", true},
      {R"({"callsign":"A"})", R"({})", false},
      {R"({"callsign":null})", R"({"callsign":"A"})", true},
      {R"({"callsign":5})", R"({})", false},
      {R"({"callsign":"KJFK_ATIS"})", R"({"callsign":"KJFK_D_ATIS"})", true},
      {R"({"callsign":"kjfk"})", R"({"callsign":"KJFK"})", false},
      {R"({"callsign":"KJFK"})", R"({"callsign":"kjfk"})", true},
      {R"({"callsign":"KJFK"})", R"({"callsign":"KJFK_ATIS"})", true},
      {R"({"callsign":"KJFK"})", R"({"callsign":"KJFK"})", false},
      {R"({"callsign":"z"})", R"({"callsign":"\u00e9"})", true},
      {R"([])", R"({"callsign":"A"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " < " << c.b);
    // Runs on both JSON types, the one that keeps key order and the one that sorts keys.
    EXPECT_EQ(callsign_order(nlohmann::ordered_json::parse(c.a), nlohmann::ordered_json::parse(c.b)),
              c.before);
    EXPECT_EQ(callsign_order(nlohmann::json::parse(c.a), nlohmann::json::parse(c.b)), c.before);
  }
}

TEST(CallsignOrder, StableSortKeepsListedOrderOfEqualCallsigns) {
  auto entries = nlohmann::json::parse(
      R"([{"callsign":"B","n":1},{"n":2},{"callsign":"A","n":3},{"callsign":"B","n":4},{"callsign":7,"n":5}])");
  std::stable_sort(entries.begin(), entries.end(),
                   [](const nlohmann::json& a, const nlohmann::json& b) { return callsign_order(a, b); });
  std::vector<int> order;
  for (const auto& entry : entries) order.push_back(entry["n"].get<int>());
  // Entries 2 and 5 have no usable callsign and come first in their listed order, then A, then the
  // two Bs as listed.
  EXPECT_EQ(order, (std::vector<int>{2, 5, 3, 1, 4}));
}

}  // namespace
}  // namespace tbn
