// The pilot's friends on the site: the friends list with the requests waiting and sent, the friends'
// news page by page, and the number of requests waiting in the State's "friends" section, which a
// background task refreshes every two minutes. Nothing of it is kept here: each call asks the site.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"

namespace tbn::friends {

using Json = state::Json;

inline constexpr std::chrono::seconds refresh_wait{120};
inline constexpr std::string_view kNotSignedIn = "Not signed in";
inline constexpr std::string_view kNoFriendsList = "The site doesn't list friends yet";
inline constexpr std::string_view kNoNews = "The site doesn't have friends' news";
inline constexpr std::string_view kNotATime = "That isn't a time";

// The entries of the answer's "asking" list whose "handle" is a non-empty text; 0 without a list.
std::uint32_t asking_count(const Json& answer);
// Stores asking_count of the answer as the State's friends.requests.
void set_asking_count(app::App& app, const Json& answer);

// "/api/feed", or with `before` "/api/feed?before=" and the time in plain decimals; refused for a
// time of 0 or less or one that isn't finite.
app::Result<std::string> feed_path(std::optional<double> before);
// What the page gets of the feed's answer.
app::Result<Json> feed_answer(std::uint16_t status, Json answer);

// The site's friends answer (storing its count), or the sentence.
boost::asio::awaitable<app::Result<Json>> friends(app::App& app);
boost::asio::awaitable<app::Result<Json>> friends_feed(app::App& app, std::optional<double> before);

// The timer between refreshes; tests drive it by hand.
using FriendsPause = std::function<boost::asio::awaitable<void>(std::chrono::seconds)>;
// For ever: wait, then the count from the site while signed in, else 0. A failure keeps the count.
boost::asio::awaitable<void> friends_poll_loop(app::App& app, FriendsPause pause);
void spawn_friends_poll_loop(app::App& app, FriendsPause pause);
// The loop on the runtime's own timer.
void start_friends(app::App& app);

void register_friends_commands(app::Commands& commands);

}  // namespace tbn::friends
