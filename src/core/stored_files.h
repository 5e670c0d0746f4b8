// What becomes of a stored file that can't be read: the system's failure to read it leaves it where
// it is, untouched for the rest of the run; a file that is broken, or no file at all, is put aside
// under a name of its own. load_json reads this way; so do the modules that read their files themselves.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace tbn {

// The later put-aside copies of a file, which never replace an earlier one: copy 2 of plan.json is
// plan.2.bad.json, and so on; copy 1 is put_aside_path's plan.bad.json.
std::filesystem::path put_aside_path(const std::filesystem::path& path, unsigned copy);

// Moves the file to the first put-aside name nothing holds yet; the name it took, or the error.
struct PutAside {
  std::filesystem::path path;
  std::error_code error;
};
PutAside put_file_aside(const std::filesystem::path& path);
// The put-aside copies of the path that are there, the first one first.
std::vector<std::filesystem::path> put_aside_copies(const std::filesystem::path& path);

// What reading a module's stored file came to.
struct StoredRead {
  enum class Outcome {
    read,
    missing,
    // A folder or anything else that isn't a file, or a file over the limit: for the caller to put aside.
    refused,
    // The system couldn't read a file that is there (EACCES, EIO, ...), after a few tries where trying
    // again may help (EMFILE, ENOMEM, ...). That is no fault of the file: it stays where it is, and
    // write_atomic won't write over it in this run.
    failed,
  };
  Outcome outcome = Outcome::missing;
  std::string bytes;   // read
  std::string reason;  // refused, failed
};
inline constexpr std::size_t kMostStoredBytes = std::size_t{1} << 30;
// Reads the file whole, never waiting on a FIFO or reading past `most` bytes.
StoredRead read_stored(const std::filesystem::path& path, std::size_t most = kMostStoredBytes);

// What write_atomic answers for a file left unread: "it couldn't be read, so it isn't written over".
std::error_code left_unread_error();

}  // namespace tbn
