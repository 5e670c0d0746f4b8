// Pilots on the site: another pilot's live flight by its code, the site's search, and the site's
// pages that the program may open in the browser.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"

namespace tbn::pilots {

inline constexpr std::string_view not_a_code = "not a code";
inline constexpr std::size_t search_most = 40;

// The site's flight object for the code, or a sentence.
boost::asio::awaitable<app::Result<state::Json>> pilot_flight(app::App& app, std::string code);

// {"pilots": [], "flights": []}: what the search bar gets when the site can't answer.
state::Json empty_search();
// The query trimmed, cut to its first 40 characters and percent-encoded byte by byte.
std::string search_query(std::string_view query);
// The site's answer, or the empty one; never a sentence.
boost::asio::awaitable<state::Json> find_on_site(app::App& app, std::string query);

// Whether the path is one of the site's pages the program opens.
bool on_site_list(std::string_view path);
using Opener = std::function<std::optional<std::string>(const std::string& url)>;
// Opens the site's page when the path is on the list; anything else, and a failure, is dropped.
void open_on_site(std::string_view path, const Opener& open);

void register_site_page_commands(app::Commands& commands);

}  // namespace tbn::pilots
