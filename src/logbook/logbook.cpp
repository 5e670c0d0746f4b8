/*
 * Carries a flight from its first reading to its file: begins it, decides at the end whether it
 * flew, completes it, saves it and reads everything back at start-up. The saving methods of
 * Logbook do no disk work themselves; they queue jobs in pending, which SharedLogbook runs one at
 * a time with its mutex released, so a slow disk does not hold up other users of the logbook. A
 * flight whose file can't be written moves to the unsaved list and is retried. Snapshots of the
 * smaller files are numbered, so that an older state never overwrites a newer one.
 */
#include "logbook/logbook.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "app/state.h"
#include "build_settings.h"
#include "core/files.h"
#include "core/helpers.h"
#include "core/log.h"
#include "core/stored_files.h"
#include "logbook/flight_time.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace tbn::logbook {
namespace {

constexpr std::string_view kModule = "logbook";

// A flight dropped as never flown is carried on by the next one beginning this close.
constexpr double carry_on_s = 10800;
constexpr double carry_on_nm = 2;
// The planned airport stands when the takeoff or touchdown lies this close to it.
constexpr double planned_airport_nm = 10;
constexpr double unsaved_retry_s = 30;

// Whole, without a "-0" in the log.
double whole(double v) {
  // Rounding -0.3 gives -0.0; adding +0.0 makes that 0.0 and leaves other values as they are.
  return std::round(v) + 0.0;
}

std::string_view phase_word(FlightPhase phase) {
  switch (phase) {
    case FlightPhase::air:
      return "Air";
    case FlightPhase::landed:
      return "Landed";
    case FlightPhase::ground:
      break;
  }
  return "Ground";
}

// A present code quoted, so that it can't be mistaken for an absent one.
std::string code_text(const std::optional<Place>& place) {
  return place ? fmt::format("\"{}\"", place->code) : std::string("none");
}

// fmod keeps the sign of its first operand, so -370 gives -10 and the added turn makes it 350.
double in_360(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d < 0) d += 360.0;
  return d;
}

// The simulator clock's offset from the real one at time t, interpolated between the marks.
double clock_offset_at(std::span<const ClockMark> marks, double t) {
  if (marks.empty()) return 0;
  if (t <= marks.front().t) return marks.front().offsetS;
  if (t >= marks.back().t) return marks.back().offsetS;
  // The two returns above leave t strictly between the first and last mark, so both next and the
  // mark before it exist. With offsets of 0 s at t = 100 and 60 s at t = 200, t = 150 gives f =
  // 0.5 and an offset of 30 s.
  auto next = std::upper_bound(marks.begin(), marks.end(), t,
                               [](double v, const ClockMark& mark) { return v < mark.t; });
  const ClockMark& a = *(next - 1);
  const ClockMark& b = *next;
  const double f = (t - a.t) / std::max(b.t - a.t, 1e-9);
  return a.offsetS + f * (b.offsetS - a.offsetS);
}

void warn_unsaved(const fs::path& path, const std::error_code& ec) {
  log::warn(kModule, "logbook: can't save {}: {}", path.string(), ec.message());
}

std::error_code remove_or_warn(const fs::path& path) {
  const std::error_code ec = remove_quietly(path);
  if (ec) warn_unsaved(path, ec);
  return ec;
}

std::mutex writer_hook_mutex;
std::function<void()> writer_hook;

void before_writing() {
  // The hook is copied under its mutex and called after the mutex is released, so a hook that
  // blocks or calls set_writer_hook does not deadlock.
  std::function<void()> hook;
  {
    const std::lock_guard lock(writer_hook_mutex);
    hook = writer_hook;
  }
  if (hook) hook();
}

// Decides whether upcoming.json needs writing again. A missing note equals an empty one, and a
// change of the unconfirmed flag alone already counts as a difference.
bool same_set_up(const std::optional<Upcoming>& set_up, bool unconfirmed,
                 const std::optional<SavedSetUp>& saved) {
  if (set_up.has_value() != saved.has_value()) return false;
  if (!set_up) return true;
  const Upcoming& a = *set_up;
  const Upcoming& b = saved->upcoming;
  const Note none;
  const Note& note_a = a.note ? *a.note : none;
  const Note& note_b = b.note ? *b.note : none;
  return a.key == b.key && a.plan == b.plan && note_a.text == note_b.text &&
         note_a.friends == note_b.friends && unconfirmed == saved->unconfirmed;
}

// A file that can't be read or parsed counts as an empty list, so start-up goes on without it.
std::vector<Logged> read_unsaved(const fs::path& path) {
  auto bytes = read_file_quietly(path);
  if (!bytes) return {};
  try {
    return read_logged_list(*bytes);
  } catch (const rec::Error&) {
    return {};
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pure parts

Point point_of(const Reading& reading) {
  // Time is kept to a tenth of a second (12.34 becomes 12.3) and heights and speed to whole
  // numbers, while the position keeps its full precision because distances and the track depend on
  // it.
  return Point{.t = std::round(reading.t * 10) / 10,
               .lat = reading.lat,
               .lon = reading.lon,
               .alt = std::round(reading.alt),
               .gnd = std::round(reading.gnd),
               .gs = std::round(reading.gs)};
}

// One touch-and-go, half a mile flown or 30 kt reached proves a flight. Only without these do the
// time and the place decide: under 60 s unpaused, or a point at a loading position, means it never
// flew. From takeoff at t = 100 to touchdown at t = 190 with a 40 s pause leaves 50 s, so such a
// flight is dropped.
bool never_flew(const Logged& flight) {
  if (flight.touchAndGoes > 0 || flight.distanceNm >= 0.5 ||
      (flight.maxSpeedKt && *flight.maxSpeedKt >= 30)) {
    return false;
  }
  const double start = flight.takeoff ? flight.takeoff->t : flight.started;
  const double end = flight.touchdown ? flight.touchdown->t : flight.ended;
  double paused = 0;
  for (const PauseSpan& pause : flight_pauses(flight.points, flight.pauses, start, end)) {
    paused += pause.to - pause.from;
  }
  if (end - start - paused < 60) return true;
  // Where a simulator puts the aircraft while it loads.
  return std::any_of(flight.points.begin(), flight.points.end(), [](const Point& p) {
    return p.alt < -10000 || (std::abs(p.lat) <= 0.00001 && std::abs(p.lon - 90) <= 0.01);
  });
}

// The planned airport wins over a nearer one as long as the aircraft was within 10 nm of it;
// beyond that, or without a plan, the nearest airport is taken. Without a position there is
// nothing to check against and the plan is returned unchanged.
std::optional<Place> airport_at_end(std::optional<Place> place, std::optional<Position> position) {
  if (!position) return place;
  if (place &&
      distance_nm(place->latitude, place->longitude, position->lat, position->lon) <= planned_airport_nm) {
    const auto known = airports::airport_by_code(place->code);
    if (!place->iata && known) place->iata = known->iata;
    // The town comes from the airport table alone, so a code the table does not know clears
    // whatever town the plan brought.
    place->town = known ? known->town : std::nullopt;
    return place;
  }
  return airports::nearest_airport(position->lat, position->lon);
}

std::optional<TrackPosition> position_at(std::span<const Point> points, double t) {
  if (points.empty()) return std::nullopt;
  const Point& first = points.front();
  if (t <= first.t) return TrackPosition{first.lat, first.lon, first.alt};
  // The binary search relies on points being in time order. Times before the first point or after
  // the last give that end point rather than an extrapolation.
  auto next =
      std::upper_bound(points.begin(), points.end(), t, [](double v, const Point& p) { return v < p.t; });
  if (next == points.end()) return TrackPosition{points.back().lat, points.back().lon, points.back().alt};
  const Point& a = *(next - 1);
  const Point& b = *next;
  const double f = std::clamp((t - a.t) / std::max(b.t - a.t, 1e-9), 0.0, 1.0);
  // Takes the shorter way round, so a step across the date line does not sweep the globe. From
  // 179.5 to -179.5 the turn is in_360(181) - 180 = 1 degree, and a quarter of the way along gives
  // 179.75.
  const double turn = in_360(b.lon - a.lon + 540) - 180;
  return TrackPosition{a.lat + f * (b.lat - a.lat), in_360(a.lon + f * turn + 540) - 180,
                       a.alt + f * (b.alt - a.alt)};
}

// Adds up the unpaused time between takeoff and touchdown (or the end) that was flown in the dark.
// Each step between two points counts wholly as day or night by the light at its middle, and
// without a takeoff there is no figure.
std::optional<double> night_seconds(const Logged& flight) {
  if (!flight.takeoff) return std::nullopt;
  const double from = flight.takeoff->t;
  const double to = flight.touchdown ? flight.touchdown->t : flight.ended;
  const std::vector<PauseSpan> pauses = flight_pauses(flight.points, flight.pauses, from, to);
  const std::vector<Point>& points = flight.points;
  double night = 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    // The step is clipped to the flown part: points at 90 and 160 with a takeoff at 100 give a =
    // 100 and b = 160. A pause from 120 to 130 then leaves 50 s flown.
    const double a = std::max(points[i - 1].t, from);
    const double b = std::min(points[i].t, to);
    if (!(a < b)) continue;
    double paused = 0;
    for (const PauseSpan& pause : pauses)
      paused += std::max(0.0, std::min(pause.to, b) - std::max(pause.from, a));
    const double flown = b - a - paused;
    if (!(flown > 0)) continue;
    const double middle = (a + b) / 2;
    const auto at = position_at(points, middle);
    // Darkness is judged by the simulator's clock, so the recorded offset is added to the real
    // time first.
    if (at && is_night(at->lat, at->lon, middle + clock_offset_at(flight.clock, middle))) night += flown;
  }
  return std::round(night);
}

std::optional<fs::path> flights_folder() {
  auto data = platform::data_dir();
  if (!data) return std::nullopt;
  return *data / "flights";
}

// ---------------------------------------------------------------------------------------------
// Beginning and ending

void Logbook::begin_flight(FlightRecorder& recorder, const Reading& reading) {
  Logged flight;
  flight.id = flight_id_at(reading.t);
  flight.app = build::version;
  flight.started = reading.t;
  flight.ended = reading.t;
  if (reading.on_ground) {
    flight.origin = airports::nearest_airport(reading.lat, reading.lon);
  } else {
    flight.maxAltitudeFt = std::round(reading.alt);
    flight.maxSpeedKt = std::round(reading.gs);
  }
  flight.fuelStartKg = reading.fuel_kg;
  flight.fuelEndKg = reading.fuel_kg;
  flight.utcOffsetMin = clock->utc_offset_minutes();
  flight.nightLandings = 0;
  flight.points.push_back(point_of(reading));

  // The recorder outlives its flights, so whatever it gathered for the previous one is cleared
  // here; a leftover jump, hold or lift-off would otherwise be counted towards the new flight.
  recorder.clock = {};
  recorder.fuel_low = reading.fuel_kg;
  recorder.fuel_window = {};
  recorder.recent.clear();
  recorder.ended_notice = false;
  recorder.phase = reading.on_ground ? FlightPhase::ground : FlightPhase::air;
  log::info(kModule, "logbook: started {} {} at {} ft, {} kt", flight.id, phase_word(recorder.phase),
            whole(reading.alt), whole(reading.gs));

  recorder.moved = !reading.on_ground || reading.gs > 3;
  recorder.still_since.reset();
  recorder.airborne_since.reset();
  recorder.lift_off.reset();
  recorder.held_since.reset();
  recorder.jump.reset();
  recorder.slew_watch.reset();
  recorder.slewed_nm = 0;
  recorder.point_heading = reading.heading;

  // A set-up read back at start-up and never matched with the plan may belong to another flight.
  if (auto taken = std::exchange(set_up, std::nullopt); taken && !set_up_unconfirmed)
    flight.note = taken->note;
  set_up_unconfirmed = false;

  // Both are taken out whether or not they match, so a dropped flight can be carried on only by
  // the very next one.
  auto carried = std::exchange(recorder.carried_note, std::nullopt);
  auto dropped = std::exchange(recorder.dropped_unflown, std::nullopt);
  if (dropped && reading.t - dropped->at.t <= carry_on_s &&
      distance_nm(dropped->at.lat, dropped->at.lon, reading.lat, reading.lon) <= carry_on_nm) {
    log::info(kModule, "logbook: {} begins where {} (never flown) was dropped: it carries on", flight.id,
              dropped->id);
    recorder.pending_relink = Relink{dropped->id, flight.id};
    // The carried note replaces the one just taken from the set-up, since this is the same flight
    // going on under a new id.
    flight.note = std::move(carried);
  }
  recorder.flight = std::move(flight);
}

// Closes the flight in progress and returns it, or none when it never flew. The recorder is set
// back either way, but a dropped flight leaves its id, last reading and note behind for
// begin_flight to pick up.
std::optional<Logged> Logbook::keep_or_drop(FlightRecorder& recorder, const Reading& reading) {
  auto taken = std::exchange(recorder.flight, std::nullopt);
  if (!taken) return std::nullopt;
  Logged flight = std::move(*taken);

  // A jump that was not back along the flight's own path moved the aircraft where it never flew.
  if (auto jump = std::exchange(recorder.jump, std::nullopt); jump && !jump->rewind) flight.slewed = true;
  recorder.slew_watch.reset();
  recorder.slewed_nm = 0;
  // Has to come before the open pause is closed, which takes its end from here; the end never
  // moves backwards.
  flight.ended = std::max(flight.ended, reading.t);
  if (auto held = std::exchange(recorder.held_since, std::nullopt)) {
    flight.pauses.push_back({*held, std::max(flight.ended, *held)});
  }
  // Read before still_since is reset further down; only an aircraft standing still on the ground
  // has a parking time.
  flight.parked = reading.on_ground && recorder.still_since ? recorder.still_since : std::nullopt;
  if (!flight.fuelEndKg) flight.fuelEndKg = reading.fuel_kg;
  // Adding a point only when it is later than the last one keeps the track in time order, which
  // the search in position_at needs.
  if (flight.points.empty() || reading.t > flight.points.back().t) flight.points.push_back(point_of(reading));

  const bool went_nowhere = !flight.takeoff && !flight.touchdown && flight.distanceNm < 1;
  const bool dropped = went_nowhere || never_flew(flight);
  log::info(kModule, "logbook: {} over in the {} phase, {}", flight.id, phase_word(recorder.phase),
            dropped ? "not kept: it never flew" : "kept");

  recorder.ended_waiting.reset();
  recorder.phase = FlightPhase::ground;
  recorder.moved = false;
  recorder.may_begin = false;
  recorder.still_since.reset();
  recorder.airborne_since.reset();
  if (dropped) {
    recorder.dropped_unflown = DroppedFlight{flight.id, reading};
    recorder.carried_note = std::move(flight.note);
    return std::nullopt;
  }
  return flight;
}

// Ends the flight at the last reading taken. With no reading at all the flight is discarded, since
// there is nothing to close it with.
std::optional<Logged> Logbook::end_flight_now(FlightRecorder& recorder, bool keep) {
  auto waiting = std::exchange(recorder.waiting, std::nullopt);
  auto crash = std::exchange(recorder.crash_waiting, std::nullopt);
  recorder.inner.reset();
  if (!recorder.last) {
    recorder.flight.reset();
    recorder.held_since.reset();
    return std::nullopt;
  }
  const bool crashed = crash && recorder.flight;
  if (crashed) {
    Logged& flight = *recorder.flight;
    log::info(kModule, "logbook: {} ended where it crashed: {}", flight.id, crash->why);
    flight.crashed = *crash;
    // A crash is no landing: without a touchdown, finish_flight finds neither a destination nor a
    // score.
    flight.touchdown.reset();
    flight.landingScore.reset();
    recorder.ended_notice = true;
  }
  const Reading last = *recorder.last;
  // Runs before last is replaced, so the flight closes where it ended and not at the position the
  // waiting reading reports.
  auto kept = keep_or_drop(recorder, last);
  if (waiting) {
    // The recorder goes on from where the aircraft is now.
    recorder.last = waiting->now;
    recorder.may_begin = !crashed;
  }
  // Even an unwanted flight goes through keep_or_drop, because that is what sets the recorder
  // back.
  if (!keep) return std::nullopt;
  return kept;
}

// ---------------------------------------------------------------------------------------------
// Finishing and saving

void Logbook::finish_flight(Logged flight) {
  // Settles what can only be known once the flight is over, then saves it. The planned airports
  // are moved out, so the stored flight holds only the resulting origin and destination.
  auto planned_origin = std::exchange(flight.plannedOrigin, std::nullopt);
  if (flight.takeoff) {
    flight.origin =
        airport_at_end(std::move(planned_origin), Position{flight.takeoff->lat, flight.takeoff->lon});
  } else {
    flight.origin = std::move(planned_origin);
  }
  auto planned_destination = std::exchange(flight.plannedDestination, std::nullopt);
  flight.destination = flight.touchdown
                           ? airport_at_end(std::move(planned_destination),
                                            Position{flight.touchdown->lat, flight.touchdown->lon})
                           : std::nullopt;
  // Comes after the destination is set, because the report may have to search that airport's
  // runways for the touchdown.
  auto report = landing_report_items(flight);
  flight.landingScore = report ? std::optional(report->score) : std::nullopt;
  flight.nightS = night_seconds(flight);
  save_flight(std::move(flight));
}

// Queues the write and returns; the result arrives later in flight_written. Where no file can be
// written at all, flight_written is called directly with the reason.
void Logbook::save_flight(Logged flight, Saving saving) {
  if (!folder) {
    // Without a data folder it can't be written anywhere; it is kept for as long as the program runs.
    flight_written(std::move(flight), std::nullopt, "there is no data folder, so it is kept in memory only",
                   saving);
    return;
  }
  if (!is_flight_id(flight.id)) {
    flight_written(std::move(flight), std::nullopt, "its id can't name a file", saving);
    return;
  }
  // From here until flight_written the id is listed as being written, which keeps current.json
  // from being removed and a retry from writing the same flight twice.
  flights_being_written.push_back(flight.id);
  const fs::path path = *folder / (flight.id + ".json");
  // The job owns the flight and runs without the lock, taking it only to report the result.
  pending.push_back([flight = std::move(flight), path, saving](SharedLogbook& shared) mutable {
    std::optional<Entry> entry;
    std::string failure;
    // Whatever breaks the write, the flight goes on to the unsaved flights rather than nowhere.
    try {
      std::string text;
      flight.serialize(text);
      if (const std::error_code failed = write_atomic(path, text)) {
        failure = failed.message();
      } else {
        entry = entry_of(flight);
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    auto held = shared.lock();
    auto& queue = held->pending;
    // Counted before flight_written adds its own jobs, so that the rotation can move exactly those
    // to the front. With 3 jobs queued and 3 added, the order becomes 4, 5, 6, 1, 2, 3.
    const auto queued = static_cast<std::ptrdiff_t>(queue.size());
    held->flight_written(std::move(flight), std::move(entry), failure, saving);
    // As if written at once: all that was queued meanwhile was asked for after the flight ended.
    std::rotate(queue.begin(), queue.begin() + queued, queue.end());
  });
}

// Books the result of a save; an entry means the file was written. A newly finished flight that
// failed joins the unsaved list, while a failed retry is still in that list and is not added
// again.
void Logbook::flight_written(Logged flight, std::optional<Entry> entry, const std::string& failure,
                             Saving saving) {
  if (auto at = std::find(flights_being_written.begin(), flights_being_written.end(), flight.id);
      at != flights_being_written.end()) {
    flights_being_written.erase(at);
  }
  FlightSaved saved{flight.id, saving, std::nullopt};
  if (!entry) {
    log::warn(kModule, "logbook: can't keep flight {} yet: {}", flight.id, failure);
    if (saving == Saving::finished) {
      unsaved_flights.push_back(std::move(flight));
      save_unsaved();
    }
  } else {
    saved.last = last_flight_of(*entry);
    // An older entry with the same id goes first, so a flight saved twice appears once, at the
    // front.
    std::erase_if(index_entries, [&](const Entry& e) { return e.id == flight.id; });
    index_entries.insert(index_entries.begin(), std::move(*entry));
    write_index();
    log::info(kModule, "logbook: kept {} ({} to {})", flight.id, code_text(flight.origin),
              code_text(flight.destination));
    if (saving == Saving::retried) {
      const auto at = std::find_if(unsaved_flights.begin(), unsaved_flights.end(),
                                   [&](const Logged& f) { return f.id == flight.id; });
      if (at != unsaved_flights.end()) unsaved_flights.erase(at);
      save_unsaved();
    }
    // Comes after the flight has left the unsaved list, because write_current removes current.json
    // only when that list is empty.
    if (!recorder.flight) write_current();
  }
  // Queued rather than called, so the announcement runs without the lock and after the files
  // queued above.
  pending.push_back([saved = std::move(saved)](SharedLogbook& shared) { shared.announce(saved); });
}

void Logbook::retry_unsaved(double now) {
  // Without a folder nothing can be written, and saying so again every 30 s would tell nothing new.
  if (!folder || unsaved_flights.empty() || now - last_unsaved_retry < unsaved_retry_s) return;
  last_unsaved_retry = now;
  // Each flight is saved as a copy and stays in the list until its file is written. A retry that
  // fails at once leaves the list unchanged, which this loop depends on.
  for (const Logged& flight : unsaved_flights) {
    if (std::find(flights_being_written.begin(), flights_being_written.end(), flight.id) ==
        flights_being_written.end()) {
      save_flight(flight, Saving::retried);
    }
  }
}

void Logbook::save_unsaved() {
  if (!folder) return;
  const fs::path path = *folder / "unsaved.json";
  if (unsaved_flights.empty()) {
    snapshot(path, [path] { return remove_or_warn(path); });
  } else {
    snapshot(path, [path, flights = unsaved_flights] {
      const std::error_code ec = write_atomic(path, rec::to_text(flights));
      if (ec) warn_unsaved(path, ec);
      return ec;
    });
  }
}

void Logbook::save_current(double now) {
  if (folder && (set_up_unsaved || !same_set_up(set_up, set_up_unconfirmed, set_up_saved))) {
    const fs::path path = *folder / "upcoming.json";
    // On failure the next call tries again.
    snapshot(
        path, [path, set_up = set_up] { return save_upcoming(path, set_up); },
        [](Logbook& book) { book.set_up_unsaved = true; });
    // Noted as saved before the write has run; if the write fails, the callback above sets
    // set_up_unsaved, which forces another try.
    set_up_saved = set_up ? std::optional(SavedSetUp{*set_up, set_up_unconfirmed}) : std::nullopt;
    set_up_unsaved = false;
  }
  last_current_save = now;
  write_current();
}

// Brings current.json in line with the recorder: written while a flight is in progress, removed
// when there is none and no finished flight still waits for its file.
void Logbook::write_current() {
  if (!folder) return;
  const fs::path path = *folder / "current.json";
  if (recorder.flight) {
    // The job gets its own copy, so the recorder can go on changing while the file is being
    // written.
    snapshot(path, [path, stored = Recorder(recorder)] { return save_recorder(path, stored); });
  } else if (unsaved_flights.empty() && flights_being_written.empty()) {
    // While finished flights wait for their files, the program may end before they are written:
    // current.json stays.
    snapshot(path, [path] { return remove_or_warn(path); });
  }
}

void Logbook::write_index() {
  if (!folder) return;
  const fs::path path = *folder / "index.json";
  snapshot(path, [path, entries = index_entries] { return logbook::save_index(path, entries); });
}

void Logbook::save_settings() {
  if (!settings_file) return;
  const fs::path path = *settings_file;
  snapshot(path, [path, settings = Settings{.autoLog = autoLog}] {
    return logbook::save_settings(path, settings);
  });
}

// Queues a write of the state as it is now. The callbacks must hold copies and not refer to this
// Logbook, since they run later and without the lock; failed alone is given the logbook again,
// under the lock.
void Logbook::snapshot(fs::path path, std::function<std::error_code()> write,
                       std::function<void(Logbook&)> failed) {
  FileSnapshot taken{std::move(path), ++snapshots, std::move(write), std::move(failed)};
  pending.push_back([taken = std::move(taken)](SharedLogbook& shared) { shared.land(taken); });
}

// A finished flight may be in the index, among the unsaved or on its way to disk; the flight in
// progress does not count.
bool Logbook::keeps_flight(std::string_view id) const {
  const auto named = [id](const auto& f) { return f.id == id; };
  return std::any_of(index_entries.begin(), index_entries.end(), named) ||
         std::any_of(unsaved_flights.begin(), unsaved_flights.end(), named) ||
         std::find(flights_being_written.begin(), flights_being_written.end(), id) !=
             flights_being_written.end();
}

LogbookView Logbook::build_view() const {
  return logbook_view(ViewSources{recorder, index_entries, set_up, set_up_unconfirmed, autoLog, progress,
                                  recorder.paused_since, recorder.ended_notice, recorder.ended_waiting});
}

// ---------------------------------------------------------------------------------------------
// Loading and the view

Logbook Logbook::read_files(const std::optional<fs::path>& data_folder, const Clock& clock) {
  Logbook book;
  // Only the address is kept, so the clock must outlive the logbook.
  book.clock = &clock;
  if (data_folder) {
    book.folder = *data_folder / "flights";
    book.settings_file = *data_folder / "logbook.json";
  }
  const bool auto_log = book.settings_file ? load_settings(*book.settings_file).autoLog : true;
  bool index_changed = false;
  bool unsaved_shortened = false;
  if (book.folder) {
    const fs::path& flights = *book.folder;
    Recorder stored = load_recorder(flights / "current.json");
    CheckedIndex checked = check_index(flights / "index.json", flights);
    index_changed = checked.changed;
    book.index_entries = std::move(checked.entries);

    // The order matters: the index decides which unsaved flights are already kept, and both
    // together decide whether the flight in current.json was finished before. Otherwise that
    // flight would be resumed and finished a second time.
    std::set<std::string, std::less<>> kept;
    for (const Entry& entry : book.index_entries) kept.insert(entry.id);
    std::vector<Logged> unsaved = read_unsaved(flights / "unsaved.json");
    // A flight whose own file was written after all is no longer unsaved.
    unsaved_shortened = std::erase_if(unsaved, [&](const Logged& f) { return kept.contains(f.id); }) > 0;
    for (const Logged& flight : unsaved) kept.insert(flight.id);
    book.unsaved_flights = std::move(unsaved);

    // current.json outlived the finish of its flight.
    if (stored.flight && kept.contains(stored.flight->id)) stored = Recorder{};
    book.recorder = FlightRecorder(std::move(stored));

    auto upcoming = load_upcoming(flights / "upcoming.json");
    // Recorded as unconfirmed, the same as the set-up itself below, so an untouched set-up is not
    // written again. When a flight in progress drops it, the two differ and the next save_current
    // brings the file in line.
    if (upcoming) book.set_up_saved = SavedSetUp{*upcoming, true};
    // With a flight in progress the set-up goes; the next save removes upcoming.json.
    if (upcoming && !book.recorder.flight) {
      book.set_up = std::move(upcoming);
      book.set_up_unconfirmed = true;
    }
  }
  book.autoLog = auto_log;
  // As after the simulator stopped answering; a new flight may begin by itself.
  book.recorder.gap = true;
  book.recorder.may_begin = true;
  // These only queue jobs. The jobs hold copies and are handed the SharedLogbook when they run, so
  // returning the book by value does not upset them.
  if (index_changed) book.write_index();
  if (unsaved_shortened) book.save_unsaved();
  return book;
}

void Logbook::load(app::App& app) {
  app.manage<SharedLogbook>(read_files(platform::data_dir(), app.clock())).write_for(app);
  publish_view(app);
}

// ---------------------------------------------------------------------------------------------
// The writer

void set_writer_hook(std::function<void()> hook) {
  const std::lock_guard lock(writer_hook_mutex);
  writer_hook = std::move(hook);
}

SharedLogbook::~SharedLogbook() {
  // The app is going: nobody is told of the flights written now.
  app_ = nullptr;
  written();
}

void SharedLogbook::write_for(app::App& app) {
  // Set before the lock is taken, because hand_on asks for no writer while there is no app.
  app_ = &app;
  // What reading the files back left to mend goes out now.
  lock().release();
}

// Returns once the queue is empty and no job is running, doing the work on the calling thread if
// nobody else is. It must not be called from a job, which would wait for itself, nor with the lock
// held.
void SharedLogbook::written() {
  std::unique_lock lock(mutex_);
  while (writing_ || !logbook_.pending.empty()) {
    if (writing_) {
      idle_.wait(lock);
    } else {
      write_out(lock);
    }
  }
}

// Going through the queue makes the removal wait for writes asked for earlier; done directly, such
// a write could bring the file back afterwards.
std::error_code SharedLogbook::remove_in_order(fs::path path) {
  return file_step_in_order([path = std::move(path)] { return remove_quietly(path); });
}

std::error_code SharedLogbook::put_aside_in_order(fs::path path) {
  return file_step_in_order([path = std::move(path)] { return put_file_aside(path).error; });
}

std::error_code SharedLogbook::file_step_in_order(std::function<std::error_code()> step) {
  auto result = std::make_shared<std::error_code>();
  // The lock lasts only for this statement; written takes the same mutex next and would block if
  // it were still held.
  lock()->pending.push_back([step = std::move(step), result](SharedLogbook&) { *result = step(); });
  written();
  return *result;
}

// Takes a held lock and gives it up, first asking the app for a writer if jobs are waiting. asked_
// keeps it to one request at a time, and while a writer is running none is needed, because its
// loop also picks up new jobs.
void SharedLogbook::hand_on(std::unique_lock<std::mutex>& lock) {
  app::App* app = app_;
  if (app && !writing_ && !asked_ && !logbook_.pending.empty()) {
    asked_ = true;
    app->runtime().in_order("logbook files", [this] {
      std::unique_lock writer(mutex_);
      asked_ = false;
      // Another thread may have begun writing through written in the meantime; it empties the
      // queue itself.
      if (!writing_) write_out(writer);
    });
  }
  lock.unlock();
}

// Called with the lock held and returns with it held, but releases it around each job so that jobs
// can take it and queue more. writing_ keeps a second thread from running jobs meanwhile, which
// would break their order.
void SharedLogbook::write_out(std::unique_lock<std::mutex>& lock) {
  writing_ = true;
  while (!logbook_.pending.empty()) {
    LogbookWork work = std::move(logbook_.pending.front());
    logbook_.pending.pop_front();
    lock.unlock();
    // A job that throws is logged and the rest still run; otherwise writing_ would stay set and
    // written would wait for good.
    try {
      before_writing();
      work(*this);
    } catch (const std::exception& e) {
      log::warn(kModule, "logbook: a write broke off: {}", log::error_chain(e));
    }
    lock.lock();
  }
  writing_ = false;
  idle_.notify_all();
}

// Skips a snapshot older than the last one handled for its path. This happens when save_flight
// moves its jobs ahead: if index snapshot 7 runs before the waiting snapshot 5, then 7 > 5 and the
// older index is not written over the newer.
void SharedLogbook::land(const FileSnapshot& snapshot) {
  std::uint64_t& last = landed_[snapshot.path];
  if (last > snapshot.taken) return;
  last = snapshot.taken;
  const std::error_code failed = snapshot.write();
  if (!failed || !snapshot.failed) return;
  // The write above runs without the lock; it is taken only now, because the callback changes the
  // logbook.
  auto held = lock();
  snapshot.failed(*held);
}

void SharedLogbook::announce(const FlightSaved& saved) {
  if (app::App* app = app_) Logbook::announce_saved(*app, saved);
}

// The two view types are joined only by their serialized form, so a member renamed in one must be
// renamed in the other.
state::LogbookView state_section(const LogbookView& view) {
  std::string text;
  view.serialize(text);
  return rec::read_text<state::LogbookView>(text);
}

}  // namespace tbn::logbook
