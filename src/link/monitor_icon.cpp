/*
 * Draws a 256 by 256 icon and encodes it as a PNG in memory, with no image or compression library.
 * pixels makes the raw rows, zlib_stream packs them through Bits, and make_icon wraps the result
 * in checksummed chunks. monitor_icon keeps the finished bytes, so the work is done once.
 */
#include "link/monitor_icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace tbn::monitor {
namespace {

constexpr int kSide = 256;

std::uint32_t crc32(std::string_view bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  // The cast keeps bytes from 0x80 up from being sign-extended where char is signed.
  for (char b : bytes) c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Highest byte first, the order PNG lengths and checksums and zlib's closing checksum need.
void put32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// The length counts the data alone, while the checksum covers the type and the data, hence the
// joined copy.
void chunk(std::string& png, std::string_view type, std::string_view data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string typed(type);
  typed += data;
  png += typed;
  put32(png, crc32(typed));
}

// Writes bits from the lowest up, as deflate packs them.
class Bits {
 public:
  void put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      current_ |= static_cast<unsigned char>(((value >> i) & 1u) << filled_);
      if (++filled_ == 8) flush();
    }
  }
  // A Huffman code goes out from its highest bit.
  void code(std::uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1u, 1);
  }
  // Pads the last partial byte with zero bits and moves the buffer out, so this is the last call
  // on a Bits.
  std::string finish() {
    if (filled_ > 0) flush();
    return std::move(out_);
  }

 private:
  void flush() {
    out_ += static_cast<char>(current_);
    current_ = 0;
    filled_ = 0;
  }
  std::string out_;
  unsigned char current_ = 0;
  int filled_ = 0;
};

// Deflate's fixed literal/length code.
void literal(Bits& bits, std::uint32_t value) {
  if (value < 144) {
    bits.code(0x30 + value, 8);
  } else if (value < 256) {
    bits.code(0x190 + value - 144, 9);
  } else if (value < 280) {
    bits.code(value - 256, 7);
  } else {
    bits.code(0xC0 + value - 280, 8);
  }
}

// A copy of the pixel before (distance 4), `length` bytes long (3 to 258).
void repeat_pixel(Bits& bits, std::size_t length) {
  static constexpr std::array<std::uint16_t, 29> kBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                          15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                          67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr std::array<std::uint8_t, 29> kExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::size_t code = kBase.size() - 1;
  while (kBase[code] > length) --code;
  literal(bits, static_cast<std::uint32_t>(257 + code));
  bits.put(static_cast<std::uint32_t>(length - kBase[code]), kExtra[code]);
  bits.code(3, 5);  // distance 4
}

// A zlib stream of one fixed-code block whose only matches repeat the pixel before: the picture is
// runs of a few colours.
std::string zlib_stream(std::string_view raw) {
  Bits bits;
  bits.put(1, 1);  // the last block
  bits.put(1, 2);  // fixed codes
  std::size_t at = 0;
  while (at < raw.size()) {
    std::size_t run = 0;
    // The first four bytes have no pixel before them. Later a run may read bytes it covers itself,
    // which deflate allows, so one pixel can fill a long stretch.
    if (at >= 4) {
      while (run < 258 && at + run < raw.size() && raw[at + run] == raw[at + run - 4]) ++run;
    }
    if (run >= 3) {
      repeat_pixel(bits, run);
      at += run;
    } else {
      literal(bits, static_cast<unsigned char>(raw[at]));
      ++at;
    }
  }
  // Symbol 256 ends the block; a decoder would read on past the data without it.
  literal(bits, 256);
  // Adler-32 of the uncompressed bytes, which zlib puts after the deflate data; b goes in the high
  // half.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (char c : raw) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  std::string out = "\x78\x01";
  out += bits.finish();
  put32(out, (b << 16) | a);
  return out;
}

// A disc in the program's accent colour with a lighter ring, on a clear background.
std::string pixels() {
  std::string raw;
  raw.reserve(static_cast<std::size_t>(kSide) * (kSide * 4 + 1));
  // 127.5, between the two middle pixels, so the disc is symmetric.
  const double centre = (kSide - 1) / 2.0;
  for (int y = 0; y < kSide; ++y) {
    // Each row starts with its filter type, 0 for none, making 1025 bytes a row. In a fully clear
    // row this byte and three colour bytes go out as literals; the other 1021 bytes match four
    // back and take four copies, three of 258 and one of 247.
    raw += '\0';
    for (int x = 0; x < kSide; ++x) {
      const double d = std::hypot(x - centre, y - centre);
      const bool disc = d <= 120;
      const bool ring = d >= 60 && d <= 76;
      const unsigned char r = ring ? 0xEA : 0x67;
      const unsigned char g = ring ? 0xDD : 0x50;
      const unsigned char bl = ring ? 0xFF : 0xA4;
      raw += static_cast<char>(r);
      raw += static_cast<char>(g);
      raw += static_cast<char>(bl);
      // Only alpha tells the background from the disc; its colour bytes stay the same, which keeps
      // the runs long.
      raw += static_cast<char>(disc ? 0xFF : 0x00);
    }
  }
  return raw;
}

std::string make_icon() {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  put32(header, kSide);
  put32(header, kSide);
  // The explicit length 5 is needed: without it the string would end at the first zero byte, after
  // two.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", zlib_stream(pixels()));
  chunk(png, "IEND", {});
  return png;
}

}  // namespace

// The reference stays valid until the program's statics are destroyed.
const std::string& monitor_icon() {
  static const std::string icon = make_icon();
  return icon;
}

}  // namespace tbn::monitor
