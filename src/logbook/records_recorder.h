// The flight recorder's own state as kept in current.json, so that a flight under way survives the
// program's end, and its compact record of one sample from the simulator. Unlike the logbook's other
// records their keys are snake_case; the flight inside keeps its own keys and reading rules.
//
// Every member is written every time. A plain number member of these records refuses null on reading
// (the flight's own members follow the flight files' rules), so the writer never writes one as null:
// a value that is not finite goes out as 0.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/record.h"
#include "logbook/records.h"
#include "records/aircraft.h"

namespace tbn::logbook {

// The flight's phase; "rollout" in an older file reads as landed.
enum class FlightPhase { ground, air, landed };

}  // namespace tbn::logbook

namespace tbn::rec {

// Also reads "rollout", and the one-key object form {"air":null}.
template <>
struct Codec<logbook::FlightPhase> {
  static std::string expecting() { return "variant identifier"; }
  static void write(Writer& w, logbook::FlightPhase v);
  static void read(Reader& r, logbook::FlightPhase& v);
};

}  // namespace tbn::rec

namespace tbn::logbook {

// One usable sample from the simulator, as the recorder keeps it.
struct Reading {
  double t = 0;  // the computer's clock, not the simulator's
  double lat = 0;
  double lon = 0;
  double alt = 0;
  double gnd = 0;  // ground elevation under the aircraft
  double gs = 0;
  double vs = 0;
  double heading = 0;
  std::optional<double> g;
  std::optional<double> ias;
  std::optional<double> pitch;
  std::optional<double> bank;
  std::optional<double> wind_from;
  std::optional<double> wind_kt;
  std::optional<double> oat_c;
  bool on_ground = false;
  std::optional<double> fuel_kg;
  std::optional<bool> engines_running;
  std::optional<bool> parking_brake;
  double rate = 0;  // 1 when the simulator gave none; a missing key reads as 0
  bool rate_unknown = false;
  std::optional<double> touchdown_fpm;  // the simulator's own touchdown figure
  std::optional<double> sim_time;
  std::optional<double> true_alt;
  std::optional<bool> gear_down;
  bool crashed = false;
  std::optional<double> agl;

  static constexpr auto describe() {
    using namespace rec;
    using R = Reading;
    return record(
        "Reading", member("t", &R::t, defaulted), member("lat", &R::lat, defaulted),
        member("lon", &R::lon, defaulted), member("alt", &R::alt, defaulted),
        member("gnd", &R::gnd, defaulted), member("gs", &R::gs, defaulted), member("vs", &R::vs, defaulted),
        member("heading", &R::heading, defaulted), member("g", &R::g, defaulted),
        member("ias", &R::ias, defaulted), member("pitch", &R::pitch, defaulted),
        member("bank", &R::bank, defaulted), member("wind_from", &R::wind_from, defaulted),
        member("wind_kt", &R::wind_kt, defaulted), member("oat_c", &R::oat_c, defaulted),
        member("on_ground", &R::on_ground, defaulted), member("fuel_kg", &R::fuel_kg, defaulted),
        member("engines_running", &R::engines_running, defaulted),
        member("parking_brake", &R::parking_brake, defaulted), member("rate", &R::rate, defaulted),
        member("rate_unknown", &R::rate_unknown, defaulted),
        member("touchdown_fpm", &R::touchdown_fpm, defaulted), member("sim_time", &R::sim_time, defaulted),
        member("true_alt", &R::true_alt, defaulted), member("gear_down", &R::gear_down, defaulted),
        member("crashed", &R::crashed, defaulted), member("agl", &R::agl, defaulted));
  }
};

// The reading made from a sample at the computer's time t, with the simulator's touchdown figure
// handed over beside it; none while the simulator is paused or slewing, or when the sample lacks the
// position, altitude, ground speed or on-ground flag.
std::optional<Reading> make_reading(const sim::SimAircraft& sample, double t,
                                    std::optional<double> touchdown_fpm);

// A jump to a place the aircraft can't have flown to, kept till it is back on its way or 30 s pass.
struct Jump {
  Reading from;
  double at = 0;
  double distance_nm = 0;  // the flight's figures when it was seen, to put back
  std::optional<double> max_altitude_ft;
  std::optional<double> max_speed_kt;
  bool rewind = false;  // the new place lies back on the flight's own path: a save was loaded

  static constexpr auto describe() {
    using namespace rec;
    return record(
        "Jump", member("from", &Jump::from), member("at", &Jump::at),
        member("distance_nm", &Jump::distance_nm), member("max_altitude_ft", &Jump::max_altitude_ft),
        member("max_speed_kt", &Jump::max_speed_kt), member("rewind", &Jump::rewind, rec::defaulted));
  }
};

// A slew in the air being watched till the aircraft is placed after it. `after` may be missing from
// the object form but not from the array form.
struct SlewWatch {
  Reading from;
  bool paused = false;
  std::optional<Reading> after;

  static constexpr auto describe() {
    using namespace rec;
    return record("SlewWatch", member("from", &SlewWatch::from), member("paused", &SlewWatch::paused),
                  member("after", &SlewWatch::after));
  }
};

// The flight on hold where the aircraft was last seen.
struct Waiting {
  double since = 0;
  Reading now;  // where the aircraft is now
  bool told = false;

  static constexpr auto describe() {
    using namespace rec;
    return record("Waiting", member("since", &Waiting::since), member("now", &Waiting::now),
                  member("told", &Waiting::told, rec::defaulted));
  }
};

// [computer's time, simulator clock's offset] and the like, written as a two-number array.
using ClockPair = std::array<double, 2>;

// The watch on the simulator's clock against the computer's.
struct ClockWatch {
  std::optional<ClockPair> last;
  std::optional<ClockPair> pending;
  std::optional<ClockPair> still;  // [the simulator clock's value, when it was first seen]
  bool off = false;                // the simulator's clock stood still, so the real one is used

  static constexpr auto describe() {
    using namespace rec;
    return record("ClockWatch", member("last", &ClockWatch::last, defaulted),
                  member("pending", &ClockWatch::pending, defaulted),
                  member("still", &ClockWatch::still, defaulted), member("off", &ClockWatch::off, defaulted));
  }
};

// current.json. A default one is the empty recorder.
struct Recorder {
  std::optional<Logged> flight;
  FlightPhase phase = FlightPhase::ground;
  std::optional<Reading> last;
  bool moved = false;
  std::optional<double> held_since;  // the pilot paused the flight's clock
  std::optional<Jump> jump;
  std::optional<SlewWatch> slew_watch;
  double slewed_nm = 0;
  bool left = false;  // the simulator said it stopped flying; no reading since
  ClockWatch clock;
  std::optional<double> fuel_low;
  std::optional<Waiting> waiting;
  std::optional<Crashed> crash_waiting;

  // Appends the compact object, every member written.
  void serialize(std::string& text) const;

  static constexpr auto describe() {
    using namespace rec;
    using R = Recorder;
    return record("Recorder", member("flight", &R::flight, defaulted), member("phase", &R::phase, defaulted),
                  member("last", &R::last, defaulted), member("moved", &R::moved, defaulted),
                  member("held_since", &R::held_since, defaulted), member("jump", &R::jump, defaulted),
                  member("slew_watch", &R::slew_watch, defaulted),
                  member("slewed_nm", &R::slewed_nm, defaulted), member("left", &R::left, defaulted),
                  member("clock", &R::clock, defaulted), member("fuel_low", &R::fuel_low, defaulted),
                  member("waiting", &R::waiting, defaulted),
                  member("crash_waiting", &R::crash_waiting, defaulted));
  }
};

// current.json's whole text, nothing but white space after the object. Throws rec::Error.
Recorder deserialize_recorder(std::string_view text);
// One reading, by the same rules; the recorder's reader reads its readings so.
Reading deserialize_reading(std::string_view text);

// The recorder kept in the file; the empty recorder when it is missing or damaged, with nothing
// logged or put aside.
Recorder load_recorder(const std::filesystem::path& path);
// Writes the file through a temporary one, logs a failure and gives it back.
std::error_code save_recorder(const std::filesystem::path& path, const Recorder& recorder);

}  // namespace tbn::logbook
