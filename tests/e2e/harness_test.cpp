// The harness itself, fed hostile lines: each gets one error line that reads as UTF-8 JSON, and the
// harness goes on taking lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Every line up to the next one without "invoke" that has "error", each read strictly as JSON
// (nlohmann refuses bytes that aren't UTF-8); none when a line isn't JSON or none comes.
std::optional<Json> next_error_line(Process& harness) {
  while (auto text = harness.line()) {
    Json line = Json::parse(*text, nullptr, false);
    EXPECT_FALSE(line.is_discarded()) << *text;
    if (line.is_discarded()) return std::nullopt;
    if (line.is_object() && line.contains("error") && !line.contains("invoke")) return line;
  }
  return std::nullopt;
}

TEST(HarnessLines, AHostileLineGetsAnErrorLineInUtf8AndTheHarnessGoesOn) {
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    std::string name;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a 100,000-deep array", deep},
      {"arguments 100,000 deep", R"({"window":"main","invoke":"get_state","args":)" + deep + "}"},
      {"a byte that isn't UTF-8 in a string", "{\"window\":\"main\",\"invoke\":\"get_st\xff\xfe\"}"},
      {"a broken sequence outside JSON", "\xc3(\xe2\x82"},
  };
  Folders folders;
  Process harness({harness_path()}, folders);
  for (const Case& c : cases) {
    harness.send(c.line);
    const std::optional<Json> error = next_error_line(harness);
    ASSERT_TRUE(error) << c.name;
    EXPECT_TRUE(error->at("error").get<std::string>().starts_with("unreadable line: ")) << c.name;
  }
  EXPECT_TRUE(ask(harness, "get_state").contains("answer"));
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
