/*
 * Turns raw SimConnect messages into a record of what the simulator has reported, and that record
 * into readings for the rest of the program. define_sim_data registers the data and events first,
 * because the ids it hands out are the ones the later messages are decoded by. take_message then
 * routes each message to a handler that updates the SessionState, where values stay until newer
 * ones replace them. build_reading combines the stored values into one rounded sample or finds
 * that there is no aircraft. Bits in the state tell a value that never came from a real zero, and
 * the caller passes the time in, so no clock is read here.
 */
#include "sim/simconnect_decode.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/helpers.h"
#include "core/log.h"
#include "core/text.h"
#include "sim/sim.h"
#include "sim/simconnect_types.h"

namespace tbn::simconnect {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLog = "sim";
constexpr double kKgPerPound = 0.45359237;
constexpr double kSecondsPerDay = 86400;

// Datum ids by name, resolved when compiling so that a misspelt name fails the build.
constexpr std::size_t numeric(std::string_view name) {
  for (std::size_t i = 0; i < NUMERIC_DATUMS.size(); ++i) {
    if (NUMERIC_DATUMS[i].name == name) return i;
  }
  throw std::logic_error("no such numeric datum");
}
constexpr std::size_t text(std::string_view name) {
  for (std::size_t i = 0; i < TEXT_DATUMS.size(); ++i) {
    if (TEXT_DATUMS[i] == name) return i;
  }
  throw std::logic_error("no such text datum");
}

// Each of these positions serves three purposes: the index into the datum table, the datum id sent
// in define_sim_data, and the bit in numbers_seen. Reordering the table is harmless because they
// are all looked up by name.
constexpr std::size_t kLatitude = numeric("PLANE LATITUDE");
constexpr std::size_t kLongitude = numeric("PLANE LONGITUDE");
constexpr std::size_t kAltitude = numeric("PLANE ALTITUDE");
constexpr std::size_t kIndicatedAltitude = numeric("INDICATED ALTITUDE");
constexpr std::size_t kAltitudeAgl = numeric("PLANE ALT ABOVE GROUND");
constexpr std::size_t kGroundSpeed = numeric("GROUND VELOCITY");
constexpr std::size_t kIas = numeric("AIRSPEED INDICATED");
constexpr std::size_t kTas = numeric("AIRSPEED TRUE");
constexpr std::size_t kMach = numeric("AIRSPEED MACH");
constexpr std::size_t kVerticalSpeed = numeric("VERTICAL SPEED");
constexpr std::size_t kHeadingTrue = numeric("PLANE HEADING DEGREES TRUE");
constexpr std::size_t kHeadingMagnetic = numeric("PLANE HEADING DEGREES MAGNETIC");
constexpr std::size_t kPitch = numeric("PLANE PITCH DEGREES");
constexpr std::size_t kBank = numeric("PLANE BANK DEGREES");
constexpr std::size_t kGForce = numeric("G FORCE");
constexpr std::size_t kFuel = numeric("FUEL TOTAL QUANTITY WEIGHT");
constexpr std::size_t kFuelFlow1 = numeric("ENG FUEL FLOW PPH:1");
constexpr std::size_t kWindDirection = numeric("AMBIENT WIND DIRECTION");
constexpr std::size_t kWindSpeed = numeric("AMBIENT WIND VELOCITY");
constexpr std::size_t kTemperature = numeric("AMBIENT TEMPERATURE");
constexpr std::size_t kTransponder = numeric("TRANSPONDER CODE:1");
constexpr std::size_t kOnGround = numeric("SIM ON GROUND");
constexpr std::size_t kAutopilot = numeric("AUTOPILOT MASTER");
constexpr std::size_t kParkingBrake = numeric("BRAKE PARKING POSITION");
constexpr std::size_t kGearHandle = numeric("GEAR HANDLE POSITION");
constexpr std::size_t kEngines = numeric("NUMBER OF ENGINES");
constexpr std::size_t kCombustion1 = numeric("GENERAL ENG COMBUSTION:1");
constexpr std::size_t kSimulationRate = numeric("SIMULATION RATE");
constexpr std::size_t kSlew = numeric("IS SLEW ACTIVE");
constexpr std::size_t kGpsActive = numeric("GPS IS ACTIVE FLIGHT PLAN");
constexpr std::size_t kWaypointDistance = numeric("GPS WP DISTANCE");
constexpr std::size_t kWaypointEte = numeric("GPS WP ETE");
constexpr std::size_t kDestinationDistance = numeric("GPS TARGET DISTANCE");
constexpr std::size_t kDestinationEte = numeric("GPS ETE");
constexpr std::size_t kTouchdown = numeric("PLANE TOUCHDOWN NORMAL VELOCITY");
constexpr std::size_t kCamera = numeric("CAMERA STATE");
constexpr std::size_t kZuluTime = numeric("ZULU TIME");
constexpr std::size_t kZuluDay = numeric("ZULU DAY OF MONTH");
constexpr std::size_t kZuluMonth = numeric("ZULU MONTH OF YEAR");
constexpr std::size_t kCrashFlag = numeric("CRASH FLAG");
constexpr std::size_t kCrashSequence = numeric("CRASH SEQUENCE");
// fuel_flow and engines_running reach engines 2 to 4 by adding 1 to 3 to the first engine's
// position, so the four entries must stay next to each other in the table.
static_assert(numeric("ENG FUEL FLOW PPH:4") == kFuelFlow1 + 3);
static_assert(numeric("GENERAL ENG COMBUSTION:4") == kCombustion1 + 3);

constexpr std::size_t kTitle = text("TITLE");
constexpr std::size_t kAtcId = text("ATC ID");
constexpr std::size_t kAtcAirline = text("ATC AIRLINE");
constexpr std::size_t kAtcFlightNumber = text("ATC FLIGHT NUMBER");
constexpr std::size_t kAtcModel = text("ATC MODEL");
constexpr std::size_t kNextWaypoint = text("GPS WP NEXT ID");

// Drops the fraction, which shifts the limits it is compared with: 4.9 s gives 4 and passes a "<
// 5" test, and "<= 2" lets through anything under 3 s.
std::int64_t whole_seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The one way stored numbers are read here. A datum that never came and one that came as NaN or
// infinity both read as none, so callers need no finiteness test of their own.
std::optional<double> number(const SessionState& state, std::size_t id) {
  if (!(state.numbers_seen >> id & 1)) return std::nullopt;
  const double value = state.numbers[id];
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------------------------------------
// Text

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The simulator's untranslated text keys stand in for texts it has not filled in.
std::optional<std::string> text_filter(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  if (text->starts_with("TT:") || text->starts_with("$$:") || contains(*text, "ATCCOM.")) return std::nullopt;
  return text;
}

// ---------------------------------------------------------------------------------------------
// Numbers

// Minus zero reads as zero.
std::optional<double> finite(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value + 0.0;
}

std::optional<double> rounded(std::optional<double> value) {
  if (!value) return std::nullopt;
  return finite(std::round(*value));
}

// Rounds to the nearest multiple of step: 1234 with step 10 gives 123.4, then 123, then 1230. A
// result that overflows becomes none.
std::optional<double> rounded_to(std::optional<double> value, double step) {
  if (!value) return std::nullopt;
  return finite(std::round(*value / step) * step);
}

// Rounding comes before the wrap so that 359.6 becomes 360 and then 0, never 360. A negative
// heading is moved up by a turn: -10 gives 350. The result lies from 0 to 359.
std::optional<double> heading(std::optional<double> degrees) {
  if (!degrees) return std::nullopt;
  const double r = std::fmod(std::round(*degrees), 360.0);
  return finite(r < 0 ? r + 360.0 : r);
}

// Nose up and right wing down are positive, the other way round from the simulator.
std::optional<double> attitude(std::optional<double> degrees) {
  // Dividing by -0.1 and multiplying by 0.1 flips the sign and rounds to a tenth in one go: 2.34
  // gives -23.4, then -23, then -2.3.
  if (!degrees) return std::nullopt;
  return finite(std::round(*degrees / -0.1) * 0.1);
}

// Any fraction counts as true here, so 0.3 is true; rounds_non_zero below reads the same 0.3 as
// false. An unknown value stays unknown in both.
std::optional<bool> non_zero(std::optional<double> value) {
  if (!value) return std::nullopt;
  return *value != 0;
}

std::optional<bool> rounds_non_zero(std::optional<double> value) {
  if (!value) return std::nullopt;
  return std::round(*value) != 0;
}

// Above 0, when the GPS flies a flight plan.
std::optional<double> gps_value(bool gps_on, std::optional<double> value) {
  if (!gps_on || !value || !(*value > 0)) return std::nullopt;
  return value;
}

// Seconds to whole minutes, to the nearest: 89 s gives 1 and 90 s gives 2.
std::optional<double> minutes(std::optional<double> seconds_value) {
  if (!seconds_value) return std::nullopt;
  return finite(std::round(*seconds_value / 60));
}

bool menu_camera(double camera_state) {
  // Rounded first because the state arrives as a floating-point number and is compared with whole
  // ones.
  const double state = std::round(camera_state);
  return (state >= 11 && state <= 15) || state == 21;
}

// Seconds of simulated time from `from` to `to`, across midnight.
double simulated_seconds(double from, double to) {
  // The clock restarts at midnight, so a negative difference is taken as having crossed it: from
  // 86390 to 10 is -86380, plus 86400 gives 20 s. A clock set back by 10 s therefore looks like
  // 86390 s forward, which track_clock relies on to notice it.
  const double d = std::fmod(to - from, kSecondsPerDay);
  return d < 0 ? d + kSecondsPerDay : d;
}

// The engines whose values are read: the count when there are several, else the first, and all
// four when the count is unknown.
std::size_t engines_looked_at(std::optional<std::uint32_t> engines) {
  // A count of 0 still looks at the first engine. The result must not exceed 4, the number of
  // consecutive table entries; aircraft clamps the count before calling.
  if (!engines) return 4;
  return std::max<std::uint32_t>(*engines, 1);
}

// Adds up the engines' own figures, with a missing one counted as 0, and turns pounds per hour
// into kg per hour. When the sum isn't above 0 it falls back on how fast the tanks empty, which
// may also give none. Two engines at 2500 each make 5000 pounds, about 2268 kg, shown as 2270.
std::optional<double> fuel_flow(const SessionState& state, std::size_t engines, Mono now) {
  double pph = 0;
  for (std::size_t i = 0; i < engines; ++i) pph += number(state, kFuelFlow1 + i).value_or(0);
  std::optional<double> kgh = pph * kKgPerPound;
  if (!(*kgh > 0)) {
    const auto rate = sim_rate(state, now);
    kgh = fuel_flow_from_history(state.fuel_history, rate ? rate->rate : 1);
  }
  return rounded_to(kgh, 10);
}

// Three answers: none when no engine's combustion value is known, true as soon as one runs, false
// when the known ones are all off. value_or(false) is what turns unknown into known at the first
// value.
std::optional<bool> engines_running(const SessionState& state, std::size_t engines) {
  std::optional<bool> any;
  for (std::size_t i = 0; i < engines; ++i) {
    if (const auto running = number(state, kCombustion1 + i)) any = any.value_or(false) || *running != 0;
  }
  return any;
}

// Either of the two values can report a crash. With only one known, that one decides; with
// neither, the answer is unknown rather than false.
std::optional<bool> crashed(const SessionState& state) {
  const auto sequence = rounds_non_zero(number(state, kCrashSequence));
  if (const auto flag = rounds_non_zero(number(state, kCrashFlag))) return *flag || sequence.value_or(false);
  return sequence;
}

// The date is passed on only when month and day are both known, since half a date can't place the
// time. A negative `now_unix` is raised to 0 first.
std::optional<double> sim_time(const SessionState& state, double now_unix) {
  const auto month = number(state, kZuluMonth);
  const auto day = number(state, kZuluDay);
  std::optional<std::pair<double, double>> date;
  if (month && day) date.emplace(*month, *day);
  return sim::sim_clock_time(number(state, kZuluTime), date, std::max(now_unix, 0.0));
}

// Where the simulator puts an aircraft that isn't there: the middle of nowhere, below the ground,
// or a menu camera.
bool no_aircraft_at(const SessionState& state, double lat, double lon) {
  // The true altitude is tested first, with the indicated one standing in when it is unknown; then
  // the -2000 limit applies to the indicated altitude too. When both are known, the indicated one
  // is held only to the much lower -10000.
  const auto indicated = number(state, kIndicatedAltitude);
  const auto altitude = number(state, kAltitude) ? number(state, kAltitude) : indicated;
  if (altitude && *altitude < -2000) return true;
  if (indicated && *indicated < -10000) return true;
  if (std::abs(lat) < 0.000001 && std::abs(lon) < 0.000001) return true;
  if (std::abs(lat) < 0.00001 && std::abs(lon - 90) <= 0.01) return true;
  const auto camera = number(state, kCamera);
  return camera && menu_camera(*camera);
}

// Builds the sample from whatever is stored, leaving each unknown member empty. Only a missing or
// impossible position makes the whole sample none, so a single datum the simulator doesn't supply
// costs one member and not the aircraft.
std::optional<sim::SimAircraft> aircraft(const SessionState& state, Mono now, double now_unix) {
  const auto lat = number(state, kLatitude);
  const auto lon = number(state, kLongitude);
  if (!lat || !lon || no_aircraft_at(state, *lat, *lon)) return std::nullopt;

  auto v = [&state](std::size_t id) { return number(state, id); };
  auto t = [&state](std::size_t id) { return text_value(state, TEXT_DATUMS[id]); };
  sim::SimAircraft a;
  a.title = text_filter(t(kTitle));
  a.registration = text_filter(t(kAtcId));
  // This one text counts as no registration. The comparison is false when there is none, so reset
  // runs only on a match.
  if (a.registration == "ASXGS") a.registration.reset();
  a.airline = text_filter(t(kAtcAirline));
  a.flightNumber = text_filter(t(kAtcFlightNumber));
  // Passed on without text_filter, which would throw away an untranslated key; model_code can
  // still take the model out of such a key.
  if (const auto model = t(kAtcModel)) a.model = model_code(*model);
  a.latitude = rounded_to(lat, 0.00001);
  a.longitude = rounded_to(lon, 0.00001);
  a.altitudeFt = rounded(v(kIndicatedAltitude) ? v(kIndicatedAltitude) : v(kAltitude));
  a.trueAltitudeFt = rounded(v(kAltitude));
  a.altitudeAglFt = rounded(v(kAltitudeAgl));
  a.groundSpeedKt = rounded(v(kGroundSpeed));
  a.iasKt = rounded(v(kIas));
  a.tasKt = rounded(v(kTas));
  a.mach = rounded_to(v(kMach), 0.001);
  a.verticalSpeedFpm = rounded_to(v(kVerticalSpeed), 10);
  a.heading = heading(v(kHeadingTrue));
  a.headingMagnetic = heading(v(kHeadingMagnetic));
  a.pitch = attitude(v(kPitch));
  a.bank = attitude(v(kBank));
  a.gForce = rounded_to(v(kGForce), 0.01);
  if (const auto pounds = v(kFuel)) a.fuelKg = rounded(*pounds * kKgPerPound);
  if (const auto engines = v(kEngines)) {
    // The clamp does two jobs: converting a negative double to an unsigned integer is undefined,
    // and a count above 4 would send the per-engine loops past the four consecutive entries into
    // unrelated data.
    a.engines = static_cast<std::uint32_t>(std::clamp(std::round(*engines), 0.0, 4.0));
  }
  // Must follow the assignment of a.engines, as the fuel flow and the running state both depend on
  // this count.
  const std::size_t looked_at = engines_looked_at(a.engines);
  a.fuelFlowKgh = fuel_flow(state, looked_at, now);
  a.windHeading = rounded(v(kWindDirection));
  a.windSpeedKt = rounded(v(kWindSpeed));
  a.oatC = rounded(v(kTemperature));
  if (const auto code = v(kTransponder)) a.transponder = transponder_code(*code);
  a.onGround = non_zero(v(kOnGround));
  a.autopilot = non_zero(v(kAutopilot));
  a.parkingBrake = non_zero(v(kParkingBrake));
  a.gearDown = non_zero(v(kGearHandle));
  a.enginesRunning = engines_running(state, looked_at);
  // Quarter steps smooth the estimate taken from the clock: 1.97 becomes 2. The unrounded rate is
  // the one fuel_flow divides by.
  if (const auto rate = sim_rate(state, now)) a.simRate = rounded_to(rate->rate, 0.25);
  a.slew = non_zero(v(kSlew));
  a.paused = state.paused_state();
  const auto gps = v(kGpsActive);
  // An unknown GPS state counts as off. All five waypoint and destination members depend on this
  // flag, so leftovers of an earlier plan don't show once the GPS flies none.
  const bool gps_on = gps && *gps != 0;
  if (gps_on) a.nextWaypoint = text_filter(t(kNextWaypoint));
  a.nextWaypointNm = rounded_to(gps_value(gps_on, v(kWaypointDistance)), 0.1);
  a.nextWaypointMin = minutes(gps_value(gps_on, v(kWaypointEte)));
  a.destinationNm = rounded(gps_value(gps_on, v(kDestinationDistance)));
  a.destinationMin = minutes(gps_value(gps_on, v(kDestinationEte)));
  a.simTime = sim_time(state, now_unix);
  a.crashed = crashed(state);
  return a;
}

// ---------------------------------------------------------------------------------------------
// Messages

double float64_at(std::span<const std::uint8_t> message, std::size_t offset) {
  // Puts the value together from eight bytes, lowest first, so it needs no alignment and doesn't
  // depend on the machine's byte order. The caller must have checked that eight bytes follow
  // `offset`.
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(message[offset + i]) << (8 * i);
  return std::bit_cast<double>(bits);
}

// Ids below 64, the ones the definitions use, are always taken; another new id only while the
// table is under its cap, so that a flood of strange ids can't crowd out the real ones.
template <class Value>
void keep_datum(std::map<std::uint32_t, Value>& table, std::uint32_t id, Value value) {
  // An id already in the table is updated even when the table is full; the cap only stops it from
  // growing.
  if (const auto found = table.find(id); found != table.end()) {
    found->second = std::move(value);
  } else if (id < 64 || table.size() < kMostDatumIds) {
    table.emplace(id, std::move(value));
  }
}

// The newest entry, the oldest dropped while they are more than `span` old or too many.
void add_to_history(std::deque<std::pair<Mono, double>>& history, Mono now, double value,
                    std::chrono::seconds span) {
  // The new entry goes in before the old ones are dropped. Its age is 0, so the age test stops at
  // it at the latest and front() always has an entry to look at.
  history.emplace_back(now, value);
  while (now - history.front().first > span || history.size() > kMostHistory) history.pop_front();
}

void report_datums(SessionState& state) {
  // Runs once per session state, after 30 numeric messages, so that values which come late aren't
  // listed as missing. The flag is set before the lists are built, and later calls return here.
  if (state.datum_report_done || state.numeric_messages < 30) return;
  state.datum_report_done = true;
  std::string missing;
  auto add = [&missing](std::string_view name) {
    if (!missing.empty()) missing += ", ";
    missing += name;
  };
  for (std::size_t i = 0; i < NUMERIC_DATUMS.size(); ++i) {
    if (!(state.numbers_seen >> i & 1)) add(NUMERIC_DATUMS[i].name);
  }
  for (std::size_t i = 0; i < TEXT_DATUMS.size(); ++i) {
    if (!(state.texts_seen >> i & 1)) add(TEXT_DATUMS[i]);
  }
  if (missing.empty()) {
    log::info(kLog, "simconnect: every reading's come ({} so far)", state.numeric_messages);
  } else {
    log::info(kLog, "simconnect: never came, after {} readings: {}", state.numeric_messages, missing);
  }
}

// Decodes a data reply: a header with the request id and the number of data, then pairs of id and
// value. The request id tells numbers from texts, because define_sim_data uses the same small ids
// for both.
void take_data(SessionState& state, std::span<const std::uint8_t> message, Mono now) {
  if (message.size() >= 16) {
    const std::uint32_t request = word_or_zero(message, at::data_request_id);
    const bool numbers = request == kNumbersDefinition;
    if (numbers || request == kTextsDefinition) {
      const std::uint32_t count = word_or_zero(message, at::data_define_count);
      // Every datum starts with a 4-byte id. A number adds 8 bytes, making 12; a text adds its
      // fixed-width field.
      const std::size_t datum_size = numbers ? 12 : 4 + kTextField;
      std::uint64_t mask = 0;
      std::size_t pos = at::data_first_datum;
      // The count comes from the message, so the loop also stops at the last datum that fits
      // whole. `pos <= message.size()` must be tested before the subtraction, which would
      // otherwise wrap round to a huge unsigned number.
      for (std::uint32_t i = 0; i < count && pos <= message.size() && message.size() - pos >= datum_size;
           ++i, pos += datum_size) {
        const std::uint32_t id = word_or_zero(message, pos);
        // The mask has 64 bits and a shift by 64 or more is undefined, so higher ids are kept in
        // the tables without a bit.
        if (id < 64) mask |= std::uint64_t{1} << id;
        if (!numbers) {
          // The dereference can't meet an empty result, since the loop condition has already
          // checked that a whole text field follows the id.
          keep_datum(state.texts, id, *read_text_field(message, pos + 4));
        } else if (id < 64) {
          state.numbers[id] = float64_at(message, pos + 4);
        } else {
          keep_datum(state.other_numbers, id, float64_at(message, pos + 4));
        }
      }
      if (!numbers) {
        // The bits are added to those of earlier messages, so a datum missing from this one keeps
        // its last value and still counts as seen.
        state.texts_seen |= mask;
      } else {
        state.numbers_seen |= mask;
        // Stays at the maximum instead of wrapping to 0.
        if (state.numeric_messages != std::numeric_limits<std::uint32_t>::max()) ++state.numeric_messages;
        // Only numbers renew this time; texts don't. build_reading uses it to tell whether the
        // sample is fresh, so a simulator that still sends texts but no position goes stale.
        state.last_data = now;
        const auto camera = number(state, kCamera);
        if (camera && menu_camera(*camera)) {
          // Keeps the moment the menu camera first showed and doesn't move it while it lasts, so
          // that build_reading can measure how long it has been. One message with another camera,
          // or with none known, starts it over.
          if (!state.menu_camera_since) state.menu_camera_since = now;
        } else {
          state.menu_camera_since.reset();
        }
        // Both trackers come after the loop because they work on the values just stored, and they
        // run once per numeric message, which sets the spacing of the histories.
        state.track_fuel(now);
        state.track_clock(now, number(state, kZuluTime), state.paused_state());
      }
    }
  }
  report_datums(state);
}

// Logs an exception once per pair of code and send id, so a request that keeps failing doesn't
// fill the log. After 100 different pairs nothing more is logged, and what is held back is only
// counted.
void take_exception(SessionState& state, std::span<const std::uint8_t> message) {
  const std::uint32_t code = word_or_zero(message, at::exception_code);
  const std::uint32_t send_id = word_or_zero(message, at::exception_send_id);
  const std::pair key{code, send_id};
  if (state.logged_exceptions.size() >= 100 || state.logged_exceptions.contains(key)) {
    ++state.exceptions_not_logged;
    return;
  }
  state.logged_exceptions.insert(key);
  // The send id leads back to the call noted in define_sim_data. An id that isn't found there, for
  // example because the client couldn't tell it, is logged as a bare number.
  const auto call = state.sent_calls.find(send_id);
  const std::string name = call != state.sent_calls.end() ? fmt::format("{} (send {})", call->second, send_id)
                                                          : fmt::format("send {}", send_id);
  log::info("simlog", "simconnect: exception {} ({}) on {}, parameter {}", exception_name(code), code, name,
            word_or_zero(message, at::exception_index));
}

std::string version_text(std::span<const std::uint8_t> message, std::size_t offset) {
  return fmt::format("{}.{}.{}.{}", word_or_zero(message, offset), word_or_zero(message, offset + 4),
                     word_or_zero(message, offset + 8), word_or_zero(message, offset + 12));
}

// The order of the tests matters: Prepar3D is settled before major version 10 is read as FSX, so a
// Prepar3D with a major outside 1 to 9 keeps its own name. An unknown application goes by what it
// calls itself, and one without a name becomes "Sim".
std::string sim_name_of(const std::string& application, std::uint32_t major) {
  const bool prepar3d = contains(application, "Prepar3D");
  if (application == "KittyHawk" || major == 11) return "MSFS 2020";
  if (application == "SunRise" || major == 12) return "MSFS 2024";
  if (prepar3d && major >= 1 && major <= 9) return fmt::format("Prepar3D v{}", major);
  if (prepar3d) return "Prepar3D";
  if (major == 10) return "FSX";
  if (!application.empty()) return application;
  return "Sim";
}

void take_open(SessionState& state, std::span<const std::uint8_t> message) {
  const std::string application = read_text_field(message, at::open_application_name).value_or("");
  const std::uint32_t major = word_or_zero(message, at::open_application_version);
  std::string name = sim_name_of(application, major);
  log::info(kLog, "simconnect: the sim's {}: \"{}\" {}, SimConnect {} (protocol {})", name, application,
            version_text(message, at::open_application_version),
            version_text(message, at::open_simconnect_version), word_or_zero(message, at::version));
  // The "MSFS" at the start of the name is what later code tests, here and in build_reading, so
  // the names made in sim_name_of must keep that prefix. The name is moved away only after this
  // last use.
  state.not_msfs = !name.starts_with("MSFS");
  state.sim_name = std::move(name);
}

void take_event(SessionState& state, std::span<const std::uint8_t> message) {
  // A message too short is dropped whole and leaves every flag as it was.
  if (message.size() < 20) return;
  const bool flag = word_or_zero(message, at::event_data) != 0;
  switch (word_or_zero(message, at::event_id)) {
    case event::sim:
      state.sim_running = flag;
      break;
    case event::pause:
      state.paused = flag;
      break;
    case event::pause_ex1:
      state.paused_extended = flag;
      break;
    // For these two keys the event's data is not used: it is only noted that one was pressed, and
    // the pause flags stay unchanged.
    case event::pause_toggle:
    case event::pause_off:
      state.pause_key_pressed = true;
      break;
    default:
      break;
  }
}

void take_frame(SessionState& state, std::span<const std::uint8_t> message, Mono now) {
  if (message.size() < 32 || word_or_zero(message, at::event_id) != event::frame) return;
  // The speed arrives as the bits of a 32-bit float inside an integer word, hence bit_cast and not
  // a numeric conversion. A value that is not finite or lies outside 0 to 1000 is skipped; the
  // earlier speed then stays until sim_rate finds it too old.
  const auto speed = static_cast<double>(std::bit_cast<float>(word_or_zero(message, at::frame_sim_speed)));
  if (std::isfinite(speed) && speed > 0 && speed <= 1000) state.frame_speed.emplace(now, speed);
}

std::string_view yes_no(std::optional<bool> flag) {
  if (!flag) return "?";
  return *flag ? "yes" : "no";
}

std::string number_or_unknown(std::optional<double> value) {
  return value ? fmt::format("{}", *value) : "?";
}

// Names the source next to the rate, and adds the clock's own estimate where there is one so the
// two can be compared in the log, as in "0.5 (Frame; clock 0.51)".
std::string rate_text(const SessionState& state, Mono now) {
  const auto rate = sim_rate(state, now);
  if (!rate) {
    return state.frame_subscribed && !state.frame_speed ? "unknown (no Frame event yet)" : "unknown";
  }
  if (rate->source == RateSource::clock) return fmt::format("{:.2f} (clock)", rate->rate);
  std::string out =
      fmt::format("{} ({}", rate->rate, rate->source == RateSource::frame ? "Frame" : "SIMULATION RATE");
  if (const auto clock = clock_rate(state.clock_history)) out += fmt::format("; clock {:.2f}", *clock);
  out += ")";
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::size_t SessionState::number_count() const {
  // The two parts can't overlap: take_data puts ids below 64 into the bit-counted numbers and all
  // others into other_numbers.
  return static_cast<std::size_t>(std::popcount(numbers_seen)) + other_numbers.size();
}

// Keeps up to 300 s of fuel weight in kg. A pause clears it, because time passing without fuel
// being burnt would make the flow worked out from it too low; measuring starts afresh afterwards.
void SessionState::track_fuel(Mono now) {
  const auto pounds = number(*this, kFuel);
  if (!pounds || paused_state()) {
    fuel_history.clear();
    return;
  }
  add_to_history(fuel_history, now, *pounds * kKgPerPound, 300s);
}

// Keeps up to 30 s of the simulator's clock against real time. An unknown or impossible time of
// day, or a pause, clears it, since a standing clock would pull the estimated rate down.
void SessionState::track_clock(Mono now, std::optional<double> time_of_day, bool is_paused) {
  if (!time_of_day || is_paused || *time_of_day < 0 || *time_of_day > kSecondsPerDay) {
    clock_history.clear();
    return;
  }
  if (!clock_history.empty()) {
    // Compares the new time with the newest one kept. A clock set back by 10 s counts as 86390 s
    // forward; over 1 s of real time that is far above 130, so the history is cleared and begins
    // again with the new entry.
    const auto& [at_time, newest] = clock_history.back();
    const double real = seconds(now - at_time);
    // Two entries at the same instant would mean dividing by zero, so the later one is left out.
    if (real == 0) return;
    // Faster than any simulation rate: the clock was set.
    if (simulated_seconds(newest, *time_of_day) / real > 130) clock_history.clear();
  }
  add_to_history(clock_history, now, *time_of_day, 30s);
}

// Registers everything the decoder later expects. Each datum's id is its place in its table, which
// is how take_data and the positions at the top of the file find it again.
void define_sim_data(SimConnectApi& client, SessionState& state) {
  // Remembers which call went out under which number so take_exception can name it. A call without
  // a number leaves no entry.
  auto note = [&state](std::optional<std::uint32_t> send_id, std::string call) {
    if (send_id) state.sent_calls[*send_id] = std::move(call);
  };
  for (std::size_t i = 0; i < NUMERIC_DATUMS.size(); ++i) {
    const auto& datum = NUMERIC_DATUMS[i];
    note(client.add_to_data_definition(kNumbersDefinition, datum.name, datum.units,
                                       static_cast<std::uint32_t>(DatumType::float64),
                                       static_cast<std::uint32_t>(i)),
         fmt::format("AddToDataDefinition {}", datum.name));
  }
  for (std::size_t i = 0; i < TEXT_DATUMS.size(); ++i) {
    note(client.add_to_data_definition(kTextsDefinition, TEXT_DATUMS[i], std::nullopt,
                                       static_cast<std::uint32_t>(DatumType::string256),
                                       static_cast<std::uint32_t>(i)),
         fmt::format("AddToDataDefinition {}", TEXT_DATUMS[i]));
  }
  for (const auto& [id, name] : {std::pair<std::uint32_t, std::string_view>{event::sim, "Sim"},
                                 {event::pause, "Pause"},
                                 {event::pause_ex1, "Pause_EX1"}}) {
    note(client.subscribe_to_system_event(id, name), fmt::format("SubscribeToSystemEvent {}", name));
  }
  // PAUSE_SET is only mapped, not added to the group below: the program sends this event, while
  // the group is for pause keys it wants to hear about.
  note(client.map_client_event_to_sim_event(event::pause_set, "PAUSE_SET"),
       "MapClientEventToSimEvent PAUSE_SET");
  for (const auto& [id, name] :
       {std::pair<std::uint32_t, std::string_view>{event::pause_toggle, "PAUSE_TOGGLE"},
        {event::pause_off, "PAUSE_OFF"}}) {
    // Each event is mapped before it joins the group, as the group refers to it by the id the
    // mapping creates.
    note(client.map_client_event_to_sim_event(id, name), fmt::format("MapClientEventToSimEvent {}", name));
    note(client.add_client_event_to_notification_group(kPauseKeyGroup, id),
         fmt::format("AddClientEventToNotificationGroup {}", name));
  }
  note(client.set_notification_group_priority(kPauseKeyGroup, kHighestPriority),
       "SetNotificationGroupPriority");
}

// Looks a datum up by name at run time. A name that isn't in the table gives none, the same as a
// value that never came, so a misspelling doesn't show here as it does with numeric.
std::optional<double> numeric_value(const SessionState& state, std::string_view name) {
  for (std::size_t i = 0; i < NUMERIC_DATUMS.size(); ++i) {
    if (NUMERIC_DATUMS[i].name == name) return number(state, i);
  }
  return std::nullopt;
}

// The place in the table is the key under which take_data stored the text. A text that is blank
// after trimming counts as unknown.
std::optional<std::string> text_value(const SessionState& state, std::string_view name) {
  const auto datum = std::find(TEXT_DATUMS.begin(), TEXT_DATUMS.end(), name);
  if (datum == TEXT_DATUMS.end()) return std::nullopt;
  const auto stored = state.texts.find(static_cast<std::uint32_t>(datum - TEXT_DATUMS.begin()));
  if (stored == state.texts.end()) return std::nullopt;
  const std::string_view text = text::trimmed_view(stored->second);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> read_text_field(std::span<const std::uint8_t> message, std::size_t offset) {
  // The offset is compared first so that the subtraction can't wrap. None means the field doesn't
  // fit; an empty field gives an empty string instead.
  if (message.size() < offset || message.size() - offset < kTextField) return std::nullopt;
  auto field = message.subspan(offset, kTextField);
  // The text ends at the first zero byte, or fills the whole field when there is none. What
  // follows the zero is ignored, as it may be left over from a longer text.
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  const auto kept = field.first(static_cast<std::size_t>(end - field.begin()));
  const std::string text =
      text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(kept.data()), kept.size()));
  return text::trim_text(text);
}

// Simulated seconds per real second between the oldest and the newest entry: from 36000 to 36050
// in 25 s gives 2. Under 20 s of history is too little. track_clock keeps 30 s at no more than 130
// times real time, about 3900 s, so the span can't pass a whole day and be misread.
std::optional<double> clock_rate(const std::deque<std::pair<Mono, double>>& clock_history) {
  if (clock_history.empty()) return std::nullopt;
  const auto& [t0, c0] = clock_history.front();
  const auto& [t1, c1] = clock_history.back();
  if (whole_seconds(t1 - t0) < 20) return std::nullopt;
  const double rate = simulated_seconds(c0, c1) / seconds(t1 - t0);
  // A clock that stands still gives 0 and so no rate, not a rate of 0.
  if (!(rate > 0 && rate <= 1000)) return std::nullopt;
  return rate;
}

// Takes the first source that has an answer: the simulator's own SIMULATION RATE, then the speed
// of a Frame event less than 3 s old, then the estimate from the clock, which needs 20 s of
// history.
std::optional<SimRate> sim_rate(const SessionState& state, Mono now) {
  if (const auto rate = number(state, kSimulationRate); rate && *rate > 0) {
    return SimRate{*rate, RateSource::simulation_rate};
  }
  if (state.frame_speed && whole_seconds(now - state.frame_speed->first) <= 2) {
    return SimRate{state.frame_speed->second, RateSource::frame};
  }
  if (const auto rate = clock_rate(state.clock_history)) return SimRate{*rate, RateSource::clock};
  return std::nullopt;
}

// Works out kg per hour from how far the fuel fell, given at least 60 s of history. From 5000 to
// 4950 kg in 100 s is 1800 at rate 1. At rate 2 the same fall is 900, because twice the simulated
// time went by. Rates below 1 are treated as 1, and fuel that rose or stayed level gives none.
std::optional<double> fuel_flow_from_history(const std::deque<std::pair<Mono, double>>& fuel_history,
                                             double rate) {
  if (fuel_history.empty()) return std::nullopt;
  const auto& [t0, f0] = fuel_history.front();
  const auto& [t1, f1] = fuel_history.back();
  if (whole_seconds(t1 - t0) < 60 || !(f1 < f0)) return std::nullopt;
  return (f0 - f1) / seconds(t1 - t0) * 3600 / std::max(rate, 1.0);
}

std::optional<std::string> transponder_code(double value) {
  // NaN becomes 0 and everything else is brought into the range of a 32-bit integer, as converting
  // a double outside it is undefined.
  const double n = std::isnan(value) ? 0 : std::clamp(std::round(value), 0.0, 4294967295.0);
  const auto code = static_cast<std::uint32_t>(n);
  auto octal_digits = [](const std::string& text) {
    return text.size() == 4 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '7'; });
  };
  // The code may arrive with one hex digit per code digit or as a plain decimal number. 4608 is
  // hex 1200 and gives "1200"; 1200 is hex 04B0, which fails, so the decimal "1200" is taken. Hex
  // comes first and wins when both would do: 4112 gives "1010". A code with an 8 or 9, or with
  // more than four digits, gives none.
  if (std::string hex = fmt::format("{:04X}", code); octal_digits(hex)) return hex;
  if (std::string decimal = fmt::format("{:04}", code); octal_digits(decimal)) return decimal;
  return std::nullopt;
}

// Stops at the first byte that isn't an ASCII letter or digit, so "B738.0" gives "B738" and a text
// starting with another character gives an empty view. The view points into `text` and must not
// outlive it.
std::string_view leading_alphanumerics(std::string_view text) {
  const auto end = std::find_if_not(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
  return text.substr(0, static_cast<std::size_t>(end - text.begin()));
}

std::optional<std::string> model_code(std::string_view text) {
  std::string_view rest = text::trimmed_view(text);
  while (rest.starts_with("$$:")) rest.remove_prefix(3);
  // Looked for before the untranslated keys are turned away below, because such a key can hold the
  // model: "TT:ATCCOM.AC_MODEL_B738.0.text" gives "B738".
  if (const auto at_model = rest.find("AC_MODEL"); at_model != std::string_view::npos) {
    std::string_view after = rest.substr(at_model + 8);
    while (!after.empty() && (after.front() == '_' || after.front() == ' ')) after.remove_prefix(1);
    const std::string_view code = leading_alphanumerics(after);
    if (code.empty()) return std::nullopt;
    return std::string(code);
  }
  // Without the marker the text itself is the code, provided it is short. More than 12 characters
  // is taken for a description, not a code.
  if (rest.empty() || rest.size() > 12 || rest.starts_with("TT:") || contains(rest, "ATCCOM."))
    return std::nullopt;
  return std::string(rest);
}

// Called with the current time to turn the state into one reading. It changes the state in one
// place only, the time of the last flying log.
SimReading build_reading(SessionState& state, Mono now, double now_unix) {
  SimReading reading;
  // Set whether or not there is a sample, so the touchdown speed isn't lost with it.
  reading.touchdown_fpm = number(state, kTouchdown);
  const bool fresh = state.last_data && whole_seconds(now - *state.last_data) < 5;
  // Old values stay in the state, so without the freshness test a silent simulator would seem to
  // hold its last position for ever.
  if (fresh && state.sim_running != false) reading.sample = aircraft(state, now, now_unix);
  // Asks for a flying line at most every 10 s, and only while the simulator is not known to be an
  // MSFS. Before take_open has set a name, it is treated as another simulator.
  if (reading.sample && (!state.sim_name || !state.sim_name->starts_with("MSFS")) &&
      (!state.last_flying_log || whole_seconds(now - *state.last_flying_log) > 9)) {
    state.last_flying_log = now;
    reading.log_flying = true;
  }
  // A menu camera seen for less than 5 s holds back the news that flying stopped, so a brief one
  // doesn't end the flight.
  const bool menu_left = !state.menu_camera_since || whole_seconds(now - *state.menu_camera_since) >= 5;
  // Old data alone doesn't count as having stopped: it takes fresh data or sim_running being
  // false. The flag can be true alongside a sample, where it has no meaning.
  reading.stopped_flying = (fresh && menu_left) || state.sim_running == false;
  return reading;
}

// Uses the sample's rounded values, so the line shows what the rest of the program gets; only the
// rate is taken from the state, unrounded and with its source.
std::string flying_line(const SessionState& state, const sim::SimAircraft& sample, Mono now) {
  return fmt::format("flying: on the ground {}, {} ft, {} kt, {} fpm, rate {}, slew {}, paused {}, \"{}\"",
                     yes_no(sample.onGround), number_or_unknown(sample.altitudeFt),
                     number_or_unknown(sample.iasKt), number_or_unknown(sample.verticalSpeedFpm),
                     rate_text(state, now), yes_no(sample.slew), yes_no(sample.paused),
                     sample.title.value_or("?"));
}

std::string exception_name(std::uint32_t code) {
  // The code is the index, so the order must stay as it is: 7 gives NAME_UNRECOGNIZED. A code of
  // 38 or more is given as its number.
  static constexpr std::array<std::string_view, 38> kNames = {
      "NONE",
      "ERROR",
      "SIZE_MISMATCH",
      "UNRECOGNIZED_ID",
      "UNOPENED",
      "VERSION_MISMATCH",
      "TOO_MANY_GROUPS",
      "NAME_UNRECOGNIZED",
      "TOO_MANY_EVENT_NAMES",
      "EVENT_ID_DUPLICATE",
      "TOO_MANY_MAPS",
      "TOO_MANY_OBJECTS",
      "TOO_MANY_REQUESTS",
      "WEATHER_INVALID_PORT",
      "WEATHER_INVALID_METAR",
      "WEATHER_UNABLE_TO_GET_OBSERVATION",
      "WEATHER_UNABLE_TO_CREATE_STATION",
      "WEATHER_UNABLE_TO_REMOVE_STATION",
      "INVALID_DATA_TYPE",
      "INVALID_DATA_SIZE",
      "DATA_ERROR",
      "INVALID_ARRAY",
      "CREATE_OBJECT_FAILED",
      "LOAD_FLIGHTPLAN_FAILED",
      "OPERATION_INVALID_FOR_OBJECT_TYPE",
      "ILLEGAL_OPERATION",
      "ALREADY_SUBSCRIBED",
      "INVALID_ENUM",
      "DEFINITION_ERROR",
      "DUPLICATE_ID",
      "DATUM_ID",
      "OUT_OF_BOUNDS",
      "ALREADY_CREATED",
      "OBJECT_OUTSIDE_REALITY_BUBBLE",
      "OBJECT_CONTAINER",
      "OBJECT_AI",
      "OBJECT_ATC",
      "OBJECT_SCHEDULE",
  };
  if (code < kNames.size()) return std::string(kNames[code]);
  return std::to_string(code);
}

}  // namespace tbn::simconnect

namespace tbn::simlog {

// Entry point for each message from the simulator. True means the simulator is quitting and the
// session should end; anything else, including a message too short for a header or of an unhandled
// kind, gives false.
bool take_message(simconnect::SessionState& state, std::span<const std::uint8_t> message,
                  simconnect::Mono now) {
  using simconnect::MessageId;
  // Must come before the id is read, since the line below dereferences the result without testing
  // it.
  if (message.size() < simconnect::at::header_end) return false;
  switch (static_cast<MessageId>(*simconnect::word_at(message, simconnect::at::id))) {
    case MessageId::exception:
      simconnect::take_exception(state, message);
      break;
    case MessageId::open:
      simconnect::take_open(state, message);
      break;
    case MessageId::quit:
      return true;
    case MessageId::event:
      simconnect::take_event(state, message);
      break;
    case MessageId::event_frame:
      simconnect::take_frame(state, message, now);
      break;
    case MessageId::simobject_data:
      simconnect::take_data(state, message, now);
      break;
  }
  return false;
}

}  // namespace tbn::simlog
