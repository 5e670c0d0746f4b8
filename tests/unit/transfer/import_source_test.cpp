/*
 * Checks how a picked path becomes a list of entries and how these are read afterwards.
 * open_picked_source tells a single file, a zip and a folder apart by what is on disk, and the
 * index of an entry in its list is what read_source_entry and read_entry_head take later. That is
 * why order and placeholders matter as much as names. The tests build real archives, links and
 * pipes in a temp folder and compare failures by their sentence. Some change the disk between
 * opening and reading, since a listed file is opened again when it is read.
 */
#include "transfer/import_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "support/temp_dir.h"
#include "support/zip_fixture.h"

namespace tbn::transfer {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;
using testing::zip_bytes;
using testing::ZipItem;

// Keeps order and blank names, so one comparison also covers the position of each entry.
std::vector<std::string> names(const PickedSource& source) {
  std::vector<std::string> listed;
  for (const SourceEntry& entry : source.entries) listed.push_back(entry.name);
  return listed;
}

void make_empty_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  // A fatal assertion needs a function returning void, and it leaves only this helper, not the
  // test that called it.
  ASSERT_GE(fd, 0);
  ::close(fd);
}

void make_sized_file(const fs::path& path, std::uint64_t size) {
  make_empty_file(path);
  // Growing the file fills it with zeros without writing them out here. A failure throws, as no
  // error code is passed.
  fs::resize_file(path, size);
}

std::string refusal(const fs::path& path) {
  const auto opened = open_picked_source(path);
  // Success gives a text no refusal uses, so a source opened by mistake shows up as a plain
  // mismatch.
  return opened.ok() ? "(opened)" : opened.sentence();
}

TEST(SizeWords, RoundsHalvesToEven) {
  // Exact halves go to the even number: 1536 bytes are 1.5 KB and become 2, while 2560 are 2.5 KB
  // and also become 2. Nothing is shown below 1 KB, and gigabytes keep one decimal. The ull suffix
  // matters, as 64 shifted by 30 doesn't fit an int.
  const struct {
    std::uint64_t bytes;
    std::string words;
  } cases[] = {
      {0, "1 KB"},
      {500, "1 KB"},
      {1536, "2 KB"},
      {2560, "2 KB"},
      {48ull << 20, "48 MB"},
      {96ull << 20, "96 MB"},
      {1ull << 30, "1.0 GB"},
      {64ull << 30, "64.0 GB"},
      {static_cast<std::uint64_t>(70.3 * (1ull << 30)), "70.3 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(size_words(c.bytes), c.words) << c.bytes;
}

TEST(ReadLimited, TheLimitItselfPassesOneMoreByteDoesNot) {
  const auto reader = [](std::string text) {
    // The returned reader owns its text and its place in it, so each call carries on where the
    // last stopped and gives 0 at the end.
    return [text, at = std::size_t{0}](std::span<char> buffer) mutable -> app::Result<std::size_t> {
      const std::size_t n = std::min(buffer.size(), text.size() - at);
      std::copy_n(text.data() + at, n, buffer.data());
      at += n;
      return n;
    };
  };
  const auto exact = read_limited(reader("abcde"), 5);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact.value(), "abcde");
  // Six bytes against a limit of five: the reader must be asked for more than the limit to notice.
  // The sentence says 1 KB because that is the smallest size the wording has.
  const auto over = read_limited(reader("abcdef"), 5);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.sentence(), "more than the 1 KB a file in it can be");
  const auto broken =
      read_limited([](std::span<char>) -> app::Result<std::size_t> { return app::Failure("gone"); }, 5);
  EXPECT_EQ(broken.sentence(), "can't read it: gone");
}

TEST(OpenPickedSource, TheKindIsToldByTheContent) {
  TempDir dir;
  // Names and contents are crossed on purpose: text in a .zip, and an archive in a .csv.
  write_file(dir.path() / "logbook.zip", "Date,From,To\n");
  ASSERT_TRUE(testing::write_zip(dir.path() / "export.csv", {{"flights.json", "[]"}}));
  // Starts like an archive, so it is treated as one, but has no end record and can't be listed.
  write_file(dir.path() / "short.zip", std::string("PK\x03\x04", 4) + "123456");
  // An archive of nothing but an end record is valid, and opens with no entries.
  write_file(dir.path() / "empty.zip", zip_bytes({}));

  const auto text = open_picked_source(dir.path() / "logbook.zip");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value().kind, PickedSource::Kind::file);
  EXPECT_EQ(names(text.value()), std::vector<std::string>{"logbook.zip"});
  EXPECT_EQ(text.value().entries[0].size, 13u);
  const auto read = read_source_entry(text.value(), 0, single_file_limit);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value(), "Date,From,To\n");

  const auto zip = open_picked_source(dir.path() / "export.csv");
  ASSERT_TRUE(zip.ok());
  EXPECT_EQ(zip.value().kind, PickedSource::Kind::zip);
  EXPECT_EQ(names(zip.value()), std::vector<std::string>{"flights.json"});
  EXPECT_EQ(read_source_entry(zip.value(), 0, entry_limit).value(), "[]");
  EXPECT_EQ(read_entry_head(zip.value(), 0), "[]");
  // An index past the end gives a failure, not a crash. The rfind from position 0 tests just the
  // start of the sentence, as the rest isn't fixed here.
  EXPECT_EQ(read_source_entry(zip.value(), 1, entry_limit).sentence().rfind("can't read it: ", 0), 0u);

  EXPECT_EQ(refusal(dir.path() / "short.zip"), "it isn't a zip that can be read");
  const auto empty = open_picked_source(dir.path() / "empty.zip");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().entries.empty());
  EXPECT_EQ(refusal(dir.path() / "missing.zip").rfind("can't open it: ", 0), 0u);
}

TEST(OpenPickedSource, EndRecordFoundBehindTheLongestComment) {
  TempDir dir;
  const fs::path path = dir.path() / "commented.zip";
  // The comment itself holds an end record's signature; the one searched from the end wins.
  std::string comment = "PK\x05\x06";
  // The comment's length field has 16 bits, so 65535 is the longest. The 22-byte end record then
  // starts 65557 bytes before the end of the file, and the search has to reach back that far.
  comment.resize(65535, 'c');
  ASSERT_TRUE(testing::write_zip(path, {{"a.json", "{}"}}, comment));
  const auto opened = open_picked_source(path);
  ASSERT_TRUE(opened.ok()) << opened.sentence();
  EXPECT_EQ(names(opened.value()), std::vector<std::string>{"a.json"});
}

TEST(OpenPickedSource, EntryCountsAreJudgedBeforeTheDirectoryIsRead) {
  TempDir dir;
  // Exactly the number still accepted. It is also more than the 65535 a plain end record can
  // count, so the zip64 records have to be read.
  std::vector<ZipItem> items(200000);
  for (std::size_t i = 0; i < items.size(); ++i) items[i].name = "f" + std::to_string(i) + ".json";
  write_file(dir.path() / "most.zip", zip_bytes(items));
  items.emplace_back("one-more.json");
  write_file(dir.path() / "more.zip", zip_bytes(items));

  const auto most = open_picked_source(dir.path() / "most.zip");
  ASSERT_TRUE(most.ok()) << most.sentence();
  EXPECT_EQ(most.value().entries.size(), 200000u);
  EXPECT_EQ(most.value().entries.back().name, "f199999.json");
  EXPECT_EQ(refusal(dir.path() / "more.zip"), "it has more in it than an export would (200001 files)");

  // A plain end record claiming a bigger directory than any export's.
  std::string crafted = zip_bytes({});
  // Bytes 12 to 15 of the end record hold the size of the central directory, here set to about 2
  // GB. The entry count stays 0, which is why the refusal speaks of 0 files.
  crafted[12] = crafted[13] = crafted[14] = crafted[15] = '\x7F';
  write_file(dir.path() / "huge-directory.zip", crafted);
  EXPECT_EQ(refusal(dir.path() / "huge-directory.zip"), "it has more in it than an export would (0 files)");
}

TEST(OpenPickedSource, UnusableNamesKeepTheirPlaceWithNoName) {
  TempDir dir;
  std::vector<ZipItem> items;
  // The first four are brought to one form, with forward slashes and without empty or "." parts
  // inside. The other five, with a leading "." or "/", a "..", a drive letter or a trailing slash,
  // lose their name.
  for (const std::string_view name :
       {"flights/a.json", "flights\\b.json", "flights//c.json", "flights/./d.json", "./e.json", "a/../f.json",
        "/g.json", "C:h.json", "dir/"}) {
    items.emplace_back(std::string(name), "[]");
  }
  // The upper 16 bits of the external attributes hold the Unix mode, and 0120777 marks a symbolic
  // link, so the entry's content is the path it points to.
  items.emplace_back("link.json", "flights/a.json").external = 0120777u << 16;
  // The length is given because the literal would otherwise end at the zero byte and become plain
  // "nul".
  items.emplace_back(std::string("nul\0.json", 9), "[]");
  // Link bits in the mode of an entry made on another system mean nothing.
  ZipItem& dos = items.emplace_back("dos.json", "[]");
  // The high byte of made_by names the system, and 0 isn't Unix, so the mode below isn't read as
  // one. The reference stays valid only while nothing more is added to items.
  dos.made_by = 0x0014;
  dos.external = 0120777u << 16;
  write_file(dir.path() / "names.zip", zip_bytes(items));
  const auto opened = open_picked_source(dir.path() / "names.zip");
  ASSERT_TRUE(opened.ok()) << opened.sentence();
  EXPECT_EQ(names(opened.value()),
            (std::vector<std::string>{"flights/a.json", "flights/b.json", "flights/c.json", "flights/d.json",
                                      "", "", "", "", "", "", "", "dos.json"}));
  // Entry 9 is the link, nameless but with its 14 bytes counted: an unusable entry is blanked, not
  // removed, so the indexes after it still fit the archive.
  EXPECT_EQ(opened.value().entries[9].size, 14u);
}

TEST(OpenPickedSource, ArchiveWithSharedDataIsRefused) {
  TempDir dir;
  const std::string zeros(1 << 20, '\0');
  std::vector<ZipItem> items;
  for (int i = 0; i < 6; ++i) {
    ZipItem& item = items.emplace_back("copy" + std::to_string(i) + ".json", zeros);
    item.deflate = true;
    // The later five point at the data of item 0, so the archive would unpack to six times 1 MiB
    // from one stored copy. It is refused on opening, before anything is inflated.
    if (i > 0) item.shares = 0;
  }
  write_file(dir.path() / "bomb.zip", zip_bytes(items));
  EXPECT_EQ(refusal(dir.path() / "bomb.zip"), "it isn't a zip that can be read: its entries overlap");
}

TEST(ReadSourceEntry, EncryptionAndTheInflationRatio) {
  TempDir dir;
  const std::string two_million(2000000, 'x');
  const std::string compressed = testing::raw_deflate(two_million);
  // The padding below is an unsigned subtraction and would wrap to a huge number if the data were
  // larger than this.
  ASSERT_LT(compressed.size(), 4987u);
  std::vector<ZipItem> items(4);
  items[0] = ZipItem("secret.json", "[]");
  items[0].flags = 1;
  items[1] = ZipItem("ratio-400.json", two_million);
  // Padded to 5000 bytes, two million come out at exactly 400 to 1, which is still allowed. At
  // 4987 bytes the ratio is just over 401 and is refused.
  items[1].padding = 5000 - compressed.size();
  items[2] = ZipItem("ratio-401.json", two_million);
  items[2].padding = 4987 - compressed.size();
  // A single repeated letter shrinks past 400 to 1 as well, yet this entry can be read: at 1 MiB
  // the ratio isn't held against it.
  items[3] = ZipItem("exactly-1mib.json", std::string(1 << 20, 'y'));
  for (ZipItem& item : items) item.deflate = item.name != "secret.json";
  write_file(dir.path() / "ratios.zip", zip_bytes(items));
  const auto opened = open_picked_source(dir.path() / "ratios.zip");
  ASSERT_TRUE(opened.ok()) << opened.sentence();
  const PickedSource& source = opened.value();
  // The content is plain text; the flag bit alone leads to the refusal. It comes on reading, so
  // one encrypted entry doesn't keep the others from being used.
  EXPECT_EQ(read_source_entry(source, 0, entry_limit).sentence(), "it's encrypted");
  const auto at_400 = read_source_entry(source, 1, entry_limit);
  ASSERT_TRUE(at_400.ok()) << at_400.sentence();
  EXPECT_EQ(at_400.value(), two_million);
  EXPECT_EQ(read_source_entry(source, 2, entry_limit).sentence(),
            "it inflates far too much to be what it says");
  EXPECT_TRUE(read_source_entry(source, 3, entry_limit).ok());
  // One byte under the entry's size. The limit of 1048575 bytes rounds to 1024 KB in the sentence.
  const auto limited = read_source_entry(source, 3, (1 << 20) - 1);
  EXPECT_EQ(limited.sentence(), "more than the 1024 KB a file in it can be");
}

TEST(OpenPickedSource, FolderWalkOrderDepthAndLinks) {
  TempDir dir;
  const fs::path root = dir.path() / "export";
  fs::create_directories(root / "a");
  write_file(root / "b.json", "b");
  write_file(root / "a.json", "a");
  write_file(root / "a" / "z.json", "z");
  fs::path deep = root;
  // Eight nested folders with a file in each. The list below ends with the seventh, so the eighth
  // shows where the walk stops.
  for (int level = 1; level <= 8; ++level) {
    deep /= "l" + std::to_string(level);
    fs::create_directories(deep);
    write_file(deep / ("at" + std::to_string(level) + ".json"), "x");
  }
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "far.json", "far");
  // One link to a folder and one to a file. Neither may appear in the list, or the walk would
  // leave the picked folder.
  fs::create_directory_symlink(elsewhere, root / "junction");
  fs::create_symlink(elsewhere / "far.json", root / "link.json");

  const auto opened = open_picked_source(root);
  ASSERT_TRUE(opened.ok()) << opened.sentence();
  const PickedSource& source = opened.value();
  EXPECT_EQ(source.kind, PickedSource::Kind::folder);
  // Each folder is sorted by its own names, so "a" and what is in it come before "a.json". Sorting
  // whole paths as text would turn that round, as "." comes before "/".
  EXPECT_EQ(names(source),
            (std::vector<std::string>{"a/z.json", "a.json", "b.json", "l1/at1.json", "l1/l2/at2.json",
                                      "l1/l2/l3/at3.json", "l1/l2/l3/l4/at4.json", "l1/l2/l3/l4/l5/at5.json",
                                      "l1/l2/l3/l4/l5/l6/at6.json", "l1/l2/l3/l4/l5/l6/l7/at7.json"}));
  EXPECT_EQ(source.entries[1].size, 1u);
  EXPECT_EQ(read_source_entry(source, 0, entry_limit).value(), "z");
  EXPECT_EQ(read_source_entry(source, 10, entry_limit).sentence(), "no such file");

  // A listed file swapped for a link isn't followed.
  fs::remove(root / "b.json");
  // The list was made before the swap, so the link has to be noticed when the file is opened.
  // ELOOP is what the system reports for a link it was told not to follow.
  fs::create_symlink(elsewhere / "far.json", root / "b.json");
  EXPECT_EQ(read_source_entry(source, 2, entry_limit).sentence(),
            "can't read it: " + std::error_code(ELOOP, std::generic_category()).message());
}

TEST(OpenPickedSource, FolderSizesAndTheEntryLimit) {
  TempDir dir;
  make_sized_file(dir.path() / "exact.json", entry_limit);
  // Opening lists the file in spite of its size; the limit applies on reading, where one byte too
  // many is enough.
  make_sized_file(dir.path() / "over.json", entry_limit + 1);
  const auto opened = open_picked_source(dir.path());
  ASSERT_TRUE(opened.ok());
  const auto exact = read_source_entry(opened.value(), 0, entry_limit);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact.value().size(), entry_limit);
  EXPECT_EQ(read_source_entry(opened.value(), 1, entry_limit).sentence(),
            "more than the 48 MB a file in it can be");
}

TEST(OpenPickedSource, PipesAnswerAtOnce) {
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.csv";
  // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
  // open would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(refusal(fifo), "can't open it: it isn't a file");

  write_file(dir.path() / "flights.json", "[]");
  const auto opened = open_picked_source(dir.path());
  ASSERT_TRUE(opened.ok());
  ASSERT_EQ(names(opened.value()), (std::vector<std::string>{"flights.json", "pipe.csv"}));
  // In a folder the pipe is listed like a file and fails only on reading. read_entry_head has no
  // failure to report and gives an empty text.
  EXPECT_EQ(read_source_entry(opened.value(), 1, entry_limit).sentence(), "can't read it: it isn't a file");
  EXPECT_EQ(read_entry_head(opened.value(), 1), "");

  // A listed file replaced by a pipe after the listing.
  fs::remove(dir.path() / "flights.json");
  ASSERT_EQ(::mkfifo((dir.path() / "flights.json").c_str(), 0600), 0);
  // The type must be checked on the file as it is now, since the list still knows it as a regular
  // file.
  EXPECT_EQ(read_source_entry(opened.value(), 0, entry_limit).sentence(), "can't read it: it isn't a file");
}

TEST(OpenPickedSource, FolderOfMoreFilesThanAnExport) {
  TempDir dir;
  fs::create_directories(dir.path() / "sub");
  for (std::size_t i = 0; i < source_file_limit; ++i) {
    // The files are split between the folder and its subfolder, so the limit has to count the
    // whole walk and not each folder by itself.
    make_empty_file(dir.path() / (i % 2 ? "sub" : "") / ("f" + std::to_string(i)));
  }
  const auto full = open_picked_source(dir.path());
  ASSERT_TRUE(full.ok()) << full.sentence();
  EXPECT_EQ(full.value().entries.size(), source_file_limit);
  // One file above the limit refuses the folder. Unlike for a zip, the sentence gives no number.
  make_empty_file(dir.path() / "sub" / "one-more");
  EXPECT_EQ(refusal(dir.path()), "it has more in it than an export would");
}

}  // namespace
}  // namespace tbn::transfer
