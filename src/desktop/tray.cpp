#include "desktop/tray.h"

#include <filesystem>
#include <stdexcept>

#include "app/state.h"
#include "core/files.h"
#include "core/log.h"
#include "desktop/idle.h"
#include "link/link.h"
#include "platform/paths.h"

namespace tbn::tray {
namespace {

constexpr std::string_view kMain = "main";
constexpr std::string_view kPanel = "panel";

std::optional<std::filesystem::path> settings_path() {
  auto folder = platform::data_dir();
  if (!folder) return std::nullopt;
  return *folder / "tray.json";
}

bool told() {
  auto path = settings_path();
  if (!path) return false;
  auto settings = load_json<TraySettings>(*path);
  return settings && settings->told;
}

// The window goes to the tray, or, where nothing on the desktop shows the tray, to the taskbar,
// so that the pilot still has a way back.
void put_away(app::App& app) {
  platform::Shell& shell = app.shell();
  const bool hosted = shell.tray_hosted();
  if (!hosted) {
    if (auto* tray = app.try_state<TrayState>(); tray != nullptr && !tray->said_no_host) {
      tray->said_no_host = true;
      log::info("tray",
                "tray: nothing on this desktop shows the tray icon, so the main window is minimised "
                "instead of hidden");
    }
  }
  // Decided before the window goes: a check of the window in between would otherwise see it gone
  // and take the hiding for its own.
  idle::bump_generation(app);
  idle::set_main_shown(app, false, false, "to the tray");
  shell.request(kMain, hosted ? platform::WindowRequest::hide : platform::WindowRequest::minimise);
}

std::string watching(std::uint32_t viewers) {
  if (viewers == 0) return "";
  return ", " + std::to_string(viewers) + " watching";
}

}  // namespace

TrayLook tray_tooltip(const state::State& s) {
  const std::string name = "Tailbeacon \u00b7 ";
  if (!s.sharing) return {false, name + "Sharing off"};
  if (s.sim != state::SimStatus::flying) return {true, name + "Waiting for the sim"};
  if (s.server == state::ServerStatus::online) return {true, name + "Sharing live" + watching(s.viewers)};
  return {true, name + "Connecting to the site"};
}

void build_tray(app::App& app) {
  platform::TraySpec spec;
  spec.id = "main";
  spec.title = "Tailbeacon";
  spec.menu = {{"show", "Show Tailbeacon"}, {"sharing", "Sharing", true, true}, {}, {"quit", "Quit"}};
  spec.activate_id = "show";
  spec.on_menu = [&app](const std::string& id) { on_tray_menu(app, id); };
  if (auto error = app.shell().make_tray(std::move(spec))) throw std::runtime_error(*error);
  app.manage<TrayState>();
  // The title follows the State's changes; a State that doesn't change after the start still gets one.
  refresh_tray_tooltip(app);
}

void on_tray_menu(app::App& app, std::string_view id) {
  if (id == "sharing") {
    const bool on = !app.state<state::Store>().sharing();
    // Sharing's saves run in its commands' order.
    app.runtime().in_order("link", [&app, on] { link::set_sharing(app, on); });
  } else if (id == "show") {
    show_main_window(app);
  } else if (id == "quit") {
    app.shell().exit(0);
  }
}

void refresh_tray_tooltip(app::App& app) {
  auto* tray = app.try_state<TrayState>();
  auto* store = app.try_state<state::Store>();
  if (tray == nullptr || store == nullptr) return;
  const std::lock_guard lock(tray->last_mutex);
  TrayLook look = store->read([](const state::State& s) { return tray_tooltip(s); });
  if (tray->last == look) return;
  tray->last = look;
  // Posted under the lock, so racing refreshes reach the tray in the order they changed `last`.
  app.shell().post([&app, look = std::move(look)] {
    app.shell().set_tray_checked("sharing", look.first);
    app.shell().set_tray_title(look.second);
  });
}

void show_main_window(app::App& app) {
  platform::Shell& shell = app.shell();
  if (shell.has_window(kMain)) {
    idle::bump_generation(app);
    idle::set_main_shown(app, true, false, "the tray");
    shell.request(kMain, platform::WindowRequest::unminimise);
    shell.request(kMain, platform::WindowRequest::show);
    shell.request(kMain, platform::WindowRequest::focus);
  }
  if (shell.has_window(kPanel)) {
    shell.request(kPanel, platform::WindowRequest::unminimise);
    shell.request(kPanel, platform::WindowRequest::show_inactive);
  }
}

void hide_to_tray(app::App& app) {
  if (auto path = settings_path()) {
    if (auto error = save_json(*path, TraySettings{true}))
      log::warn("tray", "tray: can't save {}: {}", path->string(), error.message());
  }
  if (app.shell().has_window(kMain)) put_away(app);
}

void on_main_close_requested(app::App& app) {
  if (told()) {
    put_away(app);
    return;
  }
  show_main_window(app);
  app.shell().emit_to(kMain, "closing", "null");
}

void register_tray_commands(app::Commands& commands) {
  commands.sync_blocking("hide_to_tray", [](app::App& app) { hide_to_tray(app); });
}

}  // namespace tbn::tray
