/*
 * Undoes one import batch: its flights, its screenshots, the flights' drawings and finally the
 * batch's own record. The steps run in a fixed order and aren't rolled back, so a failed write of
 * the record is reported only after the views have been refreshed.
 */
#include "transfer/import_remove.h"

#include <algorithm>

#include "core/log.h"
#include "core/text.h"
#include "logbook/logbook.h"
#include "shots/shots.h"
#include "shots/whiteboard.h"
#include "transfer/import_state.h"
#include "transfer/imports_file.h"

namespace tbn::transfer {

app::Result<RemovedImport> remove_batch(app::App& app, const std::string& id) {
  using logbook::Logbook;
  const app::Failure unknown("no such import");
  if (!text::all_digits(id)) return unknown;
  await_repair(app);
  const auto path = imports_path();
  auto* book = app.try_state<logbook::SharedLogbook>();
  if (!path || !book) return unknown;
  auto* library = app.try_state<shots::Shots>();
  std::vector<Batch> batches = read_batches(*path);
  const auto batch = std::find_if(batches.begin(), batches.end(), [&](const Batch& b) { return b.id == id; });
  if (batch == batches.end()) return unknown;

  std::vector<std::string> ids = batch_flight_ids(*batch);
  // The batch's record and the logbook may each name flights the other lacks, so both lists are
  // joined, without repeats.
  for (std::string& carried : Logbook::ids_imported_from(*book, id)) {
    if (std::find(ids.begin(), ids.end(), carried) == ids.end()) ids.push_back(std::move(carried));
  }
  const std::vector<std::string> removed = Logbook::read_flights(*book, id, ids);
  const std::uint64_t dropped = library ? shots::drop_batch_shots(*library, id, batch_shot_ids(*batch)) : 0;
  Logbook::save_index(*book);
  // `batch` points into this vector, so its flight and screenshot ids have to be read before the
  // record is taken out.
  remove_batch_record(batches, id);
  const auto saved = save_batches(*path, std::move(batches));
  // The flights are gone whether or not the record could be written: their drawings and the views go too.
  for (const std::string& flight : removed) whiteboard::drop_flight_drawings(app, flight);
  Logbook::reindex(app);
  if (library) shots::publish_shots(app);
  if (!saved.ok()) return app::Failure(saved.sentence());
  log::info("import", "import: {} removed: {} flights, {} screenshots", id, removed.size(), dropped);
  return RemovedImport{removed.size(), dropped};
}

}  // namespace tbn::transfer
