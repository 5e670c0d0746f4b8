// The account's sessions on other devices, the pilots the pilot has blocked, and friendships: each
// one request to the site with the pilot's token, nothing kept here.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"

namespace tbn::account {

// Exactly 16 hexadecimal digits, either case.
bool is_session_id(std::string_view text);

boost::asio::awaitable<app::Result<app::JsonText>> account_sessions(app::App& app);
// One session signed out, or with none every session but this copy's.
boost::asio::awaitable<app::Result<app::JsonText>> sign_out_session(app::App& app,
                                                                    std::optional<std::string> id);
boost::asio::awaitable<app::Result<app::JsonText>> blocked_people(app::App& app);
boost::asio::awaitable<app::Result<>> block(app::App& app, std::string handle, bool on);
// Asks them (or accepts their asking) with `ask_them`, else takes back, declines or ends it.
boost::asio::awaitable<app::Result<app::JsonText>> befriend(app::App& app, std::string handle, bool ask_them);

void register_people_commands(app::Commands& commands);

}  // namespace tbn::account
