// Arbitrary bytes to the orientation reader as each format's metadata, and the turn it gives.
#include "shots/picture_orientation.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Traps when an orientation found in the input lies outside 1 to 8, or when turning a tiny image
// by one changes its pixel count.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn::picture;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (Format format : {Format::jpeg, Format::png, Format::webp, Format::bmp}) {
    const auto orientation = exif_orientation(bytes, format);
    if (orientation && (*orientation < 1 || *orientation > 8)) __builtin_trap();
  }
  if (auto orientation = tiff_orientation(bytes)) {
    // One channel and unequal sides: a quarter turn makes 3x2 into 2x3, and both need exactly 6
    // bytes.
    const Image small{3, 2, 1, {1, 2, 3, 4, 5, 6}};
    const Image turned = orient(small, *orientation);
    if (turned.pixels.size() != 6 || turned.width * turned.height != 6) __builtin_trap();
  }
  return 0;
}
