/*
 * Stores the ticked rows of a kept preview as flights and pictures of one batch. run_import takes
 * the preview and the busy hold, checks the source's stamp and saves a batch record marked not
 * done; import_chosen then reads the source again and fills that batch through the shared Run, and
 * a second save marks it done. A failure returned after the first save goes through
 * roll_back_import, which works from the batch's id and lists, so an id is noted there as soon as
 * its flight or picture is stored. A record still not done at the next start is what the recovery
 * goes by.
 */
#include "transfer/import_run.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>

#include "core/log.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "shots/keep.h"
#include "transfer/export_entries.h"
#include "transfer/import_build.h"

namespace tbn::transfer {
namespace {

constexpr std::string_view kModule = "import";
constexpr std::string_view kChanged = "the file's changed since it was read: pick it again";

// What one import holds while it runs.
struct Run {
  app::App& app;
  const KeptPreview& preview;
  // Refers to run_import's own batch, so the ids noted during the run are there for the rollback
  // and the final save.
  Batch& batch;
  logbook::Imported marker;
  logbook::SharedLogbook& logbook;
  shots::Shots* shots;  // none when pictures aren't wanted or there's no library
  const std::atomic<bool>& cancel;
  ImportProgress progress;
  // Pictures already stored but not yet in the library: run_import hands them over once all
  // flights are in, and a rollback deletes their files.
  std::vector<shots::Shot> kept;
  // Counts each picture read, also those then skipped for their type; the batch's shotBytes counts
  // only the kept ones.
  std::uint64_t picture_bytes = 0;
  std::uint64_t missed = 0;
};

// The stored batches for a rewrite: a file that is there but can't be read is refused rather than taken
// as empty, which would write the earlier imports' record over.
app::Result<std::vector<Batch>> batches_to_rewrite(const std::filesystem::path& path) {
  auto stored = read_stored_batches(path);
  if (!stored.ok()) {
    log::warn(kModule, "import: {} can't be read ({})", path.string(), stored.sentence());
    return app::Failure("couldn't note the import: the list of past imports can't be read");
  }
  return stored;
}

// A path that can't be stamped now matches only an empty stamp, with length 0 and no time.
// Otherwise length and time must both agree, and a kept stamp without a time doesn't match even
// when the lengths do.
bool stamp_holds(const KeptPreview& preview) {
  const auto now = stamp_of(preview.path);
  if (!now) return preview.stamp.length == 0 && !preview.stamp.time;
  return now->length == preview.stamp.length && preview.stamp.time && now->time == preview.stamp.time;
}

// Halfway between takeoff (else start) and touchdown (else end), and the track's place then.
std::pair<double, std::optional<shots::Place>> picture_moment(const logbook::Logged& flight) {
  const double from = flight.takeoff ? flight.takeoff->t : flight.started;
  const double to = flight.touchdown ? flight.touchdown->t : flight.ended;
  const double middle = from + (to - from) / 2;
  std::optional<shots::Place> place;
  if (!flight.points.empty()) {
    // Finds the first point after the middle and steps back one: with points at 0, 10 and 20 and a
    // middle of 14 it finds 20 and uses 10. Past the last point, stepping back from the end gives
    // the last one; at the first there's nothing to step back to, so that one is used.
    const auto after = std::find_if(flight.points.begin(), flight.points.end(),
                                    [&](const logbook::Point& p) { return p.t > middle; });
    const logbook::Point& at = after == flight.points.begin() ? flight.points.front() : *std::prev(after);
    place = shots::Place{at.lat, at.lon, at.alt};
  }
  return {middle, place};
}

// A picture that can't be read, has no known type or isn't kept is skipped and its flight stays.
// Only a cancel or going over the total fails the import.
app::Result<> bring_pictures(Run& run, const PickedSource& source, const Candidate& candidate,
                             const std::string& id, double middle, const std::optional<shots::Place>& place) {
  for (const std::size_t entry : candidate.shots) {
    if (run.cancel.load()) return app::Failure("cancelled");
    auto bytes = read_source_entry(source, entry, picture_limit);
    if (!bytes.ok()) {
      log::warn(kModule, "import: a screenshot of {}: {}", id, bytes.sentence());
      continue;
    }
    // Taken now because the bytes are moved into the picture further down, while shotBytes still
    // needs their count.
    const std::uint64_t size = bytes.value().size();
    run.picture_bytes += size;
    if (run.picture_bytes > all_pictures_limit)
      return app::Failure("the screenshots come to more than " + size_words(all_pictures_limit));
    const std::string_view type = picture_type(bytes.value());
    if (type.empty()) continue;
    const shots::ShotPicture picture = shots::shot_picture::Bytes{std::move(bytes.value()), std::string(type)};
    auto shot = shots::keep_picture(*run.shots, picture, shots::Source::import, middle, id, place, "library");
    if (!shot) continue;
    // drop_crashed_shots finds an import's library pictures by this mark when the stored record
    // doesn't list them.
    shot->batch = run.batch.id;
    run.batch.shots.push_back(shot->id);
    run.batch.shotBytes += size;
    run.kept.push_back(std::move(*shot));
  }
  return {};
}

app::Result<> import_chosen(Run& run, const std::vector<std::uint64_t>& chosen) {
  auto opened = open_picked_source(run.preview.path);
  if (!opened.ok()) return app::Failure(opened.sentence());
  const PickedSource& source = opened.value();
  // Candidates name their entries by position, so with another number of entries a position could
  // mean a different file.
  if (source.entries.size() != run.preview.gathered.entries.size()) return app::Failure(std::string(kChanged));
  const bool single = source.kind == PickedSource::Kind::file;
  const std::vector<Candidate>& candidates = run.preview.gathered.candidates;

  // Chosen rows grouped by entry, so the loop below reads and parses an entry once for all its
  // rows. Rows 0 and 2 of entry 5 and row 1 of entry 3 give 5: [0, 2], then 3: [1].
  std::vector<std::pair<std::size_t, std::vector<std::uint64_t>>> groups;
  for (const std::uint64_t n : chosen) {
    const std::size_t entry = candidates[n].entry;
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == entry; });
    if (group == groups.end()) group = groups.insert(groups.end(), {entry, {}});
    group->second.push_back(n);
  }

  std::vector<ExportFileKind> kinds = classify_entries(source);
  std::uint64_t read_bytes = 0;
  auto fleet = read_fleet(source, kinds, run.cancel, read_bytes);
  if (!fleet.ok()) return app::Failure(fleet.sentence());

  const double now = logbook::now_unix_seconds(run.app.clock());
  std::uint64_t done = 0;
  for (const auto& [entry, rows] : groups) {
    if (run.cancel.load()) return app::Failure("cancelled");
    auto bytes = read_source_entry(source, entry, single ? single_file_limit : entry_limit);
    if (!bytes.ok()) return app::Failure(bytes.sentence());
    // The kind is judged by the name and the first 64 bytes; substr stops at the end, so a shorter
    // file is passed whole.
    const ExportFileKind kind =
        classify_export_file(source.entries[entry].name, std::string_view(bytes.value()).substr(0, head_size), single);
    auto read = records_of_entry(kind, bytes.value(), fleet.value(), now);
    if (!read.ok()) return app::Failure(read.sentence());
    std::vector<ReadRow>& records = read.value().records;
    for (const std::uint64_t n : rows) {
      if (run.cancel.load()) return app::Failure("cancelled");
      const Candidate& candidate = candidates[n];
      auto flight = build_imported_flight(records, candidate, run.marker, now);
      // A row that no longer gives a flight is counted and passed over; run_import refuses the
      // import only when no row gave one.
      if (!flight) {
        ++run.missed;
        continue;
      }
      // Worked out before the flight is moved into the logbook, since the pictures need both
      // values afterwards.
      const auto [middle, place] = picture_moment(*flight);
      const auto added = logbook::Logbook::add_imported(run.logbook, std::move(*flight));
      if (!added.id) return app::Failure(added.error);
      // Noted before the pictures are brought, so a cancel among them still leaves this flight in
      // the list the rollback takes out.
      run.batch.flights.push_back(*added.id);
      if (run.shots) {
        auto brought = bring_pictures(run, source, candidate, *added.id, middle, place);
        if (!brought.ok()) return brought;
      }
      run.progress.report(++done, chosen.size());
    }
  }
  return {};
}

}  // namespace

std::string_view picture_type(std::string_view bytes) {
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
  // Bytes 4 to 7 hold the RIFF length and aren't compared. The size is tested first because substr
  // throws when it starts past the end.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return "webp";
  if (bytes.size() >= 14 && bytes.starts_with("BM")) return "bmp";
  return {};
}

// Removal errors of single files are ignored so that the rest still goes. When the list of batches
// can't be read, the record stays where it is.
void roll_back_import(const Batch& batch, const std::vector<shots::Shot>& kept, const std::filesystem::path& path,
                      logbook::SharedLogbook& logbook, shots::Shots* shots) {
  const auto removed = logbook::Logbook::read_flights(logbook, batch.id, batch.flights);
  if (shots) {
    {
      // The lock covers the file removal only and is let go before drop_batch_shots is called.
      std::lock_guard lock(shots->mutex);
      for (const shots::Shot& shot : kept) {
        for (std::string_view kind : {"library", "thumb"}) {
          std::error_code ignored;
          if (auto file = shots::shot_file_path(*shots, kind, shot)) std::filesystem::remove(*file, ignored);
        }
      }
    }
    shots::drop_batch_shots(*shots, batch.id, batch.shots);
  }
  // The index is saved before the record is dropped, so a stop in between leaves the record for
  // recover_batches to find.
  logbook::Logbook::save_index(logbook);
  auto batches = batches_to_rewrite(path);
  if (batches.ok()) {
    remove_batch_record(batches.value(), batch.id);
    (void)save_batches(path, std::move(batches.value()));
  }
  log::info(kModule, "import: {} taken out again ({} flights)", batch.id, removed.size());
}

app::Result<ImportResult> run_import(app::App& app, const std::string& token, std::vector<std::uint64_t> chosen,
                                     bool want_shots, ImportProgress::Emit emit) {
  if (!emit) {
    emit = [&app](std::string_view event, std::string payload) { app.shell().emit_all(event, std::move(payload)); };
  }
  Imports& imports = app.state<Imports>();
  // The recovery takes out any batch not marked done and rewrites the list, so a batch started
  // before it ends could be mistaken for one cut short.
  imports.repair.wait();
  // Taking empties the slot, so this call uses the preview up even when the token doesn't match or
  // another import is busy.
  const std::optional<KeptPreview> preview = imports.take();
  if (!preview || preview->token != token) return app::Failure("read the file again first");
  const auto hold = BusyHold::take(imports);
  if (!hold) return app::Failure(std::string(busy_sentence));
  const auto path = imports_path();
  auto* book = app.try_state<logbook::SharedLogbook>();
  if (!path || !book) return app::Failure("there's nowhere to keep them");

  // Refreshes the index and the pictures on each return from here on, failures included. It is
  // declared after the hold and so destroyed before it: the refresh runs while the import still
  // counts as busy.
  struct Refresh {
    app::App& app;
    ~Refresh() {
      logbook::Logbook::reindex(app);
      if (app.try_state<shots::Shots>()) shots::publish_shots(app);
    }
  } refresh{app};

  if (!stamp_holds(*preview)) return app::Failure(std::string(kChanged));
  const std::size_t count = preview->gathered.candidates.size();
  // import_chosen indexes the candidates without a check and would import a repeated row twice.
  // With 5 candidates, [3, 1, 3, 99] becomes [1, 3].
  std::erase_if(chosen, [count](std::uint64_t n) { return n >= count; });
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  if (chosen.empty()) return app::Failure("tick the flights to import");

  auto stored = batches_to_rewrite(*path);
  if (!stored.ok()) return app::Failure(stored.sentence());
  std::vector<Batch> batches = std::move(stored.value());
  const double at = logbook::now_unix_seconds(app.clock());
  Batch batch{next_batch_id(batches, at), preview->gathered.source.value_or("csv"), preview->file, at, false, {}, {},
              0};
  // The list gets a copy, still marked not done and without flights. Saved before the first flight
  // goes in, it gives the recovery an id to work from if the program stops midway.
  batches.push_back(batch);
  if (auto saved = save_batches(*path, std::move(batches)); !saved.ok()) return app::Failure(saved.sentence());

  shots::Shots* library = app.try_state<shots::Shots>();
  Run run{app,
          *preview,
          batch,
          logbook::Imported{batch.from, batch.at, batch.id, batch.file, std::nullopt, std::nullopt, std::nullopt},
          *book,
          want_shots ? library : nullptr,
          imports.cancel,
          ImportProgress("importing", preview->file, app.clock(), std::move(emit)),
          {},
          0,
          0};
  if (auto imported = import_chosen(run, chosen); !imported.ok()) {
    roll_back_import(batch, run.kept, *path, *book, library);
    return app::Failure(imported.sentence());
  }
  if (batch.flights.empty()) {
    roll_back_import(batch, run.kept, *path, *book, library);
    return app::Failure("none of them could be read again: the file's changed since: pick it again");
  }
  if (library) shots::add_to_library(*library, run.kept);
  batch.done = true;
  // The list was moved into the first save, so it is read again before the finished record
  // replaces the unfinished one.
  stored = batches_to_rewrite(*path);
  if (!stored.ok()) {
    roll_back_import(batch, run.kept, *path, *book, library);
    return app::Failure(stored.sentence());
  }
  batches = std::move(stored.value());
  remove_batch_record(batches, batch.id);
  batches.push_back(batch);
  // The index is saved before the record says done: a stop between the two leaves the batch
  // unfinished, and the next start takes it out whole.
  logbook::Logbook::save_index(*book);
  if (auto saved = save_batches(*path, std::move(batches)); !saved.ok()) {
    roll_back_import(batch, run.kept, *path, *book, library);
    return app::Failure(saved.sentence());
  }
  log::info(kModule, "import: {} in as {}: {} flights, {} screenshots", preview->file, batch.id, batch.flights.size(),
            batch.shots.size());
  return ImportResult{batch.id, batch.flights.size(), batch.shots.size(), batch.shotBytes, run.missed};
}

}  // namespace tbn::transfer
