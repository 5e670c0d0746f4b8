// The zip records an export's archive is judged by before and beside the zip reader: the end record
// (and its zip64 form) found in the file's tail, the central directory's raw headers with their
// names as stored, and the local headers that place each entry's data. Bytes in, values out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tbn::transfer::zip {

inline constexpr std::size_t end_record_size = 22;
// The end record and the longest comment it may carry.
inline constexpr std::size_t end_search_size = end_record_size + 65535;
inline constexpr std::size_t zip64_record_size = 56;
inline constexpr std::size_t local_header_size = 30;

struct EndRecord {
  std::size_t at = 0;  // where in the tail it begins
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
};

// Whether the bytes begin with the signature of an end record or of a local header.
bool starts_like_zip(std::string_view head);

// The last end record in the tail, searched backwards from the last place one fits.
std::optional<EndRecord> find_end_record(std::string_view tail);

// Where the zip64 end record lies, when the end record's figures are saturated and a zip64 locator
// stands just before it.
std::optional<std::uint64_t> zip64_record_offset(std::string_view tail, const EndRecord& end);

// Takes the zip64 record's figures when the bytes are one.
void apply_zip64_record(std::string_view record, EndRecord& end);

struct DirectoryEntry {
  std::string stored_name;  // as stored, NUL bytes included
  std::uint16_t made_by = 0;
  std::uint16_t flags = 0;
  std::uint32_t external = 0;
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t local_offset = 0;
};

// The directory's entries in order, at most `count`; it stops at the first header that doesn't read.
std::vector<DirectoryEntry> read_directory(std::string_view bytes, std::uint64_t count);

// The name an entry is listed under: its parts joined by "/", or empty when it isn't to be used (a
// NUL, an absolute or prefixed path, a folder, a link, a leading "." part, any ".." part).
std::string listed_name(const DirectoryEntry& entry);

// Where the entry's data begins, given the bytes at its local header; none when they aren't one.
std::optional<std::uint64_t> local_data_start(std::string_view header, std::uint64_t offset);

// [begin, end) byte ranges; whether any two share a byte.
bool ranges_overlap(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges);

}  // namespace tbn::transfer::zip
