// The application context the shell is started with: who the program is, the one window the
// shell opens by itself, the content-security policy of the pages, the updater's settings, the
// asset table and the permission check. Everything in it is constant and made from build settings;
// nothing is read from disk or the environment to make it.
//
// The pages reach the shell through one global object that the shell puts into every page before
// its scripts run, window.__TAILBEACON__:
//   core.invoke(command, args)        -> Promise of the answer (rejected with the refusal's text,
//                                        or its value when it carries one)
//   event.listen(name, handler)       -> Promise of a function that stops listening; the handler
//                                        gets {event, payload}
//   event.emit(name, payload), event.emitTo(window, name, payload)
//   window.getCurrentWindow()         -> the page's own window ({label, minimize(), close(), ...})
#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.h"

namespace tbn::app {

inline constexpr std::string_view global_object = "__TAILBEACON__";

struct Version {
  unsigned major = 0, minor = 0, patch = 0;
  std::string pre_release;  // after "-", empty for a release
  std::string build;        // after "+"
};
// A semantic version ("0.5.1", "1.2.0-beta.1+7"); none when `text` isn't one.
std::optional<Version> parse_version(std::string_view text);

struct Identity {
  std::string product_name;
  std::string version;
  Version package_version;
  std::string identifier;
  std::string package_name;
  std::vector<std::string> authors;
  std::string description;
  std::string module_name;
  std::string frontend_dir;  // relative to the native project; its files are the asset table
};

enum class WindowTheme { light, dark };

// The one window the shell makes at start; the others are opened at run time by their modules.
// Sizes are logical pixels unless named otherwise.
struct WindowDefinition {
  std::string label;
  bool created_at_start = true;
  std::string page;  // a path of the asset table, relative to the pages' origin
  std::string title;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
  std::optional<double> max_width, max_height;
  bool centered = true;
  bool kept_on_screen = true;
  int screen_margin_x = 0, screen_margin_y = 0;  // physical pixels
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool focused = true, focusable = true, visible = true;
  bool decorations = false;  // the page draws its own bar with the window's buttons
  bool transparent = false;
  WindowTheme theme = WindowTheme::dark;
  bool shadow = true;
  bool always_on_top = false, always_on_bottom = false, on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool file_drops = true;  // files dragged onto the window reach the native side
  std::string background;  // "#rrggbb", opaque, shown until the page paints
  bool zoom_keys = false;  // the browser's zoom shortcuts
  bool browser_extensions = false;
  bool incognito = false;
};

// The outside hosts the policy names; each one a build setting.
struct PolicyHosts {
  std::string font_styles;      // web-font style sheets
  std::string font_files;       // web-font files
  std::string vector_tiles;     // the map's vector tiles and label glyphs
  std::string landcover_tiles;  // land-cover tiles
  std::string satellite_tiles;  // satellite tiles, fetched by the map itself
  std::string elevation_tiles;  // host of the elevation bucket; the policy adds its path
  static PolicyHosts from_build_settings();
};

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// The policy's eleven directives, in the order the pages are served them.
std::vector<Directive> policy_directives(const PolicyHosts& hosts);
// Directives joined by "; ", each its name and sources joined by " ".
std::string serialize_policy(const std::vector<Directive>& directives);

// The directives that the shell serves exactly as written, adding no digest to them.
inline constexpr std::array<std::string_view, 1> policy_kept_as_written{"style-src"};

// The policy one page is served with: its script-src gains the digest of every script asset and
// of the page's own inline scripts.
std::string page_policy(const std::vector<Directive>& directives, const platform::AssetTable& assets,
                        std::string_view page);

struct Context {
  Identity identity;
  WindowDefinition main_window;
  std::vector<Directive> policy;
  std::string csp;  // the policy as text
  std::vector<std::string> bundle_icons;
  nlohmann::ordered_json plugins;  // by plug-in name: "updater"
  bool global_script_interface = true;
  const platform::AssetTable* assets = nullptr;
  bool (*allowed)(std::string_view window, std::string_view command) = nullptr;
};

// The whole context, made once at start before the application is built.
Context build_context();

}  // namespace tbn::app
