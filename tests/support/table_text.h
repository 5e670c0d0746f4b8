// The embedded tables' lines, for tests that check their form: every line must end with a line feed.
#pragma once

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/text_table.h"

namespace tbn::testing {

inline std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "every line ends with a line feed";
  for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

inline std::vector<std::string_view> fields_of(std::string_view line) {
  return split_fields(line);
}

}  // namespace tbn::testing
