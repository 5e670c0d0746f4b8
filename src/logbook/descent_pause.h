// The app's own pause of the simulator: following it until the simulator shows it is over, ending
// it from the pause card or the simulator's pause key, and what the card shows.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/commands.h"
#include "app/state.h"
#include "logbook/descent.h"
#include "platform/shell.h"

namespace tbn::descent {

inline constexpr std::string_view kNotPaused = "The app hasn't paused the sim";
inline constexpr std::string_view kNoSimToResume = "There's no sim to resume";
inline constexpr std::string_view kDidntPauseSaid =
    "The sim didn't pause: it may not take pauses from the app";

// How often the pause is looked at, and how long the simulator may take to show itself paused.
struct PauseTimings {
  std::chrono::milliseconds check{500};
  double unpaused_limit_s = 15;
};
// Tests shorten the wait.
void set_pause_timings(PauseTimings timings);

// One look at the app's pause (`at` and the rest in the section's `paused`): the reason it has
// ended, when it has ("the sim's closed", "unpaused in the sim", "the sim didn't pause"), the
// record then made inactive. `follow` is false once there is nothing more to follow.
struct PauseStep {
  bool follow = false;
  std::optional<std::string> reason;
};
PauseStep app_pause_step(state::DescentStatus& descent, state::SimStatus sim,
                         const std::optional<sim::SimAircraft>& aircraft, double now,
                         double unpaused_limit_s);

// The task started with each pause the app makes; it ends by itself.
void follow_app_pause(app::App& app);

// Asks the simulator to resume and ends the app's pause; `how` goes into the log.
app::Result<> resume_sim(app::App& app, const std::string& how);
// The simulator's own pause key while the app holds it paused resumes it.
void sim_pause_key_pressed(app::App& app);

// The card's record while the app's pause is on.
std::optional<AppPause> pause_card(app::App& app);
void hide_pause_card(app::App& app);

inline constexpr std::string_view kPauseCard = "pause";
// Logical pixels; the card's page fills it edge to edge.
inline constexpr struct { double width, height; } CARD_SIZE{584, 84};
// The card's window: a small bar over the simulator, across the top of the monitor the pilot is on.
platform::WindowSpec pause_card_window();
// Closes a card still open and opens a new one; a card that can't be made is logged and the pause
// stands without it.
void open_pause_card(app::App& app);

// The text every window shows as a short notice.
void say(app::App& app, const std::string& text);

}  // namespace tbn::descent
