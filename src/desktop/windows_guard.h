// Keeps every web view on the program's own pages: the shell asks navigation_guard before each
// navigation of each web view, and a refused one doesn't happen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tbn::windows {

// An absolute address as URL parsing leaves it: the scheme lower-cased; for the web's own schemes
// the host lower-cased too and a port that is the scheme's default dropped.
struct Address {
  std::string scheme;
  std::string host;  // empty when the address has no "//" authority (about:blank)
  std::optional<std::uint16_t> port;
  std::string path;  // without query and fragment; "blank" for about:blank
};

// None when `url` isn't an absolute address (no scheme, or a port that isn't one).
std::optional<Address> parse_address(std::string_view url);

// True to let a web view go to `url`: the pages' own scheme on the page host, whatever the port,
// and about:blank. Anything else is refused and logged as a warning with the whole address.
bool navigation_guard(std::string_view url);

}  // namespace tbn::windows
