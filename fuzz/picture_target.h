// The body of the picture fuzz targets: one decoder fed arbitrary bytes under small limits must
// refuse or read, never crash, and what it reads stays within the limits and can be thumbnailed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shots/keep.h"
#include "shots/picture.h"

namespace tbn::fuzzing {

inline constexpr picture::Limits kFuzzLimits{.max_side = 4096, .max_bytes = 16u << 20};

inline void check(const picture::Image& image) {
  if (image.width == 0 || image.height == 0 || image.width > kFuzzLimits.max_side ||
      image.height > kFuzzLimits.max_side || (image.channels != 3 && image.channels != 4) ||
      image.pixels.size() != std::size_t{image.width} * image.height * image.channels)
    __builtin_trap();
  const auto [w, h] = shots::thumbnail_size(image.width, image.height);
  if (picture::box_resize(image, w, h).pixels.size() != std::size_t{w} * h * image.channels) __builtin_trap();
}

inline int decode_one(picture::Format format, const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    check(picture::decode(bytes, format, kFuzzLimits));
  } catch (const picture::Error&) {
  }
  if (format == picture::Format::jpeg) {
    try {
      check(picture::decode_jpeg_scaled(bytes, shots::thumbnail_size, kFuzzLimits).image);
    } catch (const picture::Error&) {
    }
  }
  return 0;
}

}  // namespace tbn::fuzzing
