/*
 * Tests what happens to shots once they are listed: keeping or ignoring pending ones, deleting
 * kept ones, importing files, naming a saved copy and looking shots up. Each call works on the
 * lists in Shots and on files in the pending, library and thumbs folders, so the tests compare
 * both, and several read the saved index back as well. The library is ordered newest first. The
 * function that removes files can be swapped to imitate a file in use.
 */
#include "shots/review.h"

#include <gtest/gtest.h>

#include <cerrno>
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
using testing::shot;
using testing::write_all;

// Keeps the list's order, so comparing ids checks the sorting too.
std::vector<std::string> ids(const std::vector<Shot>& list) {
  std::vector<std::string> out;
  for (const Shot& s : list) out.push_back(s.id);
  return out;
}

class ReviewTest : public ::testing::Test, public testing::ShotsFixture {
 protected:
  ReviewTest() : shots(start()) {
    std::lock_guard lock(shots.mutex);
    // The times interleave across the two lists, 400, 300, 200 and 100, so a kept shot has to be
    // inserted at the right place and not just added at an end.
    shots.pending = {shot("11", 300, Source::folder), shot("12", 100, Source::clipboard)};
    shots.library = {shot("21", 400), shot("22", 200)};
    shots.library[0].counted = true;
    for (const Shot& s : shots.pending) {
      // Plain text stands in for the pictures: keeping and deleting move or remove files without
      // decoding them, and the text shows which file ended up where.
      write_all(folder() / "pending" / s.file, "picture " + s.id);
      write_all(folder() / "thumbs" / (s.id + ".jpg"), "thumb " + s.id);
    }
    for (const Shot& s : shots.library) {
      write_all(folder() / "library" / s.file, "picture " + s.id);
      write_all(folder() / "thumbs" / (s.id + ".jpg"), "thumb " + s.id);
    }
  }
  // The replacement is set outside any fixture object, so it would carry over into later tests if
  // it weren't cleared here.
  ~ReviewTest() override { set_remove_file({}); }

  Index index() { return shots_index(app); }

  Shots& shots;
};

TEST_F(ReviewTest, KeepingMovesThePictureIntoTheLibraryByItsTime) {
  review_pending(app, "11", true);
  EXPECT_EQ(ids(index().pending), std::vector<std::string>{"12"});
  // Shot 11, taken at 300, goes between 21 at 400 and 22 at 200.
  EXPECT_EQ(ids(index().library), (std::vector<std::string>{"21", "11", "22"}));
  EXPECT_EQ(read_all(folder() / "library/11.png"), "picture 11");
  EXPECT_FALSE(fs::exists(folder() / "pending/11.png"));
  // Pending and kept shots share one thumbs folder, so the thumbnail stays where it is.
  EXPECT_EQ(read_all(folder() / "thumbs/11.jpg"), "thumb 11");
  EXPECT_EQ(read_shot_index(folder()).library.size(), 3u);
}

TEST_F(ReviewTest, APictureThatCantBeMovedStaysPendingWithItsRecord) {
  fs::remove(folder() / "pending/12.png");
  log::Capture capture;
  // Without an id the call covers all pending shots. One failed move must not stop the other, so
  // 11 still reaches the library.
  review_pending(app, std::nullopt, true);
  EXPECT_TRUE(capture.contains("screenshots: can't keep 12: "));
  EXPECT_EQ(ids(index().pending), std::vector<std::string>{"12"});
  EXPECT_EQ(ids(index().library), (std::vector<std::string>{"21", "11", "22"}));
  // The saved index has to agree with memory, or 12 would be lost or listed twice after a restart.
  EXPECT_EQ(ids(read_shot_index(folder()).pending), std::vector<std::string>{"12"});
}

TEST_F(ReviewTest, IgnoringDropsTheRecordAndItsFilesEvenWhenThePictureIsGone) {
  // A missing picture blocks keeping, but not ignoring: the record and the thumbnail still go.
  fs::remove(folder() / "pending/12.png");
  review_pending(app, std::nullopt, false);
  EXPECT_TRUE(index().pending.empty());
  EXPECT_EQ(index().library.size(), 2u);
  for (const char* gone : {"pending/11.png", "thumbs/11.jpg", "thumbs/12.jpg"})
    EXPECT_FALSE(fs::exists(folder() / gone)) << gone;
}

TEST_F(ReviewTest, ReviewingNothingStillSavesAndPublishes) {
  // Removed first, so that finding it again proves the calls saved it.
  fs::remove(index_file());
  const auto before = shell.payloads("shots").size();
  // 21 is already in the library and so isn't pending: nothing moves, but each call still sends
  // one message.
  review_pending(app, "21", true);
  review_pending(app, "nothing", false);
  EXPECT_EQ(index().pending.size(), 2u);
  EXPECT_EQ(index().library.size(), 2u);
  EXPECT_TRUE(fs::exists(index_file()));
  EXPECT_EQ(shell.payloads("shots").size(), before + 2);
}

TEST_F(ReviewTest, DeletingTakesAKeptShotAndItsThumbnailAway) {
  EXPECT_TRUE(delete_library_shot(app, "12").ok()) << "a pending id deletes nothing";
  EXPECT_EQ(index().pending.size(), 2u);
  EXPECT_TRUE(fs::exists(folder() / "pending/12.png"));

  ASSERT_TRUE(delete_library_shot(app, "22").ok());
  EXPECT_EQ(ids(index().library), std::vector<std::string>{"21"});
  EXPECT_FALSE(fs::exists(folder() / "library/22.png"));
  EXPECT_FALSE(fs::exists(folder() / "thumbs/22.jpg"));

  // A picture that is already gone counts as deleted, so the record doesn't get stuck in the
  // library.
  fs::remove(folder() / "library/21.png");
  EXPECT_TRUE(delete_library_shot(app, "21").ok()) << "its picture already gone";
  EXPECT_TRUE(index().library.empty());
}

TEST_F(ReviewTest, APictureHeldOpenElsewhereIsNotDeletedAndThePilotIsTold) {
  // Imitates a file in use, since an open file can normally still be deleted on Linux.
  set_remove_file([](const fs::path&) { return std::error_code(EBUSY, std::system_category()); });
  log::Capture capture;
  const auto busy = delete_library_shot(app, "22");
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.sentence(), "another program has it open: close that, then try again");
  EXPECT_TRUE(capture.contains("screenshots: can't delete "));
  EXPECT_EQ(index().library.size(), 2u);
  // The picture is tried before the thumbnail and the record, so a refusal leaves the shot whole.
  EXPECT_TRUE(fs::exists(folder() / "thumbs/22.jpg"));

  for (int code : {ETXTBSY, EACCES, EPERM})
    EXPECT_EQ(delete_refusal(std::error_code(code, std::system_category())), kOpenElsewhere) << code;
  EXPECT_EQ(delete_refusal(std::error_code(EIO, std::system_category())), kCantDeleteNow);
  set_remove_file({});
  fs::remove(folder() / "library/22.png");
  // A directory with something in it can't be removed as a file, which gives a real failure other
  // than being in use.
  fs::create_directories(folder() / "library/22.png/inside");
  EXPECT_EQ(delete_library_shot(app, "22").sentence(), "its file can't be deleted just now: try again");
}

TEST_F(ReviewTest, ASavedCopyIsOfferedUnderItsNameOrItsLocalTime) {
  // The offered time is local: 13:05:09 plus 60 minutes is 14:05:09.
  clock.set_utc_offset_minutes(60);
  Shot unnamed = shot("1", 1'795'352'709.0);  // 2026-11-22 13:05:09 UTC
  EXPECT_EQ(offered_name(unnamed, clock), "Screenshot 2026-11-22 140509.png");
  // The extension follows the stored file, while a shot's own name is offered unchanged, capitals
  // included.
  unnamed.file = "1.jpeg";
  EXPECT_EQ(offered_name(unnamed, clock), "Screenshot 2026-11-22 140509.jpeg");
  unnamed.name = "Alps.JPG";
  EXPECT_EQ(offered_name(unnamed, clock), "Alps.JPG");
}

TEST_F(ReviewTest, ImportedFilesGoStraightIntoTheLibraryByTheirTime) {
  {
    std::lock_guard lock(shots.mutex);
    // The fixture's shots date from minutes after 1970, older than both files. This one, from
    // 2023, has to end up between them.
    shots.library = {shot("21", 1'700'000'000)};
  }
  const fs::path old_one = dir.path() / "old.png";
  const fs::path new_one = dir.path() / "new.png";
  write_all(old_one, picture::encode_png(filled(6, 4, 4, 1)));
  write_all(new_one, picture::encode_png(filled(6, 4, 4, 2)));
  write_all(dir.path() / "not.png", "not a picture");
  // A file's last write time becomes the shot's time, so forty years either way fixes the order.
  fs::last_write_time(old_one, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 40));
  fs::last_write_time(new_one, fs::file_time_type::clock::now() + std::chrono::hours(24 * 365 * 40));

  // The unreadable file is skipped without ending the import, and isn't counted.
  const std::uint64_t taken = import_shots_task(app, {old_one, dir.path() / "not.png", new_one, new_one},
                                                std::string("20261122-140000"));
  EXPECT_EQ(taken, 3u) << "the same file twice is two screenshots";
  const Index now = index();
  ASSERT_EQ(now.library.size(), 4u);
  EXPECT_EQ(*now.library.front().name, "new.png");
  EXPECT_EQ(*now.library.back().name, "old.png");
  // Both copies have the same time, so the ids alone tell them apart.
  EXPECT_NE(now.library[0].id, now.library[1].id);
  EXPECT_EQ(now.library.back().flight, "20261122-140000");
  EXPECT_EQ(now.library.back().source, Source::import);
  EXPECT_EQ(read_shot_index(folder()).library.size(), 4u);

  EXPECT_EQ(import_shots_task(app, {dir.path() / "not.png"}, std::nullopt), 0u);
}

TEST_F(ReviewTest, LookUpsFindKeptBeforePendingAndCountOnlyCountedKeptOnes) {
  {
    std::lock_guard lock(shots.mutex);
    // Puts 21 in both lists, so the path that comes back shows which list is searched first.
    shots.pending.push_back(shot("21", 1));
    shots.pending[0].counted = true;
  }
  EXPECT_EQ(shot_picture_path(app, "21"), folder() / "library/21.png");
  EXPECT_EQ(shot_picture_path(app, "12"), folder() / "pending/12.png");
  EXPECT_EQ(shot_picture_path(app, "99"), std::nullopt);
  // Of the two counted shots, 11 is still pending, so 21 alone makes up the total.
  EXPECT_EQ(counted_shot_total(app), 1u);
}

}  // namespace
}  // namespace tbn::shots
