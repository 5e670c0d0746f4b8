// Feeds arbitrary bytes to the reader of an export's .kept record: it always gives a record, and an
// ETag it gives can go out as a header as it stands.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "airports/openaip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto kept = tbn::openaip::read_kept({reinterpret_cast<const char*>(data), size});
  if (kept.etag && !tbn::openaip::header_text(*kept.etag)) __builtin_trap();
  return 0;
}
