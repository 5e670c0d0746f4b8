// The pacing of the "state" event: in a steady spell of flight that nobody watches, changes of the
// live readings alone go out at most every 5 seconds; a hidden main window gets the State at most
// once a minute; the pilot's input or a window's focus makes everything go out again. The record
// lives in the Store and is read and changed only under the Store's lock. What the Store asks of
// the pacing is declared here and defined by its rules' owner, the logbook (logbook/pace.cpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "records/flight_stage.h"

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

struct Pace {
  Mono changed_at{};  // when a change that matters to the steady spell was last seen
  Steady steady = Steady::none;
  std::optional<Watched> watched;  // none while steady is none
  std::optional<Mono> looking_until;
  bool main_focused = false;
  bool panel_focused = false;
};

bool is_idle(const Pace& pace, Mono now);

// Keeps the record up to date after a real change of the State; answers whether the change ended
// an idle spell, so that the live link loop is to be woken.
bool after_change(Pace& pace, const state::State& state, Mono now);

// Sends the State to the windows as the rules allow; called with the Store's lock held.
void emit_state(app::App& app, state::Guarded& guarded, Mono now);
// The deferred send's timer: after the delay, send_deferred on the runtime.
void emit_state_later(app::App& app, Duration delay);

// These reach into the Store under its lock (its friends).
// The deferred send itself: sends the State as it is now.
void send_deferred(app::App& app);
// A focus change of a window; any window but the main one and the panel only runs the idle test.
void set_window_shown(state::Store& store, app::App& app, int window, bool focused);
// The pilot touched the main page: everything goes out for the next minute.
void looking(app::App& app);

}  // namespace tbn::pace
