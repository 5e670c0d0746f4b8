// Feeds arbitrary bytes to the aurora forecast's reader: nothing may crash, and a file read gives a
// whole grid of per cent values and short time texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base64.h"
#include "weather/aurora.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn::weather;
  const auto read = parse_aurora(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read.ok()) return 0;
  const AuroraFile& file = read.value();
  if (file.grid.size() != kAuroraCells || file.observed.size() > 32 || file.forecast.size() > 32)
    std::abort();
  for (const std::uint8_t value : file.grid) {
    if (value > 100) std::abort();
  }
  if (tbn::base64_encode(file.grid).size() != 86'880) std::abort();
  return 0;
}
