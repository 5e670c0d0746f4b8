// Pictures from outside: PNG, JPEG, WebP and BMP read under the caller's limits, PNG and JPEG
// written, and a box filter to make them smaller. The screenshots and the whiteboard share them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tbn::picture {

// A picture that won't read or write; the text says why.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Format { png, jpeg, webp, bmp };

// 8-bit samples, rows top to bottom with no padding, 3 (RGB) or 4 (RGBA) to a pixel.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned channels = 3;
  std::vector<std::uint8_t> pixels;
};

struct Limits {
  std::uint32_t max_side = 16384;
  // The decoded picture's memory, counted at its own sample depth and channels.
  std::uint64_t max_bytes = 805'306'368;
};

// ASCII letters made lower case and every other byte as it stands: how extensions are compared.
std::string lower_ascii(std::string text);

// By the leading bytes; none when no format is recognised.
std::optional<Format> format_of_bytes(std::string_view bytes);
// By a file's extension, compared without regard to ASCII case; none for any other.
std::optional<Format> format_of_extension(std::string_view extension);

// Why a picture of this size is refused, or empty when it is within the limits. `bytes_per_pixel`
// is the picture's own: its channels times the bytes of one sample.
std::string limit_refusal(std::uint32_t width, std::uint32_t height, unsigned bytes_per_pixel,
                          const Limits& limits);

// Reads the header first and refuses a picture beyond the limits before anything is allocated.
Image decode(std::string_view bytes, Format format, const Limits& limits);

// Our own reader: BI_RGB at 1, 4, 8, 24 and 32 bits and BI_BITFIELDS at 16 and 32.
Image decode_bmp(std::string_view bytes, const Limits& limits);

// A JPEG read at the smallest DCT scale (of 1/8, 1/4, 1/2 and 1) that still leaves each side at
// least as large as `wanted` asks for the full picture's size; the picture answered is that scaled
// one, `full_width` and `full_height` its size before scaling. The limits count the full picture.
struct Scaled {
  Image image;
  std::uint32_t full_width = 0;
  std::uint32_t full_height = 0;
};
using SizeWanted = std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t, std::uint32_t)>;
Scaled decode_jpeg_scaled(std::string_view bytes, const SizeWanted& wanted, const Limits& limits);

// PNG with fast compression and adaptive row filters.
std::string encode_png(const Image& image);
// JPEG of the RGB samples (any alpha dropped, not blended) at the quality given (1 to 100).
std::string encode_jpeg(const Image& image, int quality);

// Each new pixel is the average of the source pixels under its rectangle, weighted by how much of
// each falls inside it, in whole numbers. Also enlarges, each new pixel then taking the one or two
// source pixels under it. Sides must be at least 1.
Image box_resize(const Image& image, std::uint32_t width, std::uint32_t height);

}  // namespace tbn::picture
