// The embedded airport and runway tables keep the form every look-up relies on.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "airports/airports.h"
#include "support/table_text.h"

namespace tbn::airports {
namespace {

using testing::fields_of;
using testing::lines_of;

// from_chars reads the longest number it can and also takes "inf" and "nan", so the end pointer
// and isfinite are both needed: "12x" stops at the x and fails.
bool is_number(std::string_view s) {
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc{} && end == s.data() + s.size() && std::isfinite(v);
}

// At most one leading minus is dropped, so "-12" passes while "-", "--1", "+1" and "1.0" fail.
// Size isn't checked.
bool is_integer(std::string_view s) {
  if (!s.empty() && s.front() == '-') s.remove_prefix(1);
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Counts whatever follows the first dot: "51.4700" gives 4 and "51" gives 0. Digits aren't
// checked, so the airport test pairs it with is_number.
int decimals(std::string_view s) {
  const auto dot = s.find('.');
  return dot == std::string_view::npos ? 0 : static_cast<int>(s.size() - dot - 1);
}

TEST(AirportTable, HasTheStatedForm) {
  const auto lines = lines_of(airport_table_text());
  EXPECT_GT(lines.size(), 25000u);
  EXPECT_LT(lines.size(), 40000u);
  std::unordered_set<std::string_view> iata;
  std::string_view previous;
  for (std::string_view line : lines) {
    const auto f = fields_of(line);
    // Stops the test here, because the checks below index up to f[8].
    ASSERT_EQ(f.size(), 9u) << line;
    EXPECT_TRUE(f[0].size() == 3 || f[0].size() == 4) << line;
    // Strictly less in byte order, so a repeated code fails just as a misplaced one does.
    EXPECT_LT(previous, f[0]) << "sorted, unique codes";
    previous = f[0];
    if (!f[1].empty()) {
      EXPECT_EQ(f[1].size(), 3u) << line;
      EXPECT_TRUE(iata.insert(f[1]).second) << "IATA codes are unique: " << line;
    }
    EXPECT_TRUE(f[2] == "S" || f[2] == "M" || f[2] == "L") << line;
    EXPECT_TRUE(is_number(f[3]) && decimals(f[3]) == 4) << line;
    EXPECT_TRUE(is_number(f[4]) && decimals(f[4]) == 4) << line;
    EXPECT_FALSE(f[5].empty()) << line;
    EXPECT_TRUE(f[7].empty() || is_integer(f[7])) << line;
    EXPECT_EQ(f[8].size(), 2u) << line;
  }
  EXPECT_GT(iata.size(), 5000u);
}

TEST(RunwayTable, HasTheStatedForm) {
  const auto lines = lines_of(runway_table_text());
  EXPECT_GT(lines.size(), 25000u);
  EXPECT_LT(lines.size(), 40000u);
  std::unordered_set<std::string_view> airports;
  std::size_t one_end = 0;
  std::size_t with_position = 0;
  std::size_t ends = 0;
  std::string_view previous;
  for (std::string_view line : lines) {
    const auto f = fields_of(line);
    ASSERT_TRUE(f.size() == 8 || f.size() == 12) << line;
    // Equal neighbours are allowed here, since an airport can have several runways.
    EXPECT_LE(previous, f[0]) << "sorted by airport";
    previous = f[0];
    EXPECT_TRUE(airport_by_code(f[0])) << "every runway's airport is in the airport table: " << line;
    airports.insert(f[0]);
    one_end += f.size() == 8;
    EXPECT_TRUE(f[1].empty() || is_integer(f[1])) << line;
    EXPECT_TRUE(f[2].empty() || is_integer(f[2])) << line;
    // Four leading fields are followed by four for each runway end: 8 fields give one round at
    // base 4, and 12 give a second at base 8.
    for (std::size_t base = 4; base < f.size(); base += 4) {
      ++ends;
      EXPECT_FALSE(f[base].empty()) << line;
      // The two position fields are either both filled or both empty.
      EXPECT_EQ(f[base + 1].empty(), f[base + 2].empty()) << line;
      if (!f[base + 1].empty()) {
        ++with_position;
        EXPECT_TRUE(decimals(f[base + 1]) == 5 && decimals(f[base + 2]) == 5) << line;
      }
      EXPECT_TRUE(f[base + 3].empty() || decimals(f[base + 3]) == 1) << line;
    }
  }
  EXPECT_GT(airports.size(), 20000u);
  EXPECT_GT(one_end, 0u);
  EXPECT_GT(with_position, ends / 4);
}

}  // namespace
}  // namespace tbn::airports
