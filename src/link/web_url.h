// The check every web address passes before the program hands it to the browser.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tbn::link {

// The address parsed as browsers parse it (scheme and host lower-cased, an international host in
// its ASCII form, a default port dropped, an empty path made "/", characters a URL may not carry
// percent-encoded), when it may be opened: http or https, a host of ASCII letters, digits and
// "-.:[]_", no user name or password, at most 2048 printable ASCII bytes. Otherwise nothing.
std::optional<std::string> checked_web_url(std::string_view text);

}  // namespace tbn::link
