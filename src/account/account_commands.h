// The commands with which the pilot ends or changes the account on the site: signing out, making it
// private or public, deleting it (at once or after the site's grace period) and calling a deletion
// off. Each makes one request with the session's own token and changes the session only through
// Accounts, so account.json, the keyring and the State's account section follow together.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/commands.h"

namespace tbn::account {

// The signed-in session's token, also while the account is set to be deleted; none when signed out.
std::optional<std::string> session_token(app::App& app);

// Signed out here first; then the site is told with the old token. Never fails.
boost::asio::awaitable<void> sign_out(app::App& app);
boost::asio::awaitable<app::Result<>> set_account_private(app::App& app, bool on);
// The purge time as the site gave it, or null once the account is gone.
boost::asio::awaitable<app::Result<app::JsonText>> delete_account(app::App& app, bool now);
boost::asio::awaitable<app::Result<>> restore_account(app::App& app);

void register_account_commands(app::Commands& commands);

}  // namespace tbn::account
