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

// plan.json -> plan.tmp, index.bad.json -> index.bad.tmp, name -> name.tmp
std::filesystem::path temporary_path(const std::filesystem::path& path);
// plan.json -> plan.bad.json
std::filesystem::path put_aside_path(const std::filesystem::path& path);

// Creates the parent folders, writes the temporary file, flushes it to the disk and renames it over
// the path. A failure leaves the file as it was (the temporary file may remain).
[[nodiscard]] std::error_code write_atomic(const std::filesystem::path& path, std::string_view bytes);

// For a file the pilot chose: written under a fresh hidden name beside it (never one of the
// pilot's files), flushed and renamed over it; on failure the old file stays and nothing is left.
[[nodiscard]] std::error_code write_replacing(const std::filesystem::path& path, std::string_view bytes);

template <class T>
[[nodiscard]] std::error_code save_json(const std::filesystem::path& path, const T& value) {
  return write_atomic(path, rec::to_text(value, rec::Style::compact));
}

template <class T>
[[nodiscard]] std::error_code save_json_pretty(const std::filesystem::path& path, const T& value) {
  return write_atomic(path, rec::to_text(value, rec::Style::pretty));
}

namespace detail {
// The file's bytes; nullopt when it does not exist (nothing logged) or could not be read (put aside).
std::optional<std::string> read_stored_file(const std::filesystem::path& path);
void put_aside(const std::filesystem::path& path, const std::string& reason);
}  // namespace detail

// The stored value, or nullopt: a missing file silently, an unreadable one after putting it aside.
template <class T>
std::optional<T> load_json(const std::filesystem::path& path) {
  auto bytes = detail::read_stored_file(path);
  if (!bytes) return std::nullopt;
  try {
    return rec::read_text<T>(*bytes);
  } catch (const rec::Error& e) {
    detail::put_aside(path, e.what());
    return std::nullopt;
  }
}

}  // namespace tbn
