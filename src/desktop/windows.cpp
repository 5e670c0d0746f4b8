/*
 * Keeps one theme in step across four places: the Themes state, the open windows, the State's
 * appearance and theme.json. setup_theme loads the file at the start and registers Themes, which
 * set_window_theme needs. A change is checked in full, stored under the mutex, then shown,
 * published and saved from a local copy. Windows opened later copy the stored theme through
 * current_theme.
 */
#include "desktop/windows.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>

#include "core/files.h"
#include "core/log.h"
#include "desktop/appicon.h"
#include "logbook/flight_time.h"
#include "logbook/summary.h"
#include "platform/desktop_settings.h"
#include "platform/paths.h"

namespace tbn::windows {
namespace {

constexpr std::string_view kLog = "windows";
constexpr std::string_view kPanel = "panel";
constexpr std::array<std::string_view, 4> kFeatures = {"glass", "expressive", "wxscene", "typing"};

// Gives 0 to 15, or -1 for any other character, which parse_colour takes as a refusal; 'c' is 2 +
// 10 = 12.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lets "#6750A4" and "#6750a4" count as the same accent when set_window_theme compares themes.
std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

platform::Rgba opaque(const Colour& colour) {
  return {colour[0], colour[1], colour[2], 255};
}

}  // namespace

std::optional<Colour> parse_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  Colour colour{};
  // Channel i has its digits at 1 + 2i and 2 + 2i: in "#6750a4", i = 1 reads '5' and '0', so 5 *
  // 16 + 0 = 80.
  for (std::size_t i = 0; i < 3; ++i) {
    const int high = hex_digit(text[1 + 2 * i]);
    const int low = hex_digit(text[2 + 2 * i]);
    if (high < 0 || low < 0) return std::nullopt;
    colour[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return colour;
}

std::string colour_text(const Colour& colour) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "#";
  for (const std::uint8_t byte : colour) {
    // High half first, so 20 gives '1' and '4', and the default background 20, 18, 24 becomes
    // "#141218".
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

std::vector<std::string> normalise_experimental(const std::optional<std::vector<std::string>>& names) {
  std::vector<std::string> kept;
  if (!names) return kept;
  for (const std::string& name : *names)
    if (std::find(kFeatures.begin(), kFeatures.end(), name) != kFeatures.end()) kept.push_back(name);
  // std::unique drops only equal neighbours, so the sort has to come first. It also makes the same
  // choices in another order compare equal to the stored theme.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

platform::ThemeKind theme_kind(std::string_view choice) {
  if (choice == "light") return platform::ThemeKind::light;
  if (choice == "system") return platform::ThemeKind::system;
  return platform::ThemeKind::dark;
}

bool time_format_is_24_hour(std::string_view format) {
  bool twenty_four = false;
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    std::size_t at = i + 1;
    // The alternative forms (%EH, %OI) count as their plain conversion.
    if (format[at] == 'E' || format[at] == 'O') ++at;
    // A format ending in "%E" or "%O" has no conversion left to read.
    if (at >= format.size()) break;
    switch (format[at]) {
      case 'H':
      case 'k':
      case 'R':
      case 'T':
        twenty_four = true;
        break;
      case 'I':
      case 'l':
      case 'r':
      case 'p':
        // One 12-hour conversion settles it, even after a %H; a 24-hour one only counts once the
        // whole format has been read.
        return false;
      default:
        break;
    }
    // Steps over the conversion just read, so in "%%H" the second '%' doesn't start a new one and
    // the H stays plain text.
    i = at;
  }
  return twenty_four;
}

bool clock_is_24_hour() {
  if (const auto desktop = platform::desktop_clock_24_hour()) return *desktop;
  // The pilot's own locale, whatever the program's LC_TIME is.
  locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  // With no usable locale the answer is the 12-hour clock.
  if (locale == static_cast<locale_t>(nullptr)) return false;
  // Worked out before the locale is freed, since the format text belongs to it.
  const bool answer = time_format_is_24_hour(::nl_langinfo_l(T_FMT, locale));
  ::freelocale(locale);
  return answer;
}

std::optional<std::filesystem::path> theme_path() {
  auto folder = platform::data_dir();
  if (!folder) return std::nullopt;
  return *folder / "theme.json";
}

state::Appearance appearance_of(const WindowTheme& theme) {
  state::Appearance appearance;
  appearance.theme = theme.choice;
  appearance.accent = theme.accent;
  appearance.experimental = theme.experimental;
  // Not part of theme.json: the clock is looked up afresh each time, so a changed desktop setting
  // reaches the pages with the next publish.
  appearance.clock24 = clock_is_24_hour();
  appearance.fuel = theme.fuel;
  return appearance;
}

void publish_appearance(app::App& app, const WindowTheme& theme) {
  auto* store = app.try_state<state::Store>();
  if (store == nullptr) return;
  // Built before the update, so the clock lookup isn't done inside the Store's own step.
  state::Appearance appearance = appearance_of(theme);
  store->update(app, [&appearance](state::State& s) { s.appearance = std::move(appearance); });
}

void apply_window_theme(app::App& app, std::string_view window, const WindowTheme& theme) {
  platform::Shell& shell = app.shell();
  (void)shell.set_theme(window, theme_kind(theme.choice));
  // The panel's page draws its own see-through background.
  if (window == kPanel) return;
  (void)shell.set_background(window, opaque(theme.background));
}

WindowTheme current_theme(app::App& app) {
  Themes* themes = app.try_state<Themes>();
  if (themes == nullptr) return {};
  // The caller gets a copy made under the lock and can go on using it while set_window_theme
  // replaces the original.
  std::lock_guard lock(themes->mutex);
  return themes->theme;
}

void setup_theme(app::App& app) {
  std::optional<WindowTheme> read;
  if (auto path = theme_path()) read = load_json<WindowTheme>(*path);
  // No data folder, or nothing loaded from the file, means the defaults.
  WindowTheme theme = read.value_or(WindowTheme{});
  if (app.shell().has_window("main")) {
    apply_window_theme(app, "main", theme);
    browser_keys_off(app, "main");
  }
  publish_appearance(app, theme);
  // Last, because it moves the theme away; until here current_theme answers with the defaults.
  app.manage<Themes>(std::move(theme));
}

app::Result<> set_window_theme(app::App& app, const std::string& choice, const std::string& background,
                               const std::optional<std::string>& accent,
                               const std::optional<std::vector<std::string>>& experimental,
                               const std::optional<std::string>& fuel) {
  // Stricter than theme_kind, which takes any unknown word as dark, because the choice is also
  // saved and published as it stands.
  if (choice != "dark" && choice != "light" && choice != "system") return app::Failure("no such theme");
  const auto back = parse_colour(background);
  if (!back) return app::Failure("not a colour");
  // Starts from the defaults and not from the current theme, so an accent left out goes back to
  // "#6750a4".
  WindowTheme theme;
  if (accent) {
    if (!parse_colour(*accent)) return app::Failure("not a colour");
    theme.accent = lower_ascii(*accent);
  }
  theme.choice = choice;
  theme.background = *back;
  theme.experimental = normalise_experimental(experimental);
  // Anything but "lb", a missing value included, is kg.
  theme.fuel = fuel == "lb" ? "lb" : "kg";

  Themes& themes = app.state<Themes>();
  {
    std::lock_guard lock(themes.mutex);
    // An unchanged theme ends here, with no window touched, nothing published and no file written.
    if (themes.theme == theme) return {};
    themes.theme = theme;
  }
  // Runs after the lock is released, so current_theme never waits for the shell's work on the
  // windows.
  for (const std::string& window : app.shell().windows()) apply_window_theme(app, window, theme);
  publish_appearance(app, theme);
  // A failed save is only logged: the theme holds for this run, and the command still succeeds.
  if (auto path = theme_path()) {
    if (auto error = save_json(*path, theme))
      log::warn(kLog, "windows: can't keep the theme in {}: {}", path->string(), error.message());
  }
  return {};
}

void browser_keys_off(app::App& app, std::string_view window) {
  // The desktop's web view has nothing to turn off that can fail; only a window gone can.
  if (auto failure = app.shell().browser_keys_off(window))
    log::warn(kLog, "windows: couldn't reach a window's web view for its shortcuts: {}", *failure);
}

bool open_themed_window(app::App& app, const ThemedWindow& window) {
  platform::Shell& shell = app.shell();
  if (shell.has_window(window.label)) {
    shell.request(window.label, platform::WindowRequest::unminimise);
    shell.request(window.label, platform::WindowRequest::focus);
    return true;
  }
  // One copy for the whole spec, so the background and the light or dark kind belong to the same
  // theme.
  const WindowTheme theme = current_theme(app);
  platform::WindowSpec spec;
  spec.label = window.label;
  spec.page = window.page;
  spec.title = window.title;
  spec.width = window.width;
  spec.height = window.height;
  spec.min_width = window.min_width;
  spec.min_height = window.min_height;
  spec.background = colour_text(theme.background);
  spec.theme = theme_kind(theme.choice);
  // Opened meanwhile by another caller: that window is the one brought forward.
  if (!shell.open_window(std::move(spec))) return true;
  browser_keys_off(app, window.label);
  appicon::give_window_app_icon(app, window.label);
  return false;
}

app::Result<> open_summary(app::App& app, const std::string& id) {
  if (!logbook::is_flight_id(id)) return app::Failure("no such flight");
  // Set before the window opens, because a newly opened one is sent no "summary" event below.
  if (auto* summary = app.try_state<logbook::Summary>()) summary->set_flight(id);
  const ThemedWindow window{
      std::string(kSummaryWindow), "summary.html", "Flight summary", 1080, 900, 640, 560};
  // Only a window that was already open is told of the new flight by event.
  if (open_themed_window(app, window)) app.shell().emit_to(kSummaryWindow, "summary", rec::to_text(id));
  return {};
}

void register_windows_commands(app::Commands& commands) {
  // The names stand in the order of set_window_theme's parameters after app; the two have to
  // change together.
  commands.sync_blocking("set_window_theme", {"choice", "background", "accent", "experimental", "fuel"},
                         &set_window_theme);
  commands.async("open_summary", {"id"},
                 [](app::App& app, std::string id) -> boost::asio::awaitable<app::Result<>> {
                   co_return open_summary(app, id);
                 });
}

}  // namespace tbn::windows
