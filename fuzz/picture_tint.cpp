// Arbitrary bytes as a photo to tint: any format the decoder tells from the first bytes, read a row
// at a time under the tint's limits; a tint, when there is one, is a dark CSS colour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "hangar/photos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto tint = tbn::hangar::picture_tint(bytes);
  if (tint && (!tint->starts_with("hsl(") || !tint->ends_with("% 17%)"))) std::abort();
  return 0;
}
