// The tray icon: its title says whether the flight is shared, its menu switches sharing, brings the
// main window back or quits. Closing the main window hides it to the tray; the first time, the page
// explains that to the pilot ("closing"), and tray.json remembers it was told.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/commands.h"
#include "core/record.h"

namespace tbn::state {
struct State;
}

namespace tbn::tray {

// tray.json
struct TraySettings {
  bool told = false;

  static constexpr auto describe() {
    using namespace rec;
    return record("TraySettings", member("told", &TraySettings::told, defaulted));
  }
};

// The sharing flag and the tooltip's text.
using TrayLook = std::pair<bool, std::string>;

struct TrayState {
  // The look last handed to the tray; taken before the Store's lock.
  std::mutex last_mutex;
  std::optional<TrayLook> last;
  // Hiding to a tray nothing shows minimises instead; said once.
  bool said_no_host = false;
};

TrayLook tray_tooltip(const state::State& state);

// Makes the tray icon and registers TrayState; throws when the desktop's tray can't have it.
void build_tray(app::App& app);
void on_tray_menu(app::App& app, std::string_view id);
// After every real change of the State, on the thread that made it.
void refresh_tray_tooltip(app::App& app);
void show_main_window(app::App& app);
void hide_to_tray(app::App& app);
// The main window's close, which the window-event hook has already refused. It reads tray.json, so
// it runs on the blocking pool, in order with hide_to_tray.
void on_main_close_requested(app::App& app);
inline constexpr std::string_view kLane = "tray";

void register_tray_commands(app::Commands& commands);

}  // namespace tbn::tray
