/*
 * Carries out the pilot's logbook commands and answers the pages' questions about flights.
 * Commands that change the recording follow one order: take the logbook's lock, change the
 * recorder, save the current state, let the lock go, publish the view, and wait for the writer
 * before answering. Deleting holds the lock just to look the flight up, then removes it, reindexes
 * and tells the site. The reads return copies or build their answer from the flight's file. Until
 * the SharedLogbook exists, each function that needs it refuses or gives an empty answer.
 */
#include "logbook/commands.h"

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "app/state.h"
#include "core/log.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "logbook/neighbours.h"
#include "logbook/plan_view.h"
#include "logbook/services.h"

namespace tbn::logbook {
namespace {

using boost::asio::awaitable;

constexpr std::string_view kModule = "logbook";
// Before start-up has made the Logbook there is nothing to change.
constexpr std::string_view kNotReady = "the logbook isn't loaded yet";

}  // namespace

app::Result<> start_flight(app::App& app) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return app::Failure(std::string(kNotReady));
  const double now = now_unix_seconds(app.clock());
  auto held = shared->lock();
  FlightRecorder& recorder = held->recorder;
  // A flight already being recorded is kept, and the call goes on to save and publish it, so
  // starting twice doesn't make a second flight.
  if (!recorder.flight) {
    if (!recorder.last)
      return app::Failure("there's no aircraft to start it with: load a flight in the sim first");
    // Copied, because begin_flight is also given the recorder that holds it and may change it.
    const Reading latest = *recorder.last;
    held->begin_flight(recorder, latest);
  }
  held->stop_handled = false;
  held->save_current(now);
  // Taken out under the lock, so that one request to relink is carried out once, even if two calls
  // come together.
  auto relink = std::exchange(recorder.pending_relink, std::nullopt);
  // Let go before the shots and drawings are relinked and the view published, so that this work
  // doesn't hold up others who need the logbook.
  held.release();
  if (relink) {
    relink_shots_and_publish(app, relink->from, relink->to);
    relink_drawings(app, relink->from, relink->to);
  }
  Logbook::publish_view(app);
  shared->written();
  return {};
}

// The two directions differ on purpose in their answers: pausing with no flight, or while already
// paused, is a failure, but resuming with nothing to resume succeeds and changes nothing.
app::Result<> pause_flight(app::App& app, bool on) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return on ? app::Result<>(app::Failure("There's no flight going to pause")) : app::Result<>();
  const double now = now_unix_seconds(app.clock());
  auto held = shared->lock();
  FlightRecorder& recorder = held->recorder;
  if (on) {
    if (!recorder.flight || recorder.held_since) return app::Failure("There's no flight going to pause");
    // This time is also the mark that the flight is paused; the pause joins the flight's list when
    // it ends.
    recorder.held_since = now;
    log::info(kModule, "logbook: paused by the pilot");
  } else {
    if (!recorder.flight || !recorder.held_since) return {};
    const double since = *std::exchange(recorder.held_since, std::nullopt);
    // Keeps each pause added here longer than zero. Held since 1000 and resumed at 1090, it adds
    // {1000, 1090}; if the clock was set back to 990 it adds nothing, yet the flight still
    // resumes.
    if (now > since) recorder.flight->pauses.push_back({since, now});
    log::info(kModule, "logbook: resumed by the pilot");
  }
  held->save_current(now);
  held.release();
  Logbook::publish_view(app);
  shared->written();
  return {};
}

void set_auto_log(app::App& app, bool on) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return;
  auto held = shared->lock();
  // Changed under the lock together with the saving, so the settings written are the ones just
  // set.
  held->autoLog = on;
  // A failure is logged by the writer; the switch holds for this run either way.
  held->save_settings();
  held.release();
  Logbook::publish_view(app);
  shared->written();
}

app::Result<> end_flight(app::App& app, const std::string& id, bool keep) {
  std::string refusal = keep ? "That flight had already ended by itself"
                             : "That flight had already ended by itself: delete it from the logbook if you "
                               "don't want it";
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return app::Failure(std::move(refusal));
  const double now = now_unix_seconds(app.clock());
  auto held = shared->lock();
  FlightRecorder& recorder = held->recorder;
  // These two checks and the ending share one hold of the lock, so the flight can't be swapped for
  // another between them.
  if (!recorder.flight) return app::Failure(std::move(refusal));
  // Another flight began while the page asked: that one is not the pilot's to end from here.
  if (recorder.flight->id != id) return app::Failure(refusal + ". The one recording now is left as it is");
  // Gives back a flight when there is one to finish, and nothing otherwise. The current state is
  // saved in both cases, so the file follows the recorder.
  if (auto kept = Logbook::end_flight_now(recorder, keep)) held->finish_flight(std::move(*kept));
  held->save_current(now);
  held.release();
  Logbook::publish_view(app);
  // The answer comes once the flight is in its file and announced.
  shared->written();
  return {};
}

app::Result<> delete_flight(app::App& app, const std::string& id) {
  // Checked before the id goes any further, so text that isn't a flight id doesn't reach the
  // removal.
  if (!is_flight_id(id)) return app::Failure("no such flight");
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return app::Failure("no such flight");
  bool imported = false;
  {
    auto held = shared->lock();
    // Looked up before the removal, while the index still has the entry. An id the index doesn't
    // know counts as not imported, so the site is told to forget it.
    imported = std::any_of(held->index_entries.begin(), held->index_entries.end(),
                           [&](const Entry& e) { return e.id == id && e.imported; });
  }
  // A failed removal returns here, before the reindexing and before the site is told, so a flight
  // that is still in the logbook isn't forgotten there.
  if (auto failed = Logbook::remove_flight(app, id)) return app::Failure(std::move(*failed));
  Logbook::reindex(app);
  // An imported flight was never on the site.
  if (!imported) forget_flight(app, id);
  shared->written();
  return {};
}

app::Result<app::JsonText> flight(const std::string& id) {
  auto loaded = load_flight(id);
  // Either step can refuse: the loading with its own sentence, the approach gates with theirs. The
  // answer goes out as finished JSON text.
  if (!loaded.ok()) return app::Failure(loaded.sentence());
  FlightAnswer answer = approach_gates_text(loaded.value());
  if (answer.failure) return app::Failure(std::move(*answer.failure));
  return app::JsonText{answer.value.dump()};
}

std::vector<Point> flight_track(app::App& app) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return {};
  auto held = shared->lock();
  const auto& flight = held->recorder.flight;
  // The points are copied while the lock is held, so the caller can read them while recording goes
  // on. No flight and no logbook both give an empty list.
  return flight ? flight->points : std::vector<Point>{};
}

std::vector<Entry> logbook_entries(app::App& app) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return {};
  return Logbook::entries(*shared);
}

std::optional<LandingScore> landing_report(const std::string& id) {
  auto loaded = load_flight(id);
  // A flight that can't be loaded gives no report and no reason, unlike `flight`, which passes the
  // sentence on.
  if (!loaded.ok()) return std::nullopt;
  return landing_report_items(loaded.value());
}

std::optional<std::string> plan_id(const state::Store& store) {
  // Takes the id inside the read and returns it by value, so nothing refers to the State
  // afterwards.
  return store.read([](const state::State& s) { return plan::plan_id(*s.plan.plan); });
}

// The file work runs on the blocking pool, and each answer comes once the logbook's writer has
// written what the command changed; each lambda is named before the co_await (see runtime.h).
void register_logbook_commands(app::Commands& commands) {
  using app::App;
  using app::Result;
  commands.sync_blocking("start_flight", [](App& app) { return start_flight(app); });
  commands.sync_blocking("pause_flight", {"on"}, [](App& app, bool on) { return pause_flight(app, on); });
  commands.sync_blocking("set_auto_log", {"on"}, [](App& app, bool on) { set_auto_log(app, on); });
  commands.async("end_flight", {"id", "keep"},
                 [](App& app, std::string id, bool keep) -> awaitable<Result<>> {
                   // The id is moved into the work, which therefore owns it on whichever thread it
                   // runs.
                   auto work = [&app, id = std::move(id), keep] { return end_flight(app, id, keep); };
                   Result<> fault = app::Failure("Couldn't end it");
                   co_return co_await state::blocking(app, std::move(work), std::move(fault));
                 });
  commands.async("delete_flight", {"id"}, [](App& app, std::string id) -> awaitable<Result<>> {
    auto work = [&app, id = std::move(id)] { return delete_flight(app, id); };
    Result<> fault = app::Failure("couldn't delete it");
    co_return co_await state::blocking(app, std::move(work), std::move(fault));
  });
  commands.async("flight", {"id"}, [](App& app, std::string id) -> awaitable<Result<app::JsonText>> {
    // Needs no app: the flight is loaded by its id alone, without the logbook's lock, so this
    // doesn't wait for the recorder.
    auto work = [id = std::move(id)] { return flight(id); };
    Result<app::JsonText> fault = app::Failure("no such flight");
    co_return co_await state::blocking(app, std::move(work), std::move(fault));
  });
  commands.async("flight_track", [](App& app) -> awaitable<std::vector<Point>> {
    auto work = [&app] { return flight_track(app); };
    co_return co_await state::blocking(app, std::move(work), std::vector<Point>());
  });
  commands.async("logbook_entries", [](App& app) -> awaitable<std::vector<Entry>> {
    auto work = [&app] { return logbook_entries(app); };
    co_return co_await state::blocking(app, std::move(work), std::vector<Entry>());
  });
  commands.async("landing_report", {"id"},
                 [](App& app, std::string id) -> awaitable<std::optional<LandingScore>> {
                   auto work = [id = std::move(id)] { return landing_report(id); };
                   co_return co_await state::blocking(app, std::move(work), std::optional<LandingScore>());
                 });
}

}  // namespace tbn::logbook
