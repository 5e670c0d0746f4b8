#include "net/web_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tbn::net {
namespace {

TEST(CheckedWebUrl, OpensTheNormalisedFormOfAWebAddress) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  https://example.com/a b  ", "https://example.com/a%20b"},
      {"\t\u00A0https://example.com\u3000\n", "https://example.com/"},
      {"HTTPS://Example.COM/Path", "https://example.com/Path"},
      {"http://example.com:80/", "http://example.com/"},
      {"https://example.com:443", "https://example.com/"},
      {"https://example.com:8443/x", "https://example.com:8443/x"},
      {"http://example.com:443", "http://example.com:443/"},
      {"https:example.com", "https://example.com/"},
      {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
      {"https://example.com/a/./b/../c/%2E%2e/d", "https://example.com/a/d"},
      {"https://example.com/Zürich?q=grüße#ç", "https://example.com/Z%C3%BCrich?q=gr%C3%BC%C3%9Fe#%C3%A7"},
      {"https://example.com/{a}?'b' c#`d`", "https://example.com/%7Ba%7D?%27b%27%20c#%60d%60"},
      {"https://münchen.example/", "https://xn--mnchen-3ya.example/"},
      {"https://ex%61mple.com/", "https://example.com/"},
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"https://under_score.example/", "https://under_score.example/"},
      {"https://@example.com/", "https://example.com/"},
      {"https://example.com/?", "https://example.com/?"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(checked_web_url(in), out) << in;
}

TEST(CheckedWebUrl, RefusesWhatMayNotBeOpened) {
  const std::vector<std::string> refused = {
      "",
      "example.com",
      "/relative/path",
      "file:///etc/passwd",
      "mailto:someone@example.com",
      "javascript:alert(1)",
      "tailbeacon://open",
      "ftp://example.com/",
      "https://user@example.com/",
      "https://user:secret@example.com/",
      "https://:secret@example.com/",
      "https://",
      "https://exa$mple.com/",
      "https://exa mple.com/",
      "https://example.com:99999/",
      "https://example.com:80a/",
      "http://[::1/",
      "http://256.0.0.1/",
      "http://1.2.3.4.5/",
      "https://xn--a.example/",
      "https://exa%2Fmple.com/",
  };
  for (const auto& text : refused) EXPECT_EQ(checked_web_url(text), std::nullopt) << text;
}

TEST(CheckedWebUrl, TakesAtMost2048Bytes) {
  const std::string head = "https://example.com/";
  const std::string longest = head + std::string(2048 - head.size(), 'a');
  EXPECT_EQ(checked_web_url(longest), longest);
  EXPECT_EQ(checked_web_url(longest + "a"), std::nullopt);
  // The limit is on the normalised form: each blank becomes three bytes.
  const std::string blanks = head + std::string(700, ' ') + "x";
  EXPECT_EQ(checked_web_url(blanks), std::nullopt);
}

}  // namespace
}  // namespace tbn::net
