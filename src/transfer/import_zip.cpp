/*
 * Interprets the structures of a zip archive from byte ranges the caller has already read; nothing
 * here opens a file or unpacks data. The end record found in the archive's tail gives the
 * directory's place and entry count, with the zip64 record replacing those figures when they don't
 * fit. The directory's bytes then become entries, each of which can be given a cleaned name, or an
 * empty one when it isn't to be listed. The local header gives the place where an entry's data
 * begins, and the overlap check works on ranges the caller builds.
 */
#include "transfer/import_zip.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace tbn::transfer::zip {
namespace {

constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t directory_signature = 0x02014b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_signature = 0x06064b50;
constexpr std::size_t directory_header_size = 46;
constexpr std::uint16_t zip64_extra = 0x0001;
// Host system number in the high byte of `made_by`; with it, the upper half of `external` holds
// the Unix file mode.
constexpr std::uint8_t unix_host = 3;
constexpr std::uint32_t link_bits = 0xA000;

// Zip figures are stored low byte first, so the loop runs from the last byte down: 50 4B gives
// 0x4B50. Bounds aren't checked here; callers make sure that `at + width` lies within the bytes.
std::uint64_t little(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(little(bytes, at, 2));
}
std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(little(bytes, at, 4));
}
std::uint64_t le64(std::string_view bytes, std::size_t at) {
  return little(bytes, at, 8);
}

// Replaces the saturated 32-bit figures with the zip64 extra field's, which holds only those, in order.
void apply_zip64_extra(std::string_view extra, DirectoryEntry& entry) {
  std::size_t pos = 0;
  while (pos + 4 <= extra.size()) {
    const std::uint16_t id = le16(extra, pos);
    const std::size_t length = le16(extra, pos + 2);
    // A field that claims more than is left is cut to what is there; `pos` then passes the end and
    // the loop stops.
    const std::string_view field = extra.substr(pos + 4, std::min(length, extra.size() - pos - 4));
    pos += 4 + length;
    if (id != zip64_extra) continue;
    std::size_t at = 0;
    for (std::uint64_t* figure : {&entry.size, &entry.compressed, &entry.local_offset}) {
      // A figure that fitted 32 bits has no place in the field, so `at` doesn't move for it. If
      // only the offset is saturated, the field's first eight bytes are the offset.
      if (*figure != 0xFFFFFFFF) continue;
      if (at + 8 > field.size()) return;
      *figure = le64(field, at);
      at += 8;
    }
    return;
  }
}

bool unsafe_start(std::string_view name) {
  if (name.empty()) return false;
  if (name[0] == '/' || name[0] == '\\') return true;
  // Setting bit 0x20 lowers an ASCII letter, so "C:" and "c:" are both recognised as a drive.
  const char first = static_cast<char>(name[0] | 0x20);
  return name.size() >= 2 && name[1] == ':' && first >= 'a' && first <= 'z';
}

}  // namespace

// An archive without entries begins directly with its end record, hence the second signature.
bool starts_like_zip(std::string_view head) {
  if (head.size() < 4) return false;
  const std::uint32_t signature = le32(head, 0);
  return signature == end_signature || signature == local_signature;
}

std::optional<EndRecord> find_end_record(std::string_view tail) {
  if (tail.size() < end_record_size) return std::nullopt;
  // Searches backwards because a comment of varying length may follow the record. The match
  // nearest the end wins, and its place is counted from the start of `tail`. The test for zero
  // stands before the decrement, which would wrap around.
  for (std::size_t at = tail.size() - end_record_size;; --at) {
    if (le32(tail, at) == end_signature) {
      return EndRecord{at, le16(tail, at + 10), le32(tail, at + 12), le32(tail, at + 16)};
    }
    if (at == 0) return std::nullopt;
  }
}

std::optional<std::uint64_t> zip64_record_offset(std::string_view tail, const EndRecord& end) {
  const bool saturated =
      end.entries == 0xFFFF || end.directory_size == 0xFFFFFFFF || end.directory_offset == 0xFFFFFFFF;
  // The locator takes the 20 bytes directly before the end record, so `tail` must reach back that
  // far. The offset returned is the one stored there, not a place within `tail`.
  if (!saturated || end.at < 20 || le32(tail, end.at - 20) != zip64_locator_signature) return std::nullopt;
  return le64(tail, end.at - 20 + 8);
}

// A record that is too short or has another signature leaves `end` with its earlier figures.
void apply_zip64_record(std::string_view record, EndRecord& end) {
  if (record.size() < zip64_record_size || le32(record, 0) != zip64_end_signature) return;
  end.entries = le64(record, 32);
  end.directory_size = le64(record, 40);
  end.directory_offset = le64(record, 48);
}

// Stops at `count` entries or at the first header that is damaged or doesn't fit, and returns
// those read until then. A shorter result than `count` is how a caller can tell. `count` bounds
// the loop but reserves no memory, so a huge figure costs nothing.
std::vector<DirectoryEntry> read_directory(std::string_view bytes, std::uint64_t count) {
  std::vector<DirectoryEntry> entries;
  std::size_t pos = 0;
  while (entries.size() < count && pos + directory_header_size <= bytes.size()) {
    if (le32(bytes, pos) != directory_signature) break;
    const std::size_t name_length = le16(bytes, pos + 28);
    const std::size_t extra_length = le16(bytes, pos + 30);
    const std::size_t comment_length = le16(bytes, pos + 32);
    const std::size_t next = pos + directory_header_size + name_length + extra_length + comment_length;
    if (next > bytes.size()) break;
    DirectoryEntry entry;
    entry.made_by = le16(bytes, pos + 4);
    entry.flags = le16(bytes, pos + 8);
    entry.compressed = le32(bytes, pos + 20);
    entry.size = le32(bytes, pos + 24);
    entry.external = le32(bytes, pos + 38);
    entry.local_offset = le32(bytes, pos + 42);
    entry.stored_name = bytes.substr(pos + directory_header_size, name_length);
    // Must follow the 32-bit figures, since it looks among them for the saturated ones.
    apply_zip64_extra(bytes.substr(pos + directory_header_size + name_length, extra_length), entry);
    entries.push_back(std::move(entry));
    pos = next;
  }
  return entries;
}

// Builds a relative path with "/" between its parts: "a\\b//./c" becomes "a/b/c". Empty stands for
// an entry not to be listed, such as a folder, a link, an absolute path or one with "..".
std::string listed_name(const DirectoryEntry& entry) {
  const std::string_view stored = entry.stored_name;
  if (stored.find('\0') != std::string_view::npos || unsafe_start(stored)) return {};
  if (stored.empty() || stored.back() == '/' || stored.back() == '\\') return {};
  // A link's mode such as 0xA1FF keeps both bits under the mask; a regular file's 0x81A4 leaves
  // 0x8000 and doesn't match.
  const bool link = (entry.made_by >> 8) == unix_host && ((entry.external >> 16) & link_bits) == link_bits;
  if (link) return {};
  std::string name;
  std::size_t from = 0;
  bool first = true;
  while (from <= stored.size()) {
    std::size_t to = stored.find_first_of("/\\", from);
    if (to == std::string_view::npos) to = stored.size();
    const std::string_view part = stored.substr(from, to - from);
    from = to + 1;
    const bool leading = std::exchange(first, false);
    if (part == "..") return {};
    if (part == ".") {
      // A "." at the very start refuses the name, while one further in is just left out.
      if (leading) return {};
      continue;
    }
    if (part.empty()) continue;
    if (!name.empty()) name += '/';
    name += part;
  }
  return text::lossy_utf8(name);
}

std::optional<std::uint64_t> local_data_start(std::string_view header, std::uint64_t offset) {
  if (header.size() < local_header_size || le32(header, 0) != local_signature) return std::nullopt;
  // The name and extra lengths come from the local header, as its extra field may differ in length
  // from the directory's.
  return offset + local_header_size + le16(header, 26) + le16(header, 28);
}

// Once sorted by start, a range overlaps when it begins before the farthest end so far. Ends are
// exclusive: 0 to 10 and 10 to 20 only touch, while 0 to 10 and 9 to 20 overlap. The list is taken
// by value, so the caller's order stays.
bool ranges_overlap(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::uint64_t reached = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0 && ranges[i].first < reached) return true;
    reached = std::max(reached, ranges[i].second);
  }
  return false;
}

}  // namespace tbn::transfer::zip
