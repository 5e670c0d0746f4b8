// The import pipeline's small steps between reading a source and writing its flights: cleaning a
// track, building the preview's rows with their duplicate marks, naming a source's entries and
// pictures, and splitting a list of numbers. None keeps state or writes a file; the steps that rest
// on the pipeline's flight key, held reason, entry classifier and record reader are handed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "airports/airports.h"
#include "app/commands.h"
#include "logbook/records.h"
#include "logbook/records_index.h"
#include "transfer/import_record.h"

namespace tbn::transfer {

// One flight of a source on its way to the preview.
struct Candidate {
  FlightRecord record;  // its track emptied once counted
  std::size_t points = 0;
  // When the record began, its track still counted: the import checks the record read again by it.
  std::optional<double> start;
  std::size_t entry = 0;           // the source entry it came from
  std::size_t position = 0;        // among that entry's records, the ones left out counted too
  std::vector<std::size_t> shots;  // the picture entries tied to it
  std::size_t links = 0;
  std::optional<airports::Place> departure;
  std::optional<airports::Place> arrival;
};

// One row of the preview; its "n" is what the page sends back to import the flight.
struct PreviewFlight {
  std::size_t n = 0;
  double started = 0;
  bool dayOnly = false;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> callsign;
  std::optional<std::string> aircraft;
  std::optional<std::string> registration;
  std::optional<double> airS;
  std::optional<double> distanceNm;
  std::size_t points = 0;
  std::size_t shots = 0;
  std::optional<std::string> duplicate;
  std::optional<std::string> duplicateRoute;
  std::optional<std::string> held;
  bool chosen = false;
};

// One entry of a picked source: its name (relative to a picked folder, "/" between the parts) and size.
struct SourceEntry {
  std::string name;
  std::uint64_t size = 0;
};

// What a classifier makes of a source's entry, one byte each.
namespace entry_kind {
inline constexpr std::uint8_t flight_records = 0;
inline constexpr std::uint8_t aircraft_list = 1;
inline constexpr std::uint8_t table = 3;
inline constexpr std::uint8_t picture = 5;
inline constexpr std::uint8_t passed_over = 6;
}  // namespace entry_kind

// ---------------------------------------------------------------------------------------------
// Track points

// Keeps the points with a finite time, a position on the globe away from the two null islands (0° N
// 0° E and 0° N 90° E) and a finite altitude up to 60,000 ft.
void keep_plausible_points(std::vector<logbook::Point>& points);
// On a track sorted by time: keeps the first point and each later one whose time is later than the
// last point kept.
void keep_rising_times(std::vector<logbook::Point>& points);

// ---------------------------------------------------------------------------------------------
// The preview

// The duplicate mark of a row: none, "file" or the id of the logbook flight it repeats.
using DuplicateMark = std::optional<std::string>;

template <class Key>
struct LogbookKey {
  Key key;
  std::string id;
};

// Each index entry's key with its flight id, in index order.
template <class Key, class EntryKey>
std::vector<LogbookKey<Key>> logbook_keys(std::span<const logbook::Entry> entries, EntryKey&& entry_key) {
  std::vector<LogbookKey<Key>> keys;
  keys.reserve(entries.size());
  for (const logbook::Entry& entry : entries) keys.push_back({entry_key(entry), entry.id});
  return keys;
}

// One mark per row: the first logbook flight whose key matches, else "file" when an earlier row of
// the source matches, else none. A row without a key (`row_key` gives none) is neither marked nor
// remembered.
template <class Key, class RowKey, class KeysMatch>
std::vector<DuplicateMark> duplicate_marks(std::span<const Candidate> rows,
                                           std::span<const LogbookKey<Key>> logbook, RowKey&& row_key,
                                           KeysMatch&& keys_match) {
  std::vector<DuplicateMark> marks;
  marks.reserve(rows.size());
  std::vector<Key> seen;
  for (const Candidate& row : rows) {
    const std::optional<Key> key = row_key(row);
    DuplicateMark mark;
    if (key) {
      for (const LogbookKey<Key>& flight : logbook) {
        if (keys_match(*key, flight.key)) {
          mark = flight.id;
          break;
        }
      }
      if (!mark) {
        for (const Key& earlier : seen) {
          if (keys_match(*key, earlier)) {
            mark = "file";
            break;
          }
        }
      }
      if (!mark) seen.push_back(*key);
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

struct Route {
  std::optional<std::string> from;
  std::optional<std::string> to;
};
using Routes = std::map<std::string, Route, std::less<>>;

// The departure and destination codes of the logbook flights that the marks name.
Routes duplicate_routes(std::span<const logbook::Entry> entries, std::span<const DuplicateMark> marks);

// Why a row is held back, or none.
using HeldReason = std::function<std::optional<std::string>(const Candidate&)>;

// One row per candidate, in the same order; `now` bounds the plausible start.
std::vector<PreviewFlight> preview_rows(std::span<const Candidate> rows, std::span<const DuplicateMark> marks,
                                        const Routes& routes, const HeldReason& held, double now);

// The rows' starts that are above 0, in row order.
std::vector<double> row_start_times(std::span<const PreviewFlight> rows);

// The chosen numbers below `count`, in the order given.
std::vector<std::uint64_t> chosen_rows(std::span<const std::uint64_t> chosen, std::size_t count);

// ---------------------------------------------------------------------------------------------
// The source

// The folder's entries in the system's order; one that can't be read is skipped.
std::vector<std::filesystem::directory_entry> folder_entries(const std::filesystem::path& folder);

// The path's ordinary parts: no root, drive, "." or ".."; text that isn't UTF-8 gets U+FFFD.
std::vector<std::string> path_parts(const std::filesystem::path& path);

// The path below the folder (the whole path when it doesn't lie below it), its plain parts joined
// with "/".
std::string relative_entry_name(const std::filesystem::path& folder, const std::filesystem::path& path);

// Each file's name below the folder and its size (0 when it can't be read).
std::vector<SourceEntry> entry_sizes(const std::filesystem::path& folder,
                                     std::span<const std::filesystem::path> files);

// One kind per entry: an entry without a name is passed over unseen, the others go to `classify`.
template <class Classify>
std::vector<std::uint8_t> entry_kinds(std::span<const SourceEntry> entries, Classify&& classify) {
  std::vector<std::uint8_t> kinds;
  kinds.reserve(entries.size());
  for (const SourceEntry& entry : entries) {
    kinds.push_back(entry.name.empty() ? entry_kind::passed_over
                                       : static_cast<std::uint8_t>(classify(entry)));
  }
  return kinds;
}

// The positions in [from, to) whose kind is one of `wanted`, in increasing order.
std::vector<std::size_t> positions_of_kind(std::span<const std::uint8_t> kinds, std::size_t from,
                                           std::size_t to, std::span<const std::uint8_t> wanted);

// A picture's name as a reference to it is compared: the file name alone, lower-cased, with no query.
std::string picture_key(std::string_view name);

// Adds the compared name of every picture entry to `names`.
void picture_names(std::span<const std::uint8_t> kinds, std::span<const std::string> entry_names,
                   std::set<std::string, std::less<>>& names);

// Adds every row's departure and destination code, upper-cased, to `codes`.
void flight_codes(std::span<const Candidate> rows, std::set<std::string, std::less<>>& codes);

std::vector<std::vector<std::string>> row_picture_refs(std::span<const Candidate> rows);
std::vector<std::optional<std::string>> row_source_ids(std::span<const Candidate> rows);
// Every row's tied picture entries, one row after the other.
std::vector<std::size_t> gather_picture_lists(std::span<const Candidate> rows);

// The records `read` makes of the values, in order; values it makes nothing of are left out.
template <class Context, class Read>
auto source_records(std::span<const nlohmann::json> values, Context& context, Read&& read) {
  std::vector<typename std::invoke_result_t<Read&, const nlohmann::json&, Context&>::value_type> records;
  for (const nlohmann::json& value : values) {
    if (auto record = read(value, context)) records.push_back(std::move(*record));
  }
  return records;
}

// ---------------------------------------------------------------------------------------------
// Text

// The numbers between separators, each trimmed; fails at the first piece that isn't one.
app::Result<std::vector<double>> split_numbers(std::string_view text, char separator);

}  // namespace tbn::transfer
