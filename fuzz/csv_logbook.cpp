// Feeds arbitrary text to the CSV logbook reader: it must read or refuse the whole file, never crash,
// and every row it gives must be a flight placed in time or a sentence naming its row.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "transfer/import_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double now = 1.8e9;
  const auto read = tbn::transfer::read_csv_logbook(text, now);
  if (!read.ok()) return 0;
  for (const auto& row : read.value().rows) {
    if (const auto* sentence = std::get_if<std::string>(&row)) {
      if (!sentence->starts_with("row ")) __builtin_trap();
      continue;
    }
    const auto start = tbn::transfer::record_start(std::get<tbn::transfer::FlightRecord>(row));
    if (!start || !tbn::transfer::plausible_moment(*start, now)) __builtin_trap();
  }
  return 0;
}
