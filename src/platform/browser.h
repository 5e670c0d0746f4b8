// Opening a web page in the user's default browser.
#pragma once

#include <optional>
#include <string>

namespace tbn::platform {

// Starts the desktop's URL opener (xdg-open, found on PATH) on `url` as one argument, with no
// shell between, and doesn't wait for it. Gives the system's error text when it couldn't start.
// Pass only addresses that have been checked: the opener hands them on as they are.
std::optional<std::string> open_in_browser(const std::string& url);

}  // namespace tbn::platform
