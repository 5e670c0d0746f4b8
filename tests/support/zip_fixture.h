// Zip archives for the import's tests: written byte by byte where the test needs a record no zip
// writer would make (odd names, links, shared data, a flag, a declared size), and by libzip's own
// writer for the ordinary ones.
#pragma once

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tbn::testing {

// One entry for zip_bytes(), which copies the fields into the archive's headers without checking
// them, so a test can ask for a name or flag that an ordinary writer would refuse. A shared entry
// gets a record in the central directory but no local header.
struct ZipItem {
  ZipItem(std::string entry_name = {}, std::string content = {})
      : name(std::move(entry_name)), data(std::move(content)) {}
  std::string name;
  std::string data;
  bool deflate = false;
  std::size_t padding = 0;         // bytes after the deflated stream, to make its compressed size
  std::uint16_t made_by = 0x0314;  // 3 (Unix) in the high byte
  // The high 16 bits hold the Unix mode, here a regular file with rw-r--r--. 0120777u << 16 would
  // make the entry a symbolic link.
  std::uint32_t external = 0100644u << 16;
  std::uint16_t flags = 0;
  // It must be the index of an earlier item, because zip_bytes() looks up the place of that item
  // while it goes through the list.
  std::optional<std::size_t> shares;  // the item whose local header and data this entry points at
};

// Appends the low `width` bytes of the value, lowest first, as zip wants its numbers: 0x04034b50
// in 4 bytes becomes 50 4B 03 04. Higher bytes are dropped.
inline void put(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string raw_deflate(std::string_view data) {
  z_stream stream{};
  // Negative window bits make zlib leave out its own header and checksum, which a zip entry must
  // not have.
  deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound() gives the largest size the result can have, so one call with Z_FINISH is enough
  // and the string is cut to total_out afterwards.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A whole archive; zip64 end records when asked or when the entries don't fit the plain ones.
inline std::string zip_bytes(const std::vector<ZipItem>& items, std::string_view comment = {},
                             bool zip64 = false) {
  std::string out;
  struct Placed {
    std::uint64_t offset;
    std::uint32_t crc;
    std::uint64_t compressed;
  };
  std::vector<Placed> placed;
  for (const ZipItem& item : items) {
    if (item.shares) {
      // Copying the place keeps placed[i] in step with items[i], which the directory loop below
      // relies on.
      placed.push_back(placed[*item.shares]);
      continue;
    }
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size())));
    std::string stored = item.deflate ? raw_deflate(item.data) : item.data;
    // The padding counts as compressed data: a 20-byte stream with 80 bytes of padding is declared
    // as 100.
    stored.append(item.padding, '\0');
    // The offset has to be taken before the local header is written, since it must point at the
    // header's first byte.
    placed.push_back({out.size(), crc, stored.size()});
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    put(out, item.flags, 2);
    put(out, item.deflate ? 8 : 0, 2);
    put(out, 0, 4);
    put(out, crc, 4);
    put(out, stored.size(), 4);
    put(out, item.data.size(), 4);
    put(out, item.name.size(), 2);
    put(out, 0, 2);
    out += item.name;
    out += stored;
  }
  const std::uint64_t directory_at = out.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ZipItem& item = items[i];
    put(out, 0x02014b50, 4);
    put(out, item.made_by, 2);
    put(out, 20, 2);
    put(out, item.flags, 2);
    put(out, item.deflate ? 8 : 0, 2);
    put(out, 0, 4);
    put(out, placed[i].crc, 4);
    put(out, placed[i].compressed, 4);
    // Name, method and size are the entry's own even when it shares data. Only the checksum, the
    // compressed size and the offset come from the other item.
    put(out, item.data.size(), 4);
    put(out, item.name.size(), 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, 0, 2);
    put(out, item.external, 4);
    put(out, placed[i].offset, 4);
    out += item.name;
  }
  const std::uint64_t directory_size = out.size() - directory_at;
  // 0xFFFF in the plain end record means "look in the zip64 record", so 65,535 entries already
  // need one.
  zip64 = zip64 || items.size() >= 0xFFFF;
  if (zip64) {
    const std::uint64_t record_at = out.size();
    put(out, 0x06064b50, 4);
    // The length of what follows in this record: 2 + 2 + 4 + 4 + 4 * 8 = 44 bytes.
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, items.size(), 8);
    put(out, items.size(), 8);
    put(out, directory_size, 8);
    put(out, directory_at, 8);
    put(out, 0x07064b50, 4);
    put(out, 0, 4);
    put(out, record_at, 8);
    put(out, 1, 4);
  }
  put(out, 0x06054b50, 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, zip64 ? 0xFFFF : items.size(), 2);
  put(out, zip64 ? 0xFFFF : items.size(), 2);
  put(out, zip64 ? 0xFFFFFFFF : directory_size, 4);
  put(out, zip64 ? 0xFFFFFFFF : directory_at, 4);
  put(out, comment.size(), 2);
  out += comment;
  return out;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An ordinary archive from libzip's writer, its entries deflated.
inline bool write_zip(const std::filesystem::path& path,
                      const std::vector<std::pair<std::string, std::string>>& entries,
                      std::string_view comment = {}) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const auto& [name, data] : entries) {
    // The last argument leaves the buffer with the caller. libzip reads it as late as zip_close(),
    // so `entries` must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // A source that wasn't added still belongs to the caller; once added, it belongs to the
      // archive.
      zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  if (!comment.empty())
    zip_set_archive_comment(archive, comment.data(), static_cast<zip_uint16_t>(comment.size()));
  // The entries are compressed and the file is written here, so a full disk or a bad path may show
  // only now.
  return zip_close(archive) == 0;
}

}  // namespace tbn::testing
