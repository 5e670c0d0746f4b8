/*
 * Splits an address into scheme, host, port and path and decides whether a web view may load it.
 * navigation_guard hands the text to parse_address and compares the parts with the platform's page
 * scheme and host. Text that doesn't parse goes the same way as a foreign page, to the warning and
 * false. Nothing is kept between calls.
 */
#include "desktop/windows_guard.h"

#include <cctype>
#include <charconv>

#include "core/log.h"
#include "platform/assets.h"

namespace tbn::windows {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool special(std::string_view scheme) {
  return default_port(scheme) || scheme == "file";
}

bool scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<Address> parse_address(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) {
    return std::nullopt;
  }
  for (char c : url.substr(0, colon)) {
    if (!scheme_char(c)) return std::nullopt;
  }
  Address a;
  a.scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Whatever stands before the last "@" is user information and mustn't pass for the host:
    // "page@other" gives the host "other".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    auto bracket = authority.rfind(']');
    auto port_colon = authority.rfind(':');
    // A colon inside brackets belongs to an IPv6 host: "[::1]" has no port, while in "[::1]:8080"
    // the last colon comes after the bracket and parts host from port.
    if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
      host = authority.substr(0, port_colon);
      port = authority.substr(port_colon + 1);
    }
    if (!port.empty()) {
      std::uint16_t value = 0;
      auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      // from_chars reports 70000 as out of range for 16 bits and stops early on "80x", which the
      // pointer test catches; either makes the whole address none.
      if (ec != std::errc() || ptr != port.data() + port.size()) return std::nullopt;
      if (default_port(a.scheme) != value) a.port = value;
    }
    a.host = special(a.scheme) ? lower(host) : std::string(host);
  }
  a.path = std::string(rest);
  return a;
}

bool navigation_guard(std::string_view url) {
  auto address = parse_address(url);
  if (address) {
    if (address->scheme == platform::page_scheme && address->host == platform::page_host) return true;
    if (address->scheme == "about" && address->host.empty() && address->path == "blank") return true;
  }
  log::warn("windows", "windows: kept from going to {}", url);
  return false;
}

}  // namespace tbn::windows
