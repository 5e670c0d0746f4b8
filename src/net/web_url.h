// The check every web address passes before the program hands it to the browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tbn::net {

// An http or https address parsed as browsers parse it (scheme and host lower-cased, an
// international host in its ASCII form, a default port dropped, an empty path made "/", characters
// a URL may not carry percent-encoded).
struct WebAddress {
  std::string scheme;
  std::string host;
  bool credentials = false;  // it names a user or a password
  std::string url;           // the whole address, so written
};
// None for another scheme or an address that doesn't parse.
std::optional<WebAddress> parse_web_address(std::string_view text);

// The address as `parse_web_address` writes it, when it may be opened: a host of ASCII letters,
// digits and "-.:[]_", no user name or password, at most 2048 printable ASCII bytes. Else nothing.
std::optional<std::string> checked_web_url(std::string_view text);

}  // namespace tbn::net
