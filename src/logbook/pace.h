// The pacing of the "state" event: in a steady spell of flight that nobody watches, changes of the
// live readings alone go out at most every 5 seconds; a hidden main window gets the State at most
// once a minute; the pilot's input or a window's focus makes everything go out again. The record
// lives in the Store and is read and changed only under the Store's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "logbook/records_views.h"

namespace tbn::app {
class App;
}

namespace tbn::state {
struct State;
struct Guarded;
class Store;
}  // namespace tbn::state

namespace tbn::pace {

using Mono = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// A steady spell counts as idle once nothing that matters has changed for this long.
inline constexpr std::chrono::seconds quiet_time{30};
// Everything goes out for this long after the pilot's input or after a window loses the focus.
inline constexpr std::chrono::seconds looking_time{60};
// While idle, a change of live readings alone goes out at most this often.
inline constexpr std::chrono::seconds live_interval{5};
// While the main window is hidden, it gets the State at most this often.
inline constexpr std::chrono::seconds hidden_main_interval{60};

enum class Steady { none, cruise, parked };

// The values whose change ends a steady spell.
struct Watched {
  std::optional<double> simRate;
  std::optional<std::uint64_t> leg;
  std::optional<std::pair<std::string, std::uint32_t>> plan;  // id and revision
  bool paused = false;
  bool slew = false;
  bool held = false;
  std::optional<logbook::FlightStage> stage;  // the current flight's
};
bool same(const Watched& a, const Watched& b);
Watched watched_of(const state::State& state);

struct Pace {
  Mono changed_at{};  // when a change that matters to the steady spell was last seen
  Steady steady = Steady::none;
  std::optional<Watched> watched;  // none while steady is none
  std::optional<Mono> looking_until;
  bool main_focused = false;
  bool panel_focused = false;
};

bool is_idle(const Pace& pace, Mono now);
Steady steady_kind(const state::State& state);

// Keeps the record up to date after a real change of the State; answers whether the change ended
// an idle spell, so that the live link loop is to be woken.
bool after_change(Pace& pace, const state::State& state, Mono now);

// The live readings: the sample's numbers but simRate, the plan's progress, alongNm, toGoNm, eteS and
// eta, the current flight's distanceNm, progress, maxAltitudeFt and maxSpeedKt.
bool same_apart_from_live(const state::State& a, const state::State& b);

// Whether the windows would get the same State: members that are never written don't count.
bool same_as_sent(const state::State& a, const state::State& b);

// Sends the State to the windows as the rules allow; called with the Store's lock held.
void emit_state(app::App& app, state::Guarded& guarded, Mono now);
// The deferred send's timer: after the delay, send_deferred on the runtime.
void emit_state_later(app::App& app, Duration delay);
// The deferred send itself: sends the State as it is now.
void send_deferred(app::App& app);

inline constexpr int main_window = 0;
inline constexpr int panel_window = 1;
// main_window for "main", panel_window for "panel", -1 for any other label.
int window_index(std::string_view label);
// A focus change of a window; any window but the main one and the panel only runs the idle test.
void set_window_shown(state::Store& store, app::App& app, int window, bool focused);
// The pilot touched the main page: everything goes out for the next minute.
void looking(app::App& app);
// The command "looking": no arguments, answers null.
std::string looking_json(app::App& app, std::string_view args);

}  // namespace tbn::pace
