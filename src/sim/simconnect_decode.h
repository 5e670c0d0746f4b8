// What a SimConnect session asks the simulator for, what it has heard back, and how that becomes
// one aircraft sample. Pure functions of the session's state, the message bytes and the time; the
// session around them does the I/O.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "records/aircraft.h"
#include "sim/simconnect_api.h"

namespace tbn::simconnect {

using Mono = std::chrono::steady_clock::time_point;

struct NumericDatum {
  std::string_view name;
  std::string_view units;
};

// Data definition 1: every datum a 64-bit float; the row's index is its datum id.
inline constexpr std::array<NumericDatum, 47> NUMERIC_DATUMS = {{
    {"PLANE LATITUDE", "degrees"},
    {"PLANE LONGITUDE", "degrees"},
    {"PLANE ALTITUDE", "feet"},
    {"INDICATED ALTITUDE", "feet"},
    {"PLANE ALT ABOVE GROUND", "feet"},
    {"GROUND VELOCITY", "knots"},
    {"AIRSPEED INDICATED", "knots"},
    {"AIRSPEED TRUE", "knots"},
    {"AIRSPEED MACH", "mach"},
    {"VERTICAL SPEED", "feet per minute"},
    {"PLANE HEADING DEGREES TRUE", "degrees"},
    {"PLANE HEADING DEGREES MAGNETIC", "degrees"},
    {"PLANE PITCH DEGREES", "degrees"},
    {"PLANE BANK DEGREES", "degrees"},
    {"G FORCE", "gforce"},
    {"FUEL TOTAL QUANTITY WEIGHT", "pounds"},
    {"ENG FUEL FLOW PPH:1", "pounds per hour"},
    {"ENG FUEL FLOW PPH:2", "pounds per hour"},
    {"ENG FUEL FLOW PPH:3", "pounds per hour"},
    {"ENG FUEL FLOW PPH:4", "pounds per hour"},
    {"AMBIENT WIND DIRECTION", "degrees"},
    {"AMBIENT WIND VELOCITY", "knots"},
    {"AMBIENT TEMPERATURE", "celsius"},
    {"TRANSPONDER CODE:1", "bco16"},
    {"SIM ON GROUND", "bool"},
    {"AUTOPILOT MASTER", "bool"},
    {"BRAKE PARKING POSITION", "bool"},
    {"GEAR HANDLE POSITION", "bool"},
    {"NUMBER OF ENGINES", "number"},
    {"GENERAL ENG COMBUSTION:1", "bool"},
    {"GENERAL ENG COMBUSTION:2", "bool"},
    {"GENERAL ENG COMBUSTION:3", "bool"},
    {"GENERAL ENG COMBUSTION:4", "bool"},
    {"SIMULATION RATE", "number"},
    {"IS SLEW ACTIVE", "bool"},
    {"GPS IS ACTIVE FLIGHT PLAN", "bool"},
    {"GPS WP DISTANCE", "nautical miles"},
    {"GPS WP ETE", "seconds"},
    {"GPS TARGET DISTANCE", "nautical miles"},
    {"GPS ETE", "seconds"},
    {"PLANE TOUCHDOWN NORMAL VELOCITY", "feet per minute"},
    {"CAMERA STATE", "enum"},
    {"ZULU TIME", "seconds"},
    {"ZULU DAY OF MONTH", "number"},
    {"ZULU MONTH OF YEAR", "number"},
    {"CRASH FLAG", "enum"},
    {"CRASH SEQUENCE", "enum"},
}};

// Data definition 2: every datum a 256-byte text without units; the index is its datum id.
inline constexpr std::array<std::string_view, 6> TEXT_DATUMS = {
    "TITLE", "ATC ID", "ATC AIRLINE", "ATC FLIGHT NUMBER", "ATC MODEL", "GPS WP NEXT ID",
};

enum class RateSource { simulation_rate, frame, clock };
struct SimRate {
  double rate;
  RateSource source;
  friend bool operator==(const SimRate&, const SimRate&) = default;
};

// The most distinct datum ids kept of each kind besides those below 64, and the most entries of
// each history: far above what a session uses (47 numbers and 6 texts, at most five readings a
// second), so that a peer sending ids or readings without end can't grow them.
inline constexpr std::size_t kMostDatumIds = 256;
inline constexpr std::size_t kMostHistory = 4096;

// What one session has heard from the simulator. Owned by the session's thread; made fresh for
// each session and never stored.
struct SessionState {
  std::deque<std::pair<Mono, double>> fuel_history;   // kg on board over the last 300 s
  std::deque<std::pair<Mono, double>> clock_history;  // the sim's time of day over the last 30 s
  std::optional<std::string> sim_name;
  std::optional<Mono> last_data;  // the last numeric data message
  std::optional<Mono> menu_camera_since;
  std::optional<Mono> last_flying_log;
  std::map<std::uint32_t, std::string> sent_calls;  // send id to the call, to name exceptions
  std::set<std::pair<std::uint32_t, std::uint32_t>> logged_exceptions;  // (code, send id)
  std::uint64_t numbers_seen = 0;  // bit n: numeric datum n came at least once
  std::uint64_t texts_seen = 0;
  std::uint32_t exceptions_not_logged = 0;
  std::uint32_t numeric_messages = 0;  // stops at its maximum
  bool datum_report_done = false;
  std::optional<std::pair<Mono, double>> frame_speed;
  // The latest numeric values: ids below 64, the only ones the definition uses, are present when
  // their bit in numbers_seen is set; others the simulator sends are kept aside, up to a cap.
  std::array<double, 64> numbers{};
  std::map<std::uint32_t, double> other_numbers;
  std::map<std::uint32_t, std::string> texts;
  bool paused = false;
  bool pause_key_pressed = false;
  bool not_msfs = false;
  bool frame_subscribed = false;
  std::optional<bool> sim_running;
  std::optional<bool> paused_extended;

  // "Pause_EX1" once heard, else "Pause".
  bool paused_state() const { return paused_extended.value_or(paused); }
  // How many distinct numeric datums the simulator has sent.
  std::size_t number_count() const;

  // Keeps the fuel on board while it is known and the simulator runs; forgets it otherwise.
  void track_fuel(Mono now);
  // Keeps the simulator's time of day while it is known, in range and running, forgetting it when
  // the clock jumps.
  void track_clock(Mono now, std::optional<double> time_of_day, bool paused);
};

// Defines both data definitions, the events and the notification group on `client`, noting which
// call each send id belongs to. Calls that fail are passed over: the simulator's refusals come
// back as exceptions.
void define_sim_data(SimConnectApi& client, SessionState& state);

// The latest finite value of the definition 1 datum named exactly `name`.
std::optional<double> numeric_value(const SessionState& state, std::string_view name);
// The latest text of the definition 2 datum named `name`, trimmed; none when empty.
std::optional<std::string> text_value(const SessionState& state, std::string_view name);
// A 256-byte text field: the bytes before the first NUL as UTF-8 (each invalid sequence one
// U+FFFD), trimmed; none when the message ends before the field does.
std::optional<std::string> read_text_field(std::span<const std::uint8_t> message, std::size_t offset);

// The simulator's speed by its clock over the history's span: none under 20 s of history, or
// outside (0, 1000].
std::optional<double> clock_rate(const std::deque<std::pair<Mono, double>>& clock_history);
// The simulation rate: SIMULATION RATE, else a Frame speed under 3 s old, else the clock's.
std::optional<SimRate> sim_rate(const SessionState& state, Mono now);
// kg per hour burned over at least 60 s of fuel history, brought back to real time.
std::optional<double> fuel_flow_from_history(const std::deque<std::pair<Mono, double>>& fuel_history,
                                             double rate);
// Four octal digits from a code the simulator gives digit by digit (hex) or as a number.
std::optional<std::string> transponder_code(double value);
// The aircraft's type code from ATC MODEL: after "AC_MODEL" when it holds one, else a short code.
std::optional<std::string> model_code(std::string_view text);
// The leading run of ASCII letters and digits.
std::string_view leading_alphanumerics(std::string_view text);

// One reading: the sample, or none with whether the simulator stopped flying.
struct SimReading {
  std::optional<sim::SimAircraft> sample;
  std::optional<double> touchdown_fpm;
  bool stopped_flying = false;
  bool log_flying = false;  // the "flying:" line is due
};

// The reading due now from what the state holds; `now_unix` is the computer's clock, which places
// the simulator's on a date. Notes when the "flying:" line was last due.
SimReading build_reading(SessionState& state, Mono now, double now_unix);
// The text after "simconnect: " of the line that shows what the sim is doing.
std::string flying_line(const SessionState& state, const sim::SimAircraft& sample, Mono now);

// The name of a SimConnect exception code; the number itself past the known ones.
std::string exception_name(std::uint32_t code);

}  // namespace tbn::simconnect

namespace tbn::simlog {

// Takes one message from the simulator into `state`: its name, whether it runs or is paused, the
// pause key, its speed, the data, and its exceptions, which are logged once each. True when the
// simulator quit.
bool take_message(simconnect::SessionState& state, std::span<const std::uint8_t> message,
                  simconnect::Mono now);

}  // namespace tbn::simlog
