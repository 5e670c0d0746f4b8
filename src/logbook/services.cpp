/*
 * Answers questions about stored flights and the one being recorded, takes in experience awards,
 * and removes flights. Index entries, the recorder and the folder live in SharedLogbook and are
 * read under its lock, while load_flight and flight_at read flight files from a folder path copied
 * beforehand. An award changes the index entry at once and the flight's file later, through the
 * pending queue, and keep_xp then calls reindex once for the whole batch. Removal goes through
 * take_out, which deals with the file before the entry.
 */
#include "logbook/services.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "core/files.h"
#include "core/log.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "logbook/neighbours.h"
#include "logbook/records_index.h"

namespace fs = std::filesystem;

namespace tbn::logbook {
namespace {

constexpr std::string_view kModule = "logbook";
constexpr std::array<std::string_view, 9> kPartKinds = {"air",   "won",     "cap",      "streak",    "bonus",
                                                        "group", "landing", "distance", "newAirport"};
constexpr std::size_t kMostParts = 12;

// Takes 3.0 as 3 but refuses 2.5. NaN fails because it never equals its own floor, and infinity
// fails the range check, so the casts to uint32_t in award_of get values that fit.
std::optional<double> whole_in(const nlohmann::ordered_json& value, double low, double high) {
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  if (v != std::floor(v) || v < low || v > high) return std::nullopt;
  return v;
}

// Lets keep_xp pass over an award the entry already holds, so receiving it again queues no write
// and causes no reindex.
bool same_award(const std::optional<FlightXp>& kept, const FlightXp& award) {
  return kept && kept->xp == award.xp && kept->parts == award.parts && kept->levelUp == award.levelUp;
}

}  // namespace

app::Result<Logged> load_flight(std::string_view id) {
  if (!is_flight_id(id)) return app::Failure("no such flight");
  const auto folder = flights_folder();
  auto flight = folder ? read_flight_file(*folder, id) : std::nullopt;
  if (!flight) return app::Failure("that flight isn't in the logbook any more");
  return std::move(*flight);
}

// Only a bad "xp" or a missing "parts" array refuses the whole award. An unusable part is skipped
// and a "levelUp" outside 1 to 99 is left unset, with the rest kept.
std::optional<FlightXp> award_of(const nlohmann::ordered_json& award) {
  if (!award.is_object()) return std::nullopt;
  const auto xp = whole_in(award.value("xp", nlohmann::ordered_json()), 0, 100000);
  const auto parts = award.find("parts");
  if (!xp || parts == award.end() || !parts->is_array()) return std::nullopt;
  FlightXp kept;
  kept.xp = static_cast<std::uint32_t>(*xp);
  for (const auto& part : *parts) {
    // Counts parts kept, not parts read: with 3 unknown kinds followed by 12 known ones, all 12
    // known ones stay.
    if (kept.parts.size() == kMostParts) break;
    const auto what = part.is_object() ? part.find("what") : part.end();
    if (what == part.end() || !what->is_string()) continue;
    if (std::find(kPartKinds.begin(), kPartKinds.end(), what->get<std::string>()) == kPartKinds.end())
      continue;
    kept.parts.push_back(part);
  }
  if (const auto level = whole_in(award.value("levelUp", nlohmann::ordered_json()), 1, 99))
    kept.levelUp = static_cast<std::uint32_t>(*level);
  return kept;
}

void Logbook::keep_xp(app::App& app,
                      const std::vector<std::pair<std::string, nlohmann::ordered_json>>& awards) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return;
  bool changed = false;
  for (const auto& given : awards) {
    const std::string& id = given.first;
    auto award = award_of(given.second);
    if (!award) continue;
    // Locked afresh for each award and let go at the end of each turn, so reindex below can take
    // the lock itself.
    auto held = shared->lock();
    auto entry = std::find_if(held->index_entries.begin(), held->index_entries.end(),
                              [&](const Entry& e) { return e.id == id; });
    if (entry == held->index_entries.end() || same_award(entry->xp, *award)) continue;
    // The job runs after this call has moved on, so it owns copies of the folder, id and award;
    // the award must be copied before it's moved into the entry below. Without a folder only the
    // entry in memory changes.
    if (held->folder && is_flight_id(id)) {
      // Read and written back by the writer, in its order with every other write of the file.
      held->pending.push_back([folder = *held->folder, id, xp = *award](SharedLogbook&) {
        auto flight = read_flight_file(folder, id);
        if (!flight) return;
        flight->xp = xp;
        std::string text;
        flight->serialize(text);
        if (auto ec = write_atomic(folder / (id + ".json"), text))
          log::warn(kModule, "logbook: can't keep {}'s XP: {}", id, ec.message());
      });
    }
    entry->xp = std::move(*award);
    changed = true;
  }
  if (!changed) return;
  reindex(app);
}

// An id of another form counts as no id, so the flight is then looked up by time. A result without
// a position means the flight is named but has no place for that moment.
std::optional<FlightAt> Logbook::flight_at(app::App& app, double t, std::optional<std::string_view> id) {
  if (id && !is_flight_id(*id)) id.reset();
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return id ? std::optional(FlightAt{std::string(*id), std::nullopt}) : std::nullopt;
  auto held = shared->lock();
  // The flight being recorded is tried first, from its points in memory. Without an id it claims
  // any t from its start on; with its id, a t before the start still names it, but without a
  // position.
  if (const auto& flight = held->recorder.flight; flight && (id ? *id == flight->id : t >= flight->started)) {
    FlightAt at{flight->id, std::nullopt};
    if (t >= flight->started) at.position = position_at(flight->points, t);
    return at;
  }
  std::string named;
  if (id) {
    named = std::string(*id);
  } else {
    const auto& entries = held->index_entries;
    // Both ends count: an entry from 100 to 200 holds t = 100 and t = 200. If several entries hold
    // t, the first in index order wins.
    const auto holding = std::find_if(entries.begin(), entries.end(),
                                      [t](const Entry& e) { return e.started <= t && t <= e.stopped; });
    if (holding == entries.end()) return std::nullopt;
    named = holding->id;
  }
  const auto folder = held->folder;
  held.release();
  FlightAt at{named, std::nullopt};
  if (!folder) return at;
  if (const auto flight = read_flight_file(*folder, named)) {
    // The file's own times decide here, with the parked time taking the place of the ended one
    // when there is one. A named flight can therefore come back without a position when t lies
    // outside them.
    const double end = flight->parked.value_or(flight->ended);
    if (flight->started <= t && t <= end) at.position = position_at(flight->points, t);
  }
  return at;
}

bool Logbook::flight_under_way(app::App& app) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return false;
  auto held = shared->lock();
  const FlightRecorder& recorder = held->recorder;
  // A flight in the recorder isn't enough: one that hasn't moved, is in the ground phase and has
  // nothing waiting doesn't count as under way.
  return recorder.flight &&
         (recorder.moved || recorder.phase != FlightPhase::ground || recorder.waiting.has_value());
}

std::vector<Entry> Logbook::entries(SharedLogbook& shared) {
  auto held = shared.lock();
  return held->index_entries;
}

// The outer optional is empty when there's no logbook state; the inner one is empty when the
// logbook is there but no flight is being recorded.
std::optional<std::optional<std::string>> Logbook::current_flight_id(app::App& app) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return std::nullopt;
  auto held = shared->lock();
  const auto& flight = held->recorder.flight;
  return flight ? std::optional<std::string>(flight->id) : std::nullopt;
}

bool Logbook::has_flight(app::App& app, std::string_view id) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return false;
  return shared->lock()->keeps_flight(id);
}

namespace {

std::optional<std::string> take_out(app::App& app, const std::string& id, bool keep_file) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return "no such flight";
  // The file goes first, and a failure returns before the entry is touched, so the flight stays
  // listed. The lock is held only while the folder is copied, not during the file operation. With
  // no folder, just the entry and drawings go.
  if (const auto folder = shared->lock()->folder) {
    const fs::path file = *folder / (id + ".json");
    if (auto ec = keep_file ? shared->put_aside_in_order(file) : shared->remove_in_order(file))
      return (keep_file ? "couldn't put it aside: " : "couldn't delete it: ") + ec.message();
  }
  std::erase_if(shared->lock()->index_entries, [&](const Entry& e) { return e.id == id; });
  drop_flight_drawings(app, id);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Logbook::remove_flight(app::App& app, const std::string& id) {
  return take_out(app, id, false);
}

std::optional<std::string> Logbook::set_flight_aside(app::App& app, const std::string& id) {
  return take_out(app, id, true);
}

void Logbook::reindex(app::App& app) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return;
  {
    // This block ends the guard before the view is published and the event sent, so neither runs
    // under the lock taken here.
    auto held = shared->lock();
    held->write_index();
  }
  publish_view(app);
  app.shell().emit_all("logbook", "null");
}

}  // namespace tbn::logbook
