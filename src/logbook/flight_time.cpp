/*
 * Holds the logbook's arithmetic on numbers and time. The number functions round and print with a
 * chosen rule for halves, the time functions turn Unix seconds into dates, ids and a night test,
 * and flight_pauses feeds air_seconds, which takes the pauses off the time between takeoff and
 * touchdown. Nothing is kept between calls; the current time and the local offset come from the
 * Clock passed in.
 */
#include "logbook/flight_time.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace tbn::logbook {

namespace {

constexpr double kRadians = 0.017453292519943295;
constexpr double kDegrees = 57.29577951308232;

// Whether value lies exactly halfway between two neighbours `decimals` decimals apart: written as
// m * 2^e with m odd, that is exactly when e is -(decimals + 1).
bool exact_tie(double value, int decimals) {
  // Zero has no odd m to look for.
  if (value == 0) return false;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);
  // Scaled by 2^53, the fraction becomes a whole number, and its trailing zero bits then move into
  // the exponent. For 2.5 this gives 5 * 2^-1, a tie at 0 decimals; 0.125 is 1 * 2^-3, a tie at 2.
  auto mantissa = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  const int zeros = std::countr_zero(mantissa);
  exponent += zeros;
  return exponent == -(decimals + 1);
}

double wrapped_angle(double degrees) {
  // fmod keeps the sign of its first argument, so -30 comes back as -30 and is lifted to 330.
  const double angle = std::fmod(degrees, 360.0);
  return angle < 0 ? angle + 360.0 : angle;
}

// IEEE total order, so that not-a-number starts sort in a fixed place instead of breaking the sort.
std::int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<std::int64_t>(value);
  // Negative numbers have their lower 63 bits flipped, because their raw bits grow as the value
  // falls.
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rounding and number texts

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  // The product is itself rounded in binary: 1.005 * 100 falls just under 100.5, so two decimals
  // give 1.0.
  return std::round(value * scale) / scale;
}

std::string decimal_text(double value, int decimals, Ties ties) {
  if (!std::isfinite(value)) return {};
  decimals = std::clamp(decimals, 0, 17);
  // The formatting rounds an exact halfway value to even; one step outward makes it go away from zero.
  if (ties == Ties::away_from_zero && exact_tie(value, decimals)) {
    // At two decimals 0.125 would print as "0.12"; the next double above it prints as "0.13".
    value = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
  }
  // The largest double has 309 digits before the point; with a sign, the point and 17 decimals it
  // still fits.
  std::array<char, 400> buffer;
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  std::string text(buffer.data(), written.ptr);
  // Only signs, zeros and the point are left when the value rounded to zero, as -0.004 does at two
  // decimals.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Time

double now_unix_seconds(const Clock& clock) {
  const double now = clock.now_unix_seconds();
  // Written so that a time that is not a number also becomes 0.
  return now > 0 ? now : 0;
}

CivilTime local_date_time(double t, std::optional<int> offset_minutes, const Clock& clock) {
  const int offset = offset_minutes ? *offset_minutes : clock.utc_offset_minutes();
  // The moment is shifted and then read as if it were UTC: an offset of 120 adds 7200 seconds.
  return civil_from_unix(t + offset * 60.0);
}

std::string iso_utc_time(double t) {
  const CivilTime c = civil_from_unix(t);
  // Compiled: the GPX of a long flight writes one for each of its points.
  return fmt::format(FMT_COMPILE("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z"), c.year, c.month, c.day, c.hour,
                     c.minute, c.second);
}

std::string flight_id_at(double t) {
  const CivilTime c = civil_from_unix(t);
  return fmt::format("{:04}{:02}{:02}-{:02}{:02}{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// Checks the form and not the ranges, so "99999999-999999" passes.
bool is_flight_id(std::string_view text) {
  if (text.size() != 15) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 ? c != '-' : (c < '0' || c > '9')) return false;
  }
  return true;
}

bool is_night(double lat, double lon, double t) {
  // Days since the J2000 epoch, which the Sun's position below is reckoned from.
  const double n = (t - 946728000.0) / 86400.0;
  const double g = wrapped_angle(357.528 + 0.9856003 * n) * kRadians;
  const double ecliptic =
      wrapped_angle(280.46 + 0.9856474 * n + 1.915 * std::sin(g) + 0.02 * std::sin(2 * g)) * kRadians;
  const double obliquity = (23.439 - 0.0000004 * n) * kRadians;
  const double ra = std::atan2(std::cos(obliquity) * std::sin(ecliptic), std::cos(ecliptic));
  const double dec = std::asin(std::sin(obliquity) * std::sin(ecliptic));
  // Sidereal time at Greenwich in hours; times 15 it becomes degrees, to which the longitude,
  // positive to the east, is added.
  double gmst = std::fmod(18.697374558 + 24.06570982441908 * n, 24.0);
  if (gmst < 0) gmst += 24.0;
  const double hour_angle = (gmst * 15.0 + lon) * kRadians - ra;
  const double phi = lat * kRadians;
  const double elevation =
      std::asin(std::sin(phi) * std::sin(dec) + std::cos(phi) * std::cos(dec) * std::cos(hour_angle)) *
      kDegrees;
  return elevation < -6.0;
}

// ---------------------------------------------------------------------------------------------
// A flight's time

std::vector<PauseSpan> flight_pauses(std::span<const Point> points, std::span<const PauseSpan> pauses,
                                     double start, double end) {
  std::vector<PauseSpan> found;
  for (const PauseSpan& pause : pauses) {
    // fmax and fmin ignore a not-a-number bound, leaving the pause's own value.
    const PauseSpan clipped{std::fmax(pause.from, start), std::fmin(pause.to, end)};
    // A pause wholly outside the span ends up with its end before its start and is dropped here.
    if (clipped.to > clipped.from) found.push_back(clipped);
  }
  for (std::size_t i = 1; i < points.size(); ++i) {
    const Point& p = points[i - 1];
    const Point& q = points[i];
    // A gap in the track must lie wholly inside the span; unlike a recorded pause it is not
    // clipped.
    if (!(start <= p.t && q.t <= end)) continue;
    // Three miles in 90 seconds is 120 knots, so a mere hole in the track at cruise speed covers
    // too much ground to count.
    if (q.t - p.t > 90 && distance_nm(p.lat, p.lon, q.lat, q.lon) < 3) found.push_back({p.t, q.t});
  }
  std::stable_sort(found.begin(), found.end(), [](const PauseSpan& a, const PauseSpan& b) {
    return total_order_key(a.from) < total_order_key(b.from);
  });
  // Needs the order from the sort. A recorded pause of 100 to 200 and its track gap of 95 to 205
  // become one span of 110 seconds, so air_seconds doesn't take the same time off twice.
  std::vector<PauseSpan> merged;
  for (const PauseSpan& pause : found) {
    if (!merged.empty() && pause.from <= merged.back().to) {
      merged.back().to = std::fmax(merged.back().to, pause.to);
    } else {
      merged.push_back(pause);
    }
  }
  return merged;
}

std::optional<double> air_seconds(const Logged& flight) {
  if (flight.imported && flight.imported->airS) return flight.imported->airS;
  if (!flight.takeoff) return std::nullopt;
  const double start = flight.takeoff->t;
  // Without a touchdown the time runs to the flight's end.
  const double end = flight.touchdown ? flight.touchdown->t : flight.ended;
  double paused = 0;
  for (const PauseSpan& pause : flight_pauses(flight.points, flight.pauses, start, end)) {
    paused += pause.to - pause.from;
  }
  return std::max(end - start - paused, 0.0);
}

}  // namespace tbn::logbook
