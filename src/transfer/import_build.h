// One chosen flight rebuilt from its source during an import: checked against what the preview
// showed, its track cleaned and thinned, and made into the stored flight with its import marker.
// Pure: its arguments and the clock's time in, a flight or nothing out.
#pragma once

#include <optional>
#include <vector>

#include "logbook/records.h"
#include "transfer/import_helpers.h"
#include "transfer/import_record.h"

namespace tbn::transfer {

// Cleaned: plausible points only, by time, each time once, missing speeds worked out.
std::vector<logbook::Point> cleaned_track(const std::vector<RecordPoint>& track);

// The points a stored flight keeps: every 10 s near the ground and 20 s above it, every 200 ft, and
// where it leaves or reaches the ground; the first and the last always.
std::vector<logbook::Point> thinned_track(const std::vector<logbook::Point>& points);

// Takes the record at the candidate's place out of `records`; none when it isn't the candidate's
// flight any more or can't be placed in time. The flight's id is left for the logbook.
std::optional<logbook::Logged> build_imported_flight(std::vector<ReadRow>& records, const Candidate& candidate,
                                                     const logbook::Imported& marker, double now);

}  // namespace tbn::transfer
