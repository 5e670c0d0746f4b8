// What the site's requests ask of the modules above them, defined there.
#pragma once

#include <optional>
#include <string>

namespace tbn::app {
class App;
}

namespace tbn::net {

// The signed-in pilot's token for the site's requests (the account's): none when signed out, with a
// deletion pending, or before the account is registered.
std::optional<std::string> bearer_token(app::App& app);

}  // namespace tbn::net
