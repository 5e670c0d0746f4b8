/*
 * Checks base64_encode on inputs of zero to six bytes, which covers each padding length, and on
 * bytes that aren't text.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tbn {
namespace {

std::string encoded(std::string_view text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  return base64_encode(bytes);
}

TEST(Base64, StandardAlphabetWithPadding) {
  // The bytes fb ff bf split into 62, 63, 62, 63, the values written as + and /.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
      {std::string_view("\0\0", 2), "AAA="},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(encoded(text), want) << want;
}

}  // namespace
}  // namespace tbn
