/*
 * Opens what was picked as a PickedSource and reads its entries one at a time. A folder is walked,
 * a file that starts like a zip has its end record and entry ranges checked, and anything else
 * becomes a source with one entry. Entries are addressed by position: libzip's index for a zip,
 * the place in the sorted files for a folder, so neither list may be reordered or thinned out.
 * Whole reads and head reads both go through with_entry, which holds the zip's lock throughout;
 * other sources are opened afresh for each read.
 */
#include "transfer/import_source.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/helpers.h"
#include "platform/unique_fd.h"
#include "transfer/import_zip.h"

namespace tbn::transfer {

// The zip reader is not safe from two threads at once; the lock keeps one reading at a time.
struct OpenZip {
  explicit OpenZip(zip_t* opened) : archive(opened) {}
  // Not copyable, because the destructor gives the archive up and two owners would do so twice.
  OpenZip(const OpenZip&) = delete;
  OpenZip& operator=(const OpenZip&) = delete;
  // Discarding closes the archive and its descriptor without writing anything back.
  ~OpenZip() { zip_discard(archive); }
  zip_t* archive;
  std::mutex lock;
};

namespace {

namespace fs = std::filesystem;
using platform::UniqueFd;

// with_entry judges the ratio only above this size, so a small file of much repeated text isn't
// refused for packing well.
constexpr std::uint64_t ratio_floor = 1ull << 20;
constexpr std::uint64_t ratio_limit = 400;
constexpr std::size_t read_chunk = 1 << 16;
const std::string not_a_zip = "it isn't a zip that can be read";

std::string system_words(int error) {
  return std::error_code(error, std::generic_category()).message();
}

struct OpenFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens a regular file only: a pipe or a device opened without O_NONBLOCK could block for good.
app::Result<OpenFile> open_regular(const fs::path& path, int flags, std::string_view refusal) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags));
  if (fd.get() < 0) return app::Failure(std::string(refusal) + system_words(errno));
  struct stat info {};
  // Asks the open descriptor rather than the path, so the file judged is the very one that will be
  // read.
  if (::fstat(fd.get(), &info) != 0) return app::Failure(std::string(refusal) + system_words(errno));
  if (!S_ISREG(info.st_mode)) return app::Failure(std::string(refusal) + "it isn't a file");
  return OpenFile{std::move(fd), static_cast<std::uint64_t>(info.st_size)};
}

// Up to `size` bytes at `offset`; fewer where the file ends.
app::Result<std::string> read_at(int fd, std::uint64_t offset, std::uint64_t size) {
  // The whole buffer is allocated up front, so callers must bound the size first, as
  // check_end_record does for the directory.
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    // pread leaves the file position alone, which matters because the zip reader's duplicate
    // descriptor shares that position with this one.
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return app::Failure(system_words(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Holds the bare descriptor without owning it, so the OpenFile must outlive the reader; with_entry
// keeps it until the use is over.
ByteReader file_reader(int fd) {
  return [fd](std::span<char> buffer) -> app::Result<std::size_t> {
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return app::Failure(system_words(errno));
    }
  };
}

std::string zip_words(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied into a string because the text may belong to the error, which is freed on the next
  // line.
  std::string words = zip_error_strerror(&error);
  zip_error_fini(&error);
  return words;
}

// The end record's figures, judged before the zip reader builds its directory from them.
app::Result<zip::EndRecord> check_end_record(int fd, std::uint64_t size) {
  // Capped at the file's size so the offset can't go below zero: a file of 100 bytes is read from
  // 0.
  const std::uint64_t tail_size = std::min<std::uint64_t>(size, zip::end_search_size);
  auto tail = read_at(fd, size - tail_size, tail_size);
  if (!tail.ok()) return app::Failure(tail.sentence());
  if (size < zip::end_record_size) return app::Failure(not_a_zip);
  auto end = zip::find_end_record(tail.value());
  if (!end) return app::Failure(not_a_zip);
  const auto zip64_at = zip::zip64_record_offset(tail.value(), *end);
  // The offset is compared with the size first, so the subtraction can't wrap. A record that
  // wouldn't fit in the file is passed over and the plain end record's figures stand.
  if (zip64_at && *zip64_at <= size && size - *zip64_at >= zip::zip64_record_size) {
    auto record = read_at(fd, *zip64_at, zip::zip64_record_size);
    if (!record.ok()) return app::Failure(record.sentence());
    zip::apply_zip64_record(record.value(), *end);
  }
  // Also bounds the buffer list_zip allocates for the directory and the number of entries it
  // makes.
  if (end->entries > source_file_limit || end->directory_size > zip_directory_limit) {
    return app::Failure(fmt::format("it has more in it than an export would ({} files)", end->entries));
  }
  return *end;
}

// Stops at the largest value instead of wrapping round to a small one: UINT64_MAX plus 1 stays
// UINT64_MAX.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// One entry per directory entry the zip reader read, in its order; an entry whose local header
// doesn't read keeps its place with no name. Entries whose data overlap refuse the archive: one
// stretch of compressed bytes named many times would inflate far beyond what each entry says.
app::Result<std::vector<SourceEntry>> list_zip(int fd, zip_t* archive, const zip::EndRecord& end) {
  const zip_int64_t count = std::max<zip_int64_t>(zip_get_num_entries(archive, 0), 0);
  auto directory = read_at(fd, end.directory_offset, end.directory_size);
  // A directory that can't be read is passed on as empty text; entries the result doesn't cover
  // take their size from libzip below and stay without a name.
  const auto raw = zip::read_directory(directory.ok() ? directory.value() : std::string(),
                                       static_cast<std::uint64_t>(count));
  std::vector<SourceEntry> entries(static_cast<std::size_t>(count));
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  ranges.reserve(raw.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i >= raw.size()) {
      zip_stat_t stat;
      zip_stat_init(&stat);
      if (zip_stat_index(archive, i, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
        entries[i].size = stat.size;
      continue;
    }
    const zip::DirectoryEntry& stored = raw[i];
    entries[i].size = stored.size;
    const auto header = read_at(fd, stored.local_offset, zip::local_header_size);
    const auto data = header.ok() ? zip::local_data_start(header.value(), stored.local_offset) : std::nullopt;
    if (!data) continue;
    entries[i].name = zip::listed_name(stored);
    // The range runs from the local header to the end of the compressed data. The stored size is
    // only the archive's claim, and a sum that wrapped would make a huge entry look short and hide
    // an overlap.
    ranges.emplace_back(stored.local_offset, saturating_add(*data, stored.compressed));
  }
  if (zip::ranges_overlap(std::move(ranges))) return app::Failure(not_a_zip + ": its entries overlap");
  return entries;
}

app::Result<PickedSource> open_zip(const fs::path& path, OpenFile file) {
  if (file.size > zip_file_limit) {
    return app::Failure(fmt::format("it's {}, more than the {} a zip can be here", size_words(file.size),
                                    size_words(zip_file_limit)));
  }
  auto end = check_end_record(file.fd.get(), file.size);
  if (!end.ok()) return app::Failure(end.sentence());
  // libzip takes over the descriptor it is given, while list_zip still reads through the first
  // one. Until the archive has opened, reader_fd closes the duplicate on failure.
  UniqueFd reader_fd(::fcntl(file.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (reader_fd.get() < 0) return app::Failure(system_words(errno));
  int code = 0;
  zip_t* archive = zip_fdopen(reader_fd.get(), ZIP_RDONLY, &code);
  if (!archive) return app::Failure(not_a_zip + ": " + zip_words(code));
  reader_fd.release();  // the archive owns it now
  PickedSource source;
  source.kind = PickedSource::Kind::zip;
  source.path = path;
  // Owned by the source before the listing, so a refusal from list_zip still discards the archive.
  source.zip = std::make_shared<OpenZip>(archive);
  auto entries = list_zip(file.fd.get(), archive, end.value());
  if (!entries.ok()) return app::Failure(entries.sentence());
  source.entries = std::move(entries.value());
  return source;
}

// Depth first, without recursion; links (and so junctions) are neither followed nor listed.
app::Result<PickedSource> walk_folder(const fs::path& folder) {
  std::vector<std::pair<fs::path, int>> pending{{folder, 0}};
  std::vector<fs::path> files;
  while (!pending.empty()) {
    auto [dir, level] = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    // An error here or while stepping on ends this folder only; the files found so far stay and
    // the walk goes on with the others.
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      std::error_code status_error;
      const fs::file_status status = it->symlink_status(status_error);
      if (status_error || fs::is_symlink(status)) continue;
      if (fs::is_directory(status)) {
        // The picked folder is level 0. Files at level 7 are still listed, but folders below that
        // are left out without an error.
        if (level < folder_depth_limit) pending.emplace_back(it->path(), level + 1);
        continue;
      }
      // Tested before adding, so exactly 200000 files pass and the next one refuses the folder.
      if (files.size() == source_file_limit) return app::Failure("it has more in it than an export would");
      files.push_back(it->path());
    }
  }
  // Part by part, each part by its bytes: a/b comes before a.txt.
  std::sort(files.begin(), files.end());
  PickedSource source;
  source.kind = PickedSource::Kind::folder;
  source.path = folder;
  // Sizes are taken from the sorted list before it is moved away, so an entry and its path share a
  // position. Sorting matters because directory order isn't fixed, while the preview's positions
  // are used again by the import.
  source.entries = entry_sizes(folder, files);
  source.files = std::move(files);
  return source;
}

// Runs `use` on a reader of the entry, with the entry open for as long as it runs.
template <class Use>
app::Result<std::string> with_entry(const PickedSource& source, std::size_t position, bool whole, Use&& use) {
  if (source.kind != PickedSource::Kind::zip) {
    const bool in_folder = source.kind == PickedSource::Kind::folder;
    if (in_folder && position >= source.files.size()) return app::Failure("no such file");
    if (!in_folder && position > 0) return app::Failure("no such file");
    // A folder's file that has become a link since the walk is refused, as the walk lists no
    // links. A file picked on its own may be reached through one.
    auto file = open_regular(in_folder ? source.files[position] : source.path, in_folder ? O_NOFOLLOW : 0,
                             "can't read it: ");
    if (!file.ok()) return app::Failure(file.sentence());
    return use(file_reader(file.value().fd.get()));
  }
  // Held until the function returns, so it covers the whole use of the entry and the reading of
  // the archive's error text.
  std::lock_guard held(source.zip->lock);
  zip_t* archive = source.zip->archive;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, position, 0, &stat) != 0) {
    return app::Failure(std::string("can't read it: ") + zip_strerror(archive));
  }
  // Skipped for a head read, which takes 64 bytes at most however far the entry would inflate.
  if (whole) {
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
      return app::Failure("it's encrypted");
    // At least 1, so an entry claiming no compressed bytes can't divide by zero. 500 MB from 1 MB
    // gives 500 and is refused; 300 MB from 1 MB gives 300 and goes on to the caller's own limit.
    const std::uint64_t compressed = std::max<std::uint64_t>(stat.comp_size, 1);
    if (stat.size > ratio_floor && stat.size / compressed > ratio_limit)
      return app::Failure("it inflates far too much to be what it says");
  }
  zip_file_t* entry = zip_fopen_index(archive, position, 0);
  if (!entry) return app::Failure(std::string("can't read it: ") + zip_strerror(archive));
  const ByteReader read = [entry](std::span<char> buffer) -> app::Result<std::size_t> {
    const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
    if (n < 0) return app::Failure(zip_file_strerror(entry));
    return static_cast<std::size_t>(n);
  };
  // The entry must stay open until the use is done; the bytes come back in a string of their own,
  // so closing it afterwards doesn't touch them.
  auto bytes = use(read);
  zip_fclose(entry);
  return bytes;
}

}  // namespace

app::Result<PickedSource> open_picked_source(const fs::path& path) {
  // stat follows links, so a picked link to a folder is walked as that folder.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return app::Failure("can't open it: " + system_words(errno));
  if (S_ISDIR(info.st_mode)) return walk_folder(path);
  auto file = open_regular(path, 0, "can't open it: ");
  if (!file.ok()) return app::Failure(file.sentence());
  const auto head = read_at(file.value().fd.get(), 0, 4);
  if (head.ok() && zip::starts_like_zip(head.value())) return open_zip(path, std::move(file.value()));
  PickedSource source;
  source.kind = PickedSource::Kind::file;
  source.path = path;
  source.entries.push_back({file_name_text(path).value_or(""), file.value().size});
  return source;
}

app::Result<std::string> read_source_entry(const PickedSource& source, std::size_t position,
                                           std::uint64_t limit) {
  return with_entry(source, position, true,
                    [limit](const ByteReader& read) { return read_limited(read, limit); });
}

std::string read_entry_head(const PickedSource& source, std::size_t position) {
  auto head = with_entry(source, position, false, [](const ByteReader& read) -> app::Result<std::string> {
    std::string bytes(head_size, '\0');
    std::size_t got = 0;
    // One read may bring fewer bytes than asked for, so it goes on until the 64 are full or the
    // entry ends.
    while (got < bytes.size()) {
      auto n = read(std::span<char>(bytes.data() + got, bytes.size() - got));
      if (!n.ok()) return app::Failure(n.sentence());
      if (n.value() == 0) break;
      got += n.value();
    }
    bytes.resize(got);
    return bytes;
  });
  return head.ok() ? std::move(head.value()) : std::string();
}

app::Result<std::string> read_limited(const ByteReader& read, std::uint64_t limit) {
  // Reads one byte past the limit at most, enough to tell a full entry from one too long: with a
  // limit of 100, the 101st byte refuses it without reading the rest. The capped sum keeps the
  // largest limit from wrapping to 0, which would read nothing.
  const std::uint64_t most = saturating_add(limit, 1);
  std::string bytes;
  while (bytes.size() < most) {
    const std::size_t old = bytes.size();
    bytes.resize(old + static_cast<std::size_t>(std::min<std::uint64_t>(read_chunk, most - old)));
    auto got = read(std::span<char>(bytes.data() + old, bytes.size() - old));
    if (!got.ok()) return app::Failure("can't read it: " + got.sentence());
    // Cut back to what arrived, so the next round appends right after it and no padding is left at
    // the end.
    bytes.resize(old + got.value());
    if (got.value() == 0) break;
  }
  if (bytes.size() > limit) {
    return app::Failure(fmt::format("more than the {} a file in it can be", size_words(limit)));
  }
  return bytes;
}

std::string size_words(std::uint64_t bytes) {
  const double n = static_cast<double>(bytes);
  // nearbyint rounds a half to the even neighbour.
  const auto whole = [](double v) { return static_cast<std::uint64_t>(std::nearbyint(v)); };
  // Never below 1 KB, even for 0 bytes. 2560 bytes are 2.5 KB and give "2 KB".
  if (bytes < (1ull << 20)) return fmt::format("{} KB", whole(std::max(n / 1024, 1.0)));
  if (bytes < (1ull << 30)) return fmt::format("{} MB", whole(n / 1048576));
  // Rounded in tenths: 1.25 GB is 12.5 tenths, which goes to 12 and gives "1.2 GB".
  return fmt::format("{:.1f} GB", std::nearbyint(n / 1073741824 * 10) / 10);
}

}  // namespace tbn::transfer
