// Feeds arbitrary header values to content_range_total: a total it gives is the decimal after the
// last "/".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "airports/openaip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const auto total = tbn::openaip::content_range_total(value);
  if (total && value.substr(value.rfind('/') + 1).find(std::to_string(*total)) == std::string_view::npos)
    __builtin_trap();
  return 0;
}
