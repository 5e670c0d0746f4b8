// What the pilot's Discord profile shows: the activity made from a snapshot of the State, with a
// small memory between passes so that climb, cruise and descent don't flicker and the phase's text
// changes only now and then.
#pragma once

#include <cstddef>
#include <optional>

#include "app/state.h"
#include "desktop/discord_frames.h"
#include "link/overlay.h"

namespace tbn::discord {

enum class PresencePhase { not_flying, preflight, taxi_out, climb, cruise, descent, arrived };

// A different text of the phase's list at most this often, unless the phase changes.
inline constexpr double kRotationSeconds = 900;

// Kept by the presence thread between passes, across connections and across turning it off and on.
struct PresenceMemory {
  overlay::PhaseMemory trend;  // the overlay's classifier, keyed by the flight's id
  std::optional<std::size_t> text;
  double text_chosen = 0;  // Unix seconds
  std::optional<PresencePhase> phase;
  double phase_since = 0;  // Unix seconds
};

// `now` is Unix seconds with the fraction, whose nanoseconds pick a text.
Json build_activity(const state::State& state, PresenceMemory& memory, double now,
                    double rotation_seconds = kRotationSeconds);

}  // namespace tbn::discord
