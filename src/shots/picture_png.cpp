/*
 * Decodes the common 8-bit RGB and RGBA PNGs straight into a RowSink. The file is first split into
 * CRC-checked chunks, then the header and chunk kinds are checked, the image data is joined and
 * inflated into one buffer, and send undoes the row filters in that buffer while passing rows on.
 * Every check that can return false comes before send, so a caller told false can start over with
 * another decoder and the same sink.
 */
#include "shots/picture_png.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tbn::picture {
namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::uint32_t kLargestChunk = 0x7fffffff;

std::uint32_t big_endian(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// Both views point into the file's bytes, so chunks must not outlive them.
struct Chunk {
  std::string_view type;
  std::string_view data;
};

// The chunks in order, each with its CRC checked; none when the file is cut short or a CRC is wrong.
std::optional<std::vector<Chunk>> chunks(std::string_view bytes) {
  if (!bytes.starts_with(kSignature)) return std::nullopt;
  std::vector<Chunk> list;
  std::size_t at = kSignature.size();
  while (true) {
    // at never passes the end, so the subtraction can't wrap; 12 bytes are the length, type and
    // CRC of even an empty chunk.
    if (bytes.size() - at < 12) return std::nullopt;
    const std::uint32_t length = big_endian(bytes.data() + at);
    if (length > kLargestChunk || bytes.size() - at - 12 < length) return std::nullopt;
    const std::string_view typed = bytes.substr(at + 4, 4 + length);
    // The CRC covers the type and the data but not the length, and is stored right after them. The
    // size check above has made sure those four bytes are there.
    if (libdeflate_crc32(0, typed.data(), typed.size()) != big_endian(typed.data() + typed.size()))
      return std::nullopt;
    list.push_back(Chunk{typed.substr(0, 4), typed.substr(4)});
    at += 12 + length;
    // The list ends with IEND, so a returned list is never empty and its front can be read; bytes
    // after IEND are ignored.
    if (list.back().type == "IEND") return list;
  }
}

struct Decompressor {
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  ~Decompressor() { libdeflate_free_decompressor(d); }
};

// The PNG predictor, with a to the left, b above and c above left: it picks the one nearest to a +
// b - c. For 10, 20 and 15 the distances are 5, 5 and 0, so c is chosen. Ties go to a, then b;
// another order would decode wrong pixels.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes one row's filter in place, `prior` being the row above as it was unfiltered (zeros above
// the first).
template <unsigned Bpp>
void unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
  // Bpp is the bytes in a pixel, so the byte to the left is Bpp back. Going forwards matters:
  // row[i - Bpp] must already be unfiltered when it is added.
  switch (filter) {
    case 1:
      for (std::size_t i = Bpp; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - Bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < Bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i] / 2);
      // The sum is taken as int before halving: 200 and 100 average to 150, where a sum cut to a
      // byte would give 22.
      for (std::size_t i = Bpp; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + (row[i - Bpp] + prior[i]) / 2);
      break;
    case 4:
      // With nothing to the left, a and c count as 0 and the predictor always comes out as the
      // byte above.
      for (std::size_t i = 0; i < Bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      for (std::size_t i = Bpp; i < length; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + paeth(row[i - Bpp], prior[i], prior[i - Bpp]));
      break;
    default:
      break;
  }
}

template <unsigned Bpp>
void send(std::uint8_t* filtered, std::uint32_t width, std::uint32_t height, RowSink& sink) {
  const std::size_t length = std::size_t{width} * Bpp;
  const std::vector<std::uint8_t> zeros(length, 0);
  const std::uint8_t* prior = zeros.data();
  sink.start(width, height, Bpp);
  // Rows lie one filter byte plus length apart.
  for (std::uint32_t y = 0; y < height; ++y, filtered += length + 1) {
    std::uint8_t* row = filtered + 1;
    unfilter<Bpp>(filtered[0], row, prior, length);
    sink.row(row);
    // The row just restored becomes the one above for the next, so its bytes must still be intact
    // after the sink has had them.
    prior = row;
  }
}

}  // namespace

bool decode_plain_png(std::string_view bytes, const Limits& limits, RowSink& sink) {
  const auto list = chunks(bytes);
  if (!list || list->front().type != "IHDR" || list->front().data.size() != 13) return false;
  const char* header = list->front().data.data();
  const std::uint32_t width = big_endian(header);
  const std::uint32_t height = big_endian(header + 4);
  const auto depth = static_cast<std::uint8_t>(header[8]);
  const auto colour = static_cast<std::uint8_t>(header[9]);
  if (width == 0 || height == 0 || width > kLargestChunk || height > kLargestChunk) return false;
  // Compression, filter method and interlacing all 0.
  if (depth != 8 || (colour != 2 && colour != 6) || header[10] != 0 || header[11] != 0 || header[12] != 0)
    return false;
  const unsigned channels = colour == 6 ? 4 : 3;
  // Refuses by the header alone, before the buffer for the pixels is allocated.
  if (auto refusal = limit_refusal(width, height, channels, limits); !refusal.empty()) throw Error(refusal);

  // The image data, in one piece; a transparent colour (which adds alpha) or a critical chunk
  // this doesn't know is left to libpng.
  std::string joined;
  // With a single IDAT this views the file itself and nothing is copied. The second IDAT copies
  // the first into joined, and data is set anew after each append because joined may have moved.
  std::string_view data;
  bool seen_data = false;
  bool data_ended = false;
  for (const Chunk& chunk : *list) {
    if (chunk.type == "IDAT") {
      if (data_ended) return false;
      if (!seen_data) {
        data = chunk.data;
      } else {
        if (joined.empty()) joined.assign(data);
        joined.append(chunk.data);
        data = joined;
      }
      seen_data = true;
      continue;
    }
    // IDAT chunks must follow one another; once another chunk comes after them, a further IDAT
    // makes the file one to refuse.
    data_ended = seen_data;
    if (chunk.type == "tRNS") return false;
    // A capital first letter marks a critical chunk: 'I' is 0x49, without bit 0x20, while 't' is
    // 0x74, with it. PLTE is let through because it is only a suggested palette for these colour
    // types.
    const bool critical = (chunk.type[0] & 0x20) == 0;
    if (critical && chunk.type != "IHDR" && chunk.type != "PLTE" && chunk.type != "IEND") return false;
  }
  if (!seen_data) return false;

  // One filter byte goes before each row: 100 RGB pixels take 301 bytes.
  const std::size_t row_bytes = std::size_t{width} * channels + 1;
  std::unique_ptr<std::uint8_t[]> filtered(new std::uint8_t[row_bytes * height]);
  Decompressor inflater;
  if (inflater.d == nullptr) throw Error("out of memory");
  // With nullptr for the output size, libdeflate succeeds only if the data fills the buffer
  // exactly, so too little or too much image data is refused.
  if (libdeflate_zlib_decompress(inflater.d, data.data(), data.size(), filtered.get(), row_bytes * height,
                                 nullptr) != LIBDEFLATE_SUCCESS)
    return false;
  // Looks at all the filter bytes before the first row is sent, since a bad one found midway would
  // leave the sink with half a picture.
  for (std::uint32_t y = 0; y < height; ++y)
    if (filtered[y * row_bytes] > 4) return false;
  if (channels == 4) {
    send<4>(filtered.get(), width, height, sink);
  } else {
    send<3>(filtered.get(), width, height, sink);
  }
  return true;
}

}  // namespace tbn::picture
