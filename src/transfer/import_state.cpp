/*
 * Holds the state that the import commands share, and repairs what an import cut short left
 * behind. Imports keeps one preview, handed out once, with the busy and cancel flags and a latch
 * that stays closed while the repair runs. spawn_import_recovery closes that latch and starts a
 * thread, which takes out batches not marked done, rebuilds records that flights still name, saves
 * the result and opens the latch again. Listing imports waits on the latch, so the list is read
 * after the repair.
 */
#include "transfer/import_state.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>

#include "core/log.h"
#include "core/threads.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "shots/shots.h"

namespace tbn::transfer {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kModule = "import";

std::mutex hooks_mutex;
std::function<void()> repair_hook;
std::function<void(std::string_view)> work_hook;

void run_repair_hook() {
  // Copied under the lock and called outside it, so a hook may set a hook itself without blocking
  // on the same mutex.
  std::function<void()> hook;
  {
    const std::lock_guard lock(hooks_mutex);
    hook = repair_hook;
  }
  if (hook) hook();
}

std::optional<std::uint64_t> digits_value(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits that fit: "12" gives 12, while "", "12a", "-1" and a number too
  // large give none.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Files of library/ and thumbs/ that no record names, made from `from_ms` up to `before_ms`.
void remove_unnamed_pictures(shots::Shots& shots, std::uint64_t from_ms, std::uint64_t before_ms) {
  std::lock_guard lock(shots.mutex);
  // Without the index no picture would count as named, and each file in the time range would be
  // deleted.
  if (!shots.index_read || !shots.dir) return;
  std::set<std::string, std::less<>> ids;
  std::set<std::string, std::less<>> files;
  for (const auto* list : {&shots.pending, &shots.library}) {
    for (const shots::Shot& shot : *list) {
      ids.insert(shot.id);
      files.insert(shot.file);
    }
  }
  for (const char* folder : {"library", "thumbs"}) {
    std::error_code ec;
    for (fs::directory_iterator it(*shots.dir / folder, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path& path = it->path();
      const std::string stem = path.stem().string();
      const auto id = digits_value(stem);
      // Names are read as milliseconds, the start included and the end not: from 1000 to 5000,
      // "1000.png" may go, while "5000.png" and "cover.png" stay.
      if (!id || *id < from_ms || *id >= before_ms) continue;
      // Kept when a record has the stem as its id or the full name as its file, so a file whose
      // extension differs from the record's is still recognised.
      if (ids.contains(stem) || files.contains(path.filename().string())) continue;
      std::error_code ignored;
      if (it->is_regular_file(ignored)) fs::remove(path, ignored);
    }
  }
}

// Flights an import cut short was still writing: the name's bytes end in ".importing", case and all.
void delete_leftovers(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().native().ends_with(".importing")) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

bool any_imported(const std::vector<logbook::Entry>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const logbook::Entry& e) { return e.imported.has_value(); });
}

}  // namespace

// A folder keeps length 0 and is told apart by its time alone. Any step that fails gives none
// instead of a half-filled stamp.
std::optional<Stamp> stamp_of(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return std::nullopt;
  Stamp stamp;
  if (!fs::is_directory(status)) {
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    stamp.length = size;
  }
  const auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  stamp.time = time;
  return stamp;
}

void Imports::keep(KeptPreview kept) {
  std::lock_guard lock(mutex);
  preview = std::move(kept);
}

std::optional<KeptPreview> Imports::take() {
  std::lock_guard lock(mutex);
  // Exchanged rather than moved out: a moved-from optional would still hold a value, and a second
  // take would get an emptied preview.
  return std::exchange(preview, std::nullopt);
}

std::optional<BusyHold> BusyHold::take(Imports& imports) {
  // Tests and sets in one step, so of two callers at once only one gets the hold. The cancel flag
  // is cleared after that, so a refused caller can't wipe a cancel meant for the running import.
  if (imports.busy.exchange(true)) return std::nullopt;
  imports.cancel.store(false);
  return BusyHold(imports);
}

BusyHold::~BusyHold() {
  if (imports_) imports_->busy.store(false);
}

void RepairLatch::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
}

void RepairLatch::open() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = false;
  }
  // Notified after the lock is let go, so the woken threads don't run straight into it.
  opened_.notify_all();
}

void RepairLatch::wait() {
  std::unique_lock lock(mutex_);
  // Returns at once when the latch is open; the condition also sends a thread woken for no reason
  // back to waiting.
  opened_.wait(lock, [this] { return !closed_; });
}

void await_repair(app::App& app) {
  if (auto* imports = app.try_state<Imports>()) imports->repair.wait();
}

void set_repair_hook(std::function<void()> hook) {
  const std::lock_guard lock(hooks_mutex);
  repair_hook = std::move(hook);
}

void set_work_hook(std::function<void(std::string_view)> work) {
  const std::lock_guard lock(hooks_mutex);
  work_hook = std::move(work);
}

void run_work_hook(std::string_view command) {
  std::function<void(std::string_view)> hook;
  {
    const std::lock_guard lock(hooks_mutex);
    hook = work_hook;
  }
  if (hook) hook(command);
}

void import_cancel(app::App& app) {
  Imports& imports = app.state<Imports>();
  imports.cancel.store(true);
  // Dropping the preview covers a cancel that comes before the import starts: run_import then
  // finds none and asks for the file to be read again.
  imports.take();
}

std::vector<BatchView> list_imports(app::App& app) {
  await_repair(app);
  auto* logbook = app.try_state<logbook::SharedLogbook>();
  const auto path = imports_path();
  if (!logbook || !path) return {};
  const std::vector<Batch> batches = read_batches(*path);
  // Counted in place: a copy of the index, tracks and all, would cost far more than the count.
  auto held = logbook->lock();
  return batch_views(batches, held->index_entries);
}

std::uint64_t drop_crashed_shots(shots::Shots& shots, const Batch& batch, std::uint64_t before_ms) {
  // The record saved at the start of an import lists no pictures, so the library is also searched
  // for shots marked with the batch.
  std::vector<std::string> ids = batch_shot_ids(batch);
  {
    std::lock_guard lock(shots.mutex);
    for (const shots::Shot& shot : shots.library) {
      if (shot.source == shots::Source::import && shot.batch == batch.id) ids.push_back(shot.id);
    }
  }
  const std::uint64_t dropped = shots::drop_batch_shots(shots, batch.id, ids);
  // The batch's id doubles as the earliest time for the sweep; one that isn't all digits skips it.
  // Pictures made since this start of the program stay.
  if (const auto from = digits_value(batch.id)) remove_unnamed_pictures(shots, *from, before_ms);
  return dropped;
}

// Answers whether anything changed, and the caller must then save both the batches and the index.
// Unfinished batches go first, so the later steps see only the finished ones.
bool recover_batches(std::vector<Batch>& batches, logbook::SharedLogbook& book, shots::Shots* shots,
                     std::uint64_t started_ms) {
  using logbook::Logbook;
  bool changed = false;
  std::vector<Batch> finished;
  for (Batch& batch : batches) {
    if (batch.done) {
      finished.push_back(std::move(batch));
      continue;
    }
    // Flights are found by their marker as well as by the record, whose list is still empty when
    // an import stops midway.
    std::vector<std::string> ids = Logbook::ids_imported_from(book, batch.id);
    const std::vector<std::string> listed = batch_flight_ids(batch);
    ids.insert(ids.end(), listed.begin(), listed.end());
    const auto removed = Logbook::read_flights(book, batch.id, ids);
    const std::uint64_t dropped = shots ? drop_crashed_shots(*shots, batch, started_ms) : 0;
    log::info(kModule, "import: {} didn't finish; {} flights and {} screenshots of it taken out again", batch.id,
              removed.size(), dropped);
    changed = true;
  }
  batches = std::move(finished);

  for (const Batch& batch : batches) {
    if (Logbook::index_flights(book, batch_flight_ids(batch))) changed = true;
  }

  std::set<std::string, std::less<>> known;
  for (const Batch& batch : batches) known.insert(batch.id);
  std::vector<Batch> found;
  for (const logbook::Entry& entry : Logbook::entries(book)) {
    if (!entry.imported || entry.imported->batch.empty() || known.contains(entry.imported->batch)) continue;
    const logbook::Imported& marker = *entry.imported;
    auto record = std::find_if(found.begin(), found.end(), [&](const Batch& b) { return b.id == marker.batch; });
    if (record == found.end()) {
      // Marked done, because otherwise the next start would take these flights out. Its pictures
      // aren't known from the flights, so their list and size stay empty.
      found.push_back({marker.batch, marker.from, marker.file, marker.at, true, {}, {}, 0});
      // Adding may move the vector's contents, so the iterator is taken anew.
      record = std::prev(found.end());
    }
    record->flights.push_back(entry.id);
  }
  if (!found.empty()) {
    // strong_order ranks even a time that isn't a number, which a plain comparison wouldn't, so
    // the sort's ordering holds for any marker.
    std::stable_sort(found.begin(), found.end(),
                     [](const Batch& a, const Batch& b) { return std::strong_order(a.at, b.at) < 0; });
    batches.insert(batches.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    changed = true;
  }
  return changed;
}

void import_recovery_thread(app::App& app, std::uint64_t started_ms) {
  using logbook::Logbook;
  // Opens the latch on each way out, exceptions included; otherwise run_import and list_imports
  // would wait for good.
  struct Opens {
    Imports* imports;
    ~Opens() {
      if (imports) imports->repair.open();
    }
  } opens{app.try_state<Imports>()};
  const auto path = imports_path();
  auto* book = app.try_state<logbook::SharedLogbook>();
  if (!path || !book) return;
  delete_leftovers(path->parent_path());
  std::vector<Batch> batches;
  if (batches_kept(*path)) {
    auto stored = read_stored_batches(*path);
    if (!stored.ok()) {
      // Its batches and their screenshot lists would be lost to a rewrite: the next start tries again.
      log::warn(kModule, "import: {} can't be read ({}): no import is taken out or noted again", path->string(),
                stored.sentence());
      return;
    }
    batches = std::move(stored.value());
  } else if (!any_imported(Logbook::entries(*book))) {
    return;
  }
  run_repair_hook();
  auto* shots = app.try_state<shots::Shots>();
  if (!recover_batches(batches, *book, shots, started_ms)) return;
  (void)save_batches(*path, std::move(batches));
  Logbook::save_index(*book);
  Logbook::reindex(app);
  if (shots) shots::publish_shots(app);
}

void spawn_import_recovery(app::App& app) {
  Imports& imports = app.manage<Imports>();
  // Closed here and not in the thread, so a command arriving before the thread runs still waits.
  imports.repair.close();
  const double now_ms = logbook::now_unix_seconds(app.clock()) * 1000;
  // Turning a negative double into an unsigned number is undefined, so a clock before 1970 gives
  // 0, which leaves the sweep of unnamed pictures nothing to delete.
  const std::uint64_t started_ms = now_ms > 0 ? static_cast<std::uint64_t>(now_ms) : 0;
  try {
    spawn_named_thread("imports", [&app, started_ms] { import_recovery_thread(app, started_ms); });
  } catch (...) {
    // No thread was started to open the latch, so it is opened here before the error goes on.
    imports.repair.open();
    throw;
  }
}

}  // namespace tbn::transfer
