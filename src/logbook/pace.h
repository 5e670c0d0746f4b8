// The rules of the State's pacing (see app/pace.h, whose calls are defined here): which changes
// end a steady spell, what counts as the same State, the windows' focus and the pilot's touch.
#pragma once

#include <string>
#include <string_view>

#include "app/pace.h"
#include "logbook/records_views.h"

namespace tbn::app {
class Commands;
}

namespace tbn::state {
struct State;
class Store;
}  // namespace tbn::state

namespace tbn::pace {

bool same(const Watched& a, const Watched& b);
Watched watched_of(const state::State& state);
Steady steady_kind(const state::State& state);

// The live readings: the sample's numbers but simRate, the plan's progress, alongNm, toGoNm, eteS and
// eta, the current flight's distanceNm, progress, maxAltitudeFt and maxSpeedKt.
bool same_apart_from_live(const state::State& a, const state::State& b);

// Whether the windows would get the same State: members that are never written don't count.
bool same_as_sent(const state::State& a, const state::State& b);

inline constexpr int main_window = 0;
inline constexpr int panel_window = 1;
// main_window for "main", panel_window for "panel", -1 for any other label.
int window_index(std::string_view label);
// The command "looking": no arguments, answers null.
std::string looking_json(app::App& app, std::string_view args);
void register_pace_commands(app::Commands& commands);

}  // namespace tbn::pace
