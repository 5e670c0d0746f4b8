/*
 * Turns simulator samples into readings, and moves the recorder's state to and from its JSON text
 * and file. Saving runs through serialize, which puts 0 for a number that is not finite; loading
 * runs through deserialize_recorder, which refuses a NaN. Both walk the numbers with
 * each_plain_real, so a plain double added to these records must be added there too, or neither
 * rule covers it. The phase codec at the end is what the record reader and writer use for the
 * phase member.
 */
#include "logbook/records_recorder.h"

#include <cmath>
#include <type_traits>

#include "core/files.h"
#include "core/log.h"
#include "logbook/records_index.h"

namespace tbn::logbook {

std::optional<Reading> make_reading(const sim::SimAircraft& sample, double t,
                                    std::optional<double> touchdown_fpm) {
  // A flag the simulator doesn't give counts as not set, so its absence alone doesn't drop the
  // sample.
  if (sample.paused.value_or(false) || sample.slew.value_or(false)) return std::nullopt;
  if (!sample.latitude || !sample.longitude || !sample.altitudeFt || !sample.groundSpeedKt ||
      !sample.onGround) {
    return std::nullopt;
  }
  Reading r;
  r.t = t;
  r.lat = *sample.latitude;
  r.lon = *sample.longitude;
  r.alt = *sample.altitudeFt;
  // With a true altitude of 5200 and 1200 above ground, gnd is 4000. Without a height above ground
  // gnd stays 0, and only the empty agl tells that from ground at sea level.
  if (sample.altitudeAglFt) r.gnd = sample.trueAltitudeFt.value_or(r.alt) - *sample.altitudeAglFt;
  r.gs = *sample.groundSpeedKt;
  r.vs = sample.verticalSpeedFpm.value_or(0);
  r.heading = sample.heading.value_or(0);
  r.g = sample.gForce;
  r.ias = sample.iasKt;
  r.pitch = sample.pitch;
  r.bank = sample.bank;
  r.wind_from = sample.windHeading;
  r.wind_kt = sample.windSpeedKt;
  r.oat_c = sample.oatC;
  r.on_ground = *sample.onGround;
  r.fuel_kg = sample.fuelKg;
  r.engines_running = sample.enginesRunning;
  r.parking_brake = sample.parkingBrake;
  r.rate = sample.simRate.value_or(1);
  // Tells an assumed rate of 1 from a reported one.
  r.rate_unknown = !sample.simRate;
  r.touchdown_fpm = touchdown_fpm;
  r.sim_time = sample.simTime;
  r.true_alt = sample.trueAltitudeFt;
  r.gear_down = sample.gearDown;
  r.crashed = sample.crashed.value_or(false);
  r.agl = sample.altitudeAglFt;
  return r;
}

namespace {

// Calls f on every plain number member of the recorder's own records (not of the flight or the crash,
// which keep the flight files' rules). Const or not, as the recorder given.
template <class R, class F>
void each_plain_real(R& r, F&& f) {
  auto pair = [&](auto& p) {
    if (p) {
      f((*p)[0]);
      f((*p)[1]);
    }
  };
  auto reading = [&](auto& x) {
    // The optional members stay out of the list: for them null properly means no value.
    for (auto* v : {&x.t, &x.lat, &x.lon, &x.alt, &x.gnd, &x.gs, &x.vs, &x.heading, &x.rate}) f(*v);
  };
  f(r.slewed_nm);
  if (r.last) reading(*r.last);
  if (r.jump) {
    reading(r.jump->from);
    f(r.jump->at);
    f(r.jump->distance_nm);
  }
  if (r.slew_watch) {
    reading(r.slew_watch->from);
    if (r.slew_watch->after) reading(*r.slew_watch->after);
  }
  if (r.waiting) {
    f(r.waiting->since);
    reading(r.waiting->now);
  }
  pair(r.clock.last);
  pair(r.clock.pending);
  pair(r.clock.still);
}

// The record reader takes null for a plain real as not-a-number, which a JSON number can never give:
// a NaN here was a null in the text.
void refuse_null_reals(const Recorder& recorder) {
  each_plain_real(recorder, [](double v) {
    if (std::isnan(v)) throw rec::Error("invalid type: null, expected f64");
  });
}

}  // namespace

void Recorder::serialize(std::string& text) const {
  bool finite = true;
  each_plain_real(*this, [&](double v) { finite = finite && std::isfinite(v); });
  // The usual case writes straight from the recorder and spares copying the whole flight.
  if (finite) {
    rec::append_text(text, *this);
    return;
  }
  // The zeros go into a copy, so the recorder in memory keeps its values. A null written instead
  // would make load_recorder give up the whole file, flight included.
  Recorder copy = *this;
  each_plain_real(copy, [](double& v) {
    if (!std::isfinite(v)) v = 0;
  });
  rec::append_text(text, copy);
}

Recorder deserialize_recorder(std::string_view text) {
  Recorder recorder = rec::read_text<Recorder>(text);
  refuse_null_reals(recorder);
  return recorder;
}

Reading deserialize_reading(std::string_view text) {
  // The reading is put in an otherwise default recorder to reuse the same walk; the other numbers
  // there are 0 and pass.
  Recorder holder;
  holder.last = rec::read_text<Reading>(text);
  refuse_null_reals(holder);
  return *holder.last;
}

Recorder load_recorder(const std::filesystem::path& path) {
  auto bytes = read_file_quietly(path);
  if (!bytes) return {};
  try {
    return deserialize_recorder(*bytes);
  } catch (const rec::Error&) {
    // One bad value gives up everything read; no half-filled recorder is returned.
    return {};
  }
}

std::error_code save_recorder(const std::filesystem::path& path, const Recorder& recorder) {
  std::string text;
  recorder.serialize(text);
  std::error_code ec = write_atomic(path, text);
  if (ec) log::warn("logbook", "logbook: can't save {}: {}", path.string(), ec.message());
  return ec;
}

}  // namespace tbn::logbook

namespace tbn::rec {

namespace {
// Indexed by the enum's value when writing and cast back from the index when reading, so the order
// must match FlightPhase.
constexpr std::array<std::string_view, 3> phase_names{"ground", "air", "landed"};
// Used for the error text only; "rollout" is accepted on reading but not written.
constexpr std::array<std::string_view, 4> phase_words{"ground", "air", "landed", "rollout"};

logbook::FlightPhase phase_named(Reader& r, const std::string& name) {
  for (std::size_t i = 0; i < phase_names.size(); ++i) {
    if (phase_names[i] == name) return static_cast<logbook::FlightPhase>(i);
  }
  if (name == "rollout") return logbook::FlightPhase::landed;
  r.fail("unknown variant `" + name + "`, expected " +
         detail::enum_expectation(phase_words.data(), phase_words.size()));
}
}  // namespace

void Codec<logbook::FlightPhase>::write(Writer& w, logbook::FlightPhase v) {
  w.string(phase_names[static_cast<std::size_t>(v)]);
}

void Codec<logbook::FlightPhase>::read(Reader& r, logbook::FlightPhase& v) {
  char c = r.peek();
  if (c == '"') {
    v = phase_named(r, r.read_string(expecting()));
    return;
  }
  if (c != '{') r.invalid_type(expecting());
  r.begin_object();
  auto name = r.next_key();
  if (!name) r.fail("invalid length 0, expected map with a single key");
  v = phase_named(r, *name);
  // The key alone carries the phase: {"air":null} reads as air, {"air":1} is refused.
  if (!r.take_null()) r.invalid_type("unit");
  if (r.next_key()) r.fail_at_key("invalid length 2, expected map with a single key");
}

}  // namespace tbn::rec
