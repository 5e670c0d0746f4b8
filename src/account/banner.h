// An airport's banner on the site: asked for, put up or replaced, and taken down. The site decides
// who may change one; the program checks only the airport's code.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"

namespace tbn::account {

// The code trimmed and upper-cased: 3 to 8 ASCII letters and digits; none otherwise.
std::optional<std::string> airport_code(std::string_view text);

boost::asio::awaitable<app::Result<app::JsonText>> airport_banner(app::App& app, std::string code);
// The call's bytes put up with its "picture-type", or with none the banner taken down.
boost::asio::awaitable<app::Result<app::JsonText>> set_airport_banner(app::App& app, app::RawBody call);

void register_banner_commands(app::Commands& commands);

}  // namespace tbn::account
