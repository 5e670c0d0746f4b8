// The logbook's side of the account sync: what it lists, uploads, keeps and removes.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "app/app.h"
#include "core/files.h"
#include "core/log.h"
#include "core/record.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "logbook/neighbours.h"
#include "logbook/records_index.h"

namespace tbn::logbook {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kModule = "logbook";

// Runs f on the entries under the lock, or gives an empty result when there's no logbook. What f
// returns must be a copy, since a reference into the entries would outlive the guard.
template <class F>
auto with_entries(app::App& app, F&& f) -> decltype(f(std::declval<const std::vector<Entry>&>())) {
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return {};
  auto held = shared->lock();
  return f(held->index_entries);
}

// Binary mode keeps the bytes exactly as stored, which matters because sync_records may hand them
// on unchanged. An empty file gives an empty string, not none.
std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace

std::vector<std::string> Logbook::flight_ids(app::App& app) {
  return with_entries(app, [](const std::vector<Entry>& entries) {
    std::vector<std::string> ids;
    for (const Entry& e : entries) ids.push_back(e.id);
    return ids;
  });
}

std::vector<std::string> Logbook::imported_ids(app::App& app) {
  return with_entries(app, [](const std::vector<Entry>& entries) {
    std::vector<std::string> ids;
    for (const Entry& e : entries)
      if (e.imported) ids.push_back(e.id);
    return ids;
  });
}

std::vector<std::pair<std::string, double>> Logbook::registrations(app::App& app) {
  return with_entries(app, [](const std::vector<Entry>& entries) {
    std::vector<std::pair<std::string, double>> pairs;
    // One pair for each flight with a registration, so an aircraft flown three times appears three
    // times, each with that flight's stop time.
    for (const Entry& e : entries)
      if (e.registration) pairs.emplace_back(*e.registration, e.stopped);
    return pairs;
  });
}

// Gives the text to upload, or none for a flight that must stay here or can't be read. Imported
// flights are refused; an "imported" that is null counts as not imported.
std::optional<std::string> Logbook::sync_records(app::App& app, std::string_view id) {
  if (!is_flight_id(id)) return std::nullopt;
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return std::nullopt;
  std::optional<fs::path> folder = shared->lock()->folder;
  if (!folder) return std::nullopt;
  auto bytes = read_whole(*folder / (std::string(id) + ".json"));
  if (!bytes) return std::nullopt;
  // Decided on the parsed record: a text that isn't a flight's object might hide a note anywhere.
  auto record = nlohmann::ordered_json::parse(*bytes, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  if (const auto imported = record.find("imported"); imported != record.end() && !imported->is_null())
    return std::nullopt;
  // Without either key the file's own bytes go out, formatting included. Otherwise both are erased
  // and the record is written anew; ordered_json keeps the remaining keys in their order.
  if (!record.contains("planned") && !record.contains("note")) return bytes;
  record.erase("planned");
  record.erase("note");
  return record.dump();
}

// Returns none on success and also when the flight is already here, and a sentence on failure. The
// bytes are parsed to check them and build the entry, but stored as they came.
std::optional<std::string> Logbook::keep_downloaded_flight(app::App& app, std::string_view bytes) {
  Logged flight;
  try {
    flight = deserialize_logged_synced(bytes);
  } catch (const rec::Error& e) {
    return std::string("not a flight: ") + e.what();
  }
  if (!is_flight_id(flight.id)) return std::string("not a flight's id");
  auto* shared = app.try_state<SharedLogbook>();
  if (!shared) return std::string("there's nowhere to keep it");

  struct Copy {
    std::string id;
    std::string batch;
  };
  std::vector<Copy> copies;
  {
    auto held = shared->lock();
    if (!held->folder) return std::string("there's nowhere to keep it");
    auto& entries = held->index_entries;
    const bool known =
        std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == flight.id; });
    const auto& current = held->recorder.flight;
    // Must come before write_atomic, which would put the downloaded text in place of the local
    // record.
    if (known || (current && current->id == flight.id)) return std::nullopt;

    if (const std::error_code ec = write_atomic(*held->folder / (flight.id + ".json"), bytes))
      return "couldn't keep it: " + ec.message();

    Entry entry = entry_of(flight);
    // A downloaded flight that isn't an import takes the place of imported entries matching it.
    // They're only noted here, because read_flights takes the lock itself and has to run after
    // this block's guard is gone.
    if (!flight.imported) {
      for (const Entry& e : entries)
        if (e.imported && same_flight(e, entry)) copies.push_back({e.id, e.imported->batch});
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(index_position_by_id(entries, entry.id)),
                   std::move(entry));
  }

  std::vector<std::string> taken;
  for (const Copy& copy : copies) {
    // An empty answer means the copy wasn't taken out, for instance because its file couldn't be
    // removed. It then keeps its entry, and its screenshots and drawings aren't relinked.
    if (read_flights(*shared, copy.batch, {copy.id}).empty()) continue;
    log::info(kModule,
              "logbook: {}, imported, is {} from the account: the pilot's own record of it's kept, the "
              "import's copy taken out",
              copy.id, flight.id);
    taken.push_back(copy.id);
  }
  // What belonged to a removed copy is moved to the downloaded flight's id, which already has its
  // file and entry by now.
  for (const std::string& id : taken) {
    relink_shots_and_publish(app, id, flight.id);
    relink_drawings(app, id, flight.id);
  }
  return std::nullopt;
}

// For callers with nowhere to report to: an id of another form is ignored, and a failed removal
// ends in the log.
void remove_flight_or_log(app::App& app, const std::string& id) {
  if (!is_flight_id(id)) return;
  if (auto failed = Logbook::remove_flight(app, id)) log::warn(kModule, "logbook: {}: {}", id, *failed);
}

}  // namespace tbn::logbook
