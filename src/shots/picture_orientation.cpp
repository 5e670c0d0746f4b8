/*
 * Finds the orientation number in JPEG, PNG or WebP bytes and redraws a decoded picture by it.
 * exif_orientation picks a walker by format; the walker steps through the container without
 * decoding pixels and passes the EXIF data it finds to tiff_orientation, which reads the tag. Data
 * that is cut short or malformed ends in nullopt, the same answer as having no tag. orient stands
 * apart: it takes the number and builds a new Image from pixels that are already decoded.
 */
#include "shots/picture_orientation.h"

#include <webp/demux.h>

#include <cstdint>
#include <cstring>

namespace tbn::picture {

namespace {

constexpr std::string_view kExifHeader{"Exif\0\0", 6};

std::uint32_t big_endian(std::string_view b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The header is dropped only when present, so blocks with and without it both work. What is left
// must begin at the TIFF structure, because the offsets inside count from there.
std::optional<int> exif_block(std::string_view block) {
  if (block.starts_with(kExifHeader)) block.remove_prefix(kExifHeader.size());
  return tiff_orientation(block);
}

std::optional<int> jpeg_orientation(std::string_view b) {
  // Steps over the two-byte start-of-image marker; the format was settled by the caller.
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (static_cast<unsigned char>(b[at]) != 0xff) return std::nullopt;
    const auto marker = static_cast<unsigned char>(b[at + 1]);
    if (marker == 0xff) {  // fill byte
      ++at;
      continue;
    }
    // Start of scan or end of picture: the metadata comes before.
    if (marker == 0xda || marker == 0xd9) return std::nullopt;
    // These markers stand alone, with no length after them; reading one would throw off every
    // later step.
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    const std::uint32_t length = big_endian(b, at + 2, 2);
    // The length counts its own two bytes but not the marker: 34 means 32 bytes of data and the
    // next marker 36 bytes on. Below 2, length - 2 would wrap.
    if (length < 2 || at + 2 + length > b.size()) return std::nullopt;
    const std::string_view data = b.substr(at + 4, length - 2);
    // APP1 also carries other things, such as XMP, so a segment without the Exif header is passed
    // over and the search goes on.
    if (marker == 0xe1 && data.starts_with(kExifHeader))
      return tiff_orientation(data.substr(kExifHeader.size()));
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<int> png_orientation(std::string_view b) {
  std::size_t at = 8;
  // The 12 bytes are a chunk's length, type and CRC; having them here keeps the subtraction below
  // from wrapping. The CRC is stepped over, not compared.
  while (at + 12 <= b.size()) {
    const std::uint32_t length = big_endian(b, at, 4);
    if (length > b.size() - at - 12) return std::nullopt;
    const std::string_view type = b.substr(at + 4, 4);
    if (type == "eXIf") return exif_block(b.substr(at + 8, length));
    if (type == "IEND") return std::nullopt;
    at += 12 + std::size_t{length};
  }
  return std::nullopt;
}

std::optional<int> webp_orientation(std::string_view b) {
  const WebPData data{reinterpret_cast<const std::uint8_t*>(b.data()), b.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (demux == nullptr) return std::nullopt;
  std::optional<int> orientation;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
    // The number is read out while the iterator still holds the chunk; the iterator is then
    // released before its demuxer is deleted.
    orientation = exif_block({reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size});
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
  return orientation;
}

}  // namespace

std::optional<int> tiff_orientation(std::string_view tiff) {
  if (tiff.size() < 8) return std::nullopt;
  bool little;
  if (tiff.starts_with("II")) {
    little = true;
  } else if (tiff.starts_with("MM")) {
    little = false;
  } else {
    return std::nullopt;
  }
  auto read = [&](std::size_t at, int bytes) -> std::uint32_t {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      // Takes the most significant byte first in either order: little-endian 2A 00 is read as 00,
      // then 2A, which gives 42.
      const auto byte = static_cast<unsigned char>(tiff[at + (little ? bytes - 1 - i : i)]);
      v = (v << 8) | byte;
    }
    return v;
  };
  if (read(2, 2) != 42) return std::nullopt;
  const std::uint32_t directory = read(4, 4);
  // Leaves room for the two-byte entry count. The size is at least 8 here, so the subtraction
  // can't wrap.
  if (directory > tiff.size() - 2) return std::nullopt;
  const std::uint32_t entries = read(directory, 2);
  for (std::uint32_t i = 0; i < entries; ++i) {
    // Entries take 12 bytes each after the count: with the directory at 8, they start at 10, 22,
    // 34 and so on.
    const std::size_t entry = std::size_t{directory} + 2 + std::size_t{i} * 12;
    if (entry + 12 > tiff.size()) return std::nullopt;
    // The orientation: tag 0x0112, one SHORT held in the entry itself.
    if (read(entry, 2) != 0x0112) continue;
    if (read(entry + 2, 2) != 3 || read(entry + 4, 4) < 1) return std::nullopt;
    // A SHORT fills the first two bytes of the four-byte value field in both byte orders, so
    // reading four would give a wrong number for big-endian files.
    const std::uint32_t value = read(entry + 8, 2);
    if (value < 1 || value > 8) return std::nullopt;
    return static_cast<int>(value);
  }
  return std::nullopt;
}

std::optional<int> exif_orientation(std::string_view bytes, Format format) {
  switch (format) {
    case Format::jpeg:
      return jpeg_orientation(bytes);
    case Format::png:
      return png_orientation(bytes);
    case Format::webp:
      return webp_orientation(bytes);
    case Format::bmp:
      break;
  }
  return std::nullopt;
}

// Goes through the output and looks up the source pixel for each place. With orientation 6, a
// picture 4 wide and 3 high becomes 3 by 4, and output (0, 0) takes source (0, 2): the bottom left
// corner moves to the top left, a clockwise quarter turn. Orientation 1 and numbers out of range
// give an unchanged copy.
Image orient(const Image& image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const std::uint32_t w = image.width;
  const std::uint32_t h = image.height;
  const bool swapped = orientation >= 5;
  Image out{swapped ? h : w, swapped ? w : h, image.channels, {}};
  out.pixels.resize(image.pixels.size());
  const std::size_t c = image.channels;
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint32_t sx = x;
      std::uint32_t sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        default:
          sx = w - 1 - y;
          sy = x;
          break;
      }
      std::memcpy(&out.pixels[(std::size_t{y} * out.width + x) * c],
                  &image.pixels[(std::size_t{sy} * w + sx) * c], c);
    }
  }
  return out;
}

}  // namespace tbn::picture
