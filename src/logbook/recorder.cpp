/*
 * Turns the simulator's readings into logged flights. step_flight takes each reading through a
 * fixed order: marks left by pauses and gaps, the slew watch, a wait elsewhere, the jump check,
 * the crash watch, then the begin rule or the rules of the flight's phase and its running figures.
 * rec.last stays at the earlier reading until the step is nearly done, as the rules measure
 * against it. A flight whose aircraft turns up elsewhere may wait while an inner recorder follows
 * the aircraft through the same step_flight. mark_paused, slew_seen and note_stop work between
 * readings and leave marks that the next steps take up.
 */
#include "logbook/recorder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include "airports/airports.h"
#include "core/helpers.h"
#include "core/log.h"
#include "logbook/flight_time.h"
#include "logbook/landing.h"

namespace tbn::logbook {
namespace {

constexpr std::string_view kModule = "logbook";
constexpr std::size_t recent_limit = 600;

std::string place_text(const std::optional<Place>& place) {
  return place ? place->code : std::string("(unknown)");
}

std::string number_text(const std::optional<double>& value) {
  return value ? fmt::format("{}", std::round(*value)) : std::string("(none)");
}

std::string runway_text(const std::optional<OnRunway>& runway) {
  if (!runway) return "(no runway)";
  return fmt::format("{} {}: {} ft in, {} ft across", runway->airport, runway->end,
                     std::round(runway->alongFt), std::round(runway->acrossFt));
}

double larger(const std::optional<double>& kept, double value) {
  return kept ? std::max(*kept, value) : value;
}

double median3(double a, double b, double c) {
  // One wild value can't win: for 10, 900 and 12 the answer is 12.
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// A pilot's hold on the flight's clock ends when the aircraft leaves the ground.
void end_hold(FlightRecorder& rec, double at) {
  // The flight must exist. The hold is cleared in any case, but only one that began before the
  // given time leaves a pause.
  auto held = std::exchange(rec.held_since, std::nullopt);
  if (!held) return;
  if (*held < at) rec.flight->pauses.push_back({*held, at});
  log::info(kModule, "logbook: taking off, so no longer paused");
}

bool at_loading_place(const Point& p) {
  return p.alt < -10000 || (std::abs(p.lat) < 0.00001 && std::abs(p.lon - 90) < 0.01);
}

bool flew_nowhere(const Logged& flight) {
  // A flight begun in the air has no takeoff, so until it touches down its distance decides: under
  // 1 nm it went nowhere.
  return (!flight.takeoff && !flight.touchdown && flight.distanceNm < 1) || never_flew(flight);
}

// The crash watch; the reason when this reading shows a crash.
std::optional<std::string> crash_reason(FlightRecorder& rec, const Reading& r) {
  // The crash flag counts only after a reading without it. wait_where_crashed disarms the watch,
  // so a flag still up from the same crash isn't counted again.
  rec.crashed_count = rec.crash_armed && r.crashed ? rec.crashed_count + 1 : 0;
  if (!r.crashed) rec.crash_armed = true;
  const bool below = !r.on_ground && r.agl && *r.agl < -100;
  if (below) {
    if (!rec.below_since) rec.below_since = r.t;
    // Counts readings in a row below -500 ft; one between -500 and -100 starts the count over but
    // leaves below_since running.
    rec.deep_count = *r.agl < -500 ? rec.deep_count + 1 : 0;
  } else {
    rec.below_since.reset();
    rec.deep_count = 0;
  }
  if (rec.crashed_count >= 2) return "the sim says it crashed";
  // At -150 ft at 10, 12 and 15 s the third reading shows a crash, 5 s after the first; at -600 ft
  // two in a row are enough. The bound just under 5 allows for rounding in the times.
  if (below && (rec.deep_count >= 2 || r.t - *rec.below_since >= 4.999999))
    return "below the ground or the sea";
  return std::nullopt;
}

void begin_rule(Logbook& book, FlightRecorder& rec, const Reading& r, bool crash) {
  // Standing still on the ground allows the next flight to begin and takes back the notice that
  // one ended.
  if (r.on_ground && r.gs < 1) {
    rec.may_begin = true;
    rec.ended_notice = false;
  }
  // The aircraft left the ground between two readings at most 60 s apart, with no jump between
  // them.
  const bool from_ground = !r.on_ground && rec.last && rec.last->on_ground && r.t - rec.last->t <= 60 &&
                           !moved_too_far(*rec.last, r);
  if (!book.autoLog || crash || !rec.may_begin) return;
  // An aircraft rising straight up at 5 kt is too slow for the airborne test and begins through
  // from_ground.
  if (!((r.on_ground && r.gs > 3) || (!r.on_ground && r.gs >= 30) || from_ground)) return;
  // Copied before begin_flight, which gets the whole recorder; the takeoff belongs at this last
  // reading on the ground.
  const std::optional<Reading> ground = rec.last;
  book.begin_flight(rec, r);
  if (from_ground) {
    rec.flight->takeoff = Fix{ground->t, ground->lat, ground->lon};
    rec.flight->origin = airports::nearest_airport(ground->lat, ground->lon);
  }
  check_sim_clock(rec, r);
}

// The parking rule; the ended flight when it applies.
std::optional<Logged> park(const Logbook& book, FlightRecorder& rec, const Reading& r) {
  if (!book.autoLog || !rec.moved || rec.held_since || !rec.still_since) return std::nullopt;
  // Paused time is taken off: still since 100 s, read at 760 s with 90 s paused, makes 570 s,
  // short of the 600.
  const double standing = r.t - *rec.still_since - rec.still_paused_s;
  bool stop = false;
  // Engines that can't be read count as stopped before takeoff and as running after landing. So a
  // flight that hasn't taken off ends after 600 s, and a landed one ends at once when its engines
  // are known to be off, after 30 s on the parking brake, or after 600 s whatever they do.
  if (rec.phase == FlightPhase::ground) {
    stop = standing >= 600 && !r.engines_running.value_or(false);
  } else {
    stop = !r.engines_running.value_or(true) || standing >= 600 ||
           (r.parking_brake.value_or(false) && standing >= 30);
  }
  if (!stop) return std::nullopt;
  return Logbook::keep_or_drop(rec, r);
}

// The simulator clock's offset in force, 0 when the real clock is used.
double clock_offset(const FlightRecorder& rec) {
  // Each clock pair holds a time and then an offset, so index 1 is the offset. Before any offset
  // is confirmed the answer is 0 as well.
  return rec.clock.last && !rec.clock.off ? (*rec.clock.last)[1] : 0;
}

void mark_slewed(Logged& flight, std::string_view why) {
  if (!flight.slewed) log::info(kModule, "logbook: {} {}", flight.id, why);
  flight.slewed = true;
}

// What a slew watch measures from its first reading to this one.
struct SlewFigures {
  double elapsed = 0;
  double rate = 1;
  double expected = 0;  // the altitude change the vertical speed before the slew explains, ft
  double change = 0;
  double tolerance = 0;

  bool outside_band() const {
    // The band reaches from no change to the expected one, widened both ways: expecting -2000 ft
    // with a tolerance of 1500 allows -3500 to 1500.
    return change < std::min(expected, 0.0) - tolerance || change > std::max(expected, 0.0) + tolerance;
  }
};

SlewFigures slew_figures(const SlewWatch& watch, const Reading& r) {
  SlewFigures f;
  // A pause isn't flying time. A paused watch counts 2 s plus the time since its first reading
  // afterwards, not the whole time since it began.
  if (!watch.paused)
    f.elapsed = r.t - watch.from.t;
  else
    f.elapsed = watch.after ? r.t + 2 - watch.after->t : 2;
  f.elapsed = std::max(f.elapsed, 0.0);
  f.rate = std::max(watch.from.rate, 1.0);
  // Descending at 1800 fpm at rate 2 for 10 s explains -600 ft; the tolerance is then 2000 ft, so
  // -2600 to 2000 passes.
  f.expected = watch.from.vs / 60 * f.rate * f.elapsed;
  f.change = r.alt - watch.from.alt;
  f.tolerance = f.rate * f.elapsed * 50 + 1000;
  return f;
}

// Down on the ground from higher than the vertical speed before the slew could have brought it.
bool fell_under_slew(const SlewWatch& watch, const SlewFigures& f) {
  // Stricter than the band: if -600 ft is explained, falling more than 650 ft is too much. A climb
  // before the slew allows a fall of 50 ft.
  return !watch.from.on_ground && -f.change > std::max(-f.expected, 0.0) + 50;
}

// The slewing has stopped: whether the flight moved farther or climbed or fell more than it could have.
void judge_slew(FlightRecorder& rec, const SlewWatch& watch, const Reading& r) {
  Logged& flight = *rec.flight;
  // A place still in doubt, or a jump confirmed since the watch began, is the jump check's to
  // settle; measuring here too would judge the same move twice.
  if (rec.suspect || (rec.jump && rec.jump->at > watch.from.t)) {
    log::info(
        kModule,
        "logbook: {} too far off under the sim's slew flag to have flown there: a jump, for the jump rule",
        flight.id);
    return;
  }
  const SlewFigures f = slew_figures(watch, r);
  // At 120 kt and rate 1, 30 s allows 1.25 nm, a quarter more than the speed gives. Having moved 3
  // nm, the aircraft is 1.75 nm too far.
  const double flown = 1.25 * watch.from.gs * f.rate * f.elapsed / 3600;
  const double moved = std::max(distance_nm(watch.from.lat, watch.from.lon, r.lat, r.lon) - flown, 0.0);
  // The excess adds up over the flight's slews, so two of 0.6 nm pass the 1 nm limit that neither
  // passes alone.
  rec.slewed_nm += moved;
  if (moved > 0) {
    log::info(kModule, "logbook: {} {:.1f} nm on under the sim's slew flag, {:.1f} nm all told", flight.id,
              moved, rec.slewed_nm);
  }
  if (rec.slewed_nm > 1 || (r.on_ground && fell_under_slew(watch, f)) || f.outside_band())
    mark_slewed(flight, "slewed (moved under the sim's slew flag)");
}

// Follows a running slew watch with this reading; judges it once the aircraft stays put.
void follow_slew(FlightRecorder& rec, const Reading& r) {
  // Taken out here and put back below for as long as the slew goes on; a watch not put back is
  // over.
  auto watch = std::exchange(rec.slew_watch, std::nullopt);
  if (!watch) return;
  if (rec.pause_ended) watch->paused = true;
  // The quiet second is counted from watch->after. A move too far, or slew_seen clearing it,
  // starts the count again.
  if (!watch->after || moved_too_far(*watch->after, r)) {
    watch->after = r;
    rec.slew_watch = std::move(watch);
  } else if (r.t - watch->after->t < 0.999999) {
    rec.slew_watch = std::move(watch);
  } else if (rec.flight) {
    judge_slew(rec, *watch, r);
  }
}

void ground_phase(FlightRecorder& rec, const Reading& r) {
  Logged& flight = *rec.flight;
  if (!r.on_ground) {
    // The last reading before leaving the ground is kept, so a confirmed takeoff gets its time and
    // place and not those of the confirming reading.
    if (!rec.lift_off) rec.lift_off = rec.last ? *rec.last : r;
    // Off the ground since 100 s and still low, the aircraft has taken off at 106 s; 51 ft of
    // height confirms it sooner.
    if (!(r.t - rec.lift_off->t > 5 || altitude_of(r) - altitude_of(*rec.lift_off) > 50)) return;
    const Reading lift = *std::exchange(rec.lift_off, std::nullopt);
    flight.takeoff = Fix{lift.t, lift.lat, lift.lon};
    // With no airport found near the lift-off, the origin the flight already had stays.
    if (auto origin = airports::nearest_airport(lift.lat, lift.lon)) flight.origin = std::move(origin);
    rec.phase = FlightPhase::air;
    end_hold(rec, lift.t);
    log::info(kModule, "logbook: took off from {}", place_text(flight.origin));
  } else if (rec.lift_off) {
    const double off = r.t - std::exchange(rec.lift_off, std::nullopt)->t;
    log::info(kModule, "logbook: {} off the ground {:.1f} s and back down, low: a bump, not a takeoff",
              flight.id, off);
  }
}

// Answers true when the flight was dropped as never flown (the step then ends).
bool air_phase(FlightRecorder& rec, const Reading& r) {
  if (!r.on_ground) return false;
  Logged& flight = *rec.flight;
  // A real landing must not be dropped, so all of these have to hold; an unknown top speed counts
  // as slow.
  if (flight.touchAndGoes == 0 && flight.distanceNm < 0.5 &&
      (!flight.maxSpeedKt || *flight.maxSpeedKt < 30) && never_flew(flight)) {
    log::info(kModule,
              "logbook: {} set down where it was, never flying: the sim putting it down, not a landing",
              flight.id);
    // flight refers into rec.flight, so its id and note are taken before the reset.
    rec.dropped_unflown = DroppedFlight{flight.id, r};
    rec.carried_note = std::move(flight.note);
    rec.flight.reset();
    rec.phase = FlightPhase::ground;
    rec.moved = false;
    rec.may_begin = true;
    rec.airborne_since.reset();
    rec.held_since.reset();
    rec.jump.reset();
    return true;
  }

  // Touching down settles a jump at once, without the 30 s that settle_jump waits.
  if (auto jump = std::exchange(rec.jump, std::nullopt); jump && !jump->rewind) {
    log::info(kModule, "logbook: {} touched down where a jump took it: slewed", flight.id);
    flight.slewed = true;
  }
  // The watch may still be running at touchdown. It is judged here with this reading and left in
  // place.
  if (rec.slew_watch) {
    const SlewFigures f = slew_figures(*rec.slew_watch, r);
    if (fell_under_slew(*rec.slew_watch, f) || f.outside_band()) {
      log::info(kModule,
                "logbook: {} down on the ground from higher than it could have come under the sim's slew "
                "flag: slewed",
                flight.id);
      flight.slewed = true;
    }
  }

  // rec.last is still the reading before touchdown, so heading, speed, attitude and wind are those
  // of the aircraft just before it met the ground.
  const Reading& before = rec.last ? *rec.last : r;
  // Kept so that landed_phase can tell a new rate from one the simulator already showed before
  // this touchdown.
  rec.sim_touchdown_before = before.touchdown_fpm;
  flight.destination = airports::nearest_airport(r.lat, r.lon);

  Touchdown td;
  td.t = r.t;
  td.lat = r.lat;
  td.lon = r.lon;
  td.speedKt = r.gs;
  td.g = r.g;
  // Descending at 420 fpm just before gives 420; a climb gives 0.
  const double computed = std::max(-before.vs, 0.0);
  // The simulator's rate is taken only when it changed at touchdown. From -180 to -240 it gives
  // 240; still at -180 it may be an earlier landing's, so the computed rate is used.
  const bool sim_rate =
      r.touchdown_fpm && (!before.touchdown_fpm || *before.touchdown_fpm != *r.touchdown_fpm);
  td.rateFpm = sim_rate ? std::abs(*r.touchdown_fpm) : computed;
  td.descentFpm = std::round(computed);
  td.heading = before.heading;
  td.iasKt = before.ias;
  td.pitch = before.pitch;
  td.bank = before.bank;
  td.windFrom = before.wind_from;
  td.windKt = before.wind_kt;
  td.oatC = before.oat_c;
  if (flight.destination)
    td.runway = find_touchdown_runway(flight.destination->code, r.lat, r.lon, before.heading);
  const std::vector<ApproachSample> recent(rec.recent.begin(), rec.recent.end());
  td.approach =
      approach_analysis(recent, TouchdownRef{r.lat, r.lon, before.heading, r.t, altitude_of(r)}, td.runway);
  flight.touchdown = std::move(td);

  // The night is judged by the simulator's clock where its offset is in force. wait_where_crashed
  // makes the same test to take the count back.
  if (is_night(r.lat, r.lon, r.t + clock_offset(rec)))
    flight.nightLandings = flight.nightLandings.value_or(0) + 1;

  rec.rollout_offsets.clear();
  rec.phase = FlightPhase::landed;
  rec.airborne_since.reset();
  log::info(
      kModule, "logbook: touched down at {}, {} fpm (the sim's {}; {} fpm down just before), {} kt, on {}",
      place_text(flight.destination), number_text(flight.touchdown->rateFpm), number_text(r.touchdown_fpm),
      std::round(-before.vs), std::round(r.gs), runway_text(flight.touchdown->runway));
  return false;
}

void landed_phase(FlightRecorder& rec, const Reading& r) {
  Logged& flight = *rec.flight;
  if (!flight.touchdown) return;
  Touchdown& td = *flight.touchdown;
  if (!r.on_ground) {
    // Counts one bounce each time the aircraft leaves the ground within 10 s of touchdown: down at
    // 100 s, off at 103 s is one; off again at 130 s isn't.
    if (!rec.airborne_since) {
      if (r.t - td.t <= 10) ++td.bounces;
      rec.airborne_since = r.t;
    }
    // Off since 103 s, the aircraft is still bouncing at 113 s and on a touch-and-go at 114 s.
    if (r.t - *rec.airborne_since > 10) {
      const double left = *std::exchange(rec.airborne_since, std::nullopt);
      ++flight.touchAndGoes;
      // td refers to the touchdown cleared here and can't be used after this line. The next
      // landing then gets a record of its own.
      flight.touchdown.reset();
      flight.destination.reset();
      rec.recent.clear();
      rec.phase = FlightPhase::air;
      end_hold(rec, left);
      log::info(kModule, "logbook: a touch-and-go");
    }
    return;
  }
  rec.airborne_since.reset();
  const double since = r.t - td.t;
  if (td.runway && since <= 12 && r.gs > 30) {
    // The median is taken afresh over all offsets so far, so one stray position hardly moves it.
    rec.rollout_offsets.push_back(across_of(*td.runway, r.lat, r.lon));
    const auto median = median_of(rec.rollout_offsets);
    td.runway->rolloutAcrossFt = median ? std::optional(std::round(*median)) : std::nullopt;
  }
  if (since <= 3) {
    if (r.g) td.g = td.g ? std::max(*td.g, *r.g) : *r.g;
    // The simulator may show its rate some readings after touchdown. It is taken within 3 s, but
    // not after a bounce, when it could be the second contact's.
    if (td.bounces == 0 && r.touchdown_fpm &&
        (!rec.sim_touchdown_before || *rec.sim_touchdown_before != *r.touchdown_fpm)) {
      td.rateFpm = std::abs(*r.touchdown_fpm);
    }
  }
}

void running_figures(FlightRecorder& rec, const Reading& r, FlightPhase phase_before) {
  Logged& flight = *rec.flight;
  // Moves on with each reading, so a flight cut short already has the time it was last seen.
  flight.ended = r.t;

  if (r.fuel_kg) {
    const double raw = *r.fuel_kg;
    const auto& window = rec.fuel_window;
    // The window keeps raw values. After 5000 and a stray 0, a reading of 4998 gives 4998; with
    // fewer than two kept, the raw value is used.
    const double fuel = window[0] && window[1] ? median3(raw, *window[0], *window[1]) : raw;
    rec.fuel_window = {window[1], raw};
    if (!r.on_ground) {
      if (!flight.fuelStartKg) flight.fuelStartKg = fuel;
      rec.fuel_low = fuel;
    } else {
      const double low = rec.fuel_low ? std::min(*rec.fuel_low, fuel) : fuel;
      const double rise = fuel - low;
      // More than 10 kg above the lowest level, while standing, is refuelling. From a start of
      // 8000 and a low of 3000, a reading of 5000 lifts the start to 10000, so the fuel burnt is
      // still 5000.
      const bool refuelled = rise > 10 && r.gs < 1;
      if (!flight.fuelStartKg) {
        flight.fuelStartKg = fuel;
        rec.fuel_low = !rec.moved || refuelled ? fuel : low;
      } else if (!rec.moved) {
        // Until the aircraft moves the start follows the gauge, so fuel loaded or taken off
        // beforehand isn't counted as burnt.
        flight.fuelStartKg = fuel;
        rec.fuel_low = fuel;
      } else if (refuelled) {
        *flight.fuelStartKg += rise;
        rec.fuel_low = fuel;
      } else {
        // The low stays through small rises, so slow refuelling adds up: 4, 8, then 12 kg above
        // it, and the third reading counts all 12.
        rec.fuel_low = low;
      }
    }
    flight.fuelEndKg = fuel;
  }

  if (!r.on_ground) {
    // Only the way between two airborne readings counts. A jump carried on from adds none, as
    // check_jump has moved rec.last to the new place.
    if (rec.last && !rec.last->on_ground)
      flight.distanceNm += distance_nm(rec.last->lat, rec.last->lon, r.lat, r.lon);
    flight.maxAltitudeFt = larger(flight.maxAltitudeFt, std::round(r.alt));
    flight.maxSpeedKt = larger(flight.maxSpeedKt, std::round(r.gs));
    if (!r.rate_unknown) {
      if (r.rate > 1.05) flight.maxRate = larger(flight.maxRate, r.rate);
    } else {
      // A step counts 5 s at most, so a long gap can't by itself bring the total past 30.
      const double step = rec.last ? std::min(std::max(r.t - rec.last->t, 0.0), 5.0) : 0.0;
      flight.unknownRateS = flight.unknownRateS.value_or(0) + step;
      if (*flight.unknownRateS > 30) flight.rateUnknown = true;
    }
  }

  // The track is only carried on from a first point, which everything below measures against.
  if (flight.points.empty()) return;
  const Point& last_point = flight.points.back();
  const double dt = r.t - last_point.t;
  // A change of phase gets its point even sooner than a second after the last, or at a standstill.
  bool add = rec.phase != phase_before;
  if (!add && dt >= 1 && !(r.on_ground && r.gs < 1)) {
    bool turned = true;
    if (rec.point_heading) {
      // The shorter way round counts: from 358 to 3 degrees the difference is 355, which makes a
      // turn of 5.
      const double diff = std::fmod(std::abs(r.heading - *rec.point_heading), 360.0);
      turned = std::min(diff, 360.0 - diff) >= 4;
    }
    add = dt >= (r.on_ground ? 10.0 : 20.0) || std::abs(r.alt - last_point.alt) >= 200 || turned;
  }
  if (add) {
    flight.points.push_back(point_of(r));
    rec.point_heading = r.heading;
  }
}

}  // namespace

double altitude_of(const Reading& reading) {
  return reading.true_alt.value_or(reading.alt);
}

bool moved_too_far(const Reading& earlier, const Reading& later, bool full) {
  const double dt = later.t - earlier.t;
  const double d = distance_nm(earlier.lat, earlier.lon, later.lat, later.lon);
  const double rate = std::max({earlier.rate, later.rate, 1.0});
  const double gs = std::max(earlier.gs, later.gs);
  bool far = false;
  // For 10 s at 120 kt and rate 1 the limit is about 3.4 nm: twice 250 kt over that time, plus 2
  // nm.
  if (dt >= 0 && dt <= 60) {
    far = d > 2 * rate * std::max(gs, 250.0) * dt / 3600 + 2;
  } else {
    // After a longer gap, or when time runs backwards, the real speed counts: 1800 s at 400 kt
    // allows 420 nm. In the air before and on the ground now is too far at any distance.
    far = (!earlier.on_ground && later.on_ground) || d > std::max(dt, 0.0) * 2 * rate * gs / 3600 + 20;
  }
  if (full && dt > 3600 && d > 20) far = true;
  return far;
}

bool on_own_path(const std::vector<Point>& points, const Reading& r) {
  constexpr double to_rad = std::numbers::pi / 180;
  const auto wrap = [](double degrees) { return std::remainder(degrees, 360.0); };
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Point& a = points[i];
    const Point& b = points[i + 1];
    const double length = distance_nm(a.lat, a.lon, b.lat, b.lon);
    // A leg this short gives no dependable course, and the flat reckoning below is kept to legs
    // under 20 nm.
    if (length < 0.05 || length >= 20) continue;
    const double east_scale = 60 * std::cos(a.lat * to_rad);
    const double bn = (b.lat - a.lat) * 60;
    // Wrapping keeps a leg across the 180th meridian short: from 179.9 to -179.9 is 0.2 degrees,
    // not -359.8.
    const double be = wrap(b.lon - a.lon) * east_scale;
    const double rn = (r.lat - a.lat) * 60;
    const double re = wrap(r.lon - a.lon) * east_scale;
    const double squared = bn * bn + be * be;
    if (squared <= 0) continue;
    // The place along the leg, held to its ends, so off is the distance to the nearest point of
    // the leg and not to its endless line.
    const double u = std::clamp((rn * bn + re * be) / squared, 0.0, 1.0);
    const double off = std::hypot(rn - u * bn, re - u * be);
    const double course = std::atan2(be, bn) / to_rad;
    // Heading along the leg is needed as well, so crossing the path or flying back over it doesn't
    // count.
    if (off <= 1 && std::abs(wrap(r.heading - course)) <= 45) return true;
  }
  return false;
}

void keep_points_until(std::vector<Point>& points, double t) {
  // A point at exactly this time stays, so check_jump adds the jump's start only where the track
  // lacks it.
  std::erase_if(points, [t](const Point& p) { return p.t > t; });
}

void record_clock_offset(std::vector<ClockMark>& marks, ClockMark mark) {
  // The marks stay in strictly rising time; one that isn't newer is dropped.
  if (!marks.empty() && !(mark.t > marks.back().t)) return;
  marks.push_back(mark);
  if (marks.size() <= 64) return;
  // Past 64 marks, the inner one that lies closest to the line between its neighbours goes, as it
  // tells least: offsets of 0, 5 and 10 at even times lose the 5. The first and the last stay.
  std::size_t best = 1;
  double best_error = std::numeric_limits<double>::infinity();
  for (std::size_t i = 1; i + 1 < marks.size(); ++i) {
    const ClockMark& a = marks[i - 1];
    const ClockMark& b = marks[i + 1];
    const double span = std::max(b.t - a.t, 1e-9);
    const double line = a.offsetS + (b.offsetS - a.offsetS) * (marks[i].t - a.t) / span;
    const double error = std::abs(marks[i].offsetS - line);
    if (error < best_error) {
      best_error = error;
      best = i;
    }
  }
  marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(best));
}

void check_sim_clock(FlightRecorder& rec, const Reading& r) {
  // Once off, the simulator's clock isn't followed again for as long as the mark stands.
  if (!rec.flight || !r.sim_time || !std::isfinite(*r.sim_time) || rec.clock.off) return;
  Logged& flight = *rec.flight;
  ClockWatch& watch = rec.clock;
  const double sim = *r.sim_time;
  // Compared with the value first seen, which stays as long as the clock stands, so the 30 s are
  // counted from there.
  if (watch.still && std::abs(sim - (*watch.still)[0]) < 0.001) {
    const double still_s = r.t - (*watch.still)[1];
    if (still_s >= 30) {
      log::info(kModule, "logbook: {} the sim's clock hasn't moved in {} s: the real one's used", flight.id,
                std::round(still_s));
      watch.off = true;
      // Marks made before the clock was found standing are given up too, so the flight doesn't mix
      // the two clocks.
      flight.clock.clear();
      return;
    }
  } else {
    watch.still = ClockPair{sim, r.t};
  }

  const double offset = sim - r.t;
  const double rate = std::max(r.rate, 1.0);
  // How far an offset may wander and still be the same setting: 60 s at rate 1, and 360 s after
  // 100 s at rate 4, where the simulator's clock gains 3 s each second.
  const auto drift = [&](const ClockPair& set) { return std::max(r.t - set[0], 0.0) * (rate - 1) + 60; };
  // A new offset needs a second reading that agrees. One that doesn't is forgotten here, and the
  // rules below may put a new one in its place.
  if (auto pending = std::exchange(watch.pending, std::nullopt);
      pending && std::abs(offset - (*pending)[1]) <= drift(*pending)) {
    if (watch.last) {
      log::info(kModule, "logbook: {} the sim's clock changed by {} s", flight.id,
                std::round((*pending)[1] - (*watch.last)[1]));
      // The old offset is marked at the last time it held, so the change falls between two marks
      // and isn't spread back over the time before.
      record_clock_offset(flight.clock, {(*watch.last)[0], (*watch.last)[1]});
    }
    record_clock_offset(flight.clock, {(*pending)[0], (*pending)[1]});
    watch.last = ClockPair{r.t, offset};
    return;
  }
  if (watch.last) {
    if (std::abs(offset - (*watch.last)[1]) <= drift(*watch.last)) {
      watch.last = ClockPair{r.t, offset};
      // Drift gets a mark for each 300 s gained or lost: at rate 4, about every 100 s.
      if (flight.clock.empty() || std::abs(offset - flight.clock.back().offsetS) > 300) {
        record_clock_offset(flight.clock, {r.t, offset});
      }
    } else {
      watch.pending = ClockPair{r.t, offset};
    }
  } else if (std::abs(offset) <= 259200) {
    // With no offset known yet, one of more than three days either way isn't taken up.
    watch.pending = ClockPair{r.t, offset};
  }
}

bool drop_loading_readings(const Logbook& book, FlightRecorder& rec) {
  if (!book.autoLog || rec.phase != FlightPhase::air || !rec.flight || rec.flight->points.empty())
    return false;
  const Logged& flight = *rec.flight;
  // Such a point alone isn't enough: the flight must also have gone nowhere, so a real one with a
  // stray point is kept.
  if (std::none_of(flight.points.begin(), flight.points.end(), at_loading_place)) return false;
  if (!flew_nowhere(flight) || !rec.last) return false;
  log::info(kModule, "logbook: {} was only the sim's readings as it loaded: dropped", flight.id);
  rec.waiting.reset();
  rec.crash_waiting.reset();
  rec.inner.reset();
  Logbook::keep_or_drop(rec, *rec.last);
  rec.may_begin = true;
  return true;
}

std::string place_name_or_elsewhere(const std::optional<Place>& place) {
  return place ? place->code : std::string("somewhere else");
}

bool FlightRecorder::mark_paused(double now) {
  // The flight recorded aside is paused too, whatever the answer for this one.
  if (inner) inner->mark_paused(now);
  if (paused_since || !flight) return false;
  // The pause starts at the last reading, as nothing was seen of the aircraft after it.
  paused_since = last ? last->t : now;
  if (last && !flight->points.empty()) {
    Point point = point_of(*last);
    // Gives the track a point where the pause began, unless it has one that late already.
    if (point.t > flight->points.back().t) {
      flight->points.push_back(point);
      point_heading = last->heading;
    }
  }
  return true;
}

void FlightRecorder::slew_seen() {
  // The mark belongs to the recorder that follows the aircraft, so waiting ones are passed over.
  // There may be none, when nothing is recorded aside yet.
  FlightRecorder* active = this;
  while (active && active->waiting) active = active->inner.get();
  if (!active || !active->flight || active->gap) return;
  // Samples from before a slew don't lead to the touchdown that follows it.
  active->recent.clear();
  if (active->phase != FlightPhase::air) {
    active->slewed_on_ground = true;
  } else if (!active->slew_watch) {
    if (active->last)
      active->slew_watch = SlewWatch{*active->last, active->paused_since.has_value(), std::nullopt};
  } else {
    if (active->paused_since) active->slew_watch->paused = true;
    // Slewing again starts the quiet second in follow_slew over, while the watch keeps its first
    // reading.
    active->slew_watch->after.reset();
  }
}

std::optional<Logged> carry_on_aside(Logbook& book, FlightRecorder& rec, const Reading& r) {
  if (!book.autoLog) {
    rec.inner.reset();
    return std::nullopt;
  }
  if (!rec.inner) {
    // In the air elsewhere it's another flight once the aircraft is seen flying on from there.
    if (!r.on_ground && !(rec.waiting && rec.waiting->told)) return std::nullopt;
    rec.inner = std::make_unique<FlightRecorder>();
    // It may begin at once; the aircraft needn't be seen standing still there first.
    rec.inner->may_begin = true;
    if (rec.flight && r.on_ground) {
      log::info(kModule,
                "logbook: {} waits; the aircraft's on the ground somewhere else, and what it does there is "
                "recorded aside, the next flight if it takes off",
                rec.flight->id);
    }
  }
  // The recorder aside follows the same rules in full, so it can drop its flight or let it wait as
  // well.
  step_flight(book, *rec.inner, r);
  // The flight aside is under way once it took off there, or when it began in the air.
  const auto& aside = rec.inner->flight;
  if (!aside || rec.inner->phase == FlightPhase::ground || never_flew(*aside)) return std::nullopt;

  // Taken out of rec first: rec is overwritten below, and the recorder it is overwritten from must
  // not be its own member.
  std::unique_ptr<FlightRecorder> inner = std::move(rec.inner);
  std::optional<EndedWaiting> ended;
  if (rec.flight) {
    const bool crashed = rec.crash_waiting.has_value();
    ended = EndedWaiting{rec.flight->id,
                         rec.flight->origin ? std::optional(rec.flight->origin->code) : std::nullopt, crashed,
                         r.t};
    log::info(kModule,
              "logbook: {} waited, and the aircraft's taken off from {}: it's over where it was last seen{}, "
              "and {} "
              "goes on from where the aircraft moved off",
              rec.flight->id, place_name_or_elsewhere(aside->origin), crashed ? ", as crashed" : "",
              aside->id);
  }
  // The waiting flight has to be ended while rec still holds it.
  auto answer = Logbook::end_flight_now(rec, true);

  const bool stopped_note = rec.stopped_note;
  // The pilot may have been called in this very step, as the aircraft flew on from where it was.
  const bool alert_pilot = rec.alert_pilot || inner->alert_pilot;
  rec = std::move(*inner);
  rec.stopped_note = stopped_note;
  rec.alert_pilot = alert_pilot;
  // What the recorder aside noted about flights it dropped, or had yet to relink, isn't carried
  // into the main one.
  rec.dropped_unflown.reset();
  rec.carried_note.reset();
  rec.pending_relink.reset();
  rec.ended_waiting = std::move(ended);
  return answer;
}

namespace {

enum class AtWaiting { nothing, moving_off, jumped_back };

// Where the aircraft is while the flight waits: still off elsewhere, moving off there, or back.
AtWaiting look_while_waiting(const FlightRecorder& rec, const Reading& r) {
  // The place last seen elsewhere, not where the flight waits. In the air, jumping away from it
  // suggests that a save was loaded.
  const Reading& now = rec.waiting->now;
  const auto by_distance = [&] {
    return moved_too_far(now, r) ? AtWaiting::jumped_back : AtWaiting::moving_off;
  };
  // On the ground the answer is at most moving off; a return is looked for in the air only.
  const auto on_ground = [&] { return r.gs > 3 ? AtWaiting::moving_off : AtWaiting::nothing; };
  if (r.on_ground) return on_ground();
  if (!rec.gap) return by_distance();
  const double dt = r.t - now.t;
  // Too long unseen to say how the aircraft moved, so it is put to check_jump, which measures
  // against the flight's own last place.
  if (dt < 0 || dt > 60) return AtWaiting::jumped_back;
  if (rec.flight && on_own_path(rec.flight->points, r)) return AtWaiting::jumped_back;
  return by_distance();
}

enum class AfterJump { goes_on, step_ends, waits };

// The jump checks against the last reading, and what a confirmed jump does to the flight.
AfterJump check_jump(FlightRecorder& rec, const Reading& r, std::optional<Logged>& answer) {
  const Reading last = *rec.last;
  Reading before = last;
  // An aircraft doesn't move while paused, so the pause mustn't widen the limit: last seen at 100
  // s and again at 400 s, it is measured as if over 2 s.
  if (rec.pause_ended && !rec.gap && before.t < r.t - 2) before.t = r.t - 2;
  bool jumped = moved_too_far(before, r, rec.left);
  bool by_path = false;
  // After a gap, a loaded save may put the aircraft back on its track within the distance limit;
  // more than 2 nm off and on its own path counts as a jump too.
  if (!jumped && rec.gap && !r.on_ground && rec.phase == FlightPhase::air && rec.flight &&
      distance_nm(last.lat, last.lon, r.lat, r.lon) > 2 && on_own_path(rec.flight->points, r)) {
    jumped = by_path = true;
  }
  if (!jumped) {
    rec.suspect.reset();
    return AfterJump::goes_on;
  }
  if (!rec.suspect) {
    // The step ends with rec.last untouched, so if the next reading fits the old place again, the
    // stray one leaves no trace on the flight.
    rec.suspect = r;
    return AfterJump::step_ends;
  }
  const Reading suspect = *rec.suspect;
  if (moved_too_far(suspect, r)) {
    // The new reading doesn't fit the suspect either, so it takes its place and the waiting time
    // starts over.
    rec.suspect = r;
    return AfterJump::step_ends;
  }
  // On or near the ground a wrong jump could end the flight, so it takes 3 s to confirm instead of
  // 1.
  const bool slow = rec.flight && (rec.phase == FlightPhase::landed ||
                                   (rec.phase == FlightPhase::ground && last.gs >= 30) ||
                                   (rec.phase == FlightPhase::air && (suspect.on_ground || r.on_ground)));
  if (r.t - suspect.t < (slow ? 2.999999 : 0.999999)) return AfterJump::step_ends;

  // Confirmed: the suspect is the new place.
  rec.suspect.reset();
  const double nm = distance_nm(last.lat, last.lon, r.lat, r.lon);
  const double seconds = std::round(r.t - last.t);
  // The new place is within reach of where the earlier jump began, so the positions between were
  // wrong and the figures go back to those kept at its start.
  if (rec.flight && rec.jump && !moved_too_far(rec.jump->from, suspect, rec.left)) {
    Logged& flight = *rec.flight;
    const Jump jump = *std::exchange(rec.jump, std::nullopt);
    log::info(kModule, "logbook: back on its way {} s after a jump: bad positions from the sim, not a slew",
              std::round(suspect.t - jump.from.t));
    rec.recent.clear();
    flight.distanceNm =
        jump.distance_nm + distance_nm(jump.from.lat, jump.from.lon, suspect.lat, suspect.lon);
    flight.maxAltitudeFt = jump.max_altitude_ft;
    flight.maxSpeedKt = jump.max_speed_kt;
    // Points logged at the wrong places go, and the two good ends are joined directly.
    keep_points_until(flight.points, jump.from.t);
    for (const Reading* at : {&jump.from, &suspect}) {
      Point point = point_of(*at);
      if (flight.points.empty() || point.t > flight.points.back().t) flight.points.push_back(point);
    }
    rec.point_heading = suspect.heading;
    rec.last = suspect;
    return AfterJump::goes_on;
  }

  const auto somewhere_else = [&] {
    log::info(kModule, "logbook: {} nm in {} s, so it's somewhere else", std::round(nm), seconds);
    // The flight ends with the last reading before the jump, as this one is already from the other
    // place.
    if (rec.flight) answer = Logbook::keep_or_drop(rec, last);
    rec.may_begin = true;
    return AfterJump::goes_on;
  };
  if (!rec.flight || rec.phase != FlightPhase::air) return somewhere_else();

  Logged& flight = *rec.flight;
  // Airborne on both sides, the flight goes on unless a gap came between. After a gap it needs its
  // own path or the pilot's hold.
  if (!suspect.on_ground && !r.on_ground && (!rec.gap || by_path || rec.held_since)) {
    log::info(kModule, "logbook: {} nm on in {} s without leaving the flight: carrying on from there",
              std::round(nm), seconds);
    if (by_path && last.t < suspect.t) flight.pauses.push_back({last.t, suspect.t});
    const bool rewind = on_own_path(flight.points, suspect);
    // Only the first jump keeps the figures, which are those from before any of them. A later one
    // can just take the rewind mark away.
    if (!rec.jump) {
      rec.jump = Jump{last, r.t, flight.distanceNm, flight.maxAltitudeFt, flight.maxSpeedKt, rewind};
      if (rewind) {
        log::info(
            kModule,
            "logbook: {} back onto its own path, going its way: a save from earlier in the flight loaded",
            flight.id);
      }
    } else {
      rec.jump->rewind = rec.jump->rewind && rewind;
    }
    rec.recent.clear();
    rec.last = suspect;
    return AfterJump::goes_on;
  }

  if (flew_nowhere(flight)) return somewhere_else();

  if (!rec.waiting) {
    log::info(
        kModule,
        "logbook: {} nm in {} s, so it's somewhere else{}: {} waits where it was last seen till it's back "
        "where it can carry on, or it's ended",
        std::round(nm), seconds, suspect.on_ground ? " on the ground" : "", flight.id);
    rec.waiting = Waiting{suspect.t, r, false};
  }
  // rec.last is left where the flight was last seen, as the return is measured from there.
  rec.waiting->now = r;
  rec.slew_watch.reset();
  rec.pause_ended = false;
  rec.slewed_on_ground = false;
  // The step won't reach settle_place, so the marks this jump has used up are cleared here.
  rec.gap = false;
  rec.left = false;
  rec.inner.reset();
  return AfterJump::waits;
}

// The end of a wait once the aircraft is back where the flight can carry on.
void end_waiting(FlightRecorder& rec, const Reading& seen, const Reading& r) {
  auto waited = std::exchange(rec.waiting, std::nullopt);
  if (!waited || !rec.flight) return;
  Logged& flight = *rec.flight;
  // Coming back near the place it waited, or onto its own path, makes the time away a pause.
  if (distance_nm(seen.lat, seen.lon, r.lat, r.lon) <= 20 || on_own_path(flight.points, r)) {
    const double start = seen.t;
    // check_jump may have moved rec.last to the new place; the pause then ends there and not at
    // this later reading.
    const double end = rec.last && rec.last->t > start ? rec.last->t : r.t;
    // A jump back onto the path has already logged a pause from the same moment, which mustn't be
    // added twice.
    const bool known = std::any_of(flight.pauses.begin(), flight.pauses.end(),
                                   [&](const PauseSpan& pause) { return pause.from == start; });
    if (start < end && !known) flight.pauses.push_back({start, end});
  }
  log::info(kModule, "logbook: {} back where it can carry on, after {} s waiting", flight.id,
            std::round(r.t - waited->since));
  if (std::exchange(rec.crash_waiting, std::nullopt))
    log::info(kModule, "logbook: {} carried on from a save after it crashed: it didn't crash", flight.id);
}

// A real flight that crashed waits where it crashed, for a save from before to carry it on.
void wait_where_crashed(FlightRecorder& rec, const Reading& r, const std::string& why) {
  Logged& flight = *rec.flight;
  log::info(kModule,
            "logbook: {} crashed: {}. It waits where it crashed, for a save to carry on from or to be ended",
            flight.id, why);
  // The touchdown was part of the crash, so it is taken back together with the night landing
  // air_phase counted for it.
  if (auto td = std::exchange(flight.touchdown, std::nullopt);
      td && is_night(td->lat, td->lon, td->t + clock_offset(rec)) && flight.nightLandings.value_or(0) > 0) {
    *flight.nightLandings -= 1;
  }
  flight.destination.reset();
  flight.landingScore.reset();
  rec.rollout_offsets.clear();
  // check_jump lets a flight carry on or wait only in the air phase, so a save could not bring it
  // back from another.
  rec.phase = FlightPhase::air;
  rec.airborne_since.reset();
  rec.still_since.reset();
  rec.below_since.reset();
  rec.crash_armed = false;
  rec.crashed_count = 0;
  rec.deep_count = 0;
  rec.crash_waiting = Crashed{r.t, r.lat, r.lon, why};
  rec.waiting = Waiting{r.t, r, false};
  rec.inner.reset();
  rec.slew_watch.reset();
  rec.slewed_on_ground = false;
  rec.suspect.reset();
  // on_crash ends the step before its own update of rec.last, and the return is measured from
  // here.
  rec.last = r;
}

// What the marks left by the readings before mean for this one: a replay seen is over, a gap breaks
// the approach, and the time a pause that just ended took doesn't count as standing still.
void take_up_reading(FlightRecorder& rec, const Reading& r) {
  rec.replay_flag = false;
  if (rec.gap) rec.recent.clear();
  if (auto paused = std::exchange(rec.paused_since, std::nullopt)) {
    rec.pause_ended = true;
    if (rec.still_since) rec.still_paused_s += std::max(r.t - *paused, 0.0);
  }
}

// A landed flight whose aircraft was out of sight for over a minute ended where it was last seen.
std::optional<Logged> end_landed_after_gap(const Logbook& book, FlightRecorder& rec, const Reading& r) {
  const bool over = rec.gap && book.autoLog && rec.phase == FlightPhase::landed && rec.last &&
                    r.t - rec.last->t > 60 && rec.flight;
  if (!over) return std::nullopt;
  log::info(kModule, "logbook: {} landed, and the app's back {} s after it was last seen: over there",
            rec.flight->id, std::round(r.t - rec.last->t));
  auto ended = Logbook::keep_or_drop(rec, *rec.last);
  rec.may_begin = true;
  // With no last reading, place_reading takes this one as the first and finds no jump from the old
  // place.
  rec.last.reset();
  rec.suspect.reset();
  return ended;
}

// While the flight waits: whether the aircraft came back where the flight can carry on. Moving off
// elsewhere is told to the pilot once.
bool back_from_elsewhere(const Logbook& book, FlightRecorder& rec, const Reading& r) {
  const AtWaiting seen = look_while_waiting(rec, r);
  if (seen == AtWaiting::moving_off && !rec.waiting->told) {
    rec.alert_pilot = true;
    rec.waiting->told = true;
    if (rec.flight) {
      log::info(kModule,
                "logbook: {} waits where it was last seen, and the aircraft's moving off somewhere else: {}",
                rec.flight->id,
                book.autoLog ? "taken off from there, it's another flight, and this one's over"
                             : "it's another flight's only once this one's ended");
    }
  }
  if (seen == AtWaiting::jumped_back) {
    // These marks let check_jump accept a return along the flight's own path and use its fuller
    // distance test.
    rec.gap = true;
    rec.left = true;
    return true;
  }
  // The place elsewhere follows the aircraft, so the next reading is compared with this one.
  rec.waiting->now = r;
  rec.gap = false;
  rec.pause_ended = false;
  return false;
}

// The step of the flight recorded aside while this one waits: the flight that ended in it, else the
// one ended earlier in the step.
std::optional<Logged> follow_aside(Logbook& book, FlightRecorder& rec, const Reading& r,
                                   std::optional<Logged> ended) {
  auto aside = carry_on_aside(book, rec, r);
  return aside ? std::move(aside) : std::move(ended);
}

// The reading against the last one seen: a jump held back or confirmed, or a wait that the aircraft's
// return ends. With nothing seen before, nothing waits.
AfterJump place_reading(FlightRecorder& rec, const Reading& r, std::optional<Logged>& ended) {
  if (!rec.last) {
    rec.waiting.reset();
    rec.crash_waiting.reset();
    rec.inner.reset();
    return AfterJump::goes_on;
  }
  // Copied first, as check_jump may move rec.last and end_waiting needs the place where the flight
  // waited.
  const Reading seen = *rec.last;
  const AfterJump after = check_jump(rec, r, ended);
  if (after == AfterJump::goes_on) end_waiting(rec, seen, r);
  return after;
}

// A jump that the aircraft stayed at for 30 s: a slew, unless a save put it back on its own path.
void settle_jump(FlightRecorder& rec, const Reading& r) {
  if (!rec.jump || r.t - rec.jump->at < 30) return;
  const Jump jump = *std::exchange(rec.jump, std::nullopt);
  if (rec.flight && !jump.rewind) {
    log::info(kModule, "logbook: {} still where a jump took it: slewed", rec.flight->id);
    rec.flight->slewed = true;
  } else if (rec.flight) {
    log::info(kModule, "logbook: {} still where a save put it back: not slewed", rec.flight->id);
  }
}

// The aircraft is where the flight goes on: what waited for this reading or was put off by a gap is over.
void settle_place(FlightRecorder& rec, const Reading& r) {
  rec.crash_waiting.reset();
  rec.inner.reset();
  // The jump check reads these marks, so they go only once it has let a reading through; a step
  // that ends on a suspect keeps them for the next.
  rec.pause_ended = false;
  settle_jump(rec, r);
  rec.left = false;
  rec.gap = false;
}

// A crash of a flight that never flew ends it, crashed.
std::optional<Logged> end_crashed(FlightRecorder& rec, const Reading& r, const std::string& why) {
  Logged& flight = *rec.flight;
  log::info(kModule, "logbook: {} crashed: {}", flight.id, why);
  // Set before the flight is handed to keep_or_drop, so that the crash goes with it.
  flight.crashed = Crashed{r.t, r.lat, r.lon, why};
  flight.touchdown.reset();
  flight.landingScore.reset();
  rec.rollout_offsets.clear();
  // Stands until begin_rule sees the aircraft still on the ground.
  rec.ended_notice = true;
  auto crashed = Logbook::keep_or_drop(rec, r);
  rec.last = r;
  return crashed;
}

// The flight crashed: one that never flew ends, a real one waits where it crashed.
std::optional<Logged> on_crash(FlightRecorder& rec, const Reading& r, const std::string& why,
                               std::optional<Logged> ended) {
  if (!flew_nowhere(*rec.flight)) {
    wait_where_crashed(rec, r, why);
    return ended;
  }
  auto crashed = end_crashed(rec, r, why);
  return crashed ? std::move(crashed) : std::move(ended);
}

// Left the ground under the simulator's slew flag: a slew.
void check_slewed_up(FlightRecorder& rec, const Reading& r, bool slewed_on_ground) {
  if (!slewed_on_ground || r.on_ground) return;
  log::info(kModule, "logbook: {} slewed up off the ground", rec.flight->id);
  rec.flight->slewed = true;
}

// In the air, the reading joins the samples the approach is judged on.
void keep_approach_sample(FlightRecorder& rec, const Reading& r) {
  if (rec.phase != FlightPhase::air || r.on_ground) return;
  // At the limit the oldest sample makes room, so the newest 600 are kept.
  if (rec.recent.size() >= recent_limit) rec.recent.pop_front();
  rec.recent.push_back(ApproachSample{r.ias, r.bank, r.t, r.lat, r.lon, altitude_of(r), r.vs, r.gear_down});
}

// Since when the aircraft has stood still, and whether it has moved at all, for the parking rule.
void track_standing(FlightRecorder& rec, const Reading& r) {
  if (!r.on_ground) {
    rec.still_since.reset();
    rec.still_paused_s = 0;
    rec.moved = true;
    return;
  }
  // Paused time belongs to one spell of standing, so it starts from 0 with each new one.
  if (!rec.still_since || r.gs >= 1) rec.still_paused_s = 0;
  if (r.gs < 1) {
    if (!rec.still_since) rec.still_since = r.t;
  } else {
    rec.still_since.reset();
  }
  // Between 1 and 3 kt the aircraft is neither standing nor counted as having moved.
  if (r.gs > 3) rec.moved = true;
}

// The rules of the flight's phase for this reading, and the parking rule on the ground; false when the
// flight was dropped as never flown.
bool follow_phase(const Logbook& book, FlightRecorder& rec, const Reading& r, std::optional<Logged>& ended) {
  switch (rec.phase) {
    case FlightPhase::ground:
      ground_phase(rec, r);
      // ground_phase may just have changed the phase, so it is looked at again before the parking
      // rule.
      if (rec.phase == FlightPhase::ground && r.on_ground) ended = park(book, rec, r);
      break;
    case FlightPhase::air:
      return !air_phase(rec, r);
    case FlightPhase::landed:
      landed_phase(rec, r);
      if (rec.phase == FlightPhase::landed && r.on_ground) ended = park(book, rec, r);
      break;
  }
  return true;
}

}  // namespace

std::optional<Logged> step_flight(Logbook& book, FlightRecorder& rec, const Reading& r) {
  take_up_reading(rec, r);
  std::optional<Logged> ended = end_landed_after_gap(book, rec, r);
  // Has to run between take_up_reading, which marks an ended pause, and the later steps, which
  // clear that mark.
  follow_slew(rec, r);
  // Returning here leaves rec.last at the place where the flight waits.
  if (rec.waiting && !back_from_elsewhere(book, rec, r)) return follow_aside(book, rec, r, std::move(ended));

  switch (place_reading(rec, r, ended)) {
    case AfterJump::step_ends:
      return ended;
    case AfterJump::waits:
      return follow_aside(book, rec, r, std::move(ended));
    case AfterJump::goes_on:
      break;
  }
  settle_place(rec, r);
  const bool slewed_on_ground = std::exchange(rec.slewed_on_ground, false);

  // Runs without a flight too, so its counts are up to date when one begins, and a crash keeps one
  // from beginning.
  const auto crash = crash_reason(rec, r);
  if (crash && rec.flight) return on_crash(rec, r, *crash, std::move(ended));
  if (!rec.flight) {
    begin_rule(book, rec, r, crash.has_value());
    rec.last = r;
    return ended;
  }

  check_slewed_up(rec, r, slewed_on_ground);
  check_sim_clock(rec, r);
  keep_approach_sample(rec, r);
  // Comes before the phase rules, as parking reads the standing time and whether the aircraft
  // moved.
  track_standing(rec, r);
  const FlightPhase phase_before = rec.phase;
  const bool kept = follow_phase(book, rec, r, ended);
  // The parking rule may have ended the flight in this very step, so it is checked again.
  if (kept && rec.flight) running_figures(rec, r, phase_before);
  rec.last = r;
  return kept ? std::move(ended) : std::nullopt;
}

}  // namespace tbn::logbook

namespace tbn::logbook {

StopNoted Logbook::note_stop(bool stopped_flying) {
  FlightRecorder& rec = recorder;
  // A replay's stop says nothing of the flight; it uses up the flag and is otherwise passed over.
  if (std::exchange(rec.replay_flag, false)) return {};
  if (stop_handled) {
    // Of the further stops, one gets through: a simulator that was merely silent and has now
    // stopped flying. It adds the left mark, once.
    if (!stopped_flying || !std::exchange(rec.stopped_note, false)) return {};
    log::info(kModule, "logbook: the sim's stopped flying");
    rec.left = true;
    return StopNoted{.save = true, .publish = false, .ended = std::nullopt};
  }
  stop_handled = true;
  rec.stopped_note = !stopped_flying;
  log::info(kModule, "logbook: the sim's {}", stopped_flying ? "stopped flying" : "not heard from");
  if (stopped_flying) {
    rec.left = true;
    if (rec.inner) rec.inner->left = true;
    drop_loading_readings(*this, rec);
  }
  // Tells the next reading that some may be missing before it, for the recorder aside as well.
  rec.gap = true;
  if (rec.inner) rec.inner->gap = true;
  StopNoted noted{.save = true, .publish = true, .ended = std::nullopt};
  // A landed flight has nothing more to wait for and ends at its last reading; in the other phases
  // it stays open for the aircraft's return.
  if (rec.last && autoLog && rec.phase == FlightPhase::landed) noted.ended = keep_or_drop(rec, *rec.last);
  return noted;
}

}  // namespace tbn::logbook
