/*
 * Reads uncompressed BMP pictures into top-down RGB or RGBA. decode_bmp takes the header fields
 * from read_header, checks depth, size, limits, palette and pixel extent in that order, and only
 * then allocates and converts. Bytes does the little-endian reads with a bounds check, while Field
 * widens one masked channel to 8 bits. The pixel loop reads through unchecked pointers and relies
 * on the checks made before it.
 */
#include <algorithm>
#include <bit>
#include <cstring>

#include "shots/picture.h"

namespace tbn::picture {
namespace {

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitfields = 3;
// The info header starts after these 14 bytes, and its first field is its own size.
constexpr std::size_t kFileHeader = 14;

class Bytes {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  // Does no bounds check of its own, so a caller must have covered the range with need or an equal
  // test.
  const std::uint8_t* at(std::size_t offset) const {
    return reinterpret_cast<const std::uint8_t*>(bytes_.data()) + offset;
  }
  void need(std::size_t offset, std::size_t length) const {
    // Comparing with what is left after the offset avoids an offset + length that could wrap; the
    // first test keeps the subtraction from going below zero.
    if (offset > bytes_.size() || length > bytes_.size() - offset) throw Error("the BMP picture ends early");
  }
  std::uint16_t u16(std::size_t offset) const {
    need(offset, 2);
    return static_cast<std::uint16_t>(*at(offset) | *at(offset + 1) << 8);
  }
  std::uint32_t u32(std::size_t offset) const {
    need(offset, 4);
    return std::uint32_t{*at(offset)} | std::uint32_t{*at(offset + 1)} << 8 |
           std::uint32_t{*at(offset + 2)} << 16 | std::uint32_t{*at(offset + 3)} << 24;
  }

 private:
  std::string_view bytes_;
};

// One channel of a BI_BITFIELDS pixel, brought to 8 bits.
struct Field {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::uint64_t top = 0;

  // Mask 0xF800 gives shift 11 and top 31. A single run of ones shares no bit with itself plus
  // one, so 31 & 32 is 0, while mask 0x0A gives top 5 and 5 & 6 = 4, and is refused.
  explicit Field(std::uint32_t m) : mask(m) {
    if (mask == 0) return;
    shift = static_cast<unsigned>(std::countr_zero(mask));
    top = mask >> shift;
    if ((top & (top + 1)) != 0) throw Error("the BMP picture's colour masks aren't runs of bits");
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    // An absent channel reads as 0, which also avoids dividing by a top of 0.
    if (mask == 0) return 0;
    // Scales to 0–255 and rounds: a 5-bit 16 becomes (4080 + 15) / 31 = 132, and the full 31
    // becomes 255.
    return static_cast<std::uint8_t>((((pixel & mask) >> shift) * 255 + top / 2) / top);
  }
};

struct Header {
  std::uint32_t size = 0;
  std::int64_t width = 0;
  // Keeps its sign, since a negative height means that rows are stored top first.
  std::int64_t height = 0;
  unsigned bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colours = 0;
  std::uint32_t masks[4] = {};
};

Header read_header(const Bytes& b) {
  Header h;
  h.size = b.u32(kFileHeader);
  const std::size_t at = kFileHeader + 4;
  // The oldest header has unsigned 16-bit sides and no compression or colour count, so those keep
  // their defaults and its rows are always bottom-up.
  if (h.size == 12) {
    h.width = b.u16(at);
    h.height = b.u16(at + 2);
    h.bits = b.u16(at + 6);
    return h;
  }
  if (h.size != 40 && h.size != 52 && h.size != 56 && h.size != 108 && h.size != 124)
    throw Error("the BMP picture's header isn't one this reader knows");
  h.width = static_cast<std::int32_t>(b.u32(at));
  h.height = static_cast<std::int32_t>(b.u32(at + 4));
  h.bits = b.u16(at + 10);
  h.compression = b.u32(at + 12);
  h.colours = b.u32(at + 28);
  if (h.compression == kBitfields) {
    // A plain info header has its masks after it; the later headers hold them.
    const std::size_t masks = kFileHeader + 40;
    // The masks start at byte 54 either way. Headers of 40 and 52 bytes get no alpha mask, which
    // later means three channels.
    for (int i = 0; i < 3; ++i) h.masks[i] = b.u32(masks + 4 * i);
    if (h.size >= 56) h.masks[3] = b.u32(masks + 12);
  }
  return h;
}

}  // namespace

Image decode_bmp(std::string_view bytes, const Limits& limits) {
  const Bytes b(bytes);
  if (b.size() < 2 || std::memcmp(b.at(0), "BM", 2) != 0) throw Error("not a BMP picture");
  const std::uint32_t data_at = b.u32(10);
  const Header h = read_header(b);
  const bool rgb_ok =
      h.compression == kRgb && (h.bits == 1 || h.bits == 4 || h.bits == 8 || h.bits == 24 || h.bits == 32);
  const bool fields_ok = h.compression == kBitfields && (h.bits == 16 || h.bits == 32);
  if (!rgb_ok && !fields_ok)
    throw Error("BMP pictures of " + std::to_string(h.bits) + " bits with compression " +
                std::to_string(h.compression) + " aren't read");
  if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) throw Error("the BMP picture's size is wrong");
  const bool top_down = h.height < 0;
  const auto width = static_cast<std::uint32_t>(h.width);
  const auto height = static_cast<std::uint32_t>(top_down ? -h.height : h.height);
  // Only a mask makes alpha; the fourth byte of a plain 32-bit pixel is ignored.
  const bool alpha = h.compression == kBitfields && h.masks[3] != 0;
  const unsigned channels = alpha ? 4 : 3;
  if (auto refusal = limit_refusal(width, height, channels, limits); !refusal.empty()) throw Error(refusal);

  std::uint32_t palette_size = 0;
  std::size_t palette_at = kFileHeader + h.size;
  // Palette entries are three bytes after the 12-byte header and four after the others.
  const unsigned entry = h.size == 12 ? 3 : 4;
  if (h.bits <= 8) {
    // With 8 bits, a count of 0, the palette at 54 and the data at 118, the 256 assumed entries
    // shrink to (118 - 54) / 4 = 16.
    palette_size = h.colours == 0 || h.colours > (1u << h.bits) ? 1u << h.bits : h.colours;
    // Writers that leave the count at nought often store fewer entries than the depth allows.
    if (data_at > palette_at)
      palette_size = std::min<std::uint32_t>(palette_size, (data_at - palette_at) / entry);
    b.need(palette_at, std::size_t{palette_size} * entry);
  }
  const Field fields[4] = {Field(h.masks[0]), Field(h.masks[1]), Field(h.masks[2]), Field(h.masks[3])};
  // Rows are padded to whole 4-byte words: 5 pixels of 24 bits fill 15 bytes and take 16.
  const std::uint64_t stride = (std::uint64_t{width} * h.bits + 31) / 32 * 4;
  // Covers every row at once, which the unchecked reads in the loop below depend on.
  if (data_at > b.size() || stride * height > b.size() - data_at)
    throw Error("the BMP picture's data ends early");

  Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.resize(std::size_t{width} * height * channels);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* in = b.at(data_at + static_cast<std::size_t>(stride * row));
    // Bottom-up files store the lowest row first, so stored row 0 lands on the last line.
    const std::uint32_t y = top_down ? row : height - 1 - row;
    std::uint8_t* out = image.pixels.data() + std::size_t{y} * width * channels;
    for (std::uint32_t x = 0; x < width; ++x, out += channels) {
      if (h.bits <= 8) {
        const unsigned per_byte = 8 / h.bits;
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0.
        const unsigned shift = 8 - h.bits * (x % per_byte + 1);
        const unsigned index = (in[x / per_byte] >> shift) & ((1u << h.bits) - 1);
        // An index past the stored entries turns black instead of reading beyond the palette that
        // need checked.
        if (index < palette_size) {
          const std::uint8_t* bgr = b.at(palette_at + std::size_t{index} * entry);
          out[0] = bgr[2];
          out[1] = bgr[1];
          out[2] = bgr[0];
        } else {
          out[0] = out[1] = out[2] = 0;
        }
      } else if (h.compression == kRgb) {
        const std::uint8_t* bgr = in + std::size_t{x} * (h.bits / 8);
        out[0] = bgr[2];
        out[1] = bgr[1];
        out[2] = bgr[0];
      } else {
        const std::uint8_t* p = in + std::size_t{x} * (h.bits / 8);
        std::uint32_t pixel = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
        // At 16 bits the next two bytes belong to the following pixel, so they are read only at
        // 32.
        if (h.bits == 32) pixel |= std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
        for (unsigned c = 0; c < channels; ++c) out[c] = fields[c](pixel);
      }
    }
  }
  return image;
}

}  // namespace tbn::picture
