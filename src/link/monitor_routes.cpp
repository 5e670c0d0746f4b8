/*
 * Turns a request path into a Route and builds the replies that need no more than a path, a secret
 * or an asset lookup. monitor_route splits off the first segment, compares it with the two secrets
 * and passes what follows to monitor_side or overlay_side. The monitor's side accepts any
 * well-formed asset path, the overlay's side just the names of a fixed list. for_monitor stands
 * apart from the paths: it strips the State before it goes to the monitor's page.
 */
#include "link/monitor_routes.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text.h"
#include "platform/assets.h"

namespace tbn::monitor {
namespace {

// The last entry is exactly 38 bytes long. A longer one also needs kLongestOverlayFile raised, or
// overlay_side turns it away before searching this list.
constexpr std::array<std::string_view, 12> kOverlayFiles = {
    "overlay.html",
    "overlay.js",
    "overlay.css",
    "past.js",
    "perf.js",
    "planes.js",
    "shared.js",
    "flightinfo.js",
    "vendor/m3e/m3.js",
    "vendor/m3e/m3.css",
    "vendor/m3e/m3-shapes.js",
    "vendor/mcu/material-color-utilities.js",
};
// The longest overlay file; a longer remainder isn't looked at.
constexpr std::size_t kLongestOverlayFile = 38;

// No rest means there was no slash after the secret; an empty rest means there was one and nothing
// behind it. The fixed names are tested before safe_asset_path, which would take "stream" or
// "icon.png" for a file.
Route monitor_side(std::optional<std::string_view> rest) {
  if (!rest) return route::MonitorRedirect{};
  if (*rest == "icon.png") return route::Icon{};
  if (rest->empty()) return route::MonitorFile{"monitor.html"};
  if (*rest == "stream") return route::MonitorStream{};
  if (rest->starts_with("ask/")) return route::Ask{std::string(rest->substr(4))};
  if (rest->starts_with("shot/")) {
    // "shot/a/12" gives the kind "a" and the id "12". "shot/a/b/12" splits at the first slash,
    // leaving "b/12", which isn't all digits, so it is not found.
    const std::string_view shot = rest->substr(5);
    const auto slash = shot.find('/');
    if (slash == std::string_view::npos || !text::all_digits(shot.substr(slash + 1)))
      return route::NotFound{};
    return route::Shot{std::string(shot.substr(0, slash)), std::string(shot.substr(slash + 1))};
  }
  if (safe_asset_path(*rest)) return route::MonitorFile{std::string(*rest)};
  return route::NotFound{};
}

Route overlay_side(std::optional<std::string_view> rest) {
  if (!rest) return route::OverlayRedirect{};
  if (rest->size() > kLongestOverlayFile) return route::NotFound{};
  if (rest->empty()) return route::OverlayFile{"overlay.html"};
  if (*rest == "stream") return route::OverlayStream{};
  if (std::find(kOverlayFiles.begin(), kOverlayFiles.end(), *rest) != kOverlayFiles.end())
    return route::OverlayFile{std::string(*rest)};
  return route::NotFound{};
}

}  // namespace

bool same_secret(std::string_view segment, std::string_view secret) {
  if (secret.empty() || segment.size() != secret.size()) return false;
  // One unequal byte sets a bit here that later equal bytes can't clear. The lengths were found
  // equal above, so the loop stays inside both strings.
  unsigned char differences = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    differences |= static_cast<unsigned char>(segment[i] ^ secret[i]);
  return differences == 0;
}

// With the monitor secret "k", "/k" redirects to "/k/", "/k/" gives monitor.html and "/k/a.js"
// gives the file "a.js". The monitor's secret is tried first and would win if both were equal.
Route monitor_route(std::string_view path, std::string_view monitor_secret, std::string_view overlay_secret) {
  if (!path.starts_with('/')) return route::NotFound{};
  const std::string_view after = path.substr(1);
  const auto slash = after.find('/');
  const std::string_view segment = after.substr(0, slash);
  std::optional<std::string_view> rest;
  if (slash != std::string_view::npos) rest = after.substr(slash + 1);
  if (same_secret(segment, monitor_secret)) return monitor_side(rest);
  if (same_secret(segment, overlay_secret)) return overlay_side(rest);
  return route::NotFound{};
}

bool safe_asset_path(std::string_view path) {
  if (path.empty()) return false;
  const bool bytes_ok = std::all_of(path.begin(), path.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == '_';
  });
  if (!bytes_ok) return false;
  // Goes segment by segment up to the one with no slash behind it. "/a", "a//b" and "a/" each
  // contain an empty segment and are refused.
  std::size_t start = 0;
  for (;;) {
    const auto end = path.find('/', start);
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string_view asset_content_type(std::string_view path) {
  // Without a dot the whole path is taken as the extension. Case counts, so "a.PNG" falls through
  // to the general binary type.
  const auto dot = path.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes = {{
      {"js", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
  }};
  for (const auto& [ext, type] : kTypes) {
    if (ext == extension) return type;
  }
  return "application/octet-stream";
}

std::optional<std::string> embedded_asset(std::string_view key) {
  return platform::AssetTable::embedded().get(key);
}

Reply file_reply(std::string_view path, AssetLookup assets) {
  auto bytes = assets("/" + std::string(path));
  if (!bytes) return empty_reply("404 Not Found");
  return Reply{"200 OK", asset_content_type(path), std::move(*bytes), std::nullopt};
}

// The closing slash is needed for the page's relative links to resolve below the secret.
Reply redirect_reply(std::string_view secret) {
  Reply reply = empty_reply("301 Moved Permanently");
  reply.location = "/" + std::string(secret) + "/";
  return reply;
}

// The copy starts as the whole State, so a new top-level member reaches the page unless it is
// reset here. account, simbrief and shots work the other way round: they are emptied and a few
// members put back, so a new member inside them stays out until it is added here.
state::State for_monitor(const state::State& state) {
  state::State copy = state;
  copy.code.reset();
  copy.url.reset();
  copy.server = state::ServerStatus::connecting;
  copy.viewers = 0;
  copy.sharing = false;
  copy.account = state::AccountView{};
  copy.account.account = state.account.account;
  copy.simbrief = state::SimBriefStatus{};
  copy.simbrief.plan = state.simbrief.plan;
  copy.simbrief.current = state.simbrief.current;
  copy.shots = state::ShotsView{};
  copy.shots.library = state.shots.library;
  copy.update.reset();
  copy.discord = state::DiscordView{true, false, false};
  copy.monitor = state::MonitorView{};
  copy.diagnostics = state::DiagnosticsView{};
  copy.noteHeard = state::NoteHeard::unheard;
  return copy;
}

}  // namespace tbn::monitor
