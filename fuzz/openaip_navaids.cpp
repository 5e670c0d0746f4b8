// Feeds arbitrary bytes to the reader of openAIP's navaids export: it must read or refuse, never
// crash, however deep the values it passes over; what it reads converts without fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "airports/openaip_chart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    tbn::openaip::convert_navaids(
        tbn::openaip::read_navaid_export({reinterpret_cast<const char*>(data), size}));
  } catch (const tbn::rec::Error&) {
  }
  return 0;
}
