// What a path under the monitor server means: everything lies under the monitor's or the overlay's
// secret first segment. Pure functions of the path and the two secrets, and the answers that need
// no connection (files, redirects, not found).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/state.h"
#include "link/monitor_http.h"

namespace tbn::monitor {

namespace route {
struct NotFound {};
struct MonitorRedirect {};
struct MonitorFile {
  std::string path;
};
struct MonitorStream {};
struct Icon {};
struct Ask {
  std::string command;
};
struct Shot {
  std::string kind;
  std::string id;
};
struct OverlayRedirect {};
struct OverlayFile {
  std::string path;
};
struct OverlayStream {};
}  // namespace route

using Route = std::variant<route::NotFound, route::MonitorRedirect, route::MonitorFile, route::MonitorStream,
                           route::Icon, route::Ask, route::Shot, route::OverlayRedirect, route::OverlayFile,
                           route::OverlayStream>;

// An empty secret never matches (a side switched off has none).
Route monitor_route(std::string_view path, std::string_view monitor_secret, std::string_view overlay_secret);

// Compares every byte, so the time taken doesn't tell how much of a guess was right.
bool same_secret(std::string_view segment, std::string_view secret);
// Letters, digits, "-", ".", "/" and "_", in segments that are neither empty, "." nor "..".
bool safe_asset_path(std::string_view path);
std::string_view asset_content_type(std::string_view path);

// Looks an embedded web asset up by its key ("/" and the path).
using AssetLookup = std::optional<std::string> (*)(std::string_view key);
std::optional<std::string> embedded_asset(std::string_view key);

// The answer of a route that is neither a stream nor an ask nor a shot.
Reply file_reply(std::string_view path, AssetLookup assets);
Reply redirect_reply(std::string_view secret);

// The State as the monitor's page gets it: the link, the account's private members, updates,
// diagnostics and the monitor's own section left out.
state::State for_monitor(const state::State& state);

}  // namespace tbn::monitor
