// The site's leaderboards for one period, among everyone with a public profile or among the pilot
// and their friends. The boards are the site's and go to the page as they came; only a period or
// scope the site doesn't have is refused here, and the site's refusals become sentences.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"

namespace tbn::leaderboards {

using Json = state::Json;

// The page compares it word for word and then keeps to the public boards.
inline constexpr std::string_view NO_FRIENDS = "The site doesn't have Friends boards";
inline constexpr std::string_view kNoSuchPeriod = "There's no such period";
inline constexpr std::string_view kNoSuchBoard = "There's no such board";
inline constexpr std::string_view kNoBoards = "The site doesn't have leaderboards";

// "period=<period>", with "&scope=friends" for the friends; the period is judged first.
app::Result<std::string> leaderboard_query(std::string_view period, std::string_view scope);
// What the page gets of the site's answer (its text, "null" when it isn't JSON) for a scope already
// checked.
app::Result<app::JsonText> leaderboard_answer(std::string_view scope, std::uint16_t status, std::string body);

// The boards, asked whether or not the pilot is signed in; a missing scope is "public".
boost::asio::awaitable<app::Result<app::JsonText>> leaderboards(app::App& app, std::string period,
                                                                std::optional<std::string> scope);

void register_leaderboards_commands(app::Commands& commands);

}  // namespace tbn::leaderboards
