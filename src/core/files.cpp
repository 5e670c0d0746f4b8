#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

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

std::error_code write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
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

constexpr std::size_t kBufferBytes = 8192;

std::error_code write_through(const fs::path& path, std::string pattern, std::size_t suffix_length,
                              std::string_view bytes, StagedFile::Placing placing, unsigned mode = 0644) {
  StagedFile file(path, std::move(pattern), suffix_length, placing, mode);
  file.write(bytes);
  return file.finish();
}

std::error_code write_with_folders(const fs::path& path, std::string_view bytes, std::string_view extension,
                                   StagedFile::Placing placing) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return ec;
  }
  return write_through(path, temporary_path(path, extension).string(), extension.size() + 1, bytes, placing);
}
}  // namespace

StagedFile StagedFile::replacing(const fs::path& path, unsigned mode) {
  const fs::path pattern = folder_of(path) / ("." + path.filename().string() + ".XXXXXX");
  return StagedFile(path, pattern.string(), 0, Placing::replace, mode);
}

StagedFile::StagedFile(fs::path path, std::string pattern, std::size_t suffix_length, Placing placing,
                       unsigned mode)
    : path_(std::move(path)), placing_(placing) {
  fd_ = ::mkostemps(pattern.data(), static_cast<int>(suffix_length), O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) {
    error_ = last_error();
    return;
  }
  temporary_ = pattern;
  // Made private at first; the stored files stay readable to others, as they always were.
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) error_ = last_error();
  buffer_.reserve(kBufferBytes);
}

StagedFile::~StagedFile() {
  if (!finished_) discard();
}

void StagedFile::write(std::string_view bytes) {
  if (error_) return;
  if (buffer_.size() + bytes.size() > kBufferBytes) {
    flush_buffer();
    if (error_) return;
    if (bytes.size() >= kBufferBytes) {
      error_ = write_all(fd_, bytes);
      return;
    }
  }
  buffer_.append(bytes);
}

void StagedFile::flush_buffer() {
  error_ = write_all(fd_, buffer_);
  buffer_.clear();
}

void StagedFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

std::error_code StagedFile::finish() {
  finished_ = true;
  if (!error_) flush_buffer();
  // A rename without the data on the disk could leave an empty file after a crash.
  if (!error_ && ::fsync(fd_) != 0) error_ = last_error();
  if (!error_) {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) error_ = last_error();
  }
  if (!error_) {
    if (placing_ == Placing::replace) {
      if (::rename(temporary_.c_str(), path_.c_str()) != 0) error_ = last_error();
    } else {
      error_ = move_without_replacing(temporary_, path_);
    }
  }
  if (error_) {
    discard();
    return error_;
  }
  return sync_folder(folder_of(path_));
}

std::error_code write_atomic(const fs::path& path, std::string_view bytes) {
  return write_with_folders(path, bytes, "tmp", StagedFile::Placing::replace);
}

std::error_code write_new(const fs::path& path, std::string_view bytes,
                          std::string_view temporary_extension) {
  return write_with_folders(path, bytes, temporary_extension, StagedFile::Placing::keep_existing);
}

std::error_code write_replacing(const fs::path& path, std::string_view bytes) {
  return write_replacing(path, bytes, 0644);
}

std::error_code write_replacing(const fs::path& path, std::string_view bytes, unsigned mode) {
  StagedFile file = StagedFile::replacing(path, mode);
  file.write(bytes);
  return file.finish();
}

std::optional<std::string> read_file_quietly(const fs::path& path) {
  // A folder opens as a stream too, and gives a size no string can take.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

PickedFile read_picked_file(const fs::path& path, std::size_t most) {
  PickedFile file;
  const auto failed = [&file] {
    file.error = std::error_code(errno, std::system_category());
    return std::move(file);
  };
  // Not blocking, so that a FIFO picked (or put where the file was) can't hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failed();
  if (!S_ISREG(info.st_mode)) {
    file.error = std::make_error_code(std::errc::invalid_argument);
    return file;
  }
  if (static_cast<std::uint64_t>(info.st_size) > most) {
    file.too_big = true;
    return file;
  }
  // Room for what the file holds now and a byte to see that it grew; more only if it did.
  file.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t length = 0;
  while (true) {
    if (length == file.bytes.size()) {
      if (length > most) break;
      file.bytes.resize(std::min(std::max<std::size_t>(length * 2, 65536), most + 1));
    }
    const ssize_t n = ::read(fd, file.bytes.data() + length, file.bytes.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      PickedFile out = failed();
      out.bytes.clear();
      return out;
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  file.too_big = length > most;
  file.bytes.resize(file.too_big ? 0 : length);
  return file;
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
