/*
 * Runs the panel's window through the shell and keeps what must outlast it in one PanelState.
 * panel_state copies that state out under its mutex and change_state edits it in place, so neither
 * the shell nor the file is used with the lock held. setup_panel has to come first: before it,
 * changes and saves do nothing. Moves and resizes update memory alone; opening, pinning, folding
 * and putting back also write the file and, where the panel comes or goes, tell the windows.
 */
#include "desktop/panel.h"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cmath>
#include <limits>

#include "core/files.h"
#include "core/log.h"
#include "core/runtime.h"
#include "desktop/appicon.h"
#include "desktop/idle.h"
#include "desktop/windows.h"
#include "platform/paths.h"

namespace tbn::panel {
namespace {

constexpr std::string_view kLog = "panel";
constexpr std::string_view kMain = "main";
constexpr double kWidth = 470, kHeight = 800;
constexpr platform::LogicalSize kLeastUnfolded{340, 420};
constexpr platform::LogicalSize kLeastFolded{340, 44};
// Least and most heights are both 44, so a folded panel can be made wider but not taller.
constexpr platform::LogicalSize kMostFolded{100000, 44};
constexpr double kBarHeight = 44;
constexpr double kLeastKeptHeight = 420;
constexpr std::int32_t kTestRight = 60, kTestDown = 16;
// The page shows its window once it has drawn; this shows it when the page never does.
constexpr std::chrono::seconds kShowFallback{4};

// Clamped because casting a double outside the target's range is undefined. The negated test also
// sends NaN to 0; 5000000000 becomes 4294967295.
std::uint32_t held(double px) {
  if (!(px > 0)) return 0;
  constexpr double most = std::numeric_limits<std::uint32_t>::max();
  return px >= most ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(px);
}

std::optional<std::filesystem::path> panel_path() {
  auto folder = platform::data_dir();
  if (!folder) return std::nullopt;
  return *folder / "panel.json";
}

// `change` runs with the mutex held, so it mustn't call panel_state or change_state, which would
// lock it again.
template <class Change>
void change_state(app::App& app, Change change) {
  Panel* panel = app.try_state<Panel>();
  if (panel == nullptr) return;
  std::lock_guard lock(panel->mutex);
  change(panel->state);
}

void emit_panel_out(app::App& app, bool out) {
  app.shell().emit_all("panel-out", out ? "true" : "false");
}

boost::asio::awaitable<void> show_unless_shown(app::App& app) {
  co_await sleep_for(kShowFallback);
  // An empty answer isn't equal to false, so a window whose visibility can't be read is left
  // alone.
  if (app.shell().is_visible(kPanel) == false) app.shell().request(kPanel, platform::WindowRequest::show);
}

boost::asio::awaitable<void> pop_out_again(app::App& app) {
  if (auto opened = open_panel_window(app); !opened.ok())
    log::warn(kLog, "panel: couldn't pop it out again: {}", opened.sentence());
  co_return;
}

// The first failing request's text, or none when all of them were done.
template <class... Requests>
platform::Shell::Done in_turn(Requests&&... requests) {
  platform::Shell::Done failure;
  ((failure = failure ? failure : requests()), ...);
  return failure;
}

}  // namespace

std::uint32_t round_px(double logical, double scale) {
  return held(std::round(logical * scale));
}

// At scale 1.33 the least height of 420 is 558.6; rounded down to 558, it doesn't count a window
// 558 pixels high as too low.
std::uint32_t floor_px(double logical, double scale) {
  return held(std::floor(logical * scale));
}

bool on_some_monitor(const std::array<std::int32_t, 2>& at, const std::vector<platform::Monitor>& monitors) {
  // Widened to 64 bits so that adding to a corner near the end of the 32-bit range can't overflow.
  // On a lone monitor 1920 wide at 0, a corner at x 1859 tests 1919 and passes; 1860 tests 1920
  // and fails.
  const std::int64_t x = std::int64_t{at[0]} + kTestRight;
  const std::int64_t y = std::int64_t{at[1]} + kTestDown;
  for (const platform::Monitor& m : monitors) {
    const std::int64_t left = m.position.x, top = m.position.y;
    if (left <= x && x < left + m.size.width && top <= y && y < top + m.size.height) return true;
  }
  return false;
}

std::uint32_t restored_height(const std::optional<std::array<std::uint32_t, 2>>& saved, double scale) {
  // At scale 1.5 the bound is 630: a saved 630 comes back as it is, 629 gives way to 800 logical,
  // or 1200 pixels.
  if (saved && (*saved)[1] >= kLeastKeptHeight * scale) return (*saved)[1];
  return round_px(kHeight, scale);
}

std::optional<std::int32_t> raised_top(std::int32_t top, std::uint32_t height,
                                       const platform::Monitor& monitor) {
  const std::int64_t work_top = monitor.work_position.y;
  const std::int64_t work_bottom = work_top + monitor.work_size.height;
  if (std::int64_t{top} + height <= work_bottom) return std::nullopt;
  // With a work area from 30 to 1080, a window 800 high at 700 goes to 280; one 1200 high would
  // need -120 and stops at 30, so its top stays in the work area.
  const std::int64_t new_top = std::max(work_bottom - std::int64_t{height}, work_top);
  if (new_top >= top) return std::nullopt;
  return static_cast<std::int32_t>(new_top);
}

PanelState taken_place(PanelState state, platform::PhysicalPoint at, platform::PhysicalSize size,
                       std::uint32_t least) {
  state.at = std::array<std::int32_t, 2>{at.x, at.y};
  std::uint32_t height = size.height;
  // A folded window reports its bar's height: with 470 by 800 saved, a bar 600 by 44 is kept as
  // 600 by 800. With no saved size the height is taken as it comes.
  if (state.size && (state.folded || size.height < least)) height = (*state.size)[1];
  state.size = std::array<std::uint32_t, 2>{size.width, height};
  return state;
}

PanelState panel_state(app::App& app) {
  Panel* panel = app.try_state<Panel>();
  if (panel == nullptr) return {};
  std::lock_guard lock(panel->mutex);
  return panel->state;
}

void save_panel_state(app::App& app) {
  if (app.try_state<Panel>() == nullptr) return;
  const PanelState state = panel_state(app);
  const auto path = panel_path();
  if (!path) return;
  if (auto error = save_json(*path, state))
    log::warn(kLog, "panel: can't keep its place in {}: {}", path->string(), error.message());
}

void setup_panel(app::App& app) {
  std::optional<PanelState> read;
  if (auto path = panel_path()) read = load_json<PanelState>(*path);
  const bool out = read && read->out;
  // Managed before the job is spawned, because open_panel_window reads its place from there.
  app.manage<Panel>(read.value_or(PanelState{}));
  if (out) app.runtime().spawn(pop_out_again(app));
}

app::Result<> open_panel_window(app::App& app) {
  const PanelState state = panel_state(app);
  platform::Shell& shell = app.shell();
  platform::WindowSpec spec;
  spec.label = kPanel;
  spec.page = "panel.html";
  spec.title = "Tailbeacon";
  spec.width = kWidth;
  spec.height = kHeight;
  spec.min_width = kLeastUnfolded.width;
  spec.min_height = kLeastUnfolded.height;
  spec.decorations = false;
  spec.transparent = true;
  // Opened unseen, so the size, place and fold below are asked for before it's shown.
  spec.visible = false;
  spec.always_on_top = state.pinned;
  if (!shell.open_window(std::move(spec))) return app::Failure("the panel's window is open already");
  windows::browser_keys_off(app, kPanel);
  // The saved size is in physical pixels and the spec's in logical ones, so it's set afterwards; a
  // refusal is passed over and the default size stays.
  if (state.size) (void)shell.set_inner_size(kPanel, {(*state.size)[0], (*state.size)[1]});
  if (state.at) {
    const auto monitors = shell.monitors();
    if (monitors && on_some_monitor(*state.at, *monitors))
      (void)shell.set_outer_position(kPanel, {(*state.at)[0], (*state.at)[1]});
  }
  // After the size, since the fold takes its width from the window. `folded` is already true, so
  // the saved unfolded height survives.
  if (state.folded) (void)fold_panel_window(app, true);
  appicon::give_window_app_icon(app, kPanel);
  app.runtime().spawn(show_unless_shown(app));
  change_state(app, [](PanelState& s) { s.out = true; });
  save_panel_state(app);
  emit_panel_out(app, true);
  return {};
}

app::Result<> fold_panel_window(app::App& app, bool fold) {
  platform::Shell& shell = app.shell();
  const auto scale = shell.scale_factor(kPanel);
  const auto inner = shell.inner_size(kPanel);
  if (!scale || !inner) return app::Failure("the panel's window can't be read");
  const PanelState before = panel_state(app);
  // A fold that didn't happen mustn't be saved as one at exit.
  const auto undo = [&app, &before](const std::string& failure) -> app::Result<> {
    // Puts back only these two members; a place or pin changed meanwhile stays.
    change_state(app, [&before](PanelState& s) {
      s.folded = before.folded;
      s.size = before.size;
    });
    return app::Failure(failure);
  };
  if (fold) {
    // Set before the window shrinks: the resize event reaches taken_place, which must see `folded`
    // to keep the unfolded height. Folding twice mustn't save the bar's 44 either, hence the test.
    change_state(app, [&inner](PanelState& s) {
      if (!s.folded) s.size = std::array<std::uint32_t, 2>{inner->width, inner->height};
      s.folded = true;
    });
    const platform::PhysicalSize folded{inner->width, round_px(kBarHeight, *scale)};
    // The least height comes down first, as 44 lies under the unfolded least of 420.
    auto failure = in_turn([&] { return shell.set_min_inner_size(kPanel, kLeastFolded); },
                           [&] { return shell.set_max_inner_size(kPanel, kMostFolded); },
                           [&] { return shell.set_inner_size(kPanel, folded); });
    if (failure) return undo(*failure);
    return {};
  }
  const std::uint32_t height = restored_height(before.size, *scale);
  change_state(app, [](PanelState& s) { s.folded = false; });
  // The most height goes first; a least of 420 would otherwise stand above a most of 44.
  auto failure = in_turn([&] { return shell.set_max_inner_size(kPanel, std::nullopt); },
                         [&] { return shell.set_min_inner_size(kPanel, kLeastUnfolded); },
                         [&] {
                           return shell.set_inner_size(kPanel, {inner->width, height});
                         });
  if (failure) return undo(*failure);
  // Kept on its screen: only ever moved up.
  const auto monitor = shell.current_monitor(kPanel);
  const auto at = shell.outer_position(kPanel);
  if (!monitor || !at) return {};
  const auto top = raised_top(at->y, height, *monitor);
  if (!top) return {};
  if (auto moved = shell.set_outer_position(kPanel, {at->x, *top})) return undo(*moved);
  return {};
}

void remember_panel_place(app::App& app) {
  platform::Shell& shell = app.shell();
  const auto at = shell.outer_position(kPanel);
  const auto size = shell.inner_size(kPanel);
  if (!at || !size) return;
  // A minimised window's place is not its place.
  if (shell.is_minimised(kPanel) == true) return;
  const auto scale = shell.scale_factor(kPanel);
  const std::uint32_t least =
      scale ? floor_px(kLeastKeptHeight, *scale) : static_cast<std::uint32_t>(kLeastKeptHeight);
  change_state(app, [&](PanelState& s) { s = taken_place(s, *at, *size, least); });
}

// Changes the records and brings the main window back, without closing the panel: put_panel_back
// does that before calling.
void panel_put_back(app::App& app) {
  change_state(app, [](PanelState& s) { s.out = false; });
  save_panel_state(app);
  emit_panel_out(app, false);
  platform::Shell& shell = app.shell();
  if (!shell.has_window(kMain)) return;
  idle::bump_generation(app);
  idle::set_main_shown(app, true, false, "the panel put back");
  shell.request(kMain, platform::WindowRequest::unminimise);
  shell.request(kMain, platform::WindowRequest::show);
  shell.request(kMain, platform::WindowRequest::focus);
}

void on_panel_window_event(app::App& app, const platform::WindowEvent& event) {
  if (event.window != kPanel) return;
  switch (event.kind) {
    case platform::WindowEventKind::moved:
    case platform::WindowEventKind::resized:
      remember_panel_place(app);
      break;
    case platform::WindowEventKind::close_requested:
      remember_panel_place(app);
      panel_put_back(app);
      break;
    default:
      break;
  }
}

app::Result<> open_panel(app::App& app) {
  platform::Shell& shell = app.shell();
  if (shell.has_window(kPanel)) {
    shell.request(kPanel, platform::WindowRequest::unminimise);
    shell.request(kPanel, platform::WindowRequest::show);
    shell.request(kPanel, platform::WindowRequest::focus);
    return {};
  }
  // Opened by command the panel comes unfolded; pop_out_again goes straight to open_panel_window
  // and keeps the fold.
  change_state(app, [](PanelState& s) { s.folded = false; });
  return open_panel_window(app);
}

void put_panel_back(app::App& app) {
  if (app.shell().has_window(kPanel)) {
    // Before closing, while there's still a window to read the place from.
    remember_panel_place(app);
    app.shell().close_window(kPanel);
  }
  panel_put_back(app);
}

app::Result<> set_panel_pinned(app::App& app, bool on) {
  if (app.shell().has_window(kPanel)) {
    // A refused pin leaves the state and the file as they were; with no window the choice waits
    // for the next opening.
    if (auto failure = app.shell().set_always_on_top(kPanel, on)) return app::Failure(*failure);
  }
  change_state(app, [on](PanelState& s) { s.pinned = on; });
  save_panel_state(app);
  return {};
}

app::Result<> set_panel_folded(app::App& app, bool on) {
  if (app.shell().has_window(kPanel)) {
    auto folded = fold_panel_window(app, on);
    if (!folded.ok()) return folded;
  }
  change_state(app, [on](PanelState& s) { s.folded = on; });
  save_panel_state(app);
  return {};
}

PanelStatus panel_status(app::App& app) {
  const PanelState state = panel_state(app);
  // Both are needed: after a start the state can say out before the window has been opened.
  return {state.out && app.shell().has_window(kPanel), state.pinned, state.folded};
}

void register_panel_commands(app::Commands& commands) {
  commands.async("open_panel",
                 [](app::App& app) -> boost::asio::awaitable<app::Result<>> { co_return open_panel(app); });
  commands.sync_blocking("put_panel_back", &put_panel_back);
  commands.sync_blocking("set_panel_pinned", {"on"}, &set_panel_pinned);
  commands.sync_blocking("set_panel_folded", {"on"}, &set_panel_folded);
  commands.sync("panel_status", &panel_status);
}

}  // namespace tbn::panel
