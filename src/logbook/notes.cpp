// The pilot's short status note on the flight under way, or on the flight set up before it begins.
#include <optional>
#include <string>
#include <utility>

#include "app/app.h"
#include "app/state.h"
#include "logbook/commands.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"

namespace tbn::logbook {
namespace {

bool same_note(const std::optional<Note>& a, const std::optional<Note>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->text == b->text && a->friends == b->friends);
}

}  // namespace

std::optional<std::string> Logbook::set_note(app::App& app, std::optional<Note> note) {
  // The Store is read before the Logbook is locked: the two locks are never held together.
  auto* store = app.try_state<state::Store>();
  const std::optional<std::string> plan = store ? plan_id(*store) : std::nullopt;
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return "There's no flight set up: make a New flight first";
  auto held = shared->lock();
  Logbook& book = *held;
  bool changed = false;
  if (book.recorder.flight) {
    std::optional<Note>& current = book.recorder.flight->note;
    changed = !same_note(current, note);
    current = std::move(note);
  } else {
    if (!plan) return "There's no flight set up: make a New flight first";
    if (!book.set_up)
      book.set_up = Upcoming{.key = flight_id_at(now_unix_seconds(app.clock())), .plan = {}, .note = {}};
    Upcoming& set_up = *book.set_up;
    changed = !same_note(set_up.note, note) || book.set_up_unconfirmed || set_up.plan != plan;
    set_up.note = std::move(note);
    set_up.plan = plan;
    book.set_up_unconfirmed = false;
  }
  if (!changed) return std::nullopt;
  book.save_current(now_unix_seconds(app.clock()));
  held.release();
  publish_view(app);
  shared->written();
  return std::nullopt;
}

}  // namespace tbn::logbook
