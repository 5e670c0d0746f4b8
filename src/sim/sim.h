// Where the simulator threads meet: each sample, or the news that there is none, goes through
// reading_arrived to the logbook and the State. The first simulator to report is the one being read
// until it goes away; samples of the other are dropped meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/state.h"
#include "records/aircraft.h"

namespace tbn::app {
class App;
}

namespace tbn::sim {

enum class SimSource : std::uint8_t { none = 0, simconnect = 1, xplane = 2 };

// The simulator being read, for the whole process. Only reading_arrived claims it; the one that
// holds it releases it when its simulator goes away.
inline std::atomic<SimSource> reading_sim{SimSource::none};

// A report from simulator `sim`: the sample (none: connected, but no aircraft), the touchdown
// vertical speed for the logbook, the simulator's name, and whether it stopped flying (only read
// without a sample). Dropped while the other simulator is being read.
void reading_arrived(app::App& app, SimSource sim, std::optional<SimAircraft> sample,
                     std::optional<double> touchdown, std::optional<std::string> sim_name,
                     bool stopped_flying);

// X-Plane fell silent: releases it and, when nothing else is being read, empties the State's
// simulator members.
void xplane_gone(app::App& app);

// The State's simulator members when no simulator is connected.
void set_sim_closed(app::App& app);
// The State's simulator members for one report; the logbook section too when a view is given.
void set_reading(app::App& app, state::SimStatus status, const std::optional<std::string>& sim_name,
                 std::optional<SimAircraft> sample, std::optional<state::LogbookView> logbook);

// Asks the simulator being read to pause (false) or resume (true). False when no simulator can be
// asked.
bool request_sim_pause(bool resume);

// The one pause request waiting for the SimConnect session, which carries it out on its own
// thread: a new request replaces one still waiting. Posted with the monotonic time of the asking.
void post_pause_request(bool resume, std::chrono::steady_clock::time_point now);
// Empties the slot; none when it was empty or its request has waited 5 s or more.
std::optional<bool> take_pause_request(std::chrono::steady_clock::time_point now);

// A simulator's UTC time of day (seconds since its midnight) placed on the date nearest to `now`
// (Unix seconds), as Unix seconds. `date` is (month, day) when the simulator gives one. None
// without a time of day strictly inside the day.
std::optional<double> sim_clock_time(std::optional<double> time_of_day,
                                     std::optional<std::pair<double, double>> date, double now);

}  // namespace tbn::sim
