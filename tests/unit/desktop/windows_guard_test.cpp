/*
 * Checks how addresses are split into scheme, host, port and path, and which of them a web view
 * may go to. The guard's answers follow from those parts: the program's own scheme on the host
 * localhost, whatever the port, or a blank page. Anything else is refused, and a refusal leaves
 * one warning in the log.
 */
#include "desktop/windows_guard.h"

#include <gtest/gtest.h>

#include "core/log.h"

namespace tbn::windows {
namespace {

TEST(ParseAddress, AsUrlParsingLeavesIt) {
  // Default ports vanish (443 for https, 80 for http) while others stay. The query, fragment and
  // user details are cut off. An http or https host is lowercased, but a custom scheme's host
  // keeps its case. Without "//" there is no host, and the rest becomes the path, as with "blank".
  const struct {
    std::string_view url;
    std::string_view scheme, host;
    std::optional<std::uint16_t> port;
    std::string_view path;
  } cases[] = {
      {"tailbeacon://localhost/index.html", "tailbeacon", "localhost", std::nullopt, "/index.html"},
      {"tailbeacon://localhost:1430/panel.html?x=1#top", "tailbeacon", "localhost", 1430, "/panel.html"},
      {"HTTPS://Example.ORG:443/A", "https", "example.org", std::nullopt, "/A"},
      {"http://example.org:80", "http", "example.org", std::nullopt, ""},
      {"http://example.org:8080/", "http", "example.org", 8080, "/"},
      {"https://user:pw@example.org:444/x", "https", "example.org", 444, "/x"},
      {"http://[::1]:8080/x", "http", "[::1]", 8080, "/x"},
      {"Custom://MixedCase/x", "custom", "MixedCase", std::nullopt, "/x"},
      {"about:blank", "about", "", std::nullopt, "blank"},
      {"about:srcdoc", "about", "", std::nullopt, "srcdoc"},
      {"data:text/html,<p>", "data", "", std::nullopt, "text/html,<p>"},
  };
  for (const auto& c : cases) {
    auto a = parse_address(c.url);
    ASSERT_TRUE(a) << c.url;
    EXPECT_EQ(a->scheme, c.scheme) << c.url;
    EXPECT_EQ(a->host, c.host) << c.url;
    EXPECT_EQ(a->port, c.port) << c.url;
    EXPECT_EQ(a->path, c.path) << c.url;
  }
  // These have no scheme, a scheme that starts with a digit or holds a space, or a port that isn't
  // a number or is over 65535.
  for (std::string_view bad : {"", "index.html", "/index.html", "://x", "1http://x", "http://x:port/",
                               "http://x:70000/", "ht tp://x"}) {
    EXPECT_FALSE(parse_address(bad)) << bad;
  }
}

TEST(NavigationGuard, KeepsWebViewsOnTheProgramsOwnPages) {
  // The fragment doesn't count, so about:blank#x passes like about:blank, while about:srcdoc has
  // another path and is refused. A localhost host isn't enough by itself: http, https, shot and
  // ipc are turned away on their scheme.
  const std::pair<std::string_view, bool> cases[] = {
      {"tailbeacon://localhost/index.html", true},
      {"tailbeacon://localhost/", true},
      {"tailbeacon://localhost:8080/summary.html?id=1#x", true},
      {"TAILBEACON://localhost/pause.html", true},
      {"about:blank", true},
      {"about:srcdoc", false},
      {"about:blank#x", true},
      {"tailbeacon://example.org/index.html", false},
      {"tailbeacon://LOCALHOST/index.html", false},  // our scheme's host is taken as written
      {"http://localhost/index.html", false},
      {"https://localhost/index.html", false},
      {"https://example.org/", false},
      {"http://tailbeacon.localhost/index.html", false},
      {"shot://localhost/a.png", false},
      {"ipc://localhost/get_state", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<p>hi</p>", false},
      {"javascript:alert(1)", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(navigation_guard(url), allowed) << url;
}

TEST(NavigationGuard, RefusalIsLoggedWithTheWholeAddress) {
  log::Capture capture;
  // The braces in the query must reach the log unchanged, so the address can't be treated as a
  // format string.
  EXPECT_FALSE(navigation_guard("https://example.org/a?b={c}#d"));
  EXPECT_TRUE(navigation_guard("tailbeacon://localhost/index.html"));
  auto records = capture.records();
  // One record for two calls: the allowed address logs nothing.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  EXPECT_EQ(records[0].target, "tailbeacon::windows");
  EXPECT_EQ(records[0].text, "windows: kept from going to https://example.org/a?b={c}#d");
}

}  // namespace
}  // namespace tbn::windows
