// The popped-out panel: the main window's views in a window of their own, frameless and
// see-through, that can be pinned on top, folded to its bar and put back. It comes back where it
// was, at its size, and pops out again at the next start when it was out. Kept in panel.json.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "core/record.h"
#include "platform/shell.h"

namespace tbn::panel {

inline constexpr std::string_view kPanel = "panel";

// panel.json, keys in this order. Positions and sizes are physical pixels; `size` is the unfolded
// inner size.
struct PanelState {
  bool out = false;
  bool pinned = false;
  bool folded = false;
  std::optional<std::array<std::int32_t, 2>> at;
  std::optional<std::array<std::uint32_t, 2>> size;

  friend bool operator==(const PanelState&, const PanelState&) = default;

  static constexpr auto describe() {
    using namespace rec;
    using P = PanelState;
    return record("PanelState", member("out", &P::out, defaulted), member("pinned", &P::pinned, defaulted),
                  member("folded", &P::folded, defaulted), member("at", &P::at, defaulted | skip),
                  member("size", &P::size, defaulted | skip));
  }
};

// The managed state.
struct Panel {
  explicit Panel(PanelState state_) : state(std::move(state_)) {}
  std::mutex mutex;
  PanelState state;  // under mutex
};

struct PanelStatus {
  bool out = false;
  bool pinned = false;
  bool folded = false;
  static constexpr auto describe() {
    using namespace rec;
    return record("PanelStatus", member("out", &PanelStatus::out), member("pinned", &PanelStatus::pinned),
                  member("folded", &PanelStatus::folded));
  }
};

// Logical pixels to physical ones at `scale`: rounded half away from zero, or down, and held to
// 0 .. 4294967295.
std::uint32_t round_px(double logical, double scale);
std::uint32_t floor_px(double logical, double scale);

// Whether a window whose outer corner is `at` lies on one of the monitors: its point 60 right of
// and 16 below the corner falls within a monitor's whole rectangle.
bool on_some_monitor(const std::array<std::int32_t, 2>& at, const std::vector<platform::Monitor>& monitors);
// The height unfolding restores: the saved one when it is worth keeping, else 800 logical.
std::uint32_t restored_height(const std::optional<std::array<std::uint32_t, 2>>& saved, double scale);
// The new outer top that keeps `height` within the work area, when the window must move up for it.
std::optional<std::int32_t> raised_top(std::int32_t top, std::uint32_t height,
                                       const platform::Monitor& monitor);
// The place taken from a move or resize: the new corner and size, the old height kept when folded
// or under `least`.
PanelState taken_place(PanelState state, platform::PhysicalPoint at, platform::PhysicalSize size,
                       std::uint32_t least);

// The state; the defaults before setup_panel.
PanelState panel_state(app::App& app);
void save_panel_state(app::App& app);
void setup_panel(app::App& app);

app::Result<> open_panel_window(app::App& app);
app::Result<> fold_panel_window(app::App& app, bool fold);
void remember_panel_place(app::App& app);
void panel_put_back(app::App& app);
void on_panel_window_event(app::App& app, const platform::WindowEvent& event);

app::Result<> open_panel(app::App& app);
void put_panel_back(app::App& app);
app::Result<> set_panel_pinned(app::App& app, bool on);
app::Result<> set_panel_folded(app::App& app, bool on);
PanelStatus panel_status(app::App& app);

void register_panel_commands(app::Commands& commands);

}  // namespace tbn::panel
