// Feeds arbitrary bytes to the readers of an export's files: the kind told from a name and the head,
// the JSON guard, the aircraft list and the flight records of a JSON or CSV entry. Every record given
// must be placed in time and end no earlier than it starts; every refusal must be one of the reader's.
#include "transfer/export_entries.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn::transfer;
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const double now = 1.8e9;

  const std::string_view names[] = {"flights/a.json", "aircraft.json", "logbook.csv", "notes.txt",
                                    "account.json"};
  const ExportFileKind kind = classify_export_file(names[choice % 5], bytes.substr(0, head_size), choice & 8);

  FleetMap fleet;
  if (auto value = parse_export_json(bytes); value.ok()) fleet = aircraft_of_entry(value.value());
  const ExportFileKind read_as = (choice & 16) ? ExportFileKind::Csv : kind;
  const auto read = records_of_entry(read_as, bytes, fleet, now);
  if (!read.ok()) return 0;
  for (const auto& row : read.value().records) {
    if (const auto* sentence = std::get_if<std::string>(&row)) {
      const bool known = sentence->ends_with(": never left the ground") ||
                         sentence->ends_with(": no time that can be read") || sentence->starts_with("row ");
      if (!known) __builtin_trap();
      continue;
    }
    const auto& record = std::get<FlightRecord>(row);
    const auto start = record_start(record);
    if (!start || !plausible_moment(*start, now)) __builtin_trap();
    const auto end = record_end(record, now);
    if (!end || *end < *start) __builtin_trap();
  }
  return 0;
}
