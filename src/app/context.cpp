/*
 * Makes the constant Context the shell is started with and turns a content-security policy into
 * text. The version and the outside hosts come from build settings; a version that doesn't parse
 * ends the start with an exception before any other field is filled. The policy is kept twice, as
 * a list of directives and as plain text, because page_policy needs the list to find script-src by
 * name and add a page's digests to it. Nothing here keeps state between calls.
 */
#include "app/context.h"

#include <charconv>
#include <stdexcept>

#include "app/permissions.h"
#include "build_settings.h"

namespace tbn::app {
namespace {

// A numeric part of a version: digits, no leading zero unless it is "0".
std::optional<unsigned> number(std::string_view s) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned value = 0;
  // from_chars takes no sign or space for an unsigned value and reports one too large for it; the
  // test of `end` refuses leftovers, so "5x" fails.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  Version v;
  // The build part goes first because it may hold a dash itself: "1.2.0+a-b" has the build "a-b"
  // and no pre-release. Cutting at the dash first would split it wrongly.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (v.build.empty()) return std::nullopt;
    text = text.substr(0, plus);
  }
  // Cut before the dots are counted, since a pre-release such as "beta.1" has dots of its own.
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (v.pre_release.empty()) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto first = text.find('.');
  auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = number(text.substr(0, first));
  auto minor = number(text.substr(first + 1, second - first - 1));
  auto patch = number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

PolicyHosts PolicyHosts::from_build_settings() {
  // Filled by position: the six values must keep the member order of PolicyHosts, and since the
  // members are all strings a swap would still compile.
  return {build::font_styles_url,     build::font_files_url,      build::vector_tiles_url,
          build::landcover_tiles_url, build::satellite_tiles_url, build::elevation_tiles_url};
}

std::vector<Directive> policy_directives(const PolicyHosts& hosts) {
  const std::string self = "'self'";
  const std::string shots(platform::shot_origin);
  return {
      {"default-src", {self}},
      {"script-src", {self, "'wasm-unsafe-eval'"}},
      {"style-src", {self, "'unsafe-inline'", hosts.font_styles}},
      {"font-src", {self, "data:", hosts.font_files}},
      {"img-src", {self, "data:", "blob:", "https:", shots}},
      {"connect-src",
       {self, std::string(platform::ipc_scheme) + ":", std::string(platform::ipc_origin), shots,
        hosts.vector_tiles, hosts.landcover_tiles, hosts.satellite_tiles,
        hosts.elevation_tiles + "/elevation-tiles-prod/", hosts.font_styles}},
      {"worker-src", {self, "blob:"}},
      {"child-src", {"blob:"}},
      {"object-src", {"'none'"}},
      {"base-uri", {self}},
      {"form-action", {"'none'"}},
  };
}

std::string serialize_policy(const std::vector<Directive>& directives) {
  std::string text;
  for (const auto& d : directives) {
    if (!text.empty()) text += "; ";
    text += d.name;
    for (const auto& source : d.sources) text += " " + source;
  }
  return text;
}

std::string page_policy(const std::vector<Directive>& directives, const platform::AssetTable& assets,
                        std::string_view page) {
  // A copy, so that one page's digests don't pile up in the list the next page starts from.
  auto served = directives;
  for (auto& d : served) {
    if (d.name != "script-src") continue;
    for (auto digest : assets.script_digests()) d.sources.emplace_back(digest);
    for (auto digest : assets.page_scripts(page)) d.sources.emplace_back(digest);
  }
  return serialize_policy(served);
}

namespace {

WindowDefinition main_window() {
  WindowDefinition w;
  w.label = "main";
  w.page = "index.html";
  w.title = "Tailbeacon";
  w.width = 1280;
  w.height = 820;
  w.min_width = 900;
  w.min_height = 600;
  w.screen_margin_x = 64;
  w.screen_margin_y = 64;
  w.background = "#141218";
  return w;
}

}  // namespace

Context build_context() {
  Context c;
  auto version = parse_version(build::version);
  // The version is a build setting checked at configure time; a bad one can't start anything.
  if (!version)
    throw std::logic_error(std::string("the program's version is not a version: ") + build::version);
  c.identity = {
      .product_name = "TailBeacon",
      .version = build::version,
      .package_version = *version,
      .identifier = build::app_id,
      .package_name = "TailBeacon",
      .authors = {},
      .description = "Tailbeacon: shares the aircraft you're flying in the sim under a linking code",
      .module_name = "tailbeacon",
      .frontend_dir = "../src",
  };
  c.main_window = main_window();
  c.policy = policy_directives(PolicyHosts::from_build_settings());
  c.csp = serialize_policy(c.policy);
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  nlohmann::ordered_json updater;
  updater["endpoints"] = nlohmann::ordered_json::array({std::string(build::site_url) + "/api/update"});
  updater["pubkey"] = build::updater_pubkey;
  updater["requireSignedVersion"] = true;
  updater["windows"] = {{"installMode", "passive"}};
  c.plugins["updater"] = std::move(updater);
  // The Context only points at the table and doesn't own it.
  c.assets = &platform::AssetTable::embedded();
  c.allowed = &allowed;
  return c;
}

}  // namespace tbn::app
