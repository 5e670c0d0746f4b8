// The recorder's step over one reading: whether a flight begins, takes off, bumps, touches down,
// bounces, goes around or parks, and its running figures. It only changes the recorder (and the
// logbook's set-up when a flight begins) and logs; no files, no locks, no other modules, so it can
// be driven by recorded readings in tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "logbook/logbook.h"

namespace tbn::logbook {

// The altitude the phase rules compare: the true one when the simulator gives it.
double altitude_of(const Reading& reading);

// Whether the later reading lies farther from the earlier one than the aircraft could have gone
// between them. `full` adds the long-absence test used once the aircraft has left.
bool moved_too_far(const Reading& earlier, const Reading& later, bool full = false);

// Whether the reading lies within 1 nm of a leg of the flight's track, heading its way (within 45
// degrees): a save from earlier in the flight, not a slew.
bool on_own_path(const std::vector<Point>& points, const Reading& reading);

// Keeps the track points not later than t.
void keep_points_until(std::vector<Point>& points, double t);

// Appends (t, offset) to a flight's clock marks when later than the last one, keeping at most 64 by
// dropping the inner mark that the line between its neighbours predicts best.
void record_clock_offset(std::vector<ClockMark>& marks, ClockMark mark);

// Follows the offset of the simulator's clock from the computer's for the flight in progress.
void check_sim_clock(FlightRecorder& recorder, const Reading& reading);

// Drops a flight in the air made only of the readings a simulator sends while it loads; whether it did.
bool drop_loading_readings(const Logbook& book, FlightRecorder& recorder);

// The code of a place, or "somewhere else".
std::string place_name_or_elsewhere(const std::optional<Place>& place);

// While the recorder's flight waits: records what the aircraft does elsewhere aside, and when that
// aside flight takes off for real, ends the waiting flight where it was last seen (answered) and
// goes on with the aside one.
std::optional<Logged> carry_on_aside(Logbook& book, FlightRecorder& recorder, const Reading& reading);

// One step of the flight's lifecycle; the flight that ended in it, if any. The caller holds the
// logbook's lock and finishes and saves what is answered.
std::optional<Logged> step_flight(Logbook& book, FlightRecorder& recorder, const Reading& reading);

}  // namespace tbn::logbook
