#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/log.h"

namespace fs = std::filesystem;

namespace tbn {

fs::path temporary_path(const fs::path& path) {
  fs::path p = path;
  return p.replace_extension("tmp");
}

fs::path put_aside_path(const fs::path& path) {
  fs::path p = path;
  return p.replace_extension("bad.json");
}

namespace {
std::error_code last_error() {
  return {errno, std::generic_category()};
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

std::error_code write_file(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return last_error();
  return write_and_close(fd, bytes);
}
}  // namespace

std::error_code write_atomic(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return ec;
  }
  fs::path tmp = temporary_path(path);
  if ((ec = write_file(tmp, bytes))) return ec;
  fs::rename(tmp, path, ec);
  return ec;
}

std::error_code write_replacing(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return last_error();
  const fs::path tmp = pattern;
  std::error_code ec;
  if (::fchmod(fd, 0644) != 0) ec = last_error();
  if (ec) {
    ::close(fd);
  } else {
    ec = write_and_close(fd, bytes);
  }
  if (!ec) fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
  }
  return ec;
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
