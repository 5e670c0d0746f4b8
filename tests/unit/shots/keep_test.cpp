/*
 * Checks the path a picture takes from clipboard, folder or import to a stored shot. keep_picture
 * refuses repeats and unreadable input, then writes the picture under the named subfolder and a
 * JPEG under thumbs, and answers the Shot without listing it. take_new_shot goes further: it lists
 * the shot as pending, saves the index, publishes the count and announces it. The tests share one
 * Shots object, whose mutex is held while they change its lists, and they pass times by hand so
 * that the repeat windows can be tested exactly.
 */
#include "shots/keep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "unit/shots/pictures.h"
#include "unit/shots/shots_fixture.h"

namespace tbn::shots {
namespace {

namespace fs = std::filesystem;
using picture::testing::filled;
using testing::read_all;
using testing::write_all;

// In whole seconds, while ids count milliseconds, so a first shot at this moment gets the id
// 1700000000000.
constexpr double kT = 1'700'000'000.0;

// A picture that needs no reading. A different value gives different pixels at the same size,
// which is how the tests tell the exact-repeat rule from the same-size rule.
ShotPicture decoded(std::uint32_t w, std::uint32_t h, std::uint8_t value = 9, unsigned channels = 4) {
  return shot_picture::Decoded{filled(w, h, channels, value)};
}

class KeepTest : public ::testing::Test, public testing::ShotsFixture {
 protected:
  KeepTest() : shots(start()) {}

  // Keeps into pending with no flight and no place. The time t drives the repeat rules; the id
  // comes from the fixture's clock, so two calls with different t can still get consecutive ids.
  std::optional<Shot> keep(const ShotPicture& picture, Source source, double t) {
    return keep_picture(shots, picture, source, t, std::nullopt, std::nullopt, "pending");
  }
  // Reads the thumbnail back from disk, so it also proves that the file was written under the
  // shot's id.
  picture::Image thumbnail(const Shot& shot) {
    return picture::decode(read_all(folder() / "thumbs" / (shot.id + ".jpg")), picture::Format::jpeg, {});
  }

  // Belongs to the fixture base, which is constructed before this reference is bound by start().
  Shots& shots;
};

TEST(Fingerprint, IsSipHashOverTheRgbSamplesWithAnyAlphaLeftOut) {
  // The published vectors of SipHash-2-4 (key 00..0f, messages 00, 00 01, ...) check the rounds.
  std::string message;
  for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
  // The key bytes 00 to 0f read as two little-endian words: bytes 00 to 07 make k0, with 07 at the
  // top.
  const std::uint64_t k0 = 0x0706050403020100ull;
  const std::uint64_t k1 = 0x0f0e0d0c0b0a0908ull;
  // The three lengths cover the ways a message ends: empty, exactly one 8-byte block, and one
  // block with 7 bytes left over.
  EXPECT_EQ(siphash(2, 4, k0, k1, ""), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(siphash(2, 4, k0, k1, message.substr(0, 8)), 0x93f5f5799a932462ull);
  EXPECT_EQ(siphash(2, 4, k0, k1, message), 0xa129ca6149be45e5ull);

  // Both images get the same colours, i * 10 + c, while each RGBA pixel has its own alpha i. Equal
  // fingerprints then show that alpha plays no part.
  picture::Image rgba = filled(3, 2, 4, 0);
  picture::Image rgb = filled(3, 2, 3, 0);
  for (std::size_t i = 0; i < 6; ++i) {
    for (int c = 0; c < 3; ++c)
      rgba.pixels[i * 4 + c] = rgb.pixels[i * 3 + c] = static_cast<std::uint8_t>(i * 10 + c);
    rgba.pixels[i * 4 + 3] = static_cast<std::uint8_t>(i);
  }
  const Fingerprint a = fingerprint(rgba);
  EXPECT_EQ(a, fingerprint(rgb));
  EXPECT_EQ(a.hash, siphash13(std::string(rgb.pixels.begin(), rgb.pixels.end())));
  EXPECT_EQ(a.width, 3u);
  EXPECT_EQ(a.height, 2u);
}

TEST(ThumbnailSize, FitsInside480KeepingTheShapeAndAtLeastOnePixel) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  // The longer side becomes 480, enlarging if need be: 100x50 is scaled by 4.8 to 480x240. For
  // 1x10000 the width would be 0.048, so it is raised to 1.
  for (const Case& c : {Case{100, 50, 480, 240}, Case{4000, 1000, 480, 120}, Case{1, 10000, 1, 480},
                        Case{3840, 2160, 480, 270}, Case{480, 480, 480, 480}, Case{1, 1, 480, 480}}) {
    EXPECT_EQ(thumbnail_size(c.w, c.h), std::pair(c.tw, c.th)) << c.w << "x" << c.h;
  }
}

TEST(NextShotId, IsTheMillisecondUnlessThatIsTakenAlready) {
  // 12.9 milliseconds past the second: the fraction is cut off, not rounded, giving 12.
  FakeClock clock(kT + 0.0129);
  std::uint64_t last = 0;
  EXPECT_EQ(next_shot_id(last, clock), "1700000000012");
  EXPECT_EQ(next_shot_id(last, clock), "1700000000013");
  // With the clock set back a minute the id still goes up by one from last, so ids neither repeat
  // nor run backwards.
  clock.set_unix_seconds(kT - 60);
  EXPECT_EQ(next_shot_id(last, clock), "1700000000014");
  clock.set_unix_seconds(kT + 1);
  EXPECT_EQ(next_shot_id(last, clock), "1700000001000");
  std::uint64_t fresh = 0;
  // A time before 1970 gives no negative id: with last at 0, the result is last plus one.
  clock.set_unix_seconds(-5);
  EXPECT_EQ(next_shot_id(fresh, clock), "1");
}

TEST_F(KeepTest, AClipboardPictureIsStoredAsPngWithAThumbnailAndNoName) {
  const auto shot = keep_picture(shots, decoded(100, 50), Source::clipboard, kT, "f1",
                                 Place{51.5, -0.25, 3499.6}, "pending");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->id, "1700000000000");
  EXPECT_EQ(shot->file, "1700000000000.png");
  EXPECT_FALSE(shot->name);
  EXPECT_EQ(shot->flight, "f1");
  EXPECT_EQ(shot->lat, 51.5);
  // The altitude is rounded to a whole number, 3499.6 to 3500, while the latitude is stored as
  // given.
  EXPECT_EQ(shot->alt, 3500.0);
  EXPECT_FALSE(shot->counted);
  // The shot records the picture's own size, not the 480x240 of its thumbnail.
  EXPECT_EQ(shot->width, 100u);
  const picture::Image stored =
      picture::decode(read_all(folder() / "pending" / shot->file), picture::Format::png, {});
  EXPECT_EQ(stored.pixels, filled(100, 50, 4, 9).pixels);
  const picture::Image thumb = thumbnail(*shot);
  EXPECT_EQ(thumb.width, 480u);
  EXPECT_EQ(thumb.height, 240u);
  // Listing is left to the caller, so a kept picture is on disk before any list mentions it.
  EXPECT_TRUE(shots.pending.empty());
}

TEST_F(KeepTest, AFileKeepsItsOwnNameAndItsBytesUnderALowerCaseExtension) {
  // Bytes after the picture's end are kept too: what was read is what is stored.
  const std::string bytes = picture::encode_jpeg(filled(4000, 1000, 3, 128), 90) + "trailing";
  write_all(dir.path() / "in" / "x.JPEG", bytes);
  // The same file is read twice, first from the folder and then as an import 100 seconds later.
  // Imports are not held back as repeats, so both are taken.
  for (Source source : {Source::folder, Source::import}) {
    const auto shot =
        keep_picture(shots, shot_picture::File{dir.path() / "in" / "x.JPEG"}, source,
                     kT + (source == Source::import ? 100 : 0), std::nullopt, std::nullopt, "library");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->name, "x.JPEG");
    EXPECT_EQ(shot->file, shot->id + ".jpeg");
    EXPECT_EQ(shot->width, 4000u);
    EXPECT_EQ(shot->height, 1000u);
    EXPECT_EQ(read_all(folder() / "library" / shot->file), bytes);
    const picture::Image thumb = thumbnail(*shot);
    EXPECT_EQ(thumb.width, 480u);
    EXPECT_EQ(thumb.height, 120u);
    // The grey goes through JPEG twice, once in the source and once in the thumbnail, so it is
    // compared with a small tolerance.
    EXPECT_NEAR(thumb.pixels[0], 128, 3);
  }
}

TEST_F(KeepTest, ThumbnailsOfOddShapesKeepTheirShape) {
  struct Case {
    std::uint32_t w, h, tw, th;
  };
  double t = kT;
  for (const Case& c : {Case{100, 50, 480, 240}, Case{4000, 1000, 480, 120}, Case{1, 10000, 1, 480}}) {
    const std::string png = picture::encode_png(filled(c.w, c.h, 3, 40));
    const auto shot = keep(shot_picture::Bytes{png, "png"}, Source::import, t += 100);
    ASSERT_TRUE(shot);
    const picture::Image thumb = thumbnail(*shot);
    EXPECT_EQ(thumb.width, c.tw);
    EXPECT_EQ(thumb.height, c.th);
  }
}

TEST_F(KeepTest, TheSamePictureIsTakenOnceWhileItIsRecentOrStillListed) {
  log::Capture capture;
  ASSERT_TRUE(keep(decoded(1920, 1080), Source::folder, kT));
  // Nineteen seconds later is still recent, though the first shot was not put on any list.
  EXPECT_FALSE(keep(decoded(1920, 1080), Source::folder, kT + 19));
  EXPECT_TRUE(capture.contains("screenshots: 1920×1080 from the Folder is the same picture again"));
  const auto first = keep(decoded(64, 64), Source::clipboard, kT + 100);
  ASSERT_TRUE(first);
  {
    std::lock_guard lock(shots.mutex);
    shots.pending.push_back(*first);
  }
  // Sixty seconds is past the recent window, as the same call shows once the list is cleared. Here
  // the pending entry alone causes the refusal.
  EXPECT_FALSE(keep(decoded(64, 64), Source::clipboard, kT + 160));
  {
    std::lock_guard lock(shots.mutex);
    shots.pending.clear();
  }
  EXPECT_TRUE(keep(decoded(64, 64), Source::clipboard, kT + 160));
  // An import is never the same picture again.
  EXPECT_TRUE(keep(decoded(64, 64), Source::import, kT + 161));
}

TEST_F(KeepTest, APictureOfTheSameSizeFromAnotherSourceWithinEightSecondsIsOneAlreadyIn) {
  log::Capture capture;
  // The fills differ throughout this test, so no picture is an exact repeat and the refusals rest
  // on size, source and time.
  const auto first = keep(decoded(800, 600, 1), Source::folder, kT);
  ASSERT_TRUE(first);
  {
    std::lock_guard lock(shots.mutex);
    shots.pending.push_back(*first);
  }
  EXPECT_FALSE(keep(decoded(800, 600, 200), Source::clipboard, kT + 7.9));
  EXPECT_TRUE(capture.contains("screenshots: 800×600 from the Clipboard is one already in"));
  // The window reaches backwards as well, and imports are not exempt from this rule as they are
  // from the exact-repeat one.
  EXPECT_FALSE(keep(decoded(800, 600, 201), Source::import, kT - 7.9));
  // Exactly eight seconds is already outside the window.
  EXPECT_TRUE(keep(decoded(800, 600, 202), Source::clipboard, kT + 8));
  // One more row makes it another size, so being a second apart does not matter.
  EXPECT_TRUE(keep(decoded(800, 601, 203), Source::import, kT + 1));
}

TEST_F(KeepTest, TwoPicturesInOneMillisecondGetConsecutiveIds) {
  const auto a = keep(decoded(10, 10, 1), Source::import, kT);
  // The clock has not moved, so the id is the previous one plus one.
  const auto b = keep(decoded(10, 10, 2), Source::import, kT);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->id, "1700000000000");
  EXPECT_EQ(b->id, "1700000000001");
}

TEST_F(KeepTest, PicturesThatWontReadAreRefusedWithTheReason) {
  log::Capture capture;
  write_all(dir.path() / "wide.png", picture::encode_png(filled(20000, 1, 3, 0)));
  EXPECT_FALSE(keep(shot_picture::File{dir.path() / "wide.png"}, Source::folder, kT));
  EXPECT_TRUE(capture.contains("screenshots: can't read " + (dir.path() / "wide.png").string() +
                               ": 20000×1 is larger than 16384 pixels a side"));
  fs::create_directories(dir.path() / "folder.png");
  EXPECT_FALSE(keep(shot_picture::File{dir.path() / "folder.png"}, Source::folder, kT));
  EXPECT_TRUE(capture.contains("folder.png: it isn't a regular file"));
  // Lengthens the same over-wide PNG without writing 256 MiB of data. The message is about bytes,
  // not width, so the length is checked before the picture is read.
  fs::resize_file(dir.path() / "wide.png", kMostFileBytes + 1);
  EXPECT_FALSE(keep(shot_picture::File{dir.path() / "wide.png"}, Source::folder, kT));
  EXPECT_TRUE(capture.contains("wide.png: it is larger than 256 MiB"));
  write_all(dir.path() / "a.gif", "GIF89a");
  EXPECT_FALSE(keep(shot_picture::File{dir.path() / "a.gif"}, Source::import, kT));
  EXPECT_FALSE(keep(shot_picture::File{dir.path() / "gone.png"}, Source::import, kT));
  // Bytes have no path to name, so the log speaks of an imported picture instead.
  EXPECT_FALSE(keep(shot_picture::Bytes{"GIF89a", "gif"}, Source::import, kT));
  EXPECT_TRUE(capture.contains("screenshots: an imported picture won't read: "));
  // Refusals come before any writing, so not even the folder is created.
  EXPECT_FALSE(fs::exists(folder() / "pending"));
}

TEST_F(KeepTest, ATransparentPictureShowsTheColoursStoredUnderItsAlpha) {
  picture::Image clear = filled(200, 100, 4, 0);
  // Sets blue to 250 under an alpha of 0. Blending with a background would lose it; the thumbnail
  // must show it.
  for (std::size_t i = 0; i < clear.pixels.size(); i += 4) clear.pixels[i + 2] = 250;
  const auto shot = keep(shot_picture::Bytes{picture::encode_png(clear), "png"}, Source::import, kT);
  ASSERT_TRUE(shot);
  const picture::Image thumb = thumbnail(*shot);
  EXPECT_NEAR(thumb.pixels[0], 0, 4);
  EXPECT_NEAR(thumb.pixels[2], 250, 4);
}

TEST_F(KeepTest, AThumbnailThatCantBeWrittenLeavesNoPictureAndTheSamePictureCanBeTakenAgain) {
  log::Capture capture;
  // A directory with the thumbnail's name makes writing that file fail, after an id has been
  // chosen.
  fs::create_directories(folder() / "thumbs" / "1700000000000.jpg");
  EXPECT_FALSE(keep(decoded(300, 200), Source::clipboard, kT));
  EXPECT_TRUE(capture.contains("screenshots: can't keep a picture: "));
  // The picture must not stay behind without its thumbnail.
  EXPECT_FALSE(fs::exists(folder() / "pending" / "1700000000000.png"));
  // One second is well inside the recent window, so success shows that a failed attempt is not
  // remembered. The id it used is not given out again.
  const auto again = keep(decoded(300, 200), Source::clipboard, kT + 1);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, "1700000000001");
  EXPECT_TRUE(fs::exists(folder() / "pending" / "1700000000001.png"));
}

TEST_F(KeepTest, TakingANewShotListsItCountedPublishesAndAnnouncesIt) {
  state::State seen;
  seen.logbook.flight = {{"id", "flight-7"}};
  seen.aircraft.emplace();
  seen.aircraft->latitude = 10.5;
  seen.aircraft->longitude = 20.5;
  log::Capture capture;
  take_new_shot(app, decoded(30, 20), Source::clipboard, seen);
  ASSERT_EQ(shots.pending.size(), 1u);
  // Refers into the pending vector, so it must not be used after the later take_new_shot calls,
  // which can reallocate it.
  const Shot& shot = shots.pending[0];
  EXPECT_TRUE(shot.counted);
  EXPECT_EQ(shot.flight, "flight-7");
  // The aircraft has a position but no altitude, which is stored as 0 and does not discard the
  // place.
  EXPECT_EQ(shot.alt, 0.0);
  EXPECT_TRUE(capture.contains("screenshots: 1700000000000 from the Clipboard, for review"));
  EXPECT_EQ(app.state<state::Store>().snapshot().shots.pending, 1u);
  EXPECT_EQ(shell.payloads("shot"), std::vector<std::string>{rec::to_text(shot)});
  EXPECT_EQ(rec::read_text<Index>(read_all(index_file()), kShotReading).pending.size(), 1u);

  // Half a position is no position: without the longitude the latitude is left out too.
  seen.aircraft->longitude.reset();
  take_new_shot(app, decoded(30, 20), Source::clipboard, seen);  // the same picture again
  take_new_shot(app, decoded(31, 20), Source::clipboard, seen);
  ASSERT_EQ(shots.pending.size(), 2u);
  EXPECT_FALSE(shots.pending[1].lat);
}

TEST(KeepWithoutFolder, AnswersNothingAndLogsNothing) {
  // Built by hand because KeepTest starts its fixture with the default setup.
  testing::ShotsFixture fixture(false);
  Shots& shots = fixture.start();
  log::Capture capture;
  EXPECT_FALSE(
      keep_picture(shots, decoded(10, 10), Source::clipboard, kT, std::nullopt, std::nullopt, "pending"));
  // Unlike an unreadable picture, this case is silent: an empty answer and no log record.
  EXPECT_TRUE(capture.records().empty());
}

}  // namespace
}  // namespace tbn::shots
