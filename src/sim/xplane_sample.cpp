/*
 * Keeps the last value of each dataref in an XplaneState and answers from it. xplane_take_datagram
 * is the writer: it stores a reply's values, stamps the time and follows the change from air to
 * ground, so replies have to be taken in the order they came. Everything else only reads the state
 * through xplane_value, which turns a value that never came, or isn't finite, into none.
 * xplane_due and xplane_wait set the pace, and xplane_reading converts units, rounds and fills one
 * sample.
 */
#include "sim/xplane_sample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/helpers.h"
#include "sim/sim.h"

namespace tbn::xplane {
namespace {

constexpr double kKnotsPerMetrePerSecond = 1.9438444924406046;
constexpr double kMetresPerFoot = 0.3048;
constexpr double kSecondsPerDay = 86400;

// Half away from zero, to a multiple of `step`; kept in this form so that both simulators' readings
// round alike to the last bit.
double round_to(double value, double step) {
  return std::round(value / step) * step;
}

// This and the converters below hand an absent value on as absent, so a dataref that never came
// stays missing in the sample instead of reading as 0.
std::optional<double> rounded(std::optional<double> value) {
  if (!value) return std::nullopt;
  return std::round(*value);
}

std::optional<double> rounded_to(std::optional<double> value, double step) {
  if (!value) return std::nullopt;
  return round_to(*value, step);
}

std::optional<double> feet(std::optional<double> metres) {
  if (!metres) return std::nullopt;
  return std::round(*metres / kMetresPerFoot);
}

std::optional<double> knots(std::optional<double> metres_per_second) {
  if (!metres_per_second) return std::nullopt;
  return std::round(*metres_per_second * kKnotsPerMetrePerSecond);
}

std::optional<double> heading(std::optional<double> degrees) {
  if (!degrees) return std::nullopt;
  // Rounded before the remainder is taken, so 359.6 becomes 360 and then 0, never a heading of
  // 360. fmod keeps the sign, so -90 stays negative here and becomes 270 below.
  const double r = std::fmod(std::round(*degrees), 360.0);
  return r < 0 ? r + 360.0 : r;
}

std::optional<bool> non_zero(std::optional<double> value) {
  if (!value) return std::nullopt;
  return *value != 0;
}

// Unlike non_zero, an absent value is a plain false here.
bool set_and_non_zero(std::optional<double> value) {
  return value && *value != 0;
}

// Rounded, then held to the range of an unsigned 32-bit number.
std::uint32_t whole_u32(double value) {
  // Clamped before the cast, because converting a double outside the target's range is undefined.
  // NaN passes through clamp, so callers must hand in a finite value.
  return static_cast<std::uint32_t>(std::clamp(std::round(value), 0.0, 4294967295.0));
}

std::optional<std::string> transponder(std::optional<double> code) {
  if (!code) return std::nullopt;
  // The code comes as a number and has lost its leading zeros: 21 becomes "0021". 1280 is refused
  // for its 8, and 12000 for its fifth digit.
  std::string text = std::to_string(whole_u32(*code));
  if (text.size() < 4) text.insert(0, 4 - text.size(), '0');
  const bool octal =
      text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '7'; });
  if (!octal) return std::nullopt;
  return text;
}

// The engines whose values are read: the count when there are several, else the first, and all
// four when the count is unknown.
std::size_t engines_looked_at(std::optional<double> count) {
  if (!count) return 4;
  const double n = std::round(*count);
  // A count of 0 still looks at the first engine. The upper limit of 4 matches the engine entries
  // in the dataref table, so the index arithmetic in the loops below stays inside them.
  if (n < 2) return 1;
  return static_cast<std::size_t>(std::min(n, 4.0));
}

std::optional<double> fuel_flow_kgh(const XplaneState& state, std::size_t engines) {
  double sum = 0;
  for (std::size_t i = 0; i < engines; ++i) {
    // Relies on the engines' entries standing next to each other in Dataref. An engine without a
    // value adds nothing to the sum.
    if (auto ff = xplane_value(state, static_cast<Dataref>(engine_ff_0 + i))) sum += *ff;
  }
  const double per_hour = sum * 3600;
  // No flow at all is reported as none, not as 0. Otherwise kilograms per second become kilograms
  // per hour to the nearest 10: a sum of 0.3014 gives 1085.04, then 1090.
  if (!(per_hour > 0)) return std::nullopt;
  return round_to(per_hour, 10);
}

std::optional<bool> engines_running(const XplaneState& state, std::size_t engines) {
  // Stays none until some engine has a value, so false means that at least one engine reported and
  // none of those that did is running.
  std::optional<bool> any;
  for (std::size_t i = 0; i < engines; ++i) {
    if (auto running = xplane_value(state, static_cast<Dataref>(engine_running_0 + i))) {
      any = any.value_or(false) || *running != 0;
    }
  }
  return any;
}

std::optional<double> sim_rate(const XplaneState& state) {
  const auto speed = xplane_value(state, sim_speed);
  const auto ground = xplane_value(state, time_ground_speed);
  const bool speed_set = speed && *speed > 0;
  const bool ground_set = ground && *ground > 0;
  if (!speed_set && !ground_set) return std::nullopt;
  // A factor that is missing or not above 0 counts as 1 when the other is set. The product is
  // rounded to quarters: 2 and 4 give 8, and 1.1 alone gives 1.
  const double a = speed_set ? *speed : 1;
  const double b = ground_set ? *ground : 1;
  return std::round(a * b * 4) * 0.25;
}

// X-Plane gives the local day of the year and the UTC and local times of day. The day's UTC date
// is the local one shifted by the day the two times of day straddle, judged by the sun's offset at
// the aircraft's longitude; the year is the one that puts it nearest to now.
std::optional<double> sim_time(const XplaneState& state, double raw_longitude, double now_unix) {
  const double now = std::max(now_unix, 0.0);
  const auto zulu = xplane_value(state, zulu_time_sec);
  if (!zulu || !(*zulu > 0) || !(*zulu < kSecondsPerDay)) return std::nullopt;
  const auto date_days = xplane_value(state, local_date_days);
  const auto local_time = xplane_value(state, local_time_sec);
  const std::optional<double> d = rounded(date_days);
  // The day counts from 0 for 1 January, so 365 is the last day of a leap year. Without a usable
  // local date and time, only the UTC time of day and the computer's clock are left to go by.
  if (!d || !local_time || *d < 0 || *d > 365 || *local_time < 0 || *local_time >= kSecondsPerDay) {
    return sim::sim_clock_time(zulu, std::nullopt, now);
  }
  // The sun moves one degree in 86400 / 360 = 240 seconds; east is positive.
  const double solar_offset = raw_longitude * 240;
  // k is how many days the local date is ahead of the UTC date. At longitude 150 with local time
  // 02:00 and UTC 16:00, the solar offset is 36000 and k = 1 gives 86400 + 7200 - 57600 - 36000 =
  // 0, so the UTC date is the day before the local one.
  auto gap = [&](int k) { return std::abs(k * kSecondsPerDay + *local_time - *zulu - solar_offset); };
  int k = -1;
  for (int candidate : {0, 1}) {
    if (gap(candidate) < gap(k)) k = candidate;
  }
  // May fall outside the year, as -1 or 366. Adding it to the day number of 1 January below
  // carries it into the neighbouring year.
  const std::int64_t utc_day_of_year = static_cast<std::int64_t>(*d) - k;
  const std::int64_t year = civil_from_unix(now).year;
  std::optional<double> best;
  // The neighbouring years matter around New Year: with the computer at 2 January and the
  // simulator at 31 December, last year's date is the nearest.
  for (std::int64_t y = year - 1; y <= year + 1; ++y) {
    const auto new_year = checked_days_from_civil(y, 1, 1);
    if (!new_year) continue;
    const double candidate = static_cast<double>(*new_year + utc_day_of_year) * kSecondsPerDay + *zulu;
    if (!best || std::abs(candidate - now) < std::abs(*best - now)) best = candidate;
  }
  return best;
}

}  // namespace

std::optional<double> xplane_value(const XplaneState& state, Dataref index) {
  const double value = state.values[index];
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> xplane_value(const XplaneState& state, std::string_view path) {
  const auto it = std::find(XPLANE_DATAREFS.begin(), XPLANE_DATAREFS.end(), path);
  if (it == XPLANE_DATAREFS.end()) return std::nullopt;
  return xplane_value(state, static_cast<Dataref>(it - XPLANE_DATAREFS.begin()));
}

bool xplane_take_datagram(XplaneState& state, std::span<const std::uint8_t> datagram, Mono now) {
  const auto reply = decode_reply(datagram);
  if (!reply) return false;
  for (std::size_t i = 0; i < reply->size(); ++i) {
    const RrefPair pair = (*reply)[i];
    // A negative index wraps to a huge unsigned number, so the single comparison below rejects
    // both ends.
    const auto index = static_cast<std::uint32_t>(pair.index);
    // A value that isn't finite also replaces the older one, and the dataref then reads as none.
    if (index < kDatarefCount) state.values[index] = pair.value;
  }
  state.last_data = now;

  // The touchdown rate is the vertical speed of the last reply that still found the aircraft
  // airborne; a first sight of it on the ground, with nothing known before, is no touchdown.
  const auto ground = xplane_value(state, onground_any);
  // Losing sight of the ground state also forgets that the aircraft was airborne, so finding it on
  // the ground next records no touchdown.
  if (!ground) {
    state.on_ground = Ground::unknown;
  } else if (*ground == 0) {
    state.airborne_vs = xplane_value(state, vh_ind_fpm);
    state.on_ground = Ground::airborne;
  } else {
    // Only the step from airborne to ground counts; later replies on the ground leave the rate
    // alone. With -250 in the last airborne reply and -40 in the first one on the ground, -250 is
    // kept.
    if (state.on_ground == Ground::airborne) state.touchdown_fpm = state.airborne_vs;
    state.on_ground = Ground::on_ground;
  }
  return true;
}

namespace {

std::chrono::steady_clock::duration reading_interval(const XplaneState& state) {
  using namespace std::chrono_literals;
  const auto speed = xplane_value(state, groundspeed);
  const auto height = xplane_value(state, y_agl);
  // When either value is missing, the slower pace applies. 16 m/s (31 knots) at 90 m (295 feet) is
  // enough for the faster one.
  const bool low_and_fast =
      speed && height && *speed * kKnotsPerMetrePerSecond > 30 && *height / kMetresPerFoot < 300;
  return low_and_fast ? std::chrono::steady_clock::duration(200ms) : 1s;
}

}  // namespace

bool xplane_due(const XplaneState& state, Mono last_reading, Mono now) {
  // The interval comes from the present values, so descending below 300 feet at speed also
  // shortens a wait already begun.
  return now - last_reading >= reading_interval(state);
}

std::chrono::milliseconds xplane_wait(const XplaneState& state, std::optional<Mono> last_reading,
                                      std::optional<Mono> subscribed_at, Mono now) {
  using namespace std::chrono_literals;
  // Stays at now, and so gives no wait, when X-Plane has neither answered nor been asked yet.
  Mono until = now;
  if (!state.last_data) {
    if (subscribed_at) until = *subscribed_at + kXplaneResubscribe;
  } else {
    until = *state.last_data + kXplaneSilence;
    if (last_reading) until = std::min(until, *last_reading + reading_interval(state));
  }
  // Rounded up so that a pass doesn't wake just before its moment and find nothing due; 0.4 ms
  // left gives 1 ms. A moment already past gives 0.
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(until - now), 0ms);
}

std::optional<sim::SimAircraft> xplane_reading(const XplaneState& state, double now_unix) {
  if (set_and_non_zero(xplane_value(state, replay_mode))) return std::nullopt;
  const auto lat = xplane_value(state, latitude);
  const auto lon = xplane_value(state, longitude);
  // Where X-Plane puts the aircraft before a flight is loaded.
  if (!lat || !lon || (std::abs(*lat) < 0.000001 && std::abs(*lon) < 0.000001)) return std::nullopt;

  auto v = [&state](Dataref index) { return xplane_value(state, index); };
  const auto engine_count = v(acf_num_engines);
  const std::size_t looked_at = engines_looked_at(engine_count);

  sim::SimAircraft a;
  a.latitude = round_to(*lat, 0.00001);
  a.longitude = round_to(*lon, 0.00001);
  a.trueAltitudeFt = feet(v(elevation));
  // Falls back to the true altitude when the pilot's altimeter has no value.
  a.altitudeFt = v(altitude_ft_pilot) ? rounded(v(altitude_ft_pilot)) : a.trueAltitudeFt;
  a.altitudeAglFt = feet(v(y_agl));
  a.groundSpeedKt = knots(v(groundspeed));
  a.iasKt = rounded(v(indicated_airspeed));
  a.tasKt = knots(v(true_airspeed));
  a.mach = rounded_to(v(machno), 0.001);
  a.verticalSpeedFpm = rounded_to(v(vh_ind_fpm), 10);
  a.heading = heading(v(psi));
  a.headingMagnetic = heading(v(mag_psi));
  a.pitch = rounded_to(v(theta), 0.1);
  a.bank = rounded_to(v(phi), 0.1);
  a.gForce = rounded_to(v(g_nrml), 0.01);
  a.fuelKg = rounded(v(m_fuel_total));
  a.fuelFlowKgh = fuel_flow_kgh(state, looked_at);
  a.windHeading = rounded(v(wind_direction_degt));
  // The dataref is named for knots, but its value is metres per second.
  a.windSpeedKt = knots(v(wind_speed_kt));
  a.oatC = rounded(v(temperature_ambient_c));
  a.transponder = transponder(v(transponder_code));
  a.onGround = non_zero(v(onground_any));
  a.autopilot = non_zero(v(servos_on));
  if (auto brake = v(parking_brake_ratio)) a.parkingBrake = *brake > 0.5;
  a.gearDown = non_zero(v(gear_handle_down));
  // The reported count can differ from looked_at: 0 engines are reported as 0 although the first
  // one is read.
  if (engine_count) a.engines = std::min(whole_u32(*engine_count), 4u);
  a.enginesRunning = engines_running(state, looked_at);
  a.simRate = sim_rate(state);
  a.paused = set_and_non_zero(v(time_paused));
  a.crashed = non_zero(v(has_crashed));
  // Takes the longitude as received, not the rounded one.
  a.simTime = sim_time(state, *lon, now_unix);
  return a;
}

std::string xplane_sim_name(std::optional<double> version) {
  // Checked for NaN first, since whole_u32 can't take it. The number's length decides the divisor:
  // 121400 gives 12 and 11550 gives 11, while 9999 or less names no version.
  const std::uint32_t v = version && std::isfinite(*version) ? whole_u32(*version) : 0;
  if (v > 99999) return "X-Plane " + std::to_string(v / 10000);
  if (v > 9999) return "X-Plane " + std::to_string(v / 1000);
  return "X-Plane";
}

}  // namespace tbn::xplane
