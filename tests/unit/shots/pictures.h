// Pictures made for the tests: plain fills and small BMP files of each kind.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shots/picture.h"

namespace tbn::picture::testing {

// Samples are packed with no padding between rows. Widening before the multiplication keeps large
// sizes from wrapping in 32 bits.
inline Image filled(std::uint32_t width, std::uint32_t height, unsigned channels, std::uint8_t value) {
  return Image{width, height, channels,
               std::vector<std::uint8_t>(std::size_t{width} * height * channels, value)};
}

// BMP numbers are little-endian, so the low byte goes first: 0x1234 becomes 34 12.
inline void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>(v >> 8 & 0xff);
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// Red, green on the top row and blue, white below, repeated as far as the size goes; a negative
// height is stored top-down. Palette kinds use the palette red, green, blue, white; `masks` (red,
// green, blue, alpha) are used with compression 3.
inline std::string bmp(int width, int height, unsigned bits, std::uint32_t compression,
                       std::array<std::uint32_t, 4> masks) {
  static constexpr std::uint8_t kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  const bool fields = compression == 3;
  // An alpha mask needs the 56-byte header, which has room for all four masks. With the 40-byte
  // header, the three colour masks follow it as 12 extra bytes.
  const std::uint32_t header = fields && masks[3] != 0 ? 56 : 40;
  const std::uint32_t extra = fields && header == 40 ? 12 : 0;
  const std::uint32_t palette = bits != 0 && bits <= 8 ? 4 * 4 : 0;
  const std::uint32_t rows = static_cast<std::uint32_t>(std::abs(height));
  // Rows are padded to a multiple of 4 bytes: two 24-bit pixels take 6 bytes, so the stride is 8.
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * bits + 31) / 32 * 4;
  const std::uint32_t data_at = 14 + header + extra + palette;
  std::string s = "BM";
  put32(s, data_at + stride * rows);
  put32(s, 0);
  put32(s, data_at);
  put32(s, header);
  put32(s, static_cast<std::uint32_t>(width));
  // The cast keeps the bits of a negative height, so a signed reader sees -2 again and knows the
  // rows run top-down.
  put32(s, static_cast<std::uint32_t>(height));
  put16(s, 1);
  put16(s, bits);
  put32(s, compression);
  put32(s, stride * rows);
  put32(s, 2835);
  put32(s, 2835);
  put32(s, 0);
  put32(s, 0);
  if (fields) {
    for (int i = 0; i < (header == 56 ? 4 : 3); ++i) put32(s, masks[i]);
  }
  // Palette entries are stored blue, green, red and a zero byte.
  for (int i = 0; palette != 0 && i < 4; ++i) {
    s += static_cast<char>(kColours[i][2]);
    s += static_cast<char>(kColours[i][1]);
    s += static_cast<char>(kColours[i][0]);
    s += '\0';
  }
  for (std::uint32_t r = 0; r < rows; ++r) {
    // The picture row that goes to file row r; stored bottom-up, file row 0 of two is picture row
    // 1.
    const std::uint32_t y = height < 0 ? r : rows - 1 - r;
    std::string row(stride, '\0');
    for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(width); ++x) {
      const unsigned index = (y % 2) * 2 + x % 2;
      const std::uint8_t* c = kColours[index];
      if (bits != 0 && bits <= 8) {
        const unsigned per_byte = 8 / bits;
        // The leftmost pixel takes the highest bits: at 4 bits, x = 0 is shifted by 4 and x = 1 by
        // 0.
        const unsigned shift = 8 - bits * (x % per_byte + 1);
        // The index is cut to the bits there are, so at 1 bit blue (2) becomes 0 and white (3)
        // becomes 1.
        row[x / per_byte] = static_cast<char>(row[x / per_byte] | ((index & ((1u << bits) - 1)) << shift));
      } else if (!fields) {
        for (unsigned k = 0; k < 3; ++k) row[x * (bits / 8) + k] = static_cast<char>(c[2 - k]);
      } else {
        std::uint32_t v = 0;
        const std::uint8_t values[4] = {c[0], c[1], c[2], 255};
        for (int k = 0; k < 4; ++k) {
          // A mask of 0 has no lowest set bit: the shift would be 32, which is undefined for a
          // 32-bit value.
          if (masks[k] == 0) continue;
          const int shift = std::countr_zero(masks[k]);
          // The largest value the field holds. For 0xf800 it is 31, so 255 becomes 31 and lands as
          // 0xf800.
          const std::uint64_t top = masks[k] >> shift;
          v |= static_cast<std::uint32_t>(values[k] * top / 255) << shift;
        }
        for (unsigned k = 0; k < bits / 8; ++k) row[x * (bits / 8) + k] = static_cast<char>(v >> (8 * k));
      }
    }
    s += row;
  }
  return s;
}

}  // namespace tbn::picture::testing
