// A PNG file of one colour, written without compression, for tests that have no picture library.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tbn::testing {

// Builds PNG bytes by hand and reads the size out of a JPEG. png_file() fills a pixel buffer for
// png_of_rows(), which prefixes the rows, wraps them in a zlib stream and frames the chunks with
// put_be32() and this CRC-32, whose table is built on the first call.
inline std::uint32_t png_crc(std::string_view bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xffffffffu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

inline void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xff);
}

// A PNG of 8-bit RGB (colour type 2) or RGBA (6) rows, each given without its filter byte, in
// stored zlib blocks.
inline std::string png_of_rows(std::uint32_t width, std::uint32_t height, bool alpha, std::string_view pixels) {
  // `pixels` must hold `height` rows of this many bytes: 2 RGBA pixels make a row of 8.
  const std::size_t stride = std::size_t{width} * (alpha ? 4 : 3);
  std::string raw;
  raw.reserve((stride + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Filter type 0: the row's bytes stand as they are.
    raw += '\0';
    raw.append(pixels.substr(y * stride, stride));
  }
  std::string z("\x78\x01", 2);
  // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465, the last
  // flagged 1. Empty data still gets one final block.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    z += static_cast<char>(at + n == raw.size() ? 1 : 0);
    z += static_cast<char>(n & 0xff);
    z += static_cast<char>(n >> 8);
    // The length again with its bits inverted, low byte first: 4465 (0x1171) gives 71 11 8e ee.
    z += static_cast<char>(~n & 0xff);
    z += static_cast<char>((~n >> 8) & 0xff);
    z.append(raw, at, n);
    if (raw.empty()) break;
  }
  // Adler-32 of the uncompressed bytes, filter bytes included; unlike the block lengths it goes
  // high byte first.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(z, (b << 16) | a);

  std::string out("\x89PNG\r\n\x1a\n", 8);
  // The length counts the data alone, but the CRC covers the type as well.
  const auto chunk = [&out](std::string_view type, const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body += data;
    out += body;
    put_be32(out, png_crc(body));
  };
  std::string header;
  put_be32(header, width);
  put_be32(header, height);
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  header += alpha ? std::string("\x08\x06\x00\x00\x00", 5) : std::string("\x08\x02\x00\x00\x00", 5);
  chunk("IHDR", header);
  chunk("IDAT", z);
  chunk("IEND", "");
  return out;
}

// RGB, every pixel (red, green, blue).
inline std::string png_file(std::uint32_t width, std::uint32_t height, std::uint8_t red, std::uint8_t green,
                            std::uint8_t blue) {
  std::string pixels;
  pixels.reserve(std::size_t{width} * height * 3);
  // Widened first, as the product could overflow 32 bits.
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    pixels += static_cast<char>(red);
    pixels += static_cast<char>(green);
    pixels += static_cast<char>(blue);
  }
  return png_of_rows(width, height, false, pixels);
}

// The size a baseline or progressive JPEG's frame header gives; (0, 0) when there is none.
inline std::pair<std::uint32_t, std::uint32_t> jpeg_size(std::string_view bytes) {
  std::size_t at = 2;
  // The bound covers the furthest read, at + 8.
  while (at + 9 < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xff) {
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    const std::uint32_t length = byte(at + 2) << 8 | byte(at + 3);
    // Height comes before width: 01 e0 02 80 is 640 by 480.
    if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2)
      return {byte(at + 7) << 8 | byte(at + 8), byte(at + 5) << 8 | byte(at + 6)};
    // The length counts its own two bytes but not the marker's.
    at += 2 + length;
  }
  return {0, 0};
}

}  // namespace tbn::testing
