/*
 * Builds what the pages see of the logbook from the recorder's state and the logged entries.
 * logbook_view sums the entries, picks the last flight and the note, and calls current_flight when
 * a flight is under way. There the order matters: the stage comes first, then the moment the clock
 * stopped, then the paused time, which the air time of a landed flight needs. Progress is taken
 * ready-made from the sources, except that a landed flight shows 1.
 */
#include "logbook/records_views.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "core/helpers.h"
#include "logbook/flight_time.h"

namespace tbn::logbook {

void CurrentFlight::serialize(std::string& text) const {
  rec::append_text(text, *this);
}
void LastFlight::serialize(std::string& text) const {
  rec::append_text(text, *this);
}
void EndedWaiting::serialize(std::string& text) const {
  rec::append_text(text, *this);
}
void LogbookView::serialize(std::string& text) const {
  rec::append_text(text, *this);
}

std::string stage_text(FlightStage stage) {
  return rec::to_text(stage);
}

// moved only matters on the ground, where it parts taxi from preflight.
FlightStage stage_of(FlightPhase phase, bool moved) {
  switch (phase) {
    case FlightPhase::ground:
      return moved ? FlightStage::taxi : FlightStage::preflight;
    case FlightPhase::air:
      return FlightStage::air;
    case FlightPhase::landed:
      return FlightStage::landed;
  }
  return FlightStage::preflight;
}

LastFlight last_flight_of(const Entry& entry) {
  LastFlight last;
  last.id = entry.id;
  last.callsign = entry.callsign ? entry.callsign : entry.registration;
  if (entry.from) last.from = entry.from->code;
  if (entry.to) last.to = entry.to->code;
  last.departed = entry.takeoff.value_or(entry.started);
  last.arrived = entry.touchdown.value_or(entry.stopped);
  last.airS = entry.airS;
  // arrived falls back to the stop time, so this flag is what tells a real touchdown.
  last.landed = entry.touchdown.has_value();
  last.landingFpm = entry.landingFpm;
  last.landingScore = entry.landingScore;
  last.xp = entry.xp;
  last.againstPlan = entry.againstPlan;
  last.crashed = entry.crashed;
  return last;
}

std::optional<double> flight_progress(FlightStage stage, std::optional<double> plan,
                                      std::optional<double> volanta, double distance_nm,
                                      std::optional<double> to_go_nm) {
  std::optional<double> progress;
  if (stage == FlightStage::landed) {
    progress = 1;
  } else if (plan) {
    progress = plan;
  } else if (volanta) {
    progress = volanta;
  } else if (to_go_nm && *to_go_nm > 0) {
    // 150 nm flown with 50 to go gives 0.75. A distance to go of 0 gives no progress rather than
    // 1, and keeps the divisor above zero before the first mile.
    progress = distance_nm / (distance_nm + *to_go_nm);
  }
  if (!progress) return std::nullopt;
  // 1.2 becomes 1, and 0.33333 becomes 0.333.
  return std::round(std::clamp(*progress, 0.0, 1.0) * 1000) / 1000;
}

namespace {

// Adds the spans as they come; overlapping ones would count twice.
double total_length(const std::vector<PauseSpan>& spans) {
  double total = 0;
  for (const auto& span : spans) total += span.to - span.from;
  return total;
}

// The earliest of the times given, a NaN skipped.
std::optional<double> earliest(std::initializer_list<std::optional<double>> times) {
  std::optional<double> first;
  for (const auto& t : times) {
    // A NaN taken as the first would stay, since no time compares less than it.
    if (t && !std::isnan(*t) && (!first || *t < *first)) first = t;
  }
  return first;
}

CurrentFlight current_flight(const ViewSources& sources) {
  const Recorder& recorder = sources.recorder;
  // Needs a flight in the recorder; logbook_view checks that before calling.
  const Logged& flight = *recorder.flight;
  CurrentFlight current;
  current.id = flight.id;
  current.stage = stage_of(recorder.phase, recorder.moved);
  current.started = flight.started;
  if (flight.takeoff) current.takeoff = flight.takeoff->t;
  if (flight.touchdown) current.touchdown = flight.touchdown->t;
  current.distanceNm = std::round(flight.distanceNm);
  current.progress = current.stage == FlightStage::landed ? std::optional<double>(1) : sources.progress;
  current.from = flight.origin;
  current.to = flight.destination;

  // The flight's clock stops at the first of: the simulator's pause, the pilot's hold, and the latest
  // reading while the flight waits; never before the takeoff.
  std::optional<double> waiting_t;
  if (recorder.waiting && recorder.last) waiting_t = recorder.last->t;
  current.pausedSince = earliest({sources.sim_paused_since, recorder.held_since, waiting_t});
  // A hold begun at 100 with takeoff at 160 shows as paused since 160, as the flight's clock had
  // not started before.
  if (current.pausedSince && current.takeoff && *current.pausedSince < *current.takeoff) {
    current.pausedSince = current.takeoff;
  }
  if (current.takeoff) {
    // Pauses count up to touchdown, else up to where the clock stopped, else without limit. In a
    // flight held at 1600 with no other stop, end is 1600 too, so the running hold adds nothing to
    // pausedS and is told by pausedSince alone.
    const double end =
        current.touchdown.value_or(current.pausedSince.value_or(std::numeric_limits<double>::infinity()));
    // A copy, so the hold still running is not stored among the flight's own pauses.
    std::vector<PauseSpan> pauses = flight.pauses;
    if (recorder.held_since) pauses.push_back({*recorder.held_since, end});
    current.pausedS = total_length(flight_pauses(flight.points, pauses, *current.takeoff, end));
  }
  current.heldSince = recorder.held_since;
  if (recorder.waiting) {
    current.waitingSince = recorder.waiting->since;
    if (recorder.last) {
      const Reading& now = recorder.waiting->now;
      // Measured from the aircraft's present place to the flight's last reading, in whole miles.
      current.waitingNm = std::round(distance_nm(now.lat, now.lon, recorder.last->lat, recorder.last->lon));
    }
    if (recorder.crash_waiting) current.waitingCrash = recorder.crash_waiting->why;
  }
  current.maxAltitudeFt = flight.maxAltitudeFt;
  current.maxSpeedKt = flight.maxSpeedKt;
  current.fuelStartKg = flight.fuelStartKg;
  current.group = flight.group;
  // The margin lets a rate slightly over 1 pass: 1.04 doesn't count as sped up, 2 does.
  current.spedUp = flight.maxRate && *flight.maxRate > 1.05;
  current.slewed = flight.slewed;
  current.rateUnknown = flight.rateUnknown;
  if (current.stage == FlightStage::landed) {
    current.landing = landing_report_items(flight);
    std::optional<double> air;
    if (current.takeoff && current.touchdown) {
      // Takeoff at 1000, touchdown at 4600 and 600 s paused give 3000 s in the air, never less
      // than 0.
      air = std::max(*current.touchdown - *current.takeoff - current.pausedS, 0.0);
    }
    current.againstPlan = against_plan_of(flight, air);
  }
  return current;
}

}  // namespace

LogbookView logbook_view(const ViewSources& sources) {
  constexpr double ended_waiting_shown_s = 600;
  const Recorder& recorder = sources.recorder;
  LogbookView view;
  view.autoLog = sources.autoLog;
  view.flights = sources.entries.size();
  double air_s = 0;
  double distance = 0;
  for (const auto& entry : sources.entries) {
    if (entry.airS) {
      // The logged air time goes first; the plain span from takeoff to touchdown, pauses included,
      // only fills in for an entry without one.
      air_s += *entry.airS;
    } else if (entry.takeoff && entry.touchdown) {
      air_s += std::max(*entry.touchdown - *entry.takeoff, 0.0);
    }
    distance += entry.distanceNm;
    // Imported entries count in the hours and distance but can't be the last flight. That is the
    // first other entry in the list, so the list's order decides which one is shown.
    if (entry.imported) {
      ++view.imported;
    } else if (!view.last) {
      view.last = last_flight_of(entry);
    }
  }
  view.hours = air_s / 3600;
  // Rounded once after the sum: three flights of 0.4 nm give 1, where rounding each would give 0.
  view.distanceNm = std::round(distance);
  view.crashed = sources.crash_mark || recorder.crash_waiting.has_value();
  if (recorder.flight) {
    view.flight = current_flight(sources);
    view.note = recorder.flight->note;
    view.noteFor = recorder.flight->id;
  } else if (sources.set_up && !sources.set_up_unmatched) {
    // Without a flight the note comes from the one set up ahead, but not while that still awaits
    // its match with a plan.
    view.note = sources.set_up->note;
    view.noteFor = sources.set_up->key;
  }
  // Age is measured against the latest reading, not the present time: ended at 1000, it shows at a
  // reading of 1599 and is gone at 1600. With no reading it isn't shown.
  if (sources.ended_waiting && recorder.last &&
      recorder.last->t - sources.ended_waiting->at < ended_waiting_shown_s) {
    view.endedWaiting = sources.ended_waiting;
  }
  return view;
}

}  // namespace tbn::logbook
