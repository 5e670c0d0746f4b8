// The recorder's side of every sample from the simulator, of the simulator stopping and of X-Plane's
// replays; the view it hands the State and the taskbar; what the windows hear of a flight logged.
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/state.h"
#include "core/log.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "logbook/neighbours.h"
#include "logbook/plan_view.h"
#include "logbook/recorder.h"
#include "platform/shell.h"

namespace tbn::logbook {
namespace {

constexpr std::string_view kModule = "logbook";
constexpr double current_save_s = 30;
constexpr double planned_window_s = 120;
constexpr double planned_retry_s = 5;

using Json = state::Json;

// Gives the string under the key. A missing key or a value of another kind both give none, so
// callers needn't check the document's shape first.
std::optional<std::string> text_at(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Like text_at, for numbers: a figure written as a string counts as missing and isn't converted.
std::optional<double> number_at(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The plan with its figures to compare the flight with.
struct BriefedPlan {
  plan::PlanFacts facts;
  std::optional<double> landing_fuel_kg;  // planned at the last fix, when that is an airport
};

// Volanta's live flight.
struct VolantaFacts {
  // Each field stands alone: one left out of the live flight stays empty here, and update_identity
  // then leaves what the flight already has.
  std::optional<std::string> callsign, airline, route, aircraft, registration, flightNumber;
  std::optional<Place> origin, arrival;
  std::optional<double> progress;
};

// A place needs both coordinates: without either of them the whole place is dropped, even when its
// codes are known. A missing icao becomes an empty string, while iata and name stay none.
std::optional<Place> volanta_place(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_object()) return std::nullopt;
  const auto lat = number_at(*it, "latitude");
  const auto lon = number_at(*it, "longitude");
  if (!lat || !lon) return std::nullopt;
  return Place{text_at(*it, "icao").value_or(""),
               text_at(*it, "iata"),
               text_at(*it, "name"),
               std::nullopt,
               *lat,
               *lon};
}

VolantaFacts volanta_facts(const Json& flight) {
  VolantaFacts v;
  v.callsign = text_at(flight, "callsign");
  v.airline = text_at(flight, "airline");
  v.route = text_at(flight, "route");
  v.aircraft = text_at(flight, "aircraft");
  v.registration = text_at(flight, "registration");
  v.flightNumber = text_at(flight, "flightNumber");
  v.origin = volanta_place(flight, "origin");
  v.arrival = volanta_place(flight, "arrival");
  v.progress = number_at(flight, "progress");
  return v;
}

// A copy of what a step needs from the State, taken before the logbook's lock. With no store all
// three fields are empty, and the flight is then recorded from the simulator's sample alone.
struct StateSeen {
  std::optional<double> progress;
  std::optional<plan::PlanFacts> plan;  // only a plan tied to a flight or made automatically
  std::optional<VolantaFacts> volanta;
};

// Copies the values out within the store's read, so nothing returned refers to the State
// afterwards.
StateSeen plan_and_volanta(app::App& app) {
  auto* store = app.try_state<state::Store>();
  if (!store) return {};
  return store->read([](const state::State& s) {
    StateSeen seen;
    seen.progress = s.plan.progress;
    // A plan that is neither tied to a flight nor made automatically is left out here, so it can't
    // give its callsign or route to the flight being recorded.
    if (auto facts = plan::plan_facts(*s.plan.plan); facts && (facts->flight || facts->autoPlan))
      seen.plan = std::move(facts);
    const Json& volanta = s.volanta.flight;
    // Volanta's flight counts only while it is marked live; one without the mark is passed over.
    if (volanta.is_object() && volanta.value("live", false)) seen.volanta = volanta_facts(volanta);
    return seen;
  });
}

// The plan when it has figures to compare the flight with.
std::optional<BriefedPlan> briefed_plan(app::App& app) {
  auto* store = app.try_state<state::Store>();
  if (!store) return std::nullopt;
  return store->read([](const state::State& s) -> std::optional<BriefedPlan> {
    auto facts = plan::plan_facts(*s.plan.plan);
    // A plan with neither an ofp nor an enroute time has nothing to compare with, so it counts as
    // no plan here. Unlike plan_and_volanta, this doesn't look at which flight the plan belongs
    // to; planned_figures does that.
    if (!facts || !(facts->ofp || facts->enrouteS)) return std::nullopt;
    BriefedPlan briefed{std::move(*facts), std::nullopt};
    // The fuel at the last fix is the landing fuel only when that fix is an airport. A plan that
    // ends at a waypoint leaves it empty.
    if (const auto last = plan::last_plan_fix(*s.plan.plan); last && last->airport)
      briefed.landing_fuel_kg = last->plannedKg;
    return briefed;
  });
}

// Writes only a value that is there, so a source that falls silent doesn't wipe what an earlier
// sample brought.
template <class T>
void set_if(std::optional<T>& field, const std::optional<T>& value) {
  if (value) field = value;
}

// The flight's identity from the simulator, Volanta and the plan, in that order of strength.
void update_identity(Logged& flight, const sim::SimAircraft& sample,
                     const std::optional<std::string>& sim_name, const StateSeen& seen) {
  set_if(flight.sim, sim_name);
  set_if(flight.aircraft, sample.title);
  set_if(flight.model, sample.model);
  set_if(flight.registration, sample.registration);
  set_if(flight.engines, sample.engines);
  // A plan tied to a flight matches that flight alone; an untied one, which got here by being
  // automatic, matches whichever flight is being recorded.
  const bool plan_matches = seen.plan && (!seen.plan->flight || *seen.plan->flight == flight.id);
  if (const auto& v = seen.volanta) {
    // Never cleared here, so once Volanta has been seen on a flight the simulator's callsign below
    // no longer replaces Volanta's, even after Volanta goes quiet.
    flight.volanta = true;
    set_if(flight.callsign, v->callsign);
    set_if(flight.airline, v->airline);
    set_if(flight.route, v->route);
    set_if(flight.model, v->aircraft);
    set_if(flight.registration, v->registration);
    set_if(flight.plannedOrigin, v->origin);
    set_if(flight.plannedDestination, v->arrival);
    set_if(flight.flightNumber, v->flightNumber);
  } else if (!flight.volanta && !(plan_matches && seen.plan->callsign) && sample.airline &&
             sample.flightNumber) {
    // The weakest callsign, used when neither Volanta nor the matching plan gives one: airline
    // "ABC" and number "123" make "ABC 123". Both parts are needed.
    flight.callsign = *sample.airline + " " + *sample.flightNumber;
  }
  if (!plan_matches) return;
  const plan::PlanFacts& p = *seen.plan;
  // Set without set_if: the flight points at the plan that matches now, also when an automatic
  // plan has been replaced by another.
  flight.plan = p.id;
  set_if(flight.group, p.group);
  set_if(flight.callsign, p.callsign);
  set_if(flight.airline, p.airline);
  set_if(flight.flightNumber, p.flightNumber);
  set_if(flight.model, p.aircraftType);
  set_if(flight.registration, p.registration);
  set_if(flight.route, p.route);
  set_if(flight.plannedOrigin, p.origin);
  set_if(flight.plannedDestination, p.destination);
}

// The recorder's ground phase covers two stages: preflight until the aircraft has moved, taxi from
// then on. A landed flight stays landed and doesn't go back to taxi.
FlightStage stage_of(const FlightRecorder& rec) {
  switch (rec.phase) {
    case FlightPhase::air:
      return FlightStage::air;
    case FlightPhase::landed:
      return FlightStage::landed;
    case FlightPhase::ground:
      break;
  }
  return rec.moved ? FlightStage::taxi : FlightStage::preflight;
}

// False for none as well as for NaN and infinity, so a figure that can't be compared counts as
// absent.
bool finite(const std::optional<double>& v) {
  return v && std::isfinite(*v);
}

// The taskbar's percent as last set: never set, nothing shown, or a percent.
struct TaskbarMemory {
  std::mutex mutex;
  // Tells "nothing set yet" from "set to show nothing": percent is empty in both, and without this
  // the first call with no flight would be skipped as unchanged.
  bool shown_once = false;
  std::optional<std::uint64_t> percent;
};
TaskbarMemory taskbar;

// Rounds a fraction to a whole percent: 0.426 gives 42.6 and so 43. Values above 1 aren't cut to
// 100.
std::uint64_t percent_of(double progress) {
  const double p = std::round(progress * 100);
  // Written as a negation so that NaN, for which each comparison is false, gives 0 along with zero
  // and negative values.
  if (!(p > 0)) return 0;
  // Converting a double outside the integer's range is undefined, so large values stop at the
  // maximum. The literal itself rounds to 2^64 as a double, hence >= and not >.
  if (p >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(p);
}

// Touches the taskbar only when the whole percent changes, though views are built far more often
// than that. A flight without progress clears it.
void show_progress_on_taskbar(app::App& app, const LogbookView& view) {
  std::optional<std::uint64_t> wanted;
  if (view.flight && view.flight->progress) wanted = percent_of(*view.flight->progress);
  // Held until the shell has been told, so that two threads can't leave the taskbar with one
  // percent and the memory with another.
  const std::lock_guard lock(taskbar.mutex);
  if (taskbar.shown_once && wanted == taskbar.percent) return;
  // True only when a percent appears or disappears. Going from 41 to 42 sets the taskbar but
  // writes no log line, which keeps the log short over a long flight.
  const bool comes_or_goes = wanted ? !taskbar.percent : taskbar.percent.has_value();
  if (comes_or_goes) {
    if (wanted)
      log::info(kModule, "logbook: the taskbar shows {}%", *wanted);
    else
      log::info(kModule, "logbook: the taskbar shows nothing");
  }
  taskbar.shown_once = true;
  taskbar.percent = wanted;
  if (app.shell().has_window("main")) app.shell().set_taskbar_progress("main", wanted);
}

void ask_attention(app::App& app) {
  if (app.shell().has_window("main")) app.shell().request_attention("main");
}

// The section is made before the update, so the State is held only for the move. The move empties
// the local copy, so the function given to update can serve once.
void put_into_store(app::App& app, const LogbookView& view) {
  auto* store = app.try_state<state::Store>();
  if (!store) return;
  state::LogbookView section = state_section(view);
  store->update(app, [&section](state::State& s) { s.logbook = std::move(section); });
}

// A sample while the simulator is paused or slews: nothing is recorded; a pause holds the flight.
std::optional<LogbookView> paused_or_slewing(app::App& app, SharedLogbook& shared,
                                             const sim::SimAircraft& sample, double now) {
  auto held = shared.lock();
  // mark_paused tells whether there is something new to save and show. When it says no, the result
  // is none, so a long pause doesn't bring a save and a view with each sample.
  if (sample.paused.value_or(false) && held->recorder.mark_paused(now)) {
    held->save_current(now);
    // Logbook::view takes this lock itself, so it has to be given up first.
    held.release();
    return Logbook::view(app);
  }
  if (sample.slew.value_or(false)) held->recorder.slew_seen();
  return std::nullopt;
}

// What current.json's rhythm looks at: a change of phase, of flight or of waiting saves it at once.
struct RecorderMoment {
  FlightPhase phase = FlightPhase::ground;
  std::optional<std::string> flight;
  bool waiting = false;
  bool operator==(const RecorderMoment&) const = default;
};

RecorderMoment moment_of(const FlightRecorder& rec) {
  return {rec.phase, rec.flight ? std::optional(rec.flight->id) : std::nullopt, rec.waiting.has_value()};
}

// The flight's identity and progress from the sample and what the State shows besides.
void note_identity_and_progress(Logbook& book, const sim::SimAircraft& sample,
                                const std::optional<std::string>& sim_name, const StateSeen& seen) {
  FlightRecorder& rec = book.recorder;
  // With no flight the old progress has to go, or the view and the taskbar would keep showing the
  // last flight's.
  if (!rec.flight) {
    book.progress.reset();
    return;
  }
  // While the recorder waits, identity and progress stay as they were and the sample's aircraft
  // isn't written into the held flight.
  if (rec.waiting) return;
  update_identity(*rec.flight, sample, sim_name, seen);
  // Worked out after update_identity and from the stage the step has just reached, so the view
  // built next shows stage and progress from the same sample.
  book.progress =
      flight_progress(stage_of(rec), seen.progress, seen.volanta ? seen.volanta->progress : std::nullopt,
                      rec.flight->distanceNm, sample.destinationNm);
}

// A flight that ended is finished; otherwise current.json follows changes, and every 30 s.
void save_after_step(Logbook& book, std::optional<Logged> ended, const RecorderMoment& before, double now) {
  if (ended) {
    // The ended flight is finished before current.json is written, so that file then shows what
    // the recorder holds after it.
    book.finish_flight(std::move(*ended));
    book.save_current(now);
    return;
  }
  const FlightRecorder& rec = book.recorder;
  // With the last save at 100, a sample at 129 writes nothing and one at 130 does, unless phase,
  // flight or waiting changed in between. The timed save needs a flight.
  if (moment_of(rec) != before || (rec.flight && now - book.last_current_save >= current_save_s))
    book.save_current(now);
}

// The flight that just took off and still lacks its plan's figures, when they are to be looked for
// now: in the first 120 s after takeoff, every 5 s.
std::optional<std::string> due_for_plan_figures(FlightRecorder& rec, double now) {
  const auto& flight = rec.flight;
  // Ends the search for good once the flight has its figures. At exactly 120 s after takeoff a try
  // is still made.
  if (!flight || rec.phase != FlightPhase::air || flight->planned || !flight->takeoff ||
      now - flight->takeoff->t > planned_window_s ||
      (rec.planned_tried_at && now - *rec.planned_tried_at < planned_retry_s)) {
    return std::nullopt;
  }
  // Noted before the search and whatever comes of it, so a failed try also waits its turn.
  rec.planned_tried_at = now;
  return flight->id;
}

// What the step leaves for after the lock: each one-shot is taken here.
struct AfterStep {
  bool alert = false;
  std::optional<Relink> relink;
  std::optional<std::string> planned_for;
};

// The reading through the recorder, and what that changed saved; the caller holds the lock.
AfterStep record_reading(Logbook& book, const Reading& reading, const sim::SimAircraft& sample,
                         const std::optional<std::string>& sim_name, const StateSeen& seen, double now) {
  FlightRecorder& rec = book.recorder;
  // Must be taken before step_flight, which changes the recorder; afterwards there would be
  // nothing to compare with.
  const RecorderMoment before = moment_of(rec);
  auto ended = step_flight(book, rec, reading);
  // Comes after the step so that the sample's identity goes to the flight the recorder holds now,
  // not to the one that has just ended.
  note_identity_and_progress(book, sample, sim_name, seen);
  book.stop_handled = false;
  save_after_step(book, std::move(ended), before, now);
  book.retry_unsaved(now);
  // Exchanged for empty under the lock, so the next sample doesn't alert or relink a second time.
  return AfterStep{std::exchange(rec.alert_pilot, false), std::exchange(rec.pending_relink, std::nullopt),
                   due_for_plan_figures(rec, now)};
}

// Builds the figures from the briefing when it is the plan's own, otherwise from the plan. None
// means nothing usable, and the flight stays open for another try.
std::optional<Planned> planned_figures(const BriefedPlan& briefed, const std::optional<Briefing>& briefing,
                                       std::string_view flight_id) {
  const plan::PlanFacts& plan = briefed.facts;
  // A plan tied to a flight must be tied to this one; an untied plan counts only if it was made
  // automatically.
  if (plan.flight ? *plan.flight != flight_id : !plan.autoPlan) return std::nullopt;
  Planned planned;
  if (briefing && plan.ofp && briefing->id == *plan.ofp) {
    planned.ofp = briefing->id;
    planned.units = briefing->units;
    // The briefing's time comes first, and the plan's fills in when the briefing has none.
    planned.enrouteS = briefing->enrouteS ? briefing->enrouteS : plan.enrouteS;
    planned.blockS = briefing->blockS;
    planned.out = briefing->out;
    planned.in = briefing->in;
    planned.fuelLanding = briefing->fuelLanding;
  } else {
    planned.ofp = plan.ofp;
    // The plan's own landing fuel is in kilograms, so the unit is fixed here, while a briefing
    // brings its own.
    planned.units = "kg";
    planned.enrouteS = plan.enrouteS;
    planned.fuelLanding = briefed.landing_fuel_kg;
  }
  // One finite figure is enough. Without this check an empty set would be stored, and
  // due_for_plan_figures would then stop looking.
  if (!(finite(planned.enrouteS) || finite(planned.blockS) || finite(planned.out) || finite(planned.in) ||
        finite(planned.fuelLanding))) {
    return std::nullopt;
  }
  return planned;
}

// The plan's figures into the flight that has just taken off, once the plan has any.
void add_plan_figures(app::App& app, SharedLogbook& shared, const std::string& id, double now) {
  // The plan and the briefing are fetched without the logbook's lock, so the recorder isn't held
  // up by them.
  const auto plan = briefed_plan(app);
  if (!plan) return;
  std::optional<Planned> figures;
  if (plan->facts.ofp) figures = planned_figures(*plan, briefing_for(app, *plan->facts.ofp), id);
  // Second choice, when the briefing wasn't found or had no finite figure: the plan's enroute time
  // and landing fuel alone.
  if (!figures) figures = planned_figures(*plan, std::nullopt, id);
  if (!figures) return;
  auto held = shared.lock();
  auto& flight = held->recorder.flight;
  // The lock was free in the meantime, so the flight may have ended, been replaced by another or
  // got its figures already. In each case these are dropped.
  if (!flight || flight->id != id || flight->planned) return;
  log::info(kModule, "logbook: {} has its plan's figures ({})", flight->id,
            figures->ofp ? "ofp " + *figures->ofp : std::string("no ofp"));
  flight->planned = std::move(figures);
  held->save_current(now);
}

// Needs the logbook's lock released: add_plan_figures takes it again. It runs before the view is
// built, so figures found now already show in it.
void follow_up(app::App& app, SharedLogbook& shared, const AfterStep& after, double now) {
  if (after.planned_for) add_plan_figures(app, shared, *after.planned_for, now);
  if (after.relink) {
    relink_shots_and_publish(app, after.relink->from, after.relink->to);
    relink_drawings(app, after.relink->from, after.relink->to);
  }
  if (after.alert) ask_attention(app);
}

}  // namespace

std::optional<LogbookView> Logbook::view(app::App& app) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return std::nullopt;
  auto held = shared->lock();
  LogbookView view = held->build_view();
  // Given up before the taskbar is set, so the shell isn't called with the logbook locked.
  held.release();
  show_progress_on_taskbar(app, view);
  return view;
}

void Logbook::publish_view(app::App& app) {
  if (auto view = Logbook::view(app)) put_into_store(app, *view);
}

void Logbook::announce_landed(app::App& app, const LastFlight& last) {
  // The State gets the new view before the windows hear of it, so a window that reads it on the
  // event finds the landed flight.
  publish_view(app);
  app.shell().emit_all("logbook", "null");
  std::string payload;
  last.serialize(payload);
  app.shell().emit_all("landed", std::move(payload));
  claim_flight(app, last.id);
  wake_account_sync(app);
  ask_attention(app);
}

// Sorts saves by what the windows need: a finished flight with its summary is announced as landed,
// a finished one without it only refreshes the view, and another kind of save is announced,
// without the landed event, only if it has a summary.
void Logbook::announce_saved(app::App& app, const FlightSaved& saved) {
  if (saved.saving == Saving::finished) {
    if (saved.last) {
      announce_landed(app, *saved.last);
    } else {
      publish_view(app);
    }
    return;
  }
  if (!saved.last) return;
  publish_view(app);
  app.shell().emit_all("logbook", "null");
  claim_flight(app, saved.id);
  wake_account_sync(app);
}

// Takes a sample through the recorder and returns the view without putting it into the store,
// which is left to the caller. None means nothing new to show: no logbook, no usable reading, or a
// pause or slew that changed nothing.
std::optional<LogbookView> Logbook::take_reading(app::App& app, const sim::SimAircraft& sample,
                                                 std::optional<double> touchdown_fpm,
                                                 const std::optional<std::string>& sim_name) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return std::nullopt;
  const double now = now_unix_seconds(app.clock());
  // Checked before a reading is made, so paused or slewing samples don't reach the recorder's
  // step.
  if (sample.paused.value_or(false) || sample.slew.value_or(false))
    return paused_or_slewing(app, *shared, sample, now);

  const auto reading = make_reading(sample, now, touchdown_fpm);
  if (!reading) return std::nullopt;
  const StateSeen seen = plan_and_volanta(app);
  auto held = shared->lock();
  const AfterStep after = record_reading(*held, *reading, sample, sim_name, seen, now);
  // follow_up and view both take the lock again, so it can't still be held here.
  held.release();
  follow_up(app, *shared, after, now);
  return view(app);
}

void Logbook::sim_stopped(app::App& app, bool stopped_flying) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return;
  const double now = now_unix_seconds(app.clock());
  auto held = shared->lock();
  // note_stop decides what the stop means; the three steps below follow its answer independently,
  // in the order finish, save, publish.
  StopNoted noted = held->note_stop(stopped_flying);
  if (noted.ended) held->finish_flight(std::move(*noted.ended));
  if (noted.save) held->save_current(now);
  held.release();
  if (noted.publish) publish_view(app);
}

void Logbook::replay_seen(app::App& app) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return;
  const double now = now_unix_seconds(app.clock());
  auto held = shared->lock();
  // Set even when the next line returns early, since the recorder has to know of the replay
  // whether or not there was a flight to pause.
  held->recorder.replay_flag = true;
  if (!held->recorder.mark_paused(now)) return;
  held->save_current(now);
  held.release();
  publish_view(app);
}

}  // namespace tbn::logbook
