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
// Whether an Error's text is limit_refusal's for a picture over a side or memory limit (rather than one
// with no pixels, or one that is broken).
bool beyond_limits(std::string_view error_text);

// Takes a picture a row at a time, top to bottom, once told its size. Rows hold width × channels
// samples and are valid only during the call.
class RowSink {
 public:
  virtual void start(std::uint32_t width, std::uint32_t height, unsigned channels) = 0;
  virtual void row(const std::uint8_t* pixels) = 0;

 protected:
  ~RowSink() = default;
};

// Reads the header first and refuses a picture beyond the limits before anything is allocated.
Image decode(std::string_view bytes, Format format, const Limits& limits);
// The same, with each row handed on as it is read, so the picture is never held whole (unless it
// has to be: an interlaced PNG, a WebP, a BMP).
void decode_rows(std::string_view bytes, Format format, const Limits& limits, RowSink& sink);
// A picture in memory, a row at a time.
void send_rows(const Image& image, RowSink& sink);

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
// The same, with the scaled picture's rows handed on; answers the full picture's size.
std::pair<std::uint32_t, std::uint32_t> decode_jpeg_scaled_rows(std::string_view bytes,
                                                                const SizeWanted& wanted,
                                                                const Limits& limits, RowSink& sink);

// PNG with fast compression and adaptive row filters.
std::string encode_png(const Image& image);
// JPEG of the RGB samples (any alpha dropped, not blended) at the quality given (1 to 100).
std::string encode_jpeg(const Image& image, int quality);

// Each new pixel is the average of the source pixels under its rectangle, weighted by how much of
// each falls inside it, in whole numbers. Also enlarges, each new pixel then taking the one or two
// source pixels under it. Sides must be at least 1.
Image box_resize(const Image& image, std::uint32_t width, std::uint32_t height);

// The same filter fed a row at a time, for a picture never held whole.
class BoxResizer final : public RowSink {
 public:
  BoxResizer(std::uint32_t width, std::uint32_t height);
  void start(std::uint32_t width, std::uint32_t height, unsigned channels) override;
  void row(const std::uint8_t* pixels) override;
  // The new picture, once every source row came.
  Image take();

 private:
  // Along one side: each new pixel's first source pixel and the weights of those under it.
  struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> start;  // into weights; one more entry than pixels
    std::vector<std::uint32_t> weights;
  };
  static Taps taps(std::uint32_t from, std::uint32_t to);
  template <unsigned C>
  void add_row(const std::uint8_t* pixels);

  Image out_;
  std::uint64_t total_ = 0;
  Taps across_;
  Taps down_;
  std::uint32_t source_row_ = 0;            // the next source row to come
  std::uint32_t next_row_ = 0;              // the new row being summed
  std::vector<std::uint32_t> column_sums_;  // the open new row's, down each source column
};

}  // namespace tbn::picture
