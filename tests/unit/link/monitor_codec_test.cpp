/*
 * Checks the parts of the monitor's web side that work on plain values, without opening a socket:
 * reading a request head, filtering peers, building response heads, mapping a path to a route,
 * judging secrets, drawing the QR path and copying the state for the monitor. Several tests are
 * tables of input and expected result, looped over with the input streamed into the message, so a
 * failure names its row. Routes come back as a variant, which describe() turns into short texts
 * that a table can hold. The two secrets below are shared by the tests and nothing is carried from
 * one test to the next.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "link/monitor.h"
#include "link/monitor_http.h"
#include "link/monitor_routes.h"
#include "link/monitor_server.h"

namespace tbn::monitor {
namespace {

// Both secrets have 32 hex digits, the form good_secret() accepts, and they differ, so a path
// under one must not reach the other's routes.
const std::string kMonitor = "0123456789abcdef0123456789abcdef";
const std::string kOverlay = "fedcba9876543210fedcba9876543210";

// The split is at single spaces, so a doubled space, a trailing space or a fourth word gives no
// line at all. The path ends at the first '?': "/a?b?c" gives path "/a" and query "b?c". The rows
// also pin what is let through here: the method keeps its case, "HTTP/1." needs nothing after the
// dot, and a carriage return that isn't followed by a line feed stays in the path.
TEST(MonitorRequestLine, SplitsExactlyThreePartsAndCutsTheQuery) {
  struct Case {
    std::string head;
    // Empty means the head must be refused.
    std::optional<std::vector<std::string>> parts;  // method, path, query
  };
  const std::vector<Case> cases = {
      {"GET /abc?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", {{"GET", "/abc", "x=1"}}},
      {"HEAD /a/b HTTP/1.0\n\n", {{"HEAD", "/a/b", ""}}},
      {"get /a?b?c HTTP/1.1\r\n", {{"get", "/a", "b?c"}}},
      {"POST / HTTP/1.\r\n", {{"POST", "/", ""}}},
      {"GET /\r\n\r\n", std::nullopt},
      {"GET / HTTP/2\r\n\r\n", std::nullopt},
      {"GET  / HTTP/1.1\r\n\r\n", std::nullopt},
      {"GET / HTTP/1.1 extra\r\n\r\n", std::nullopt},
      {"GET / HTTP/1.1 \r\n\r\n", std::nullopt},
      {"GET / http/1.1\r\n\r\n", std::nullopt},
      {"GET /\r HTTP/1.1\r\n", {{"GET", "/\r", ""}}},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto line = parse_request_line(c.head);
    // This has to stop the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(line.has_value(), c.parts.has_value()) << c.head;
    // Both are empty here, so the row has passed and there is nothing to compare.
    if (!line) continue;
    EXPECT_EQ(line->method, (*c.parts)[0]) << c.head;
    EXPECT_EQ(line->path, (*c.parts)[1]) << c.head;
    EXPECT_EQ(line->query, (*c.parts)[2]) << c.head;
  }
}

TEST(MonitorRequestHead, IsCompleteOnlyAtCrLfCrLfAndTakesExactlyTheLimit) {
  EXPECT_TRUE(head_complete("GET / HTTP/1.1\r\n\r\nbody"));
  // Bare line feeds don't complete a head, although parse_request_line() takes one as the end of
  // the request line.
  EXPECT_FALSE(head_complete("GET / HTTP/1.1\n\n"));
  EXPECT_FALSE(head_complete("GET / HTTP/1.1\r\n\r"));
  // The first argument is what has been read and the second what may still come. Together they
  // make exactly kMaxHead here, which fits; one byte more doesn't.
  EXPECT_TRUE(head_fits(kMaxHead - kHeadChunk, kHeadChunk));
  EXPECT_FALSE(head_fits(kMaxHead - kHeadChunk + 1, kHeadChunk));
}

// The rows sit on both sides of the range edges: 100.64 to 100.127 is served but 100.63 and
// 100.128 aren't, and 172.16 to 172.31 is served but 172.15 and 172.32 aren't. IPv6 is refused
// even for loopback, link-local and the mapped form of an IPv4 address that is served when written
// plainly.
TEST(MonitorPeerFilter, ServesOnlyPrivateAndLoopbackIpv4) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"192.168.1.20", true},
      {"10.1.2.3", true},
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"100.64.0.1", true},
      {"100.127.255.255", true},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"169.254.3.4", true},
      {"100.63.0.1", false},
      {"100.128.0.1", false},
      {"172.32.0.1", false},
      {"172.15.255.255", false},
      {"8.8.8.8", false},
      {"192.169.0.1", false},
      {"0.0.0.0", false},
      {"::1", false},
      {"fe80::1", false},
      {"::ffff:192.168.1.20", false},
  };
  for (const auto& [address, served] : cases)
    EXPECT_EQ(served_peer(boost::asio::ip::make_address(address)), served) << address;
}

// The whole head is compared as one string, so the order of the headers counts as well as their
// values. Location stands right after the status line, and a redirect has an empty body with
// Content-Length 0.
TEST(MonitorResponseHead, PutsEveryHeaderInItsPlace) {
  Reply reply = redirect_reply(kMonitor);
  const std::string head = monitor_response_head(reply);
  const std::string expected =
      "HTTP/1.1 301 Moved Permanently\r\nLocation: /" + kMonitor +
      "/\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n"
      "Connection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n"
      "Referrer-Policy: no-referrer\r\nContent-Security-Policy: " +
      content_security_policy() + "\r\n\r\n";
  EXPECT_EQ(head, expected);
  // "HTTP/1.1 200 OK" and its line end take 17 bytes, so a match at 17 shows that Content-Type
  // follows at once and that a reply without a location gets no Location header. The length 5 is
  // that of the body "12345".
  EXPECT_EQ(monitor_response_head(Reply{"200 OK", "image/png", "12345", std::nullopt})
                .find("Content-Type: image/png\r\nContent-Length: 5\r\nConnection: close\r\n"),
            17u);
  EXPECT_TRUE(event_stream_head().starts_with(
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close"));
  // A stream's length isn't known when its head goes out, so the client has to take the closing of
  // the connection as its end.
  EXPECT_EQ(event_stream_head().find("Content-Length"), std::string::npos);
}

TEST(MonitorResponseHead, PolicyHasTwelveDirectivesInOrder) {
  const std::string policy = content_security_policy();
  std::vector<std::string> names;
  std::size_t start = 0;
  // Cuts the policy at "; " and keeps the first word of each directive. The last directive has no
  // separator after it, so its name has to be stored before the loop ends.
  for (;;) {
    const auto end = policy.find("; ", start);
    // For the last directive end is npos, and the huge count this gives is cut by substr() to what
    // is left of the string.
    const std::string directive = policy.substr(start, end - start);
    names.push_back(directive.substr(0, directive.find(' ')));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  const std::vector<std::string> expected = {"default-src", "script-src",  "style-src",   "font-src",
                                             "img-src",     "connect-src", "worker-src",  "child-src",
                                             "object-src",  "base-uri",    "form-action", "frame-ancestors"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(
      policy.starts_with("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline' https://"));
  EXPECT_TRUE(
      policy.ends_with("object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"));
}

// Gives a route as text, with the fields it carries, so that expected routes can be written as
// strings. The choice is made at compile time for each alternative, so r.path or r.command is
// compiled just for the types that have it. A new alternative in Route needs its own branch here,
// or the lambda would reach its end without a value.
std::string describe(const Route& route) {
  return std::visit(
      [](const auto& r) -> std::string {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, route::NotFound>) return "not found";
        if constexpr (std::is_same_v<R, route::MonitorRedirect>) return "monitor redirect";
        if constexpr (std::is_same_v<R, route::MonitorFile>) return "monitor file " + r.path;
        if constexpr (std::is_same_v<R, route::MonitorStream>) return "monitor stream";
        if constexpr (std::is_same_v<R, route::Icon>) return "icon";
        if constexpr (std::is_same_v<R, route::Ask>) return "ask " + r.command;
        if constexpr (std::is_same_v<R, route::Shot>) return "shot " + r.kind + " " + r.id;
        if constexpr (std::is_same_v<R, route::OverlayRedirect>) return "overlay redirect";
        if constexpr (std::is_same_v<R, route::OverlayFile>) return "overlay file " + r.path;
        if constexpr (std::is_same_v<R, route::OverlayStream>) return "overlay stream";
      },
      route);
}

// The rows show where the mapping stops checking. A shot's id must be digits, so "12a" fails, but
// its kind is passed on unjudged, and so is everything after "ask/". Under the overlay's secret a
// file must match a known name in full: "material-color-utilities.jsx" fails, and so does
// index.html, which the monitor's side does serve.
TEST(MonitorRoute, MapsPathsUnderEachSecret) {
  const std::string m = "/" + kMonitor;
  const std::string o = "/" + kOverlay;
  std::string changed = m;
  // Changes just the last digit, so a comparison that stopped early would let it pass. kMonitor
  // ends in 'f', which becomes '0'.
  changed.back() = changed.back() == '0' ? '1' : '0';
  const std::vector<std::pair<std::string, std::string>> cases = {
      {m, "monitor redirect"},
      {m + "/", "monitor file monitor.html"},
      {m + "/icon.png", "icon"},
      {m + "/stream", "monitor stream"},
      {m + "/index.html", "monitor file index.html"},
      {m + "/vendor/m3e/m3.js", "monitor file vendor/m3e/m3.js"},
      {m + "/ask/", "ask "},
      {m + "/ask/airport_info/x", "ask airport_info/x"},
      {m + "/shot/thumb/123", "shot thumb 123"},
      {m + "/shot/other/123", "shot other 123"},
      {m + "/shot/thumb/12a", "not found"},
      {m + "/shot/thumb/", "not found"},
      {m + "/shot/thumb", "not found"},
      {m + "/a/../index.html", "not found"},
      {m + "/./index.html", "not found"},
      {m + "//index.html", "not found"},
      {m + "/%2e%2e/x", "not found"},
      {m + "/vendor/", "not found"},
      {m + "/a b", "not found"},
      {changed + "/", "not found"},
      {m.substr(0, m.size() - 1) + "/", "not found"},
      {m + "0/", "not found"},
      {"", "not found"},
      {kMonitor + "/", "not found"},
      {"/", "not found"},
      {"//", "not found"},
      {o, "overlay redirect"},
      {o + "/", "overlay file overlay.html"},
      {o + "/stream", "overlay stream"},
      {o + "/overlay.js", "overlay file overlay.js"},
      {o + "/vendor/mcu/material-color-utilities.js", "overlay file vendor/mcu/material-color-utilities.js"},
      {o + "/vendor/mcu/material-color-utilities.jsx", "not found"},
      {o + "/index.html", "not found"},
      {o + "/icon.png", "not found"},
      {o + "/ask/hangar", "not found"},
      {o + "/shot/thumb/1", "not found"},
  };
  for (const auto& [path, expected] : cases)
    EXPECT_EQ(describe(monitor_route(path, kMonitor, kOverlay)), expected) << path;
}

// The path "//" has an empty first part, which plain equality would match with an empty secret.
// same_secret() therefore has to say no even to two equal empty strings, and the other side's
// secret goes on being compared as usual.
TEST(MonitorRoute, EmptySecretNeverMatches) {
  EXPECT_EQ(describe(monitor_route("//", "", kOverlay)), "not found");
  EXPECT_EQ(describe(monitor_route("/" + kMonitor + "/", "", kOverlay)), "not found");
  EXPECT_EQ(describe(monitor_route("/" + kOverlay + "/", kMonitor, "")), "not found");
  EXPECT_FALSE(same_secret("", ""));
}

// The extension is compared with its case, so "a.JS" falls to the general type like an unknown
// one. A name without a dot counts as its own extension, which is why "js" gets the script type.
TEST(MonitorRoute, ContentTypesByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.js", "text/javascript; charset=utf-8"},
      {"a.css", "text/css; charset=utf-8"},
      {"monitor.html", "text/html; charset=utf-8"},
      {"d/a.json", "application/json"},
      {"a.svg", "image/svg+xml"},
      {"a.png", "image/png"},
      {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"a.webp", "image/webp"},
      {"f.woff2", "font/woff2"},
      {"f.ttf", "font/ttf"},
      {"a.JS", "application/octet-stream"},
      {"js", "text/javascript; charset=utf-8"},
      {"a.txt", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(asset_content_type(path), type) << path;
}

TEST(MonitorSecrets, NewTokensAreLowerHexAndStoredOnesNeedThirtyTwoDigits) {
  const std::string token = new_monitor_token();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two tokens made one after the other must differ, so the value can't be a constant.
  EXPECT_NE(token, new_monitor_token());
  // Upper-case digits are accepted in a stored secret although new tokens don't contain them. The
  // refused ones below have 31 digits, 33 digits, one 'g', and nothing at all.
  EXPECT_TRUE(good_secret("0123456789ABCDEF0123456789abcdef"));
  EXPECT_FALSE(good_secret(kMonitor.substr(1)));
  EXPECT_FALSE(good_secret(kMonitor + "0"));
  EXPECT_FALSE(good_secret("0123456789abcdeg0123456789abcdef"));
  EXPECT_FALSE(good_secret(""));
}

TEST(MonitorQrCode, DrawsEveryDarkModuleFromTheTopLeft) {
  // The text is 22 characters of scheme, host, port and slash, then the 32 of the secret and a
  // closing slash.
  auto qr = qr_path("http://127.0.0.1:8170/" + kMonitor + "/");
  ASSERT_TRUE(qr);
  // 55 bytes at level M need version 4.
  EXPECT_EQ(qr->size, 33u);
  // The finder pattern's corner and the dark module beside the lower-left finder.
  EXPECT_TRUE(qr->path.starts_with("M0 0h1v1h-1zM1 0h1v1h-1z"));
  // With size 33 this looks for "M8 25": column 8, row size - 8. Each dark module is its own
  // closed unit square in the path.
  EXPECT_NE(qr->path.find("M8 " + std::to_string(qr->size - 8) + "h1v1h-1z"), std::string::npos);
  // The finder pattern fills columns 0 to 6 of the top row and column 7 is its light border, so no
  // square may start there.
  EXPECT_EQ(qr->path.find("M7 0h"), std::string::npos);
}

// The fields are given telling values first, so that one carried over by mistake shows up in the
// copy. What for_monitor() keeps is checked against the source; what it drops must come out as an
// empty or starting value.
TEST(MonitorCopyOfState, LeavesThePrivatePartsOut) {
  state::State s;
  s.code = "ABCDEF";
  s.url = "https://example/code/ABCDEF";
  s.server = state::ServerStatus::online;
  s.viewers = 3;
  s.account.account = account::Account{"pilot", "Pilot", "", false, std::nullopt};
  s.account.pendingDeletion = account::PendingDeletion{1.0, 2.0, "pilot", "Pilot", ""};
  s.account.others = account::OtherFlights{1, {"kea"}};
  s.account.code = "secret";
  s.account.syncing = true;
  s.simbrief.pilot = "42";
  s.simbrief.plan = {{"ofp", 1}};
  s.simbrief.current = true;
  s.shots.library = 7;
  s.shots.pending = 2;
  s.shots.folders = {"/home/p/shots"};
  s.update = state::UpdateView{"2.0", "1.0", std::nullopt, std::nullopt, std::nullopt};
  // The copy is expected to say true, so it takes false here to show that the value isn't carried
  // over.
  s.discord.on = false;
  s.monitor.on = true;
  s.monitor.url = "http://x";
  s.monitor.screens = 2;
  s.diagnostics.on = true;
  s.diagnostics.sent = 4;
  s.noteHeard = state::NoteHeard::shown;
  s.sim = state::SimStatus::flying;
  const state::State copy = for_monitor(s);
  EXPECT_FALSE(copy.code || copy.url || copy.update || copy.account.code || copy.simbrief.pilot);
  // The source says online, so this shows a reset and not a copy.
  EXPECT_EQ(copy.server, state::ServerStatus::connecting);
  EXPECT_EQ(copy.viewers, 0u);
  EXPECT_FALSE(copy.sharing);
  EXPECT_EQ(copy.account.account, s.account.account);
  EXPECT_FALSE(copy.account.syncing || copy.account.pendingDeletion || copy.account.others);
  EXPECT_EQ(copy.simbrief.plan, s.simbrief.plan);
  EXPECT_TRUE(copy.simbrief.current);
  EXPECT_EQ(copy.shots.library, 7u);
  EXPECT_EQ(copy.shots.pending, 0u);
  EXPECT_TRUE(copy.shots.folders.empty());
  EXPECT_TRUE(copy.discord.on);
  EXPECT_TRUE(state::same(copy.monitor, state::MonitorView{}));
  EXPECT_TRUE(state::same(copy.diagnostics, state::DiagnosticsView{}));
  EXPECT_EQ(copy.sim, state::SimStatus::flying);
}

}  // namespace
}  // namespace tbn::monitor
