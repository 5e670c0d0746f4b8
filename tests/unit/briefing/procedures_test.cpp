// The airport code and chart id as the chart commands take them from a page.
#include "briefing/procedures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using tbn::procedures::check_chart_ids;

// Each row gives a code and an optional chart id. On success the value is the code alone, trimmed
// and upper-cased, so a good id passes without showing in the result.
TEST(ChartIds, CodesAreTrimmedAndUpperCasedBeforeTheyAreChecked) {
  struct Case {
    std::string code;
    std::optional<std::string> id;
    std::optional<std::string> normal;  // none: "That isn't a chart"
  };
  // The rows mark the edges: a code of three letters passes and two fail, while an id passes at 2
  // and 24 characters and fails at 1 and 25. Ids aren't trimmed, so " ab" is refused, and an empty
  // id fails although an absent one passes.
  const Case cases[] = {
      {" egll\u00a0", std::nullopt, "EGLL"},
      {"\u2003kjfk\n", std::nullopt, "KJFK"},
      {"stra\u00dfe", std::nullopt, "STRASSE"},  // full upper-casing: ß is SS
      {"egl", "ab", "EGL"},
      {"eg", std::nullopt, std::nullopt},
      {"egllegll9", std::nullopt, std::nullopt},
      {"eg-ll", std::nullopt, std::nullopt},
      {"\u00e9gll", std::nullopt, std::nullopt},
      {"egll", "egll-det2J", "EGLL"},
      {"egll", std::string(24, 'z'), "EGLL"},
      {"egll", "a", std::nullopt},
      {"egll", std::string(25, 'z'), std::nullopt},
      {"egll", "a_b", std::nullopt},
      {"egll", "a b", std::nullopt},
      {"egll", " ab", std::nullopt},
      {"egll", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // The view borrows from the row's own string, which outlives the call.
    const auto id = c.id ? std::optional<std::string_view>(*c.id) : std::nullopt;
    const auto checked = check_chart_ids(c.code, id);
    if (c.normal) {
      ASSERT_TRUE(checked.ok()) << c.code << " " << c.id.value_or("-");
      EXPECT_EQ(checked.value(), *c.normal);
    } else {
      ASSERT_FALSE(checked.ok()) << c.code << " " << c.id.value_or("-");
      EXPECT_EQ(checked.sentence(), "That isn't a chart");
    }
  }
}

}  // namespace
