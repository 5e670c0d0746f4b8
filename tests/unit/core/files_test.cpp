/*
 * Checks how JSON records and raw bytes are loaded, saved, staged and put aside on a real file
 * system. Each fixture test gets a folder of its own, plants files, links, folders or a FIFO
 * there, calls the code, then compares bytes, the names left in the folder, or both, so that a
 * leftover temporary shows up. A returned std::error_code that tests false means success. Some
 * tests change state of the whole process, such as the umask, a resource limit or a signal's
 * handling, and put it back before they look at the results.
 */
#include "core/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/stored_files.h"
#include "support/file_rights.h"

namespace fs = std::filesystem;

namespace {

struct Stored {
  std::string name;
  std::uint32_t count = 0;
  static constexpr auto describe() {
    using namespace tbn::rec;
    // Only count has a default, so {"name":"kept"} reads while {"count":1} is refused for its
    // missing name; the tests below use both texts.
    return record("Stored", member("name", &Stored::name), member("count", &Stored::count, defaulted));
  }
};

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at once apart, and the test's name keeps tests of
    // one program apart.
    dir_ = fs::temp_directory_path() / ("tbn-files-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a killed run with the same process id may have left; a folder that isn't there
    // is no error.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // next call sees the bytes.
  static void put(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }
  // Gives names rather than a count, so a failed comparison shows which file was unexpected.
  // Folders and links are listed too.
  static std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }
  // A file that can't be opened gives an empty string, so whether a file is there has to be
  // checked by other means.
  static std::string get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST(FilePaths, ExtensionRule) {
  // Each row holds a path, its temporary, and its first and second put-aside names. The last
  // extension alone is cut off: index.bad.json becomes index.bad, then index.bad.bad.json. A
  // put-aside name ends in .bad.json even when the file was a .key or had no extension.
  const std::tuple<std::string_view, std::string_view, std::string_view, std::string_view> cases[] = {
      {"/d/plan.json", "/d/plan.XXXXXX.tmp", "/d/plan.bad.json", "/d/plan.2.bad.json"},
      {"/d/index.bad.json", "/d/index.bad.XXXXXX.tmp", "/d/index.bad.bad.json", "/d/index.bad.2.bad.json"},
      {"/d/diagnostics.key", "/d/diagnostics.XXXXXX.tmp", "/d/diagnostics.bad.json",
       "/d/diagnostics.2.bad.json"},
      {"/d/name", "/d/name.XXXXXX.tmp", "/d/name.bad.json", "/d/name.2.bad.json"},
  };
  for (const auto& [path, tmp, aside, second] : cases) {
    EXPECT_EQ(tbn::temporary_path(path), fs::path(tmp));
    EXPECT_EQ(tbn::put_aside_path(path), fs::path(aside));
    EXPECT_EQ(tbn::put_aside_path(path, 2), fs::path(second));
  }
  // The second argument takes the place of the tmp ending.
  EXPECT_EQ(tbn::temporary_path("/d/20260615-120000.json", "importing"),
            fs::path("/d/20260615-120000.XXXXXX.importing"));
}

TEST_F(Files, MissingFileIsNothingAndSilent) {
  tbn::log::Capture capture;
  // A file that was never saved is an ordinary case: no value comes back and nothing is logged.
  EXPECT_FALSE(tbn::load_json<Stored>(dir_ / "plan.json"));
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(Files, UnreadableFileIsPutAsideBesideTheEarlierOnes) {
  const fs::path file = dir_ / "index.json";
  // Takes the first put-aside name, so the broken file has to go to index.2.bad.json and this one
  // must keep its bytes.
  put(dir_ / "index.bad.json", "older");
  // Looks like a copy of index.json but belongs to a file named index.json.json, so it must not
  // turn up in the list of copies below.
  put(dir_ / "index.json.bad.json", "another file's");
  put(file, "{");
  tbn::log::Capture capture;
  EXPECT_FALSE(tbn::load_json<Stored>(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(get(dir_ / "index.bad.json"), "older");
  EXPECT_EQ(get(dir_ / "index.2.bad.json"), "{");
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  EXPECT_EQ(records[0].target, "tailbeacon::state");
  EXPECT_EQ(records[0].text, file.string() +
                                 " can't be read (EOF while parsing an object at line 1 column 1), " +
                                 "so it's put aside as " + (dir_ / "index.2.bad.json").string());

  // A second broken file under the same name: the unnumbered name and number 2 are taken, so it
  // gets 3.
  put(file, "[");
  EXPECT_FALSE(tbn::load_json<Stored>(file));
  EXPECT_EQ(get(dir_ / "index.3.bad.json"), "[");
  EXPECT_EQ(
      tbn::put_aside_copies(file),
      (std::vector<fs::path>{dir_ / "index.bad.json", dir_ / "index.2.bad.json", dir_ / "index.3.bad.json"}));
}

// Anything but a file where the file should be is put aside, and a FIFO doesn't hold the read up.
TEST_F(Files, AFolderOrAFifoInPlaceOfTheFileIsPutAside) {
  const fs::path file = dir_ / "hangar.json";
  // The order matters to the checks after the loop: the folder goes first and takes
  // hangar.bad.json, which leaves hangar.2.bad.json for the FIFO.
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "folder" : "FIFO");
    if (folder) {
      fs::create_directories(file / "inside");
    } else {
      // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
      // here forever.
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    }
    tbn::log::Capture capture;
    EXPECT_FALSE(tbn::load_json<Stored>(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(capture.contains(folder ? "(it's a folder), so it's put aside as"
                                        : "(it isn't a file), so it's put aside as"));
    ASSERT_FALSE(tbn::save_json(file, Stored{"x", 1})) << "the next save writes the file";
    EXPECT_EQ(tbn::load_json<Stored>(file)->name, "x");
    // Frees the path, so the next round can put its own kind of thing there.
    fs::remove(file);
  }
  // The inner folder came along, so the folder was moved whole.
  EXPECT_TRUE(fs::is_directory(dir_ / "hangar.bad.json" / "inside"));
  EXPECT_EQ(fs::status(dir_ / "hangar.2.bad.json").type(), fs::file_type::fifo);
}

// A file the system can't read is no broken file: it stays where it is, untouched for the rest of the
// run, whatever the module then saves.
TEST_F(Files, AFileTheSystemCantReadStaysWhereItIsAndIsNotWrittenOver) {
  // A way to make reading fail: set brings the fault about, undo takes it back, and error is the
  // system's text expected in the log.
  struct Fault {
    const char* name;
    const char* error;
    std::function<void(const fs::path&)> set;
    std::function<void(const fs::path&)> undo;
  };
  // Filled by set and emptied by undo, so the guard lives just as long as the fault.
  std::optional<tbn::testing::NoReadRight> no_right;
  std::vector<int> spare;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  const Fault faults[] = {
      {"no right to read", "Permission denied", [&](const fs::path& file) { no_right.emplace(file); },
       [&](const fs::path&) { no_right.reset(); }},
      {"no descriptor left", "Too many open files",
       [&](const fs::path&) {
         // Starts from a copy so that the hard limit stays as it was; lowering that too would keep
         // an ordinary user from raising the soft limit again.
         rlimit limited = before;
         limited.rlim_cur = 64;
         // A fatal assertion returns from the lambda alone, which is why the lambda must return
         // void.
         ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limited), 0);
         // Opens until the system refuses. Every descriptor number below 64 is then in use, and
         // the next open in this process fails as well.
         for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) spare.push_back(fd);
       },
       [&](const fs::path&) {
         for (int fd : spare) ::close(fd);
         spare.clear();
         ::setrlimit(RLIMIT_NOFILE, &before);
       }},
  };
  // Folders nobody may change either way, so that a put-aside can't be what fails.
  fs::permissions(dir_, fs::perms::all);
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    // A name of its own: the run remembers which files it left.
    const fs::path file = dir_ / (std::string(fault.name) + ".json");
    // This text would read well, so a failed load can come from the fault alone and not from the
    // content.
    put(file, R"({"name":"kept"})");
    tbn::log::Capture capture;
    fault.set(file);
    const auto loaded = tbn::load_json<Stored>(file);
    // Comes before the checks, which have to open the file and list the folder themselves.
    fault.undo(file);
    EXPECT_FALSE(loaded);
    // Neither a put-aside copy nor a temporary has appeared beside the file.
    EXPECT_EQ(names_in(dir_), std::set<std::string>{file.filename().string()});
    EXPECT_TRUE(
        capture.contains(file.string() + " can't be read (" + fault.error + "), so it's left where it is"));
    // The file can be read again by now, so this refusal rests on the load that failed earlier in
    // the run.
    EXPECT_EQ(tbn::save_json(file, Stored{"defaults"}), tbn::left_unread_error());
    EXPECT_EQ(tbn::left_unread_error().message(), "it couldn't be read, so it isn't written over");
    EXPECT_EQ(get(file), R"({"name":"kept"})");
    EXPECT_FALSE(tbn::save_json(dir_ / "other.json", Stored{"other"})) << "other files are written";
    // The next round expects to find a single name in the folder.
    fs::remove(dir_ / "other.json");
    fs::remove(file);
  }
}

TEST_F(Files, FileThatCannotBePutAsideStaysAndIsLogged) {
  const fs::path file = dir_ / "plan.json";
  // Valid JSON without the required name; the refusal comes at the closing brace, column 11.
  put(file, R"({"count":1})");
  // The file can still be read, but a rename needs the right to write to its folder.
  fs::permissions(dir_, fs::perms(0555));  // nothing may be renamed in it
  tbn::log::Capture capture;
  {
    // Permission bits don't hold root back, so the load runs under this guard, and its block ends
    // before the folder's mode is changed back.
    const tbn::testing::AsNobody nobody;
    EXPECT_FALSE(tbn::load_json<Stored>(file));
  }
  // Without the write right, TearDown couldn't remove the file either.
  fs::permissions(dir_, fs::perms(0755));
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"plan.json"});
  EXPECT_TRUE(capture.contains("can't be read (missing field `name` at line 1 column 11), nor put aside: "));
}

TEST_F(Files, SaveCreatesFoldersAndReadsBackInBothForms) {
  // Neither a nor b exists yet, so the save has to make both.
  const fs::path file = dir_ / "a" / "b" / "plan.json";
  ASSERT_FALSE(tbn::save_json(file, Stored{"x", 2}));
  EXPECT_EQ(get(file), R"({"name":"x","count":2})");
  EXPECT_EQ(names_in(dir_ / "a" / "b"), std::set<std::string>{"plan.json"});
  ASSERT_FALSE(tbn::save_json_pretty(file, Stored{"y", 3}));
  // The pretty form indents by two spaces and ends without a newline.
  EXPECT_EQ(get(file), "{\n  \"name\": \"y\",\n  \"count\": 3\n}");
  auto back = tbn::load_json<Stored>(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name, "y");
  EXPECT_EQ(back->count, 3u);
}

TEST_F(Files, FailedWriteIsReportedAndLeavesNoTemporary) {
  const fs::path file = dir_ / "index.bad.json";
  fs::create_directories(file / "occupied");  // a full folder can't be replaced
  // Sits beside the target under a fixed temporary name. The code's own temporaries carry six more
  // characters, as in index.bad.XXXXXX.tmp, so this one must survive both the write and the
  // cleanup after it.
  put(dir_ / "index.bad.tmp", "an older program's temporary");
  EXPECT_TRUE(tbn::write_atomic(file, "new"));
  EXPECT_TRUE(fs::is_directory(file / "occupied"));
  EXPECT_EQ(names_in(dir_), (std::set<std::string>{"index.bad.json", "index.bad.tmp"}));
  EXPECT_EQ(get(dir_ / "index.bad.tmp"), "an older program's temporary");
}

TEST_F(Files, WrittenFilesAreReadableByOthersWhateverTheMask) {
  // Under this mask a file created with mode 0644 would come out as 0600, so the writers have to
  // set the mode themselves.
  const mode_t mask = ::umask(077);
  const std::error_code atomic = tbn::write_atomic(dir_ / "plan.json", "{}");
  const std::error_code replacing = tbn::write_replacing(dir_ / "plan.png", "png");
  const std::error_code fresh = tbn::write_new(dir_ / "new.json", "{}");
  ::umask(mask);
  // The results are checked only after the mask is back, because a fatal assertion leaves the test
  // at once and the mask holds for the whole process.
  ASSERT_FALSE(atomic);
  ASSERT_FALSE(replacing);
  ASSERT_FALSE(fresh);
  for (const char* name : {"plan.json", "plan.png", "new.json"})
    EXPECT_EQ(fs::status(dir_ / name).permissions(), fs::perms(0644)) << name;
}

// A link where the file goes is replaced, never written through, and the file it named stays as it was.
TEST_F(Files, LinksAreReplacedNeverWrittenThrough) {
  put(dir_ / "elsewhere", "not ours");
  // Both writers share one signature, so one loop covers them. write_new is left out because it
  // refuses a name that a link has taken.
  const std::pair<const char*, std::error_code (*)(const fs::path&, std::string_view)> writers[] = {
      {"write_atomic", tbn::write_atomic},
      {"write_replacing", tbn::write_replacing},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    const fs::path link = dir_ / "link.json";
    fs::create_symlink(dir_ / "elsewhere", link);
    ASSERT_FALSE(write(link, "new"));
    // is_symlink looks at the name itself without following it, so a false answer means the link
    // has gone.
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(get(link), "new");
    EXPECT_EQ(get(dir_ / "elsewhere"), "not ours");
    fs::remove(link);
  }
}

TEST_F(Files, NewFileNeverReplacesAnythingAtItsName) {
  const fs::path flights = dir_ / "flights";
  const fs::path file = flights / "20260615-120000.json";
  // The flights folder doesn't exist yet and is made by this call.
  ASSERT_FALSE(tbn::write_new(file, "first", "importing"));
  EXPECT_EQ(get(file), "first");
  EXPECT_EQ(tbn::write_new(file, "second", "importing"), std::errc::file_exists);
  EXPECT_EQ(get(file), "first");
  // Not even a link that names nothing: the name is taken.
  fs::create_symlink(dir_ / "nowhere", flights / "link.json");
  EXPECT_EQ(tbn::write_new(flights / "link.json", "third", "importing"), std::errc::file_exists);
  // A write through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  // No temporary with the importing ending is left by the success or by the two refusals.
  EXPECT_EQ(names_in(flights), (std::set<std::string>{"20260615-120000.json", "link.json"}));
}

TEST_F(Files, ReplacingAChosenFileNeverTouchesTheFilesBesideIt) {
  const fs::path file = dir_ / "Flight summary.png";
  put(file, "old");
  // Has the name a plain swap of extensions would pick for the temporary, so a careless writer
  // would destroy it.
  put(dir_ / "Flight summary.tmp", "the pilot's own");
  ASSERT_FALSE(tbn::write_replacing(file, "new"));
  EXPECT_EQ(get(file), "new");
  EXPECT_EQ(get(dir_ / "Flight summary.tmp"), "the pilot's own");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_read, fs::perms::owner_read);
  // The picture and the neighbour, nothing else.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  // A folder where the file should be: the rename fails, the folder stays, nothing is left over.
  fs::create_directories(dir_ / "taken" / "inside");
  EXPECT_TRUE(tbn::write_replacing(dir_ / "taken", "new"));
  EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
  // Unlike save_json and write_new, this call makes no missing folders; it fails.
  EXPECT_TRUE(tbn::write_replacing(dir_ / "missing" / "x.png", "new"));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// Pieces smaller and larger than the buffer arrive whole and in order; nothing is at the path until
// finish(), and a file dropped unfinished leaves the old one and nothing beside it.
TEST_F(Files, StagedFileIsInPlaceOnlyWhenFinished) {
  const fs::path file = dir_ / "Logbook.csv";
  put(file, "old");
  std::string expected;
  {
    tbn::StagedFile staged = tbn::StagedFile::replacing(file);
    for (const std::size_t size : {10, 9000, 8190, 1, 20000, 3}) {
      // The letter follows from the bytes so far: the first piece is all a, the second, after 10
      // bytes, all k. Swapping those two would therefore change the content.
      const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
      staged.write(piece);
      expected += piece;
    }
    // By now 37204 bytes have been handed over, yet the path still shows the old content.
    EXPECT_EQ(get(file), "old");
    ASSERT_FALSE(staged.finish());
  }
  EXPECT_EQ(get(file), expected);
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"Logbook.csv"});
  {
    // Goes out of scope without finish(), so its destructor has to take the temporary away.
    tbn::StagedFile dropped = tbn::StagedFile::replacing(file);
    dropped.write(std::string(20000, 'x'));
  }
  EXPECT_EQ(get(file), expected);
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"Logbook.csv"});
}

// The system refuses the rest half-way (here a file-size limit): the failure is the system's, the
// old file stays and the temporary is gone.
TEST_F(Files, StagedFileRefusedHalfWayLeavesTheOldFile) {
  const fs::path file = dir_ / "track.gpx";
  put(file, "old");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // Crossing the file-size limit raises this signal, and its default action ends the process. Once
  // it is ignored, the write fails with an error instead.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = before;
  // Ten pieces of 5000 bytes make 50000, so the limit is met well before the last one.
  limited.rlim_cur = 20000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::error_code error;
  {
    tbn::StagedFile staged = tbn::StagedFile::replacing(file);
    for (int i = 0; i < 10; ++i) staged.write(std::string(5000, 'x'));
    // No write is checked on its own; the failure is kept and comes out here. The variable lives
    // outside the block so that the staged file is already destroyed when the folder is listed.
    error = staged.finish();
  }
  ::setrlimit(RLIMIT_FSIZE, &before);
  // Restored after the limit, so at no moment can the low limit meet the signal's default action.
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, std::errc::file_too_large);
  EXPECT_EQ(get(file), "old");
  EXPECT_EQ(names_in(dir_), std::set<std::string>{"track.gpx"});
}

TEST_F(Files, UnwritableFolderIsAnError) {
  // A plain file in the place of a folder fails for every user, root included, so no change of
  // rights is needed.
  put(dir_ / "file", "");
  EXPECT_TRUE(tbn::write_atomic(dir_ / "file" / "x.json", "{}"));
}

}  // namespace
