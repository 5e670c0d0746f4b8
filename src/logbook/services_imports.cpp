// The logbook's side of the flight imports: flights stored under free ids without ever replacing a
// file, batches taken out again, entries mended after an import cut short.
#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "core/files.h"
#include "core/log.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "logbook/records_index.h"

namespace fs = std::filesystem;

namespace tbn::logbook {
namespace {

constexpr std::string_view kModule = "logbook";
// Bounds the search in add_imported, which tries started + 0 up to started + 3599 before giving
// up.
constexpr int kCandidates = 3600;

// Needs book.folder to be set, which add_imported checks first. The recorder is asked separately
// because its flight may not be in the index yet. A file check that fails counts as taken, so an
// id in doubt isn't used.
bool taken(const Logbook& book, const std::string& id) {
  if (book.keeps_flight(id)) return true;
  if (book.recorder.flight && book.recorder.flight->id == id) return true;
  std::error_code ec;
  return fs::exists(*book.folder / (id + ".json"), ec) || ec;
}

}  // namespace

// Entries are kept with the highest id first. For ids c and a, b gets position 1, before a; an id
// lower than all of them gets the end, and an equal id goes after its match.
std::size_t index_position_by_id(const std::vector<Entry>& entries, std::string_view id) {
  const auto lower = std::find_if(entries.begin(), entries.end(), [id](const Entry& e) { return e.id < id; });
  return static_cast<std::size_t>(lower - entries.begin());
}

Logbook::Added Logbook::add_imported(SharedLogbook& shared, Logged flight) {
  if (!flight.imported || !std::isfinite(flight.started)) return {std::nullopt, "not an imported flight"};
  // Held from the choice of id until the entry is inserted, so nothing else using this lock can
  // claim the same id in between.
  auto held = shared.lock();
  Logbook& book = *held;
  if (!book.folder) return {std::nullopt, "there's nowhere to keep it"};
  std::optional<std::string> id;
  for (int k = 0; k < kCandidates && !id; ++k) {
    // If the ids for started and started + 1 are taken, k = 2 gives the id. Only the id shifts;
    // flight.started keeps its value.
    std::string candidate = flight_id_at(flight.started + k);
    if (!taken(book, candidate)) id = std::move(candidate);
  }
  if (!id) return {std::nullopt, "there's no free id for it"};
  flight.id = *id;

  std::string text;
  // Serialized before the file is made, so a record that can't be turned into text leaves neither
  // a file nor an entry.
  try {
    flight.serialize(text);
  } catch (const std::exception& e) {
    return {std::nullopt, std::string("couldn't keep it: ") + e.what()};
  }
  if (const std::error_code ec = write_new(*book.folder / (*id + ".json"), text, "importing"))
    return {std::nullopt, "couldn't keep it: " + ec.message()};
  // Reached only once the file is written, so a failed write adds no entry.
  Entry entry = entry_of(flight);
  const auto at = index_position_by_id(book.index_entries, entry.id);
  book.index_entries.insert(book.index_entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  return {id, {}};
}

std::vector<std::string> Logbook::ids_imported_from(SharedLogbook& shared, std::string_view batch) {
  auto held = shared.lock();
  std::vector<std::string> ids;
  for (const Entry& e : held->index_entries)
    if (e.imported && e.imported->batch == batch) ids.push_back(e.id);
  return ids;
}

// Takes the given flights of one batch out, file then entry, and returns the ids that went. The
// batch is checked in the flight's own file, so an id whose file names another batch, or no
// import, is left alone. One failure doesn't stop the rest.
std::vector<std::string> Logbook::read_flights(SharedLogbook& shared, std::string_view batch,
                                               const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  const auto folder = shared.lock()->folder;
  if (!folder) return out;
  for (const std::string& id : ids) {
    if (!is_flight_id(id)) continue;
    const auto flight = read_flight_file(*folder, id);
    if (!flight || !flight->imported || flight->imported->batch != batch) continue;
    if (auto ec = shared.remove_in_order(*folder / (id + ".json"))) {
      log::warn(kModule, "logbook: can't take {} out: {}", id, ec.message());
      continue;
    }
    std::erase_if(shared.lock()->index_entries, [&](const Entry& e) { return e.id == id; });
    out.push_back(id);
  }
  return out;
}

// Replaces entries that lack their import mark with ones built from the flight's file. Returns
// true when at least one changed, which tells the caller there's something to save.
bool Logbook::index_flights(SharedLogbook& shared, const std::vector<std::string>& ids) {
  const auto unmended = [](std::vector<Entry>& entries, const std::string& id) {
    return std::find_if(entries.begin(), entries.end(),
                        [&](const Entry& e) { return e.id == id && !e.imported; });
  };
  bool changed = false;
  for (const std::string& id : ids) {
    if (!is_flight_id(id)) continue;
    std::optional<std::filesystem::path> folder;
    {
      auto held = shared.lock();
      if (unmended(held->index_entries, id) == held->index_entries.end()) continue;
      folder = held->folder;
    }
    if (!folder) break;
    const auto flight = read_flight_file(*folder, id);
    if (!flight || !flight->imported) continue;
    Entry mended = entry_of(*flight);
    // The file was read without the lock, so the entry is looked up again: it may have been
    // removed or mended meanwhile, and the earlier iterator can't be relied on.
    auto held = shared.lock();
    const auto entry = unmended(held->index_entries, id);
    if (entry == held->index_entries.end()) continue;
    *entry = std::move(mended);
    changed = true;
  }
  return changed;
}

// Adding, taking out and mending above change the entries in memory without calling write_index
// themselves, so a batch can be saved once at its end.
void Logbook::save_index(SharedLogbook& shared) {
  auto held = shared.lock();
  held->write_index();
}

}  // namespace tbn::logbook
