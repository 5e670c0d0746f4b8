// The files of a picked source told apart by their names and first bytes (flight records, an
// aircraft list, a CSV logbook, a picture, anything else), and the flight records one file holds.
// Pure apart from `is_aircraft_entry`, which reads an entry's head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "transfer/import_helpers.h"
#include "transfer/import_source.h"
#include "transfer/volanta_import.h"

namespace tbn::transfer {

enum class ExportFileKind : std::uint8_t {
  Flights = entry_kind::flight_records,
  Aircraft = entry_kind::aircraft_list,
  Csv = entry_kind::table,
  Picture = entry_kind::picture,
  Other = entry_kind::passed_over,
};

// `head` is the entry's first bytes (at most 64); `single_file` when the source is one picked file.
ExportFileKind classify_export_file(std::string_view name, std::string_view head, bool single_file);

// Whether the entry is an aircraft list; an entry without a name never is.
bool is_aircraft_entry(const PickedSource& source, std::size_t entry, bool single_file);

// One aircraft of a list into the fleet, replacing an earlier type for its registration.
void read_fleet_entry(const Json& element, FleetMap& fleet);

// The fleet of an aircraft list: the value itself or its "aircraft", "planes", "fleet"... member.
FleetMap aircraft_of_entry(const Json& value);

// The value, unless it holds more values than a flight file would or isn't JSON.
app::Result<Json> parse_export_json(std::string_view bytes);

struct EntryRecords {
  std::vector<ReadRow> records;
  std::optional<std::string> source;  // "volanta", "littlenavmap" or "csv"
  std::vector<std::string> notes;
};

app::Result<EntryRecords> records_of_entry(ExportFileKind kind, std::string_view bytes, const FleetMap& fleet,
                                           double now = import_now());

// When the flight ended: on blocks, else the landing, else the track's end, else the start plus a
// duration; never before its start. None when its start isn't a plausible moment.
std::optional<double> record_end(const FlightRecord& record, double now = import_now());

}  // namespace tbn::transfer
