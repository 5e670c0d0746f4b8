/*
 * Runs the Watcher one tick at a time over a real temporary folder, a fake clipboard and a clock
 * the test moves, so the ticking tests don't wait in real time. The WatcherTest constructor writes
 * the settings that name the watched folder before start() reads them. take_off() then sets a
 * flight in the Store and ticks past the first listing, since only what appears after that is
 * taken. Tests add files or clipboard pictures, tick, and read the pending list through index().
 * The last two tests leave tick() aside: one ends the watching thread, the other tries the limits
 * on decoding.
 */
#include "shots/watcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shots/keep.h"
#include "support/png_file.h"
#include "unit/shots/pictures.h"
#include "unit/shots/shots_fixture.h"

namespace tbn::shots {
namespace {

namespace fs = std::filesystem;
using picture::testing::filled;
using testing::read_all;
using testing::write_all;

// A clipboard the test changes: each change gives the picture (PNG bytes) or nothing (text).
class FakeClipboard final : public platform::Clipboard {
 public:
  std::uint32_t sequence() override {
    std::lock_guard lock(mutex_);
    return seq_;
  }
  std::variant<platform::ClipboardBytes, std::string> read_picture() override {
    std::lock_guard lock(mutex_);
    // Counts failed attempts too, which the test on clipboard text relies on.
    ++reads;
    if (!png_) return std::string("no picture on the clipboard");
    return platform::ClipboardBytes{*png_, "image/png"};
  }
  // The sequence number goes up for text as well as for pictures, so the watcher sees a change in
  // both cases and has to read to tell them apart.
  void copy(std::optional<std::string> png) {
    std::lock_guard lock(mutex_);
    png_ = std::move(png);
    ++seq_;
  }
  int reads = 0;

 private:
  std::mutex mutex_;
  std::uint32_t seq_ = 7;
  std::optional<std::string> png_;
};

// Tests vary the size or the value so that their pictures differ from one another.
std::string png(std::uint32_t w, std::uint32_t h, std::uint8_t value) {
  return picture::encode_png(filled(w, h, 4, value));
}

class WatcherTest : public ::testing::Test, public testing::ShotsFixture {
 protected:
  WatcherTest() {
    fs::create_directories(watched);
    write_all(dir.path() / "screenshots.json",
              R"({"clipboard":true,"folders":[")" + watched.string() + R"("]})");
    start();
  }

  // std::nullopt stores a null flight, which means that none is under way.
  void fly(std::optional<std::string> id) {
    app.state<state::Store>().update(app, [&id](state::State& s) {
      s.logbook.flight = id ? state::Json{{"id", *id}} : state::Json();
    });
  }
  // Time passes, then a tick. Past the 10 seconds by default: a file written in the same clock
  // tick as the folder's listing leaves the folder's time as it was.
  void tick(std::chrono::milliseconds step = std::chrono::seconds(11)) {
    clock.advance(step);
    watcher.tick();
  }
  Index index() { return shots_index(app); }
  bool watching() {
    Shots& shots = app.state<Shots>();
    std::lock_guard lock(shots.mutex);
    return shots.watching;
  }
  // Under way, and the folder's first listing behind it.
  void take_off() {
    fly("20261122-140000");
    tick();
    tick();
  }

  fs::path watched = dir.path() / "Pictures" / "Screenshots";
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  // The function passed for waiting does nothing, so pauses between repeated clipboard reads take
  // no time.
  Watcher watcher{app, clipboard, [](std::chrono::milliseconds) {}};
};

TEST_F(WatcherTest, ANewFolderPictureIsTakenOnceItsSizeHoldsAndNothingFromBeforeTheFlight) {
  // Neither this file nor "between.png" may ever be taken: both are in the folder when the flight
  // begins, so the first listing counts them as known.
  write_all(watched / "before.png", png(4, 4, 1));
  tick();
  write_all(watched / "between.png", png(4, 4, 2));
  tick();
  EXPECT_TRUE(index().pending.empty()) << "nothing is watched between flights";

  fly("20261122-140000");
  tick();
  EXPECT_TRUE(watching());
  tick();
  // The size makes the thumbnail easy to check: 1920 x 1080 comes down to 480 x 270, a quarter
  // each way. The picture itself is stored byte for byte.
  const std::string bytes = png(1920, 1080, 3);
  write_all(watched / "a.png", bytes);
  tick();
  EXPECT_TRUE(index().pending.empty()) << "its size is seen once";
  tick();
  const Index now = index();
  ASSERT_EQ(now.pending.size(), 1u);
  const Shot& shot = now.pending[0];
  EXPECT_EQ(shot.source, Source::folder);
  EXPECT_EQ(shot.name, "a.png");
  EXPECT_EQ(shot.flight, "20261122-140000");
  EXPECT_EQ(read_all(folder() / "pending" / shot.file), bytes);
  const auto thumb =
      picture::decode(read_all(folder() / "thumbs" / (shot.id + ".jpg")), picture::Format::jpeg, {});
  EXPECT_EQ(thumb.width, 480u);
  EXPECT_EQ(thumb.height, 270u);
  EXPECT_EQ(shell.payloads("shot").size(), 1u);

  // New content under a known name: even after two ticks at a steady size it isn't taken, because
  // files are remembered by path.
  write_all(watched / "a.png", png(1920, 1080, 4));
  tick(std::chrono::seconds(11));
  tick(std::chrono::seconds(11));
  EXPECT_EQ(index().pending.size(), 1u) << "a known path is never taken again";

  // The end of the flight is noticed at the next tick, not at once.
  fly(std::nullopt);
  tick();
  EXPECT_FALSE(watching());
}

TEST_F(WatcherTest, OnlyRegularPictureFilesDirectlyInTheFolderAreTaken) {
  take_off();
  write_all(watched / "sub" / "deep.png", png(5, 5, 1));
  fs::create_directories(watched / "folder.png");
  write_all(watched / "moving.gif", png(6, 6, 1));
  write_all(watched / "empty.png", "");
  write_all(dir.path() / "elsewhere.png", png(7, 7, 1));
  // The link points to a valid picture outside the folder, so it can only be refused for being a
  // link.
  fs::create_symlink(dir.path() / "elsewhere.png", watched / "link.png");
  // Opening a pipe that has no writer blocks, so the watcher must turn it down by its type before
  // trying to read it, or the tick would hang.
  ASSERT_EQ(::mkfifo((watched / "pipe.png").c_str(), 0600), 0);
  write_all(watched / "LOUD.PNG", png(8, 8, 1));
  write_all(watched / "photo.JPEG", picture::encode_jpeg(filled(9, 9, 3, 1), 90));
  // A picture needs two ticks at the same size. The third makes sure that anything absent was
  // refused and isn't just late.
  for (int i = 0; i < 3; ++i) tick();
  std::vector<std::string> names;
  for (const Shot& s : index().pending) names.push_back(*s.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"LOUD.PNG", "photo.JPEG"}));
}

TEST_F(WatcherTest, AFileStillGrowingWaitsUntilItsSizeHolds) {
  take_off();
  const std::string bytes = png(64, 64, 5);
  // The ticks see 10 bytes, then 30, then the whole file, a new size each time, so none of them
  // takes it. Only the fourth tick finds the size unchanged.
  write_all(watched / "b.png", bytes.substr(0, 10));
  tick();
  write_all(watched / "b.png", bytes.substr(0, 30));
  tick();
  EXPECT_TRUE(index().pending.empty());
  write_all(watched / "b.png", bytes);
  tick();
  EXPECT_TRUE(index().pending.empty());
  tick();
  EXPECT_EQ(index().pending.size(), 1u);
}

TEST_F(WatcherTest, FoldersInsideTheLibraryAndRelativeOnesAreNeverWatched) {
  {
    Shots& shots = app.state<Shots>();
    std::lock_guard lock(shots.mutex);
    // The second path looks longer but resolves to the library folder itself, and the third is
    // relative. Watching the library would feed the program its own pictures: each one stored in
    // pending would be found there as a new one.
    shots.folders = {(folder() / "pending").string(), folder().string() + "/./thumbs/..", "Screenshots"};
  }
  fs::create_directories(folder() / "pending");
  fs::create_directories(dir.path() / "Screenshots");
  take_off();
  write_all(folder() / "pending" / "fed.png", png(10, 10, 1));
  write_all(folder() / "loop.png", png(11, 11, 1));
  write_all(dir.path() / "Screenshots" / "relative.png", png(12, 12, 1));
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_TRUE(index().pending.empty());
}

TEST_F(WatcherTest, ClipboardPicturesAreTakenOnlyWhenOnAndNotJustAfterTheProgramCopiedOne) {
  take_off();
  // A clipboard picture is taken on the first tick that sees it; unlike a file, it has no size to
  // wait for.
  clipboard->copy(png(20, 10, 1));
  tick();
  ASSERT_EQ(index().pending.size(), 1u);
  EXPECT_EQ(index().pending[0].source, Source::clipboard);
  EXPECT_EQ(index().pending[0].name, std::nullopt);

  set_shot_clipboard(app, false);
  // This copy changes the sequence number while the switch is off. The watcher has to note the
  // change even then, or it would take the old picture once the switch is on again.
  clipboard->copy(png(21, 10, 1));
  tick();
  set_shot_clipboard(app, true);
  tick();
  EXPECT_EQ(index().pending.size(), 1u) << "a copy made while off is never taken";

  ignore_clipboard(app);
  // The copy is seen 2.5 s after ignore_clipboard, inside the 3 s. The tick 5 s later finds the
  // same sequence number, so the picture is passed over for good and not just put off.
  clock.advance(std::chrono::milliseconds(2500));
  clipboard->copy(png(22, 10, 1));
  watcher.tick();
  tick(std::chrono::seconds(5));
  EXPECT_EQ(index().pending.size(), 1u) << "a copy within 3 s of the program's own";

  ignore_clipboard(app);
  clipboard->copy(png(23, 10, 1));
  // What counts is when the tick sees the copy, not when it was made: it was made at once after
  // ignore_clipboard but is seen 4 s later, so it is taken.
  tick(std::chrono::seconds(4));
  EXPECT_EQ(index().pending.size(), 2u);

  clipboard->copy(png(20, 10, 1));
  tick();
  EXPECT_EQ(index().pending.size(), 2u) << "the same picture again within 20 s";

  // The pictures above cost reads too, so only the difference counts. One change that gives no
  // picture is tried four times in all and then left alone.
  const int reads = clipboard->reads;
  clipboard->copy(std::nullopt);
  tick();
  EXPECT_EQ(clipboard->reads - reads, 4) << "text costs four reads";
  EXPECT_EQ(index().pending.size(), 2u);
}

// The program's end stops the watcher's thread, which used to run on into the App's teardown.
TEST_F(WatcherTest, TheWatchEndsWhenStoppedAndAStoppedWatchNeverStarts) {
  WatchStop stop;
  std::thread watch([this, &stop] { watch_screenshots(app, stop); });
  // The stop may arrive before the thread has begun its work or in the middle of a wait; join()
  // has to return either way, or the test hangs.
  stop.stop();
  watch.join();
  // The stop stays set, so a watch started afterwards returns by itself with no second call to
  // stop().
  std::thread late([this, &stop] { watch_screenshots(app, stop); });
  late.join();
}

TEST(ClipboardPicture, IsDecodedUnderTheLibraryLimits) {
  // A PNG header claiming 100000 x 100000: refused before anything is allocated.
  std::string huge = png(1, 1, 0);
  // Writes v over four bytes with the highest byte first, as PNG stores its numbers: 100000
  // becomes 00 01 86 A0.
  const auto put = [&huge](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  // The file begins with an 8-byte signature, then the header chunk's length and type at 4 bytes
  // each, which puts the width at 16 and the height at 20.
  put(16, 100000);
  put(20, 100000);
  // The checksum covers the chunk's type and its 13 data bytes, 17 bytes from offset 12, so it
  // must be computed after both sizes are set. With the old one the picture could be refused as
  // damaged, and the size limit would go untested.
  put(29, tbn::testing::png_crc(std::string_view(huge).substr(12, 17)));
  EXPECT_FALSE(decode_clipboard_picture({huge, "image/png"}));
  EXPECT_FALSE(decode_clipboard_picture({"not a picture", "image/png"}));
  // A small picture made the same way decodes, so the refusals above aren't a decoder that turns
  // everything down.
  const auto fine = decode_clipboard_picture({png(3, 2, 9), "image/png"});
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->width, 3u);
}

}  // namespace
}  // namespace tbn::shots
