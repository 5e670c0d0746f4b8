// What the pilot picked to import from: an export's zip, the folder it unzips to, or one file. It is
// opened and listed under limits no real export comes near, and read one entry at a time, never more
// than the caller's limit of it. Only regular files are ever opened, so a pipe or a device can't hold
// the import up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/commands.h"
#include "transfer/import_helpers.h"

namespace tbn::transfer {

inline constexpr std::uint64_t entry_limit = 48ull << 20;        // a file of a zip or folder
inline constexpr std::uint64_t single_file_limit = 96ull << 20;  // a file picked on its own
inline constexpr std::uint64_t picture_limit = 64ull << 20;
inline constexpr std::uint64_t zip_file_limit = 64ull << 30;
inline constexpr std::uint64_t zip_directory_limit = 64ull << 20;
inline constexpr std::size_t source_file_limit = 200000;
inline constexpr int folder_depth_limit = 7;  // levels below the picked folder
inline constexpr std::size_t head_size = 64;

struct OpenZip;

struct PickedSource {
  enum class Kind { zip, folder, file };
  Kind kind = Kind::file;
  std::filesystem::path path;                // what was picked
  std::vector<std::filesystem::path> files;  // a folder's files, in entry order
  std::vector<SourceEntry> entries;
  std::shared_ptr<OpenZip> zip;  // the archive, open while the source lives
};

app::Result<PickedSource> open_picked_source(const std::filesystem::path& path);

// The entry's bytes, at most `limit` of them.
app::Result<std::string> read_source_entry(const PickedSource& source, std::size_t position,
                                           std::uint64_t limit);

// The entry's first bytes, at most 64; empty when it can't be read.
std::string read_entry_head(const PickedSource& source, std::size_t position);

// Fills the buffer and answers how many bytes it put there (0 at the end), or the error's text.
using ByteReader = std::function<app::Result<std::size_t>(std::span<char>)>;

// Everything the reader yields, refused when it yields more than `limit`.
app::Result<std::string> read_limited(const ByteReader& read, std::uint64_t limit);

// A byte count as the import's messages write it: "1 KB", "48 MB", "64.0 GB".
std::string size_words(std::uint64_t bytes);

}  // namespace tbn::transfer
