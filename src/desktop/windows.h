// The look of every window: the theme the pages chose (light, dark or the desktop's), the colour
// behind their pages, and the choices the State's "appearance" carries to every page. Kept in
// theme.json. Also the windows this module opens itself: themed from their first frame, with the
// chosen icon and the web view's own shortcuts off.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/state.h"
#include "core/record.h"
#include "platform/shell.h"

namespace tbn::windows {

using Colour = std::array<std::uint8_t, 3>;

// theme.json, keys in this order.
struct WindowTheme {
  std::string choice = "dark";
  Colour background{20, 18, 24};
  std::string accent = "#6750a4";
  std::vector<std::string> experimental;
  std::string fuel = "kg";

  friend bool operator==(const WindowTheme&, const WindowTheme&) = default;

  static constexpr auto describe() {
    using namespace rec;
    using T = WindowTheme;
    return record("WindowTheme", member("choice", &T::choice), member("background", &T::background),
                  member("accent", &T::accent, defaulted),
                  member("experimental", &T::experimental, defaulted), member("fuel", &T::fuel, defaulted));
  }
};

// The module's managed state; set_window_theme is its only writer.
struct Themes {
  explicit Themes(WindowTheme theme_) : theme(std::move(theme_)) {}
  std::mutex mutex;
  WindowTheme theme;  // under mutex
};

// "#rrggbb" with hexadecimal digits of either case; none for anything else.
std::optional<Colour> parse_colour(std::string_view text);
// The known feature names among `names`, sorted, each once.
std::vector<std::string> normalise_experimental(const std::optional<std::vector<std::string>>& names);
// "light" is light, "system" follows the desktop, anything else is dark.
platform::ThemeKind theme_kind(std::string_view choice);
std::string colour_text(const Colour& colour);

// Whether a C library time format ("%H:%M:%S", "%I:%M:%S %p") shows a 24-hour clock: a 24-hour
// conversion (%H %k %R %T) and no 12-hour one (%I %l %r %p).
bool time_format_is_24_hour(std::string_view format);
// The desktop's clock setting where it has one, else the locale's time format.
bool clock_is_24_hour();

std::optional<std::filesystem::path> theme_path();
state::Appearance appearance_of(const WindowTheme& theme);
void publish_appearance(app::App& app, const WindowTheme& theme);
void apply_window_theme(app::App& app, std::string_view window, const WindowTheme& theme);
// The current theme; the default before setup_theme.
WindowTheme current_theme(app::App& app);
void setup_theme(app::App& app);

app::Result<> set_window_theme(app::App& app, const std::string& choice, const std::string& background,
                               const std::optional<std::string>& accent,
                               const std::optional<std::vector<std::string>>& experimental,
                               const std::optional<std::string>& fuel);

// Turns the window's browser keys off; a failure is logged.
void browser_keys_off(app::App& app, std::string_view window);

struct ThemedWindow {
  std::string label;
  std::string page;
  std::string title;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
};

// Brings the window forward when it is open (true), else opens it in the current theme, with the
// chosen icon and the browser's keys off (false).
bool open_themed_window(app::App& app, const ThemedWindow& window);

inline constexpr std::string_view kSummaryWindow = "summary";
app::Result<> open_summary(app::App& app, const std::string& id);

// set_window_theme and open_summary.
void register_windows_commands(app::Commands& commands);

}  // namespace tbn::windows
