// The logbook's small shared pure functions of time: the current time, local dates, flight ids, the
// night test, a flight's pauses and its time in the air; and the rounding and number texts that the
// landing report and the CSV row share, so that both rounding rules live in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/helpers.h"
#include "logbook/records.h"

namespace tbn::logbook {

// ---------------------------------------------------------------------------------------------
// Rounding and number texts

enum class Ties { away_from_zero, to_even };

// Rounds to the nearest multiple of 10^-decimals, halves away from zero.
double round_to(double value, int decimals);

// Plain decimal text with exactly `decimals` decimals (0 to 17), "." as the point and no grouping.
// `ties` decides a value lying exactly halfway. A result that rounds to zero has no minus sign.
// Empty for a value that is not finite.
std::string decimal_text(double value, int decimals, Ties ties = Ties::away_from_zero);

// ---------------------------------------------------------------------------------------------
// Time

// The clock's time, never before the epoch (0 then).
double now_unix_seconds(const Clock& clock);

// The date and time of `t` shifted by `offset_minutes`, or by the clock's current offset without one.
CivilTime local_date_time(double t, std::optional<int> offset_minutes, const Clock& clock);

// "YYYY-MM-DDTHH:MM:SSZ" of the moment in UTC, from its floor; not a number counts as 0.
std::string iso_utc_time(double t);

// "YYYYMMDD-HHMMSS" of the moment in UTC; the fraction of a second is dropped.
std::string flight_id_at(double t);

// Whether the text has the flight-id form. Every id from outside passes here before it names a file.
bool is_flight_id(std::string_view text);

// Whether the Sun is more than 6 degrees below the horizon there and then (civil twilight over).
bool is_night(double lat, double lon, double t);

// ---------------------------------------------------------------------------------------------
// A flight's time

// The pauses within [start, end], sorted and merged: the recorded ones clipped to the span and the
// gaps in the track where the simulator stood still (over 90 s between two points under 3 nm apart).
std::vector<PauseSpan> flight_pauses(std::span<const Point> points, std::span<const PauseSpan> pauses,
                                     double start, double end);

// Seconds from takeoff to touchdown (or to the end) less the pauses; an import's own figure wins.
std::optional<double> air_seconds(const Logged& flight);

}  // namespace tbn::logbook
