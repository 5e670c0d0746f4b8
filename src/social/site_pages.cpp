/*
 * Looks up a pilot's flight and the site's search through pilots_request, and opens in the browser
 * only pages that a fixed list allows. What the caller gives is checked or encoded before it
 * becomes part of a URL: the code by is_linking_code, the query by search_query, the path by
 * on_site_list. The two look-ups fail differently: pilot_flight gives a sentence, find_on_site the
 * empty result.
 */
#include "social/site_pages.h"

#include <algorithm>
#include <array>

#include "core/helpers.h"
#include "core/text.h"
#include "link/link.h"
#include "net/requests.h"
#include "net/site.h"
#include "platform/browser.h"
#include "social/pilots.h"
#include "social/planes.h"

namespace tbn::pilots {
namespace {

using boost::asio::awaitable;
using state::Json;

constexpr std::string_view kSite = "the site";

// Matched whole, and the character check below refuses "?", so these are the only queries that
// pass, in just this order: "/leaderboards?scope=friends&period=7d" is refused.
constexpr std::array<std::string_view, 11> kExactPages = {
    "/bugs",
    "/wiki",
    "/blog",
    "/admin",
    "/leaderboards",
    "/privacy/diagnostics",
    "/leaderboards?period=7d",
    "/leaderboards?period=30d",
    "/leaderboards?scope=friends",
    "/leaderboards?period=7d&scope=friends",
    "/leaderboards?period=30d&scope=friends",
};

constexpr std::array<std::string_view, 4> kPagePrefixes = {"/@", "/code/", "/group/", "/debrief/"};

bool is_page_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '/' || c == '@' || c == '_';
}

// "." and ".." would take the browser to another page than the one the list names.
bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  // With `<=` the empty segment after a closing "/" is looked at too, and stepping past it ends
  // the loop. "/@a/../b" splits into "", "@a" and "..", where it stops as true.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return true;
    start = end + 1;
  }
  return false;
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

awaitable<app::Result<Json>> pilot_flight(app::App& app, std::string code) {
  // Stands as the result unless the code passes, so nothing is sent for a bad one.
  app::Result<Json> result = app::Failure(std::string(not_a_code));
  if (link::is_linking_code(code)) {
    http::Request request;
    request.url = net::site_url() + "/api/flight/" + code;
    auto sending = pilots_request(app, std::move(request));
    http::Outcome outcome = co_await std::move(sending);
    // Told apart in this order: no response at all, an error status, then a body that is broken,
    // too long or not JSON. Only a body past all of these is the flight.
    if (!outcome.ok()) {
      result = app::Failure(net::request_error_message(kSite, outcome.error()));
    } else if (const http::Response& response = outcome.response(); !response.success()) {
      result = app::Failure(net::site_error_message(response.status, net::answer_body(response)));
    } else if (auto body = response.body_error || response.too_long ? std::nullopt
                                                                    : net::read_json(response.body)) {
      result = std::move(*body);
    } else {
      result = app::Failure(
          net::request_error_message(kSite, http::Error::unreadable("the flight's answer isn't JSON")));
    }
  }
  co_return result;
}

Json empty_search() {
  Json empty = Json::object();
  empty["pilots"] = Json::array();
  empty["flights"] = Json::array();
  return empty;
}

std::string search_query(std::string_view query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Trimmed and cut as text before encoding, so the cut can't split an escape.
  const std::string kept = take_chars(text::trim_text(query), search_most);
  std::string encoded;
  encoded.reserve(kept.size() * 3);
  for (char c : kept) {
    // Unsigned, because a plain char may be negative and would then index kHex out of range. "é"
    // is the bytes C3 A9 in UTF-8 and becomes "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if (is_unreserved(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

awaitable<Json> find_on_site(app::App& app, std::string query) {
  http::Request request;
  request.url = net::site_url() + "/api/search?q=" + search_query(query);
  auto sending = pilots_request(app, std::move(request));
  http::Outcome outcome = co_await std::move(sending);
  Json answer = empty_search();
  // An error status counts as no answer even with a JSON body, so the site's error object doesn't
  // take the place of the results.
  if (outcome.ok() && outcome.response().success() && !outcome.response().body_error &&
      !outcome.response().too_long) {
    if (auto body = net::read_json(outcome.response().body)) answer = std::move(*body);
  }
  co_return answer;
}

bool on_site_list(std::string_view path) {
  if (path.size() < 2) return false;
  if (std::find(kExactPages.begin(), kExactPages.end(), path) != kExactPages.end()) return true;
  // Blog posts are held to the slug rule instead of the looser character check: "/blog/my-post"
  // passes, "/blog/My_Post" and "/blog/a/b" don't.
  if (path.starts_with("/blog/")) return is_blog_slug(path.substr(6));
  const bool under_prefix = std::any_of(kPagePrefixes.begin(), kPagePrefixes.end(),
                                        [path](std::string_view prefix) { return path.starts_with(prefix); });
  if (!under_prefix || has_dot_segment(path)) return false;
  return std::all_of(path.begin() + 1, path.end(), is_page_character);
}

void open_on_site(std::string_view path, const Opener& open) {
  if (!on_site_list(path)) return;
  static_cast<void>(open(net::site_url() + std::string(path)));
}

void register_site_page_commands(app::Commands& commands) {
  commands.async("pilot_flight", {"code"},
                 [](app::App& app, std::string code) { return pilot_flight(app, std::move(code)); });
  commands.async("find_on_site", {"query"},
                 [](app::App& app, std::string query) { return find_on_site(app, std::move(query)); });
  commands.sync_blocking("open_on_site", {"path"},
                         [](app::App&, std::string path) { open_on_site(path, platform::open_in_browser); });
}

}  // namespace tbn::pilots
