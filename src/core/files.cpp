/*
 * Writes files so that the target holds either its old content or all of the new, and reads them
 * back with limits on size and kind. A write goes through StagedFile: a temporary beside the
 * target is filled, flushed, closed and only then moved into place, over the old file or only if
 * the name is free. read_stored tells a missing file from one it refuses and one the system failed
 * to read. A path of the last kind joins a process-wide set that makes write_atomic refuse it;
 * write_new and write_replacing don't look at that set.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/stored_files.h"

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

// The first copy carries no number: state.json goes to state.bad.json, then to state.2.bad.json,
// state.3.bad.json and so on.
fs::path put_aside_path(const fs::path& path, unsigned copy) {
  if (copy <= 1) return put_aside_path(path);
  fs::path p = path;
  return p.replace_extension(std::to_string(copy) + ".bad.json");
}

namespace {

// Put-aside copies of one file kept at most: a file broken at every start can't fill the folder.
constexpr unsigned kMostPutAside = 1000;

class FilesCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "tbn files"; }
  // The category has a single error, so the number isn't looked at.
  std::string message(int) const override { return "it couldn't be read, so it isn't written over"; }
};

// The stored files the system couldn't read in this run. Never destroyed: detached threads may
// still save while the process ends.
struct LeftUnread {
  std::mutex mutex;
  std::set<fs::path> paths;
};
LeftUnread& left_unread() {
  static LeftUnread* const instance = new LeftUnread;
  return *instance;
}
void keep_unwritten(const fs::path& path) {
  LeftUnread& unread = left_unread();
  const std::lock_guard lock(unread.mutex);
  // Normalizing makes "a/./b" and "a/b" one entry, but it works on the text alone: a relative and
  // an absolute spelling of the same file stay different, so a file has to be saved under the path
  // it was read by.
  unread.paths.insert(path.lexically_normal());
}
bool kept_unwritten(const fs::path& path) {
  LeftUnread& unread = left_unread();
  const std::lock_guard lock(unread.mutex);
  return !unread.paths.empty() && unread.paths.contains(path.lexically_normal());
}

// Failures that may pass if the read is tried again a moment later.
bool may_pass(const std::error_code& error) {
  return error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system ||
         error == std::errc::not_enough_memory || error == std::errc::resource_unavailable_try_again ||
         error == std::errc::no_buffer_space || error == std::errc::interrupted;
}
using namespace std::chrono_literals;
// One wait before each retry: at most four reads and 620 ms of sleep, spent on the calling thread.
constexpr std::chrono::milliseconds kRetryWaits[] = {20ms, 100ms, 500ms};

// To be called straight after the failed call, as any call in between may change errno.
std::error_code last_error() {
  return {errno, std::generic_category()};
}

// A bare file name has an empty parent path, which can't be opened; "." is the folder it stands
// in.
fs::path folder_of(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The system may take only part of the bytes, so the loop goes on from where it stopped: of 10000
// bytes with 8192 taken, 1808 are left. An interruption by a signal is tried again and isn't an
// error.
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

// Gives file_exists when the target name is taken, which put_file_aside relies on to try the next
// one. Checking first and renaming after would leave a gap in which another process could take the
// name.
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
  // The suffix length counts the dot: "tmp" gives 4, so mkostemps looks for the X's just before
  // ".tmp".
  return write_through(path, temporary_path(path, extension).string(), extension.size() + 1, bytes, placing);
}
}  // namespace

// The X's end this name, hence the suffix length 0: /a/b.txt is staged as /a/.b.txt.XXXXXX. The
// folder isn't created here, so a missing one makes the staging fail.
StagedFile StagedFile::replacing(const fs::path& path, unsigned mode) {
  const fs::path pattern = folder_of(path) / ("." + path.filename().string() + ".XXXXXX");
  return StagedFile(path, pattern.string(), 0, Placing::replace, mode);
}

// A failure is kept in error_ rather than thrown: write then does nothing and finish returns it,
// so a caller needs to check only once, at the end.
StagedFile::StagedFile(fs::path path, std::string pattern, std::size_t suffix_length, Placing placing,
                       unsigned mode)
    : path_(std::move(path)), placing_(placing) {
  fd_ = ::mkostemps(pattern.data(), static_cast<int>(suffix_length), O_CLOEXEC | O_NOFOLLOW);
  if (fd_ < 0) {
    error_ = last_error();
    return;
  }
  // mkostemps has put the real name into the pattern. Set only on success, so that discard never
  // unlinks a name that wasn't created here.
  temporary_ = pattern;
  // Made private at first; the stored files stay readable to others, as they always were.
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) error_ = last_error();
  buffer_.reserve(kBufferBytes);
}

// A file dropped without finish leaves the target untouched and takes its temporary with it.
StagedFile::~StagedFile() {
  if (!finished_) discard();
}

void StagedFile::write(std::string_view bytes) {
  if (error_) return;
  // With 8000 bytes held, 100 more still fit; 300 more would pass 8192, so the 8000 go out first
  // and the 300 are then buffered. A piece of 8192 or more goes straight out after that flush,
  // which keeps the bytes in order.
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

// Overwrites error_, so it's called only while no error is held; otherwise a success here would
// wipe out an earlier failure.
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
  // Set before anything else, so that the destructor leaves the clean-up to this function: once
  // the move is done, the temporary's name no longer belongs to this object.
  finished_ = true;
  if (!error_) flush_buffer();
  // A rename without the data on the disk could leave an empty file after a crash.
  if (!error_ && ::fsync(fd_) != 0) error_ = last_error();
  if (!error_) {
    // Given up before the close, since Linux frees the number even when close fails. Another
    // thread may have it at once, and discard must not close it a second time.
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
  // Up to here a failure leaves the target as it was, and only the temporary has to go.
  if (error_) {
    discard();
    return error_;
  }
  // An error from this step comes with the new file already in place: it means only that the move
  // may not outlast a crash.
  return sync_folder(folder_of(path_));
}

std::error_code write_atomic(const fs::path& path, std::string_view bytes) {
  if (kept_unwritten(path)) return left_unread_error();
  return write_with_folders(path, bytes, "tmp", StagedFile::Placing::replace);
}

// When the name is taken, the existing file stays, the temporary is removed and file_exists comes
// back.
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
  // Opened at its end, so that tellg gives the size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  // A file that shrank since its size was taken fails here; one that grew gives only its first
  // size bytes. An empty file gives an empty string, not null.
  if (!in.read(bytes.data(), size)) return std::nullopt;
  return bytes;
}

PickedFile read_picked_file(const fs::path& path, std::size_t most) {
  PickedFile file;
  // Reads errno when it's called, so it has to follow the failed call directly.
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
  // Asked of the open descriptor, not the path, so the checks hold for the very file that is read,
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &info) != 0) return failed();
  if (!S_ISREG(info.st_mode)) {
    // This code stands for "not a regular file"; read_stored recognizes it and refuses the file.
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
    // With most at 1000, a file of 10 bytes gets room for 11, and the next read finds the end. If
    // it grew and filled the 11, the room becomes min(max(22, 65536), 1001) = 1001; filling that
    // too proves it's over the limit, without reading further.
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

// A taken name leads to the next number, so earlier copies are kept; success or another error ends
// the search. When all the names are taken, the last file_exists is what's returned.
PutAside put_file_aside(const fs::path& path) {
  PutAside aside;
  for (unsigned copy = 1; copy <= kMostPutAside; ++copy) {
    aside.path = put_aside_path(path, copy);
    aside.error = move_without_replacing(path, aside.path);
    if (aside.error != std::errc::file_exists) return aside;
  }
  return aside;
}

std::vector<fs::path> put_aside_copies(const fs::path& path) {
  const std::string first = put_aside_path(path).filename().string();
  const std::string stem = path.stem().string() + ".";
  constexpr std::string_view kEnd = ".bad.json";
  std::vector<std::pair<unsigned long, fs::path>> found;
  std::error_code error;
  // A folder that can't be listed ends the loop without an error to the caller, who gets the
  // copies found so far.
  for (fs::directory_iterator it(folder_of(path), error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name == first) {
      found.emplace_back(1, it->path());
      continue;
    }
    // The name must be longer than both ends together, so that something is left between them: for
    // state.json, "state.12.bad.json" leaves "12".
    if (name.size() <= stem.size() + kEnd.size() || !name.starts_with(stem) || !name.ends_with(kEnd))
      continue;
    const std::string_view number =
        std::string_view(name).substr(stem.size(), name.size() - stem.size() - kEnd.size());
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Four digits cover the highest copy number, 1000, and keep stoul far from overflowing.
    if (number.size() <= 4 && std::all_of(number.begin(), number.end(), digit))
      found.emplace_back(std::stoul(std::string(number)), it->path());
  }
  // Sorted by number, so copy 10 comes after copy 2, where names alone would put it before.
  std::sort(found.begin(), found.end());
  std::vector<fs::path> copies;
  for (auto& [copy, file] : found) copies.push_back(std::move(file));
  return copies;
}

std::error_code left_unread_error() {
  static const FilesCategory category;
  // Not 0, which would read as success. The category is static because the error code only points
  // to it.
  return {1, category};
}

StoredRead read_stored(const fs::path& path, std::size_t most) {
  StoredRead stored;
  for (std::size_t attempt = 0;; ++attempt) {
    PickedFile file = read_picked_file(path, most);
    if (!file.error && !file.too_big) {
      stored.outcome = StoredRead::Outcome::read;
      stored.bytes = std::move(file.bytes);
      return stored;
    }
    // Nothing there is an ordinary case: it isn't retried, and the path stays open to
    // write_atomic, so a first save can create the file.
    if (file.error == std::errc::no_such_file_or_directory || file.error == std::errc::not_a_directory)
      return stored;
    if (file.too_big) {
      stored.outcome = StoredRead::Outcome::refused;
      stored.reason = "it's over " + std::to_string(most) + " bytes";
      return stored;
    }
    if (file.error == std::errc::invalid_argument) {
      std::error_code ec;
      stored.outcome = StoredRead::Outcome::refused;
      stored.reason = fs::is_directory(path, ec) ? "it's a folder" : "it isn't a file";
      return stored;
    }
    // Attempts 0 to 2 may wait and go round again; a fourth failure, or one that waiting won't
    // cure, falls through.
    if (attempt < std::size(kRetryWaits) && may_pass(file.error)) {
      std::this_thread::sleep_for(kRetryWaits[attempt]);
      continue;
    }
    stored.outcome = StoredRead::Outcome::failed;
    stored.reason = file.error.message();
    // Nothing takes a path out of the set again, so write_atomic refuses this one for the rest of
    // the run, even if the file becomes readable later.
    keep_unwritten(path);
    return stored;
  }
}

namespace detail {
// Only a refused file is moved, which frees its name for the next save. A failed read says nothing
// about the content, which may be intact, so that file stays put. The caller gets null either way,
// and the log tells why.
std::optional<std::string> read_stored_file(const fs::path& path) {
  StoredRead stored = read_stored(path);
  switch (stored.outcome) {
    case StoredRead::Outcome::read:
      return std::move(stored.bytes);
    case StoredRead::Outcome::missing:
      break;
    case StoredRead::Outcome::refused:
      put_aside(path, stored.reason);
      break;
    case StoredRead::Outcome::failed:
      log::warn("state", "{} can't be read ({}), so it's left where it is", path.string(), stored.reason);
      break;
  }
  return std::nullopt;
}

// A move that fails is only logged; the caller isn't told.
void put_aside(const fs::path& path, const std::string& reason) {
  const PutAside aside = put_file_aside(path);
  if (aside.error) {
    log::warn("state", "{} can't be read ({}), nor put aside: {}", path.string(), reason,
              aside.error.message());
  } else {
    log::warn("state", "{} can't be read ({}), so it's put aside as {}", path.string(), reason,
              aside.path.string());
  }
}
}  // namespace detail

}  // namespace tbn
