#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "core/log.h"

namespace fs = std::filesystem;

namespace tbn {

fs::path temporary_path(const fs::path& path, std::string_view extension) {
  fs::path p = path;
  return p.replace_extension("XXXXXX." + std::string(extension));
}

fs::path put_aside_path(const fs::path& path) {
  fs::path p = path;
  return p.replace_extension("bad.json");
}

namespace {
std::error_code last_error() {
  return {errno, std::generic_category()};
}

fs::path folder_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Writes, flushes to the disk and closes.
std::error_code write_and_close(int fd, std::string_view bytes) {
  std::error_code ec;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // A rename without the data on the disk could leave an empty file after a crash.
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (::close(fd) != 0 && !ec) ec = last_error();
  return ec;
}

// A rename is only lasting once the folder that holds it is on the disk.
std::error_code sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code ec;
  // EINVAL: a file system with nothing to flush for a folder.
  if (::fsync(fd) != 0 && errno != EINVAL) ec = last_error();
  ::close(fd);
  return ec;
}

std::error_code move_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  // A file system without that rename: a link fails just the same when the name is taken.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  // The file is in place: a stray temporary must not turn it into a failure, or a retry would
  // store it twice.
  if (::unlink(from.c_str()) != 0) {
    const std::error_code left = last_error();
    log::warn("state", "{} is in place, but {} can't be removed: {}", to.string(), from.string(),
              left.message());
  }
  return {};
}

enum class Placing { replace, keep_existing };

// Writes the bytes to a new file made from the pattern (its X's filled in, created exclusively and
// never through a link), then puts it at the path. On failure the path is as it was and the new file
// is gone.
std::error_code write_through(const fs::path& path, std::string pattern, std::size_t suffix_length,
                              std::string_view bytes, Placing placing, unsigned mode = 0644) {
  const int fd = ::mkostemps(pattern.data(), static_cast<int>(suffix_length), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return last_error();
  const fs::path made = pattern;
  std::error_code ec;
  // Made private at first; the stored files stay readable to others, as they always were.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    ec = last_error();
    ::close(fd);
  } else {
    ec = write_and_close(fd, bytes);
  }
  if (!ec) {
    if (placing == Placing::replace) {
      if (::rename(made.c_str(), path.c_str()) != 0) ec = last_error();
    } else {
      ec = move_without_replacing(made, path);
    }
  }
  if (ec) {
    ::unlink(made.c_str());
    return ec;
  }
  return sync_folder(folder_of(path));
}

std::error_code write_with_folders(const fs::path& path, std::string_view bytes, std::string_view extension,
                                   Placing placing) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return ec;
  }
  return write_through(path, temporary_path(path, extension).string(), extension.size() + 1, bytes, placing);
}
}  // namespace

std::error_code write_atomic(const fs::path& path, std::string_view bytes) {
  return write_with_folders(path, bytes, "tmp", Placing::replace);
}

std::error_code write_new(const fs::path& path, std::string_view bytes,
                          std::string_view temporary_extension) {
  return write_with_folders(path, bytes, temporary_extension, Placing::keep_existing);
}

std::error_code write_replacing(const fs::path& path, std::string_view bytes) {
  return write_replacing(path, bytes, 0644);
}

std::error_code write_replacing(const fs::path& path, std::string_view bytes, unsigned mode) {
  const fs::path pattern = folder_of(path) / ("." + path.filename().string() + ".XXXXXX");
  return write_through(path, pattern.string(), 0, bytes, Placing::replace, mode);
}

namespace detail {
std::optional<std::string> read_stored_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    int err = errno;
    std::error_code exists_ec;
    if (!fs::exists(path, exists_ec) && !exists_ec) return std::nullopt;
    put_aside(path, std::error_code(err ? err : EIO, std::generic_category()).message());
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    put_aside(path, std::error_code(EIO, std::generic_category()).message());
    return std::nullopt;
  }
  return bytes;
}

void put_aside(const fs::path& path, const std::string& reason) {
  fs::path aside = put_aside_path(path);
  std::error_code ec;
  fs::rename(path, aside, ec);
  if (ec) {
    log::warn("state", "{} can't be read ({}), nor put aside: {}", path.string(), reason, ec.message());
  } else {
    log::warn("state", "{} can't be read ({}), so it's put aside as {}", path.string(), reason,
              aside.string());
  }
}
}  // namespace detail

}  // namespace tbn
