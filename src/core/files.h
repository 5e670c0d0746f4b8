// The JSON files every module keeps: written through a temporary file and a rename, read strictly,
// and put aside when they can't be read so that the module starts from its defaults.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/record.h"

namespace tbn {

// The pattern of the temporaries a write goes through, its X's made unique for each write:
// plan.json -> plan.XXXXXX.tmp, index.bad.json -> index.bad.XXXXXX.tmp, name -> name.XXXXXX.tmp;
// with another extension, plan.json -> plan.XXXXXX.importing.
std::filesystem::path temporary_path(const std::filesystem::path& path, std::string_view extension = "tmp");
// plan.json -> plan.bad.json; the later copies, which never replace it, in stored_files.h
std::filesystem::path put_aside_path(const std::filesystem::path& path);

// Creates the parent folders, writes a temporary file of this write's own (made exclusively, never
// through a link), flushes it to the disk, renames it over the path and flushes the folder. Writers
// racing on one path each get their whole content in place in turn. A failure before the rename
// leaves the file as it was and removes the temporary; one flushing the folder after it is reported
// with the new content in place. A file left unread in this run (read_stored) is never written over.
[[nodiscard]] std::error_code write_atomic(const std::filesystem::path& path, std::string_view bytes);

// As write_atomic, but never replaces a file already at the path: that is std::errc::file_exists.
[[nodiscard]] std::error_code write_new(const std::filesystem::path& path, std::string_view bytes,
                                        std::string_view temporary_extension = "tmp");

// For a file the pilot chose: written under a fresh hidden name beside it (never one of the
// pilot's files), flushed and renamed over it; on failure the old file stays and nothing is left.
[[nodiscard]] std::error_code write_replacing(const std::filesystem::path& path, std::string_view bytes);
// The same with the permission bits `mode`, for a file of the pilot's that keeps its own.
[[nodiscard]] std::error_code write_replacing(const std::filesystem::path& path, std::string_view bytes,
                                              unsigned mode);

// A file written piece by piece into a temporary of its own through an 8 KiB buffer, and put at its
// path only once whole: flushed to the disk, renamed, its folder flushed. Dropped unfinished, or
// failing anywhere before the rename, it leaves the path as it was and no temporary behind.
class StagedFile {
 public:
  enum class Placing { replace, keep_existing };

  // For a file the pilot chose: the temporary is a fresh hidden name beside it, never one of theirs.
  static StagedFile replacing(const std::filesystem::path& path, unsigned mode = 0644);
  // The temporary is made from `pattern`: its X's filled in before the last `suffix_length`
  // characters, created exclusively and never through a link, with the permission bits `mode`.
  StagedFile(std::filesystem::path path, std::string pattern, std::size_t suffix_length, Placing placing,
             unsigned mode);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // After the first failure nothing more is written; finish() reports it.
  void write(std::string_view bytes);
  // Puts the file in place (Placing::keep_existing: std::errc::file_exists when the path is taken).
  // A failure to flush the folder after the rename is reported with the new content in place.
  [[nodiscard]] std::error_code finish();

 private:
  void flush_buffer();
  void discard();

  std::filesystem::path path_;
  std::filesystem::path temporary_;
  Placing placing_;
  int fd_ = -1;
  std::error_code error_;
  std::string buffer_;
  bool finished_ = false;
};

template <class T>
[[nodiscard]] std::error_code save_json(const std::filesystem::path& path, const T& value) {
  return write_atomic(path, rec::to_text(value, rec::Style::compact));
}

template <class T>
[[nodiscard]] std::error_code save_json_pretty(const std::filesystem::path& path, const T& value) {
  return write_atomic(path, rec::to_text(value, rec::Style::pretty));
}

// The file's bytes, or none when it is missing or can't be read. Logs nothing, puts nothing aside.
std::optional<std::string> read_file_quietly(const std::filesystem::path& path);

// A file the pilot picked in a dialog, read whole when it is a regular file of at most `most` bytes.
// Anything else (a pipe, a device, a folder) is an error rather than a read that might never end,
// and a file that grows past `most` while it is read is too big all the same.
struct PickedFile {
  std::string bytes;
  std::error_code error;
  bool too_big = false;
};
PickedFile read_picked_file(const std::filesystem::path& path, std::size_t most);

namespace detail {
// The file's bytes; nullopt when it is missing (quietly), left unread or put aside (logged).
std::optional<std::string> read_stored_file(const std::filesystem::path& path);
void put_aside(const std::filesystem::path& path, const std::string& reason);
}  // namespace detail

// The stored value, or nullopt: a missing file silently, others logged, left or put aside (read_stored).
template <class T>
std::optional<T> load_json(const std::filesystem::path& path, rec::ReadOptions options = {}) {
  auto bytes = detail::read_stored_file(path);
  if (!bytes) return std::nullopt;
  try {
    return rec::read_text<T>(*bytes, options);
  } catch (const rec::Error& e) {
    detail::put_aside(path, e.what());
    return std::nullopt;
  }
}

}  // namespace tbn
