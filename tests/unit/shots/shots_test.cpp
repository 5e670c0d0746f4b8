/*
 * Checks the screenshots state without the watcher: which paths a shot may have, how records are
 * read and written, and what each change does to the lists, the files and the published view. Most
 * tests call start(), fill pending and library by hand under the mutex, run one function and then
 * look at memory and disk. Files that start() should find are written before it. Several tests
 * also check that a call which changes nothing leaves index.json unwritten.
 */
#include "shots/shots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "unit/shots/shots_fixture.h"

namespace tbn::shots {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::shot;
using testing::write_all;

class ShotsTest : public ::testing::Test, public testing::ShotsFixture {};

TEST_F(ShotsTest, ShotFilePathStaysInsideTheFolderAndNeedsAPictureName) {
  Shots& shots = start();
  struct Case {
    std::string id, file, kind;
    std::optional<fs::path> want;  // under the screenshots folder
  };
  // For "library" and "pending" the path comes from the shot's file, for "thumb" from its id plus
  // ".jpg", so "1.jpeg" has the thumbnail "1.jpg". Both are checked whatever the kind: an id of
  // ".." gives no library path even though "1.png" alone would be fine. Backslash and colon are
  // refused as well as the slash. Strings with a NUL byte are built with an explicit length, as a
  // plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"1700000000000", "1700000000000.png", "library", fs::path("library/1700000000000.png")},
      {"1700000000000", "1700000000000.png", "pending", fs::path("pending/1700000000000.png")},
      {"1700000000000", "1700000000000.png", "thumb", fs::path("thumbs/1700000000000.jpg")},
      {"1", "1.PNG", "library", fs::path("library/1.PNG")},
      {"1", "1.jpeg", "thumb", fs::path("thumbs/1.jpg")},
      {"..", "1.png", "library", std::nullopt},
      {"1/2", "1.png", "thumb", std::nullopt},
      {"1:2", "1.png", "library", std::nullopt},
      {"1\\2", "1.png", "library", std::nullopt},
      {std::string("1\0", 2), "1.png", "thumb", std::nullopt},
      {"", "1.png", "library", std::nullopt},
      {"1", "1.gif", "library", std::nullopt},
      {"1", "1", "library", std::nullopt},
      {"1", "..\\1.png", "library", std::nullopt},
      {"1", std::string("1\0.png", 6), "library", std::nullopt},
      {"1", "", "library", std::nullopt},
  };
  for (const Case& c : cases) {
    // shot() has made a file name from the id, so it is replaced by the case's own.
    Shot s = shot(c.id, 1);
    s.file = c.file;
    const auto got = shot_file_path(shots, c.kind, s);
    if (c.want) {
      EXPECT_EQ(got, folder() / *c.want) << c.file << " " << c.kind;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.id << " " << c.file << " " << c.kind;
    }
  }
  // Only the extension counts, in any letter case. The last name has a byte that isn't valid UTF-8
  // in its extension and must give false, not an exception.
  EXPECT_TRUE(is_picture_file("a/b.WebP"));
  EXPECT_TRUE(is_picture_file("b.JPG"));
  EXPECT_FALSE(is_picture_file("b.gif"));
  EXPECT_FALSE(is_picture_file("b"));
  EXPECT_FALSE(is_picture_file("b.\xffpng"));
}

// Optional fields are written as null while unset, but counted and batch are left out altogether.
// Key order is part of what is compared. alt is a floating-point number, so 3500 comes out as
// 3500.0.
TEST(ShotRecord, WritesItsNullsAndLeavesOutCountedAndBatchUnlessSet) {
  Shot s = shot("17", 1.5, Source::folder);
  EXPECT_EQ(rec::to_text(s),
            R"({"id":"17","t":1.5,"source":"folder","file":"17.png","name":null,"width":1920,"height":1080,)"
            R"("flight":null,"lat":null,"lon":null,"alt":null})");
  s.counted = true;
  s.batch = "9";
  s.name = "x.png";
  s.flight = "f1";
  s.lat = 1.25;
  s.lon = -2.5;
  s.alt = 3500;
  const std::string full = rec::to_text(s);
  EXPECT_EQ(
      full,
      R"({"id":"17","t":1.5,"source":"folder","file":"17.png","name":"x.png","width":1920,"height":1080,)"
      R"("flight":"f1","lat":1.25,"lon":-2.5,"alt":3500.0,"counted":true,"batch":"9"})");
  // Reading the text and writing it again must give the same bytes, so a load and a save don't
  // alter a record.
  EXPECT_EQ(rec::to_text(rec::read_text<Shot>(full, kShotReading)), full);
}

TEST(ShotRecord, ReadsLenientlyOnlyWhereTheFormAllows) {
  const std::string head = R"({"id":"1","file":"1.png",)";
  struct Case {
    std::string rest;
    bool readable;
  };
  // Accepted are a whole number for t, unknown keys, a null batch and a source written as an
  // object with a null value. Refused are a source in other capitals, the object form with a
  // value, and a t that is null or absent. Width has to be an unsigned 32-bit integer: 4294967295
  // is the largest that fits, 4294967296 is one too many, and 1920.0 is refused for being written
  // as a fraction.
  const std::vector<Case> cases = {
      {R"("t":5,"source":"clipboard","width":1,"height":2})", true},
      {R"("t":5.5,"source":{"folder":null},"width":1,"height":2,"extra":[1]})", true},
      {R"("t":5,"source":"import","width":4294967295,"height":2,"counted":false,"batch":null})", true},
      {R"("t":5,"source":"Folder","width":1,"height":2})", false},
      {R"("t":5,"source":{"folder":1},"width":1,"height":2})", false},
      {R"("t":5,"source":"folder","width":1920.0,"height":2})", false},
      {R"("t":5,"source":"folder","width":-1,"height":2})", false},
      {R"("t":5,"source":"folder","width":4294967296,"height":2})", false},
      {R"("t":null,"source":"folder","width":1,"height":2})", false},
      {R"("source":"folder","width":1,"height":2})", false},
  };
  for (const Case& c : cases) {
    const std::string text = head + c.rest;
    if (c.readable) {
      EXPECT_NO_THROW(rec::read_text<Shot>(text, kShotReading)) << text;
    } else {
      EXPECT_THROW(rec::read_text<Shot>(text, kShotReading), rec::Error) << text;
    }
  }
  const Shot whole =
      rec::read_text<Shot>(head + R"("t":5,"source":{"folder":null},"width":1,"height":2})", kShotReading);
  EXPECT_EQ(whole.t, 5.0);
  EXPECT_EQ(whole.source, Source::folder);
  EXPECT_FALSE(whole.counted);
  EXPECT_FALSE(whole.name);

  // Absent keys take their defaults: the clipboard is on and no folder is listed.
  for (const std::string& text : {std::string("{}"), std::string(R"({"folders":[]})")}) {
    const Settings settings = rec::read_text<Settings>(text);
    EXPECT_TRUE(settings.clipboard);
    EXPECT_TRUE(settings.folders.empty());
  }
  EXPECT_TRUE(rec::read_text<Index>(R"({"pending":[]})").library.empty());
  EXPECT_EQ(rec::to_text(Settings{false, {"C:\\Shots"}}), R"({"clipboard":false,"folders":["C:\\Shots"]})");
}

TEST_F(ShotsTest, AnIndexThatWontParseIsPutAsideBeforeAnythingWritesOverIt) {
  // This is valid JSON, but its one shot lacks required fields such as t, so it fails as an index
  // and not as text. The settings file below isn't JSON at all; both kinds of failure end with the
  // file put aside under a ".bad.json" name.
  const std::string broken = R"({"pending":[{"id":"1"}],"library":[]})";
  write_all(index_file(), broken);
  write_all(dir.path() / "screenshots.json", "{nope");
  // The capture has to exist before start(), which is when the message is logged.
  log::Capture capture;
  Shots& shots = start({"/home/p/Pictures/Screenshots"});
  EXPECT_TRUE(shots.pending.empty());
  EXPECT_EQ(read_all(folder() / "index.bad.json"), broken);
  EXPECT_EQ(read_all(dir.path() / "screenshots.bad.json"), "{nope");
  EXPECT_TRUE(capture.contains("index.bad.json"));
  // The settings fall back to watching the suggested folders, and are written at once.
  EXPECT_EQ(read_all(dir.path() / "screenshots.json"),
            R"({"clipboard":true,"folders":["/home/p/Pictures/Screenshots"]})");
  // The relink finds no shot to change, and the added shot causes a real save of index.json. The
  // copy put aside must come through both with its bytes unchanged.
  relink_shots(shots, "a", "b");
  add_to_library(shots, {shot("5", 5)});
  EXPECT_EQ(read_all(folder() / "index.bad.json"), broken);
}

TEST_F(ShotsTest, MissingFilesStayQuietAndGiveEmptyListsAndCountsOfNought) {
  log::Capture capture;
  start();
  // Absent files are normal on a first run, so nothing is logged, and index.json isn't created
  // until there is something to save.
  EXPECT_TRUE(capture.records().empty());
  EXPECT_FALSE(fs::exists(index_file()));
  const Index index = shots_index(app);
  EXPECT_TRUE(index.pending.empty());
  EXPECT_TRUE(index.library.empty());
  const state::ShotsView view = app.state<state::Store>().snapshot().shots;
  EXPECT_EQ(view.pending, 0u);
  EXPECT_EQ(view.library, 0u);
  EXPECT_TRUE(view.clipboard);
  // start() publishes once. The "shots" event carries no data of its own; the counts are in the
  // Store's view.
  EXPECT_EQ(shell.payloads("shots"), std::vector<std::string>{"null"});
}

TEST_F(ShotsTest, AHandWrittenIndexIsAnsweredAsItStands) {
  // Written exactly as the program writes it, with the same key order and with 1.0 rather than 1,
  // because the answers below are compared as text.
  const std::string text =
      R"({"pending":[{"id":"2","t":2.5,"source":"clipboard","file":"2.png","name":null,"width":3,"height":4,)"
      R"("flight":"f","lat":1.5,"lon":2.5,"alt":100.0,"counted":true}],"library":[{"id":"1","t":1.0,)"
      R"("source":"import","file":"1.jpeg","name":"a.JPEG","width":1,"height":1,"flight":null,"lat":null,)"
      R"("lon":null,"alt":null,"batch":"77"}]})";
  write_all(index_file(), text);
  start();
  EXPECT_EQ(app::command_json_body(shots_index(app)), text);
  // The monitor gets the same library text, with the pending list emptied.
  EXPECT_EQ(app::command_json_body(shots_for_monitor(app)),
            R"({"pending":[],)" + text.substr(text.find("\"library\"")));
}

TEST_F(ShotsTest, TheViewSuggestsOnlyFoldersNotWatchedByteForByte) {
  write_all(dir.path() / "screenshots.json", R"({"clipboard":false,"folders":["/p/Shots"]})");
  // "/p/shots" differs from the watched "/p/Shots" only in case and is still suggested: the paths
  // are compared without folding case.
  start({"/p/Shots", "/p/shots", "/v/Captures"});
  const state::ShotsView view = app.state<state::Store>().snapshot().shots;
  EXPECT_FALSE(view.clipboard);
  EXPECT_EQ(view.folders, std::vector<std::string>{"/p/Shots"});
  EXPECT_EQ(view.suggested, (std::vector<std::string>{"/p/shots", "/v/Captures"}));
}

TEST_F(ShotsTest, PublishingAfterARelinkThatChangedNoCountSendsShotsButNoState) {
  Shots& shots = start();
  {
    std::lock_guard lock(shots.mutex);
    shots.pending.push_back(shot("1", 1, Source::folder));
    shots.pending.back().flight = "a";
  }
  publish_shots(app);
  // Clears what the first publish sent, when the pending count went from 0 to 1. Whatever the
  // later take() returns must then come from the second publish.
  shell.take();
  const std::size_t before = shell.payloads("shots").size();
  // Only the shot's flight changes. The view holds counts, which stay equal, so no state goes out,
  // but the "shots" event still does: without it a page wouldn't know the list has changed.
  EXPECT_EQ(relink_shots(shots, "a", "b"), 1u);
  publish_shots(app);
  EXPECT_TRUE(shell.take().empty());
  EXPECT_EQ(shell.payloads("shots").size(), before + 1);
}

TEST_F(ShotsTest, TheMonitorSeesOnlyTheLibraryAndItsPictures) {
  Shots& shots = start();
  {
    std::lock_guard lock(shots.mutex);
    for (const char* id : {"1", "2", "3"}) shots.pending.push_back(shot(id, 1, Source::folder));
    shots.library = {shot("4", 4), shot("5", 5)};
    shots.library[1].file = "5.WebP";
  }
  // The pending shot "1" has both its files on disk, so when it is refused below the reason is
  // that it isn't in the library, not that a file is missing.
  write_all(folder() / "pending" / "1.png", "pending picture");
  write_all(folder() / "thumbs" / "1.jpg", "pending thumb");
  write_all(folder() / "library" / "5.WebP", "kept picture");
  write_all(folder() / "thumbs" / "5.jpg", "kept thumb");
  const Index seen = shots_for_monitor(app);
  EXPECT_TRUE(seen.pending.empty());
  ASSERT_EQ(seen.library.size(), 2u);

  const auto thumb = read_library_picture(app, "thumb", "5");
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->bytes, "kept thumb");
  EXPECT_EQ(thumb->content_type, "image/jpeg");
  // The content type follows the picture's own extension in any letter case, here "5.WebP". The
  // thumbnail above is image/jpeg whatever the picture is.
  const auto kept = read_library_picture(app, "library", "5");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->content_type, "image/webp");
  EXPECT_FALSE(read_library_picture(app, "thumb", "1"));
  EXPECT_FALSE(read_library_picture(app, "pending", "1"));
  // Shot "5" is in the library, so here it is the kind "pending" that is refused.
  EXPECT_FALSE(read_library_picture(app, "pending", "5"));
  EXPECT_FALSE(read_library_picture(app, "library", "4"));  // its file is gone
}

TEST_F(ShotsTest, DroppingABatchTakesOnlyItsImportsWithTheirFiles) {
  Shots& shots = start();
  // Each shot stands for one rule: "1" is of batch b1, "2" came from a folder, "3" is of another
  // batch, "4" is an import with no batch, and "5" is an import the calls never name.
  std::vector<Shot> library = {shot("1", 6), shot("2", 5, Source::folder), shot("3", 4), shot("4", 3),
                               shot("5", 2)};
  library[0].batch = "b1";
  library[2].batch = "b2";
  {
    std::lock_guard lock(shots.mutex);
    shots.library = library;
    shots.pending = {shot("5", 1)};
  }
  for (const char* id : {"1", "2", "3", "4", "5"}) {
    write_all(folder() / "library" / (std::string(id) + ".png"), "p");
    write_all(folder() / "thumbs" / (std::string(id) + ".jpg"), "t");
  }
  // Shot "1" carries b1 but isn't named, so it stays: the batch alone doesn't select a shot, its
  // id must be in the list too. With nothing dropped, no index is written.
  EXPECT_EQ(drop_batch_shots(shots, "b1", {"7", "8"}), 0u);
  EXPECT_FALSE(fs::exists(index_file()));
  EXPECT_EQ(drop_batch_shots(shots, "b1", {}), 0u);

  // Of the four named, "1" goes because its batch matches and "4" because it is an import without
  // a batch. "2" stays as a folder shot and "3" because it belongs to b2, which makes the count 2.
  EXPECT_EQ(drop_batch_shots(shots, "b1", {"1", "2", "3", "4"}), 2u);
  std::vector<std::string> left;
  for (const Shot& s : shots.library) left.push_back(s.id);
  EXPECT_EQ(left, (std::vector<std::string>{"2", "3", "5"}));
  EXPECT_EQ(shots.pending.size(), 1u);
  for (const char* id : {"1", "4"}) {
    EXPECT_FALSE(fs::exists(folder() / "library" / (std::string(id) + ".png")));
    EXPECT_FALSE(fs::exists(folder() / "thumbs" / (std::string(id) + ".jpg")));
  }
  // The files of a shot that stays must stay too, even though its id was in the list.
  EXPECT_TRUE(fs::exists(folder() / "thumbs" / "3.jpg"));
  EXPECT_EQ(rec::read_text<Index>(read_all(index_file()), kShotReading).library.size(), 3u);
}

TEST_F(ShotsTest, RelinkingMovesPendingAndKeptShotsAndSaysSo) {
  Shots& shots = start();
  {
    std::lock_guard lock(shots.mutex);
    shots.pending = {shot("3", 3), shot("4", 4)};
    shots.library = {shot("2", 2), shot("1", 1)};
    shots.pending[0].flight = "old";
    shots.library[1].flight = "old";
    shots.library[0].flight = "other";
  }
  log::Capture capture;
  // A flight no shot belongs to gives 0, logs nothing and saves nothing.
  EXPECT_EQ(relink_shots(shots, "none", "new"), 0u);
  EXPECT_TRUE(capture.records().empty());
  EXPECT_FALSE(fs::exists(index_file()));

  // The count covers both lists: one pending shot and one kept shot had "old". The shot with
  // "other" is untouched, the library keeps its order, and the index is saved.
  EXPECT_EQ(relink_shots(shots, "old", "new"), 2u);
  EXPECT_TRUE(capture.contains("screenshots: 2 from old, which wasn't kept, are new's now"));
  EXPECT_EQ(shots.pending[0].flight, "new");
  EXPECT_EQ(shots.library[1].flight, "new");
  EXPECT_EQ(shots.library[0].flight, "other");
  EXPECT_EQ(shots.library[0].id, "2");
  EXPECT_TRUE(fs::exists(index_file()));
}

TEST_F(ShotsTest, AddedShotsTakeTheirPlaceNewestFirst) {
  Shots& shots = start();
  // Adding an empty list must not create index.json.
  add_to_library(shots, {});
  EXPECT_FALSE(fs::exists(index_file()));
  add_to_library(shots, {shot("b", 20), shot("a", 10)});
  // Both are older than everything there, so they go behind "a" at 10. Their times are equal, and
  // they keep the order they were given in. The next call, with time 30, goes in front of "b" at
  // 20.
  add_to_library(shots, {shot("old", 1), shot("old2", 1)});
  add_to_library(shots, {shot("new", 30)});
  std::vector<std::string> order;
  for (const Shot& s : shots.library) order.push_back(s.id);
  EXPECT_EQ(order, (std::vector<std::string>{"new", "b", "a", "old", "old2"}));
  EXPECT_EQ(rec::read_text<Index>(read_all(index_file()), kShotReading).library.size(), 5u);
}

TEST_F(ShotsTest, WithoutADataFolderNothingIsWrittenAndNoPathIsGiven) {
  // Has to come before start(), which takes the folder from data.
  data.reset();
  Shots& shots = start();
  // The library still grows in memory, as the next line reads the shot back from it; only the
  // saving falls away.
  add_to_library(shots, {shot("1", 1)});
  EXPECT_FALSE(shot_file_path(shots, "library", shots.library[0]));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace tbn::shots
