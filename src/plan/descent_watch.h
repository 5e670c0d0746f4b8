// The watch over the flight toward the top of descent: once per pass of the worker that publishes
// the plan it ties the per-plan switches to the plan flown, sounds the reminder once, and decides
// whether the simulator is to be paused at the top of descent or at a waypoint the pilot marked.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/state.h"
#include "plan/plan.h"

namespace tbn::descent {

struct PausedAt {
  std::string ident;
  double lat = 0;
  double lon = 0;
};

// The watch's own memory for the plan it belongs to.
struct WatchMemory {
  std::optional<std::string> key;
  std::optional<double> last_along;
  std::optional<double> descending_since;
  std::vector<PausedAt> paused_at;
  bool seen_ahead = false;
};

// One process's memory, behind its own lock (a managed state).
struct DescentWatch {
  std::mutex mutex;
  WatchMemory memory;
};

struct PauseWaypoint {
  std::string ident;
  double lat = 0;
  double lon = 0;
  double atNm = 0;
};

// What one call decided.
struct Decision {
  std::optional<PauseWaypoint> waypoint;
  bool pause_tod = false;
  bool tod_done = false;
  std::optional<std::string> reason;  // "gone by" or "already on the way down"
};

// The plan's id, ":" and its SimBrief OFP id.
std::string plan_key(const plan::FlightPlan& plan);

// What the snapshot tells the decision.
struct WatchInput {
  std::optional<std::string> key;
  std::optional<double> left_nm;  // distance to the top of descent, negative past it
  bool pause_on = false;
  bool pause_done = false;
};

// Step 4 of the watch on its memory: a pure function of the snapshot, the plan and the time.
Decision decide(WatchMemory& memory, const WatchInput& input, const state::State& snapshot,
                const std::optional<plan::FlightPlan>& plan, double now);

// One pass of the watch.
void check_top_of_descent(app::App& app);

}  // namespace tbn::descent
