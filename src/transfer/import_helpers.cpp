/*
 * Small steps shared by reading, previewing and importing flights: cleaning a track's points,
 * building the preview's rows, naming files relative to their folder, and pulling lists out of
 * candidates. They keep no state between calls. Rows are identified by position throughout, so the
 * functions that return one item per row keep empty ones in place. File system errors shorten a
 * listing or give a size of zero instead of being reported.
 */
#include "transfer/import_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <system_error>

#include "core/text.h"
#include "transfer/import_text.h"

namespace tbn::transfer {
namespace {

namespace fs = std::filesystem;

// The latitude and longitude tests are negated so that NaN fails them. Altitude has an upper bound
// only.
bool plausible_point(const logbook::Point& point) {
  if (!std::isfinite(point.t)) return false;
  if (!(std::fabs(point.lat) <= 90) || !(std::fabs(point.lon) <= 180)) return false;
  if (!std::isfinite(point.alt) || point.alt > 60000) return false;
  // Drops points close to 0,0 and also those on the equator near longitude 90: 0.005, 90.005 goes,
  // 0.005, 45 stays.
  const bool null_island =
      std::fabs(point.lat) < 0.01 && (std::fabs(point.lon) < 0.01 || std::fabs(point.lon - 90) < 0.01);
  return !null_island;
}

// The resolved airport's code wins; otherwise the record's own is shown just as it was read,
// without changing its case.
std::optional<std::string> place_code(const std::optional<airports::Place>& found,
                                      const RecordAirport& read) {
  if (found) return found->code;
  return read.code;
}

}  // namespace

void keep_plausible_points(std::vector<logbook::Point>& points) {
  std::erase_if(points, [](const logbook::Point& point) { return !plausible_point(point); });
}

// Keeps a point only if it is later than the last one kept, so times 1, 3, 2, 3, 4 become 1, 3, 4.
// Run keep_plausible_points first: a NaN time in the first point would make every comparison false
// and drop all the others.
void keep_rising_times(std::vector<logbook::Point>& points) {
  if (points.empty()) return;
  std::size_t kept = 1;
  for (std::size_t i = 1; i < points.size(); ++i) {
    // Compacts in place; `kept` never passes `i`, so no point is overwritten before it has been
    // looked at.
    if (points[i].t > points[kept - 1].t) points[kept++] = points[i];
  }
  points.resize(kept);
}

// Holds routes only for logbook entries that some mark names. An end without an airport stays
// empty, which preview_rows shows as "?".
Routes duplicate_routes(std::span<const logbook::Entry> entries, std::span<const DuplicateMark> marks) {
  Routes routes;
  for (const logbook::Entry& entry : entries) {
    const bool marked =
        std::any_of(marks.begin(), marks.end(), [&](const DuplicateMark& mark) { return mark == entry.id; });
    if (!marked) continue;
    Route route;
    if (entry.from) route.from = entry.from->code;
    if (entry.to) route.to = entry.to->code;
    routes.insert_or_assign(entry.id, std::move(route));
  }
  return routes;
}

std::vector<PreviewFlight> preview_rows(std::span<const Candidate> rows, std::span<const DuplicateMark> marks,
                                        const Routes& routes, const HeldReason& held, double now) {
  std::vector<PreviewFlight> preview;
  preview.reserve(rows.size());
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const Candidate& row = rows[n];
    const FlightRecord& record = row.record;
    PreviewFlight flight;
    // The row's position is its number, and chosen_rows checks the numbers picked against the same
    // count.
    flight.n = n;
    // `marks` may be shorter than `rows`; rows beyond its end have no duplicate.
    if (n < marks.size()) flight.duplicate = marks[n];
    flight.held = held(row);
    flight.from = place_code(row.departure, record.origin);
    flight.to = place_code(row.arrival, record.destination);
    flight.callsign = record.callsign ? record.callsign : record.flightNumber;
    flight.aircraft = record.typeCode ? record.typeCode : record.title;
    flight.registration = record.registration;
    if (flight.duplicate) {
      const auto route = routes.find(*flight.duplicate);
      // The logbook's route is given only when it differs from this row's, so the same route isn't
      // shown twice.
      if (route != routes.end() && (route->second.from != flight.from || route->second.to != flight.to)) {
        flight.duplicateRoute =
            route->second.from.value_or("?") + " \u2192 " + route->second.to.value_or("?");
      }
    }
    // Without a plausible start, `started` keeps its default, and row_start_times passes over
    // anything not above zero.
    if (const auto start = record_start(record); start && plausible_moment(*start, now))
      flight.started = *start;
    if (record.airS) {
      flight.airS = record.airS;
    } else if (record.takeoff && record.landing) {
      // Used only when the record gives no air time itself. A landing earlier than the takeoff
      // gives 0, not a negative time.
      flight.airS = std::max(*record.landing - *record.takeoff, 0.0);
    }
    flight.dayOnly = !record.departure && !record.takeoff && record.fallback;
    flight.distanceNm = record.distanceNm;
    flight.points = row.points;
    flight.shots = row.shots.size();
    // Duplicates and held rows start out unticked.
    flight.chosen = !flight.duplicate && !flight.held;
    preview.push_back(std::move(flight));
  }
  return preview;
}

std::vector<double> row_start_times(std::span<const PreviewFlight> rows) {
  std::vector<double> starts;
  for (const PreviewFlight& row : rows) {
    if (row.started > 0) starts.push_back(row.started);
  }
  return starts;
}

// Numbers past the end are dropped without an error; order and repeats stay. With a count of 3,
// {2, 5, 2} gives {2, 2}.
std::vector<std::uint64_t> chosen_rows(std::span<const std::uint64_t> chosen, std::size_t count) {
  std::vector<std::uint64_t> kept;
  for (const std::uint64_t n : chosen) {
    if (n < count) kept.push_back(n);
  }
  return kept;
}

// Lists one level only, in whatever order the system gives. An error ends the loop and what was
// read so far is returned, so an unreadable folder looks like an empty one.
std::vector<fs::directory_entry> folder_entries(const fs::path& folder) {
  std::vector<fs::directory_entry> entries;
  std::error_code error;
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) entries.push_back(*it);
  return entries;
}

// Drops the root, and removes ".." without resolving it: "/a/../c" gives "a" and "c".
std::vector<std::string> path_parts(const fs::path& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : path.relative_path()) {
    if (part.empty() || part == "." || part == "..") continue;
    parts.push_back(text::lossy_utf8(part.string()));
  }
  return parts;
}

std::string relative_entry_name(const fs::path& folder, const fs::path& path) {
  auto part = folder.begin();
  auto below = path.begin();
  while (part != folder.end() && below != path.end() && *part == *below) ++part, ++below;
  // A folder written as "/in/" ends in an empty component that `path` doesn't have, and that must
  // not count as a mismatch.
  const bool trailing_slash = part != folder.end() && part->empty() && std::next(part) == folder.end();
  // A path outside the folder is named by its whole length: "/other/a.png" against "/in" gives
  // "other/a.png".
  if (part != folder.end() && !trailing_slash) below = path.begin();
  fs::path rest;
  for (; below != path.end(); ++below) rest /= *below;
  std::string name;
  for (const std::string& part : path_parts(rest)) {
    if (!name.empty()) name += '/';
    name += part;
  }
  return name;
}

std::vector<SourceEntry> entry_sizes(const fs::path& folder, std::span<const fs::path> files) {
  std::vector<SourceEntry> entries;
  entries.reserve(files.size());
  for (const fs::path& file : files) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file, error);
    // A file whose size can't be read stays in the list with size 0, so entries keep matching
    // `files` by position.
    entries.push_back({relative_entry_name(folder, file), error ? 0 : static_cast<std::uint64_t>(size)});
  }
  return entries;
}

// Covers `from` up to but not including `to`, cut to the length of `kinds`. The positions count
// from the start of `kinds`, not from `from`.
std::vector<std::size_t> positions_of_kind(std::span<const std::uint8_t> kinds, std::size_t from,
                                           std::size_t to, std::span<const std::uint8_t> wanted) {
  std::vector<std::size_t> positions;
  for (std::size_t i = from; i < std::min(to, kinds.size()); ++i) {
    if (std::find(wanted.begin(), wanted.end(), kinds[i]) != wanted.end()) positions.push_back(i);
  }
  return positions;
}

// Reduces a name to what pictures are compared by: " Shots\A.PNG?x=1" becomes "a.png". Backslashes
// have to be turned before the last slash is looked for.
std::string picture_key(std::string_view name) {
  std::string key = text::trim_text(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '\\') c = '/';
  }
  const std::size_t slash = key.rfind('/');
  if (slash != std::string::npos) key.erase(0, slash + 1);
  const std::size_t query = key.find_first_of("?#");
  if (query != std::string::npos) key.erase(query);
  return key;
}

void picture_names(std::span<const std::uint8_t> kinds, std::span<const std::string> entry_names,
                   std::set<std::string, std::less<>>& names) {
  for (std::size_t i = 0; i < std::min(kinds.size(), entry_names.size()); ++i) {
    if (kinds[i] == entry_kind::picture) names.insert(picture_key(entry_names[i]));
  }
}

void flight_codes(std::span<const Candidate> rows, std::set<std::string, std::less<>>& codes) {
  for (const Candidate& row : rows) {
    for (const RecordAirport* end : {&row.record.origin, &row.record.destination}) {
      // Upper case, because resolve_end_place looks codes up in that form.
      if (end->code) codes.insert(ascii_upper(*end->code));
    }
  }
}

std::vector<std::vector<std::string>> row_picture_refs(std::span<const Candidate> rows) {
  std::vector<std::vector<std::string>> refs;
  refs.reserve(rows.size());
  for (const Candidate& row : rows) refs.push_back(row.record.pictures);
  return refs;
}

// A row without an id gives an empty item, so the list lines up with `rows`.
std::vector<std::optional<std::string>> row_source_ids(std::span<const Candidate> rows) {
  std::vector<std::optional<std::string>> ids;
  ids.reserve(rows.size());
  for (const Candidate& row : rows) ids.push_back(row.record.id);
  return ids;
}

// Joins the entry numbers in row order; which row each came from is no longer known.
std::vector<std::size_t> gather_picture_lists(std::span<const Candidate> rows) {
  std::vector<std::size_t> shots;
  for (const Candidate& row : rows) shots.insert(shots.end(), row.shots.begin(), row.shots.end());
  return shots;
}

// One bad piece fails the whole text. "1, 2.5" split at ',' gives 1 and 2.5, while an empty text
// or a trailing separator leaves an empty piece and fails.
app::Result<std::vector<double>> split_numbers(std::string_view text, char separator) {
  std::vector<double> numbers;
  std::size_t from = 0;
  while (true) {
    const std::size_t at = text.find(separator, from);
    const std::string piece =
        text::trim_text(text.substr(from, at == std::string_view::npos ? at : at - from));
    double value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // from_chars stops at the first character it can't use, so the end is checked as well: "12x"
    // is refused, not read as 12.
    if (piece.empty() || error != std::errc{} || end != piece.data() + piece.size()) {
      return app::Failure("\"" + piece + "\" is not a number");
    }
    numbers.push_back(value);
    if (at == std::string_view::npos) return numbers;
    from = at + 1;
  }
}

}  // namespace tbn::transfer
