// Feeds arbitrary text to every field reader of the imports: each must answer or decline, never crash,
// and what it answers must lie within the reader's own bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "transfer/import_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn::transfer;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const double now = 1.8e9;
  if (const auto kept = field_text(text); kept && kept->empty()) __builtin_trap();
  for (const bool comma : {false, true}) {
    if (const auto number = read_number(text, comma); number && !std::isfinite(*number)) __builtin_trap();
    if (const auto reading = read_date_time(text, comma, now);
        reading && !plausible_moment(reading->seconds, now)) {
      __builtin_trap();
    }
  }
  if (const auto time = read_time_of_day(text); time && !(time->seconds >= 0 && time->seconds < 86401)) {
    __builtin_trap();
  }
  for (const auto unit :
       {DurationUnit::seconds, DurationUnit::minutes, DurationUnit::hours, DurationUnit::guess}) {
    if (const auto duration = read_duration(text, unit);
        duration && !(*duration >= 0 && *duration <= 172800)) {
      __builtin_trap();
    }
  }
  digits_after(text, 1);
  return 0;
}
