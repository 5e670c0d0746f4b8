// Changes of the route from a waypoint's menu (direct-to, taking a waypoint out, undo) and the
// waypoint pauses, with the steps every change of the route shares: the page's check of the route
// it numbered, where the aircraft is along it, and carrying the pauses over to the new route.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "plan/plan_state.h"

namespace tbn::plan {

// The leg the aircraft is nearest, while it flies with a known position, and that position.
struct AircraftLeg {
  std::size_t leg = 0;
  double lat = 0;
  double lon = 0;
};
std::optional<AircraftLeg> aircraft_leg(const state::State& state, const std::vector<Fix>& fixes);

inline constexpr std::string_view kRouteChanged = "The route's just changed: try that again";

// The page's check: the plan it numbered its waypoints on is still the one to edit.
bool same_route(const FlightPlan& plan, const std::string& plan_id, std::uint32_t revision);

std::vector<Fix> paused_fixes(const std::vector<Fix>& fixes);
// Turns every pause of the new route off, then back on at the waypoint each paused fix still has
// (same ident, not an airport or "PPOS", within 1 nm); the idents of the pauses that found none.
std::vector<std::string> carry_pauses(std::vector<Fix>& fixes, const std::vector<Fix>& paused);
std::optional<std::string> pause_text(const std::vector<std::string>& idents);
// Logs the sentence about lost pauses and sends it to every window as "pause-said".
void say_pause(app::App& app, const std::vector<std::string>& idents);

// The commands' logic on the plan to edit, the caller holding Plans. Each gives the idents of the
// pauses lost, or the sentence that refuses the change (nothing changed then).
app::Result<std::vector<std::string>> remove_fix(PlansContent& plans, FlightPlan plan, std::uint64_t index,
                                                 const std::optional<AircraftLeg>& leg);
app::Result<std::vector<std::string>> direct_to(PlansContent& plans, FlightPlan plan, std::uint64_t index,
                                                const std::optional<AircraftLeg>& leg);
// Sets or clears the pause at a waypoint: its ident, or the refusal.
app::Result<std::string> set_pause(FlightPlan& plan, std::uint64_t index, bool on,
                                   const std::optional<AircraftLeg>& leg);

// The commands' work, each under plan_command_lock; answers as the page gets them.
app::Result<std::string> remove_fix_command(app::App& app, std::uint64_t index, const std::string& plan_id,
                                            std::uint32_t revision);
app::Result<std::string> direct_to_command(app::App& app, std::uint64_t index, const std::string& plan_id,
                                           std::uint32_t revision);
app::Result<> undo_route_command(app::App& app);
app::Result<std::string> set_waypoint_pause_command(app::App& app, std::uint64_t index,
                                                    const std::string& plan_id, std::uint32_t revision,
                                                    bool on);

}  // namespace tbn::plan
