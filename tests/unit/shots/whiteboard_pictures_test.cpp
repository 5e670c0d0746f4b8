// Pictures brought onto the whiteboard: checked, fitted, turned upright and stored; drops on the
// main window; the pictures served under "/board/".
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/dialogs.h"
#include "shots/picture.h"
#include "shots/picture_orientation.h"
#include "unit/shots/pictures.h"
#include "unit/shots/whiteboard_fixture.h"

namespace tbn::whiteboard {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using picture::testing::filled;
using testing::read_all;
using testing::write_all;

// A JPEG whose EXIF block (big-endian TIFF) holds the orientation tag.
std::string jpeg_turned(std::uint32_t width, std::uint32_t height, std::uint16_t orientation) {
  // The sides given are those stored in the file, before any turning: 40 by 20 with orientation 6
  // is meant to come out 20 by 40.
  const std::string plain = picture::encode_jpeg(filled(width, height, 3, 90), 90);
  // The length is spelled out because the block holds zero bytes, and without it the string would
  // end at the first one.
  std::string tiff("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 26);
  // The value goes in high byte first to match the big-endian block: orientation 6 puts 0 at 18
  // and 6 at 19.
  tiff[18] = static_cast<char>(orientation >> 8);
  tiff[19] = static_cast<char>(orientation & 0xff);
  const std::string block = std::string("Exif\0\0", 6) + tiff;
  // A JPEG segment's length counts its own two bytes but not the marker. Here the block is 6 + 26
  // = 32 bytes, so 34 is written.
  const std::size_t length = block.size() + 2;
  // The segment goes straight after the two bytes that open a JPEG, ahead of the encoder's own
  // segments.
  return plain.substr(0, 2) + "\xff\xe1" + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) +
         block + plain.substr(2);
}

class PicturesTest : public ::testing::Test, public testing::WhiteboardFixture {
 protected:
  // The dialogs are shared with the app, so a test can queue answers and look at what was opened.
  // start() runs while the folder is still empty; pictures a test writes into images() afterwards
  // are not cleared as unused.
  PicturesTest() {
    app.manage<platform::DialogHost>().dialogs = dialogs;
    start();
  }
  // Sources go into "in", outside the whiteboard folder, so a count of images() sees just what the
  // board stored.
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path path = dir.path() / "in" / name;
    write_all(path, bytes);
    return path;
  }
  // The fixture's clock in milliseconds, which is the name the first picture taken at that moment
  // gets; after counts on from it.
  std::string stamp(int after = 0) const { return std::to_string(1'700'000'000'000 + after); }

  std::shared_ptr<platform::ScriptedDialogs> dialogs = std::make_shared<platform::ScriptedDialogs>();
};

TEST_F(PicturesTest, EachPictureIsFittedTurnedAndStoredAsJpegUnlessItIsReallyTransparent) {
  picture::Image clear = filled(30, 20, 4, 255);
  // One pixel out of 600 with an alpha of 254 is enough to keep the picture a PNG. With 255
  // throughout, as in opaque.png, the alpha is dropped and a JPEG stored.
  clear.pixels[7 * 4 + 3] = 254;
  struct Case {
    fs::path path;
    std::string image;
    std::uint32_t w, h;
  };
  // The longer side is brought to 4096 and the other follows: 6000 by 3000 becomes 4096 by 2048,
  // while 4096 by 10 is left alone. Orientation 6 swaps the sides and 2 keeps them. "mirrored" has
  // no extension, so its format must come from its bytes.
  const std::vector<Case> cases = {
      {file("wide.png", picture::encode_png(filled(6000, 3000, 3, 40))), ".jpg", 4096, 2048},
      {file("strip.png", picture::encode_png(filled(4096, 10, 3, 40))), ".jpg", 4096, 10},
      {file("opaque.png", picture::encode_png(filled(30, 20, 4, 255))), ".jpg", 30, 20},
      {file("clear.png", picture::encode_png(clear)), ".png", 30, 20},
      {file("turned.jpg", jpeg_turned(40, 20, 6)), ".jpg", 20, 40},
      {file("mirrored", jpeg_turned(40, 20, 2)), ".jpg", 40, 20},
  };
  std::uint64_t n = 0;
  for (const Case& c : cases) {
    // The number becomes the stored name, and counting up keeps the names apart: the wide picture
    // is 1.jpg and the clear one 4.png.
    const auto taken = take_board_picture(folder(), c.path, ++n);
    ASSERT_TRUE(taken.ok()) << c.path << ": " << taken.sentence();
    EXPECT_EQ(taken.value().image, std::to_string(n) + c.image) << c.path;
    EXPECT_EQ(taken.value().w, c.w) << c.path;
    EXPECT_EQ(taken.value().h, c.h) << c.path;
    const std::string stored = read_all(images() / taken.value().image);
    // The stored file is decoded again, so the sizes are checked in the file itself and not just
    // in the answer.
    const auto format = picture::format_of_bytes(stored);
    ASSERT_TRUE(format);
    const picture::Image back = picture::decode(stored, *format, {});
    EXPECT_EQ(back.width, c.w);
    EXPECT_EQ(back.height, c.h);
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(images())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left.size(), cases.size()) << "no temporaries are left";
}

TEST_F(PicturesTest, APictureThatCantBeTakenSaysWhyAndLeavesNothingBehind) {
  const fs::path big = file("big.png", "x");
  // One byte stretched to 70,000,000: the size alone is the reason for refusal, with no need to
  // make a real picture that large.
  fs::resize_file(big, 70'000'000);
  const fs::path fifo = dir.path() / "in" / "pipe.png";
  // An ordinary blocking open of a pipe waits for a writer. None comes here, so a reader that
  // opened it that way would hang the test instead of giving the sentence.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 9000 pixels is too wide although 6000 was fitted above. The same words give two sentences,
  // depending on whether the name ends like a picture's.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {file("tall.png", picture::encode_png(filled(9000, 100, 3, 0))), "it's too big a picture"},
      {big, "it's too big a file"},
      {file("notes.png", "these are words"), "that isn't a picture it can read"},
      {file("blob", "these are words"), "that isn't a picture"},
      {dir.path() / "in" / "missing.png", "couldn't read it: No such file or directory"},
      {fifo, "couldn't read it: Invalid argument"},
  };
  for (const auto& [path, sentence] : cases) {
    const auto taken = take_board_picture(folder(), path, 1);
    ASSERT_FALSE(taken.ok()) << path;
    EXPECT_EQ(taken.sentence(), sentence) << path;
  }
  // A picture whose name is taken by a folder can't be put in place: its temporary goes at once.
  fs::create_directories(images() / "5.jpg");
  // The stamp 5 gives the name 5.jpg, which the folder already holds, so the failure comes at the
  // last step, when the finished picture is put in place.
  const auto blocked =
      take_board_picture(folder(), file("fine.png", picture::encode_png(filled(4, 4, 3, 9))), 5);
  ASSERT_FALSE(blocked.ok());
  EXPECT_TRUE(blocked.sentence().starts_with("couldn't keep it: ")) << blocked.sentence();
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(images())) left.push_back(entry.path().filename().string());
  // The whole folder is compared, so this also shows that none of the refused pictures above left
  // anything.
  EXPECT_EQ(left, std::vector<std::string>{"5.jpg"});
}

TEST_F(PicturesTest, OnePictureOfSeveralIsEnoughAndOnlyWhenNoneComesTheFirstSentenceIsTold) {
  const fs::path good = file("good.png", picture::encode_png(filled(4, 4, 3, 9)));
  const fs::path words = file("words.png", "words");
  const fs::path blob = file("blob", "words");
  log::Capture capture;
  // A refused picture uses up a stamp too. The four paths take 0, 1, 2 and 3 after the clock's
  // time, and the good ones stand second and fourth, hence stamp(1) and stamp(3) below.
  const auto some = bring_board_pictures(app, {words, good, blob, good});
  ASSERT_TRUE(some.ok());
  ASSERT_EQ(some.value().size(), 2u);
  EXPECT_EQ(some.value()[0].image, stamp(1) + ".jpg");
  EXPECT_EQ(some.value()[1].image, stamp(3) + ".jpg") << "within one millisecond the stamps follow on";
  EXPECT_TRUE(capture.contains("whiteboard: " + words.string() + ": that isn't a picture it can read"));
  EXPECT_TRUE(capture.contains("whiteboard: " + blob.string() + ": that isn't a picture"));

  // The blob comes first here, so its sentence is the one told and not the longer one for
  // words.png.
  const auto none = bring_board_pictures(app, {blob, words});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.sentence(), "that isn't a picture");
  // An empty list is a success with nothing in it, which keeps it apart from a list where each
  // picture failed.
  const auto nothing = bring_board_pictures(app, {});
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing.value().empty());

  // At most ten pictures are taken at a time; the other two are left out without an error.
  std::vector<fs::path> twelve(12, good);
  EXPECT_EQ(bring_board_pictures(app, twelve).value().size(), 10u);
}

TEST_F(PicturesTest, ADropOnTheMainWindowIsKeptForHalfAMinuteAndTakenOnce) {
  const fs::path good = file("good.png", picture::encode_png(filled(4, 4, 3, 9)));
  std::vector<std::string> dropped(12, good.string());
  // Thirteen paths: the text file in the middle is passed over by its name, since it was never
  // written, and of the twelve pictures ten count.
  dropped.insert(dropped.begin() + 3, (dir.path() / "notes.txt").string());
  // The position is divided by the scale: 300 / 1.5 = 200 and 150 / 1.5 = 100.
  on_files_dropped(app, dropped, 300, 150, 1.5);
  EXPECT_EQ(shell.payloads("whiteboard-drop"),
            std::vector<std::string>{R"({"x":200.0,"y":100.0,"count":10})"});
  on_files_dropped(app, {"a.txt", "b"}, 1, 1, 0);
  EXPECT_EQ(shell.payloads("whiteboard-drop").size(), 1u) << "no picture, no event";

  clock.advance(std::chrono::seconds(30));
  const json taken = json::parse(call("whiteboard_dropped").text);
  EXPECT_EQ(taken.size(), 10u) << "the earlier drop stays and 30 s is still fresh";
  EXPECT_EQ(call("whiteboard_dropped").text, "[]");

  // A scale of 0 can't be divided by and counts as 1, so 10 stays 10.
  on_files_dropped(app, {good.string()}, 10, 10, 0);
  EXPECT_EQ(shell.payloads("whiteboard-drop").back(), R"({"x":10.0,"y":10.0,"count":1})");
  // One second past the half minute, so the drop is too old and the page gets an empty list.
  clock.advance(std::chrono::seconds(31));
  EXPECT_EQ(call("whiteboard_dropped").text, "[]");
}

TEST_F(PicturesTest, PicturesArePickedInADialogOrTakenFromAScreenshot) {
  const fs::path good = file("good.png", picture::encode_png(filled(4, 2, 3, 9)));
  EXPECT_EQ(call("whiteboard_import").text, "[]") << "cancelled";
  ASSERT_EQ(dialogs->opened().size(), 1u);
  EXPECT_EQ(dialogs->opened()[0].title, "Add a picture to the whiteboard");
  EXPECT_EQ(dialogs->opened()[0].mode, platform::PickMode::SeveralFiles);
  EXPECT_EQ(dialogs->opened()[0].filters,
            (std::vector<platform::FileFilter>{{"Pictures", {"png", "jpg", "jpeg", "bmp", "webp"}}}));
  // Queued before the command runs, because the dialog answers at once from the script. The import
  // above had nothing queued, which the dialog takes as a cancel.
  dialogs->answer({{good}, std::nullopt});
  EXPECT_EQ(call("whiteboard_import").text, R"([{"image":")" + stamp() + R"(.jpg","w":4,"h":2}])");

  const auto unknown = call("whiteboard_from_shot", {{"id", "123"}});
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.text, "there's no such screenshot");
}

TEST_F(PicturesTest, StoredPicturesAreServedUnderBoardByTheirNamesOnly) {
  write_all(images() / (stamp() + ".jpg"), "jpeg bytes");
  write_all(images() / "12.png", "png bytes");
  // This file really exists one folder up, so the 404 for /board/../x.jpg shows that the path is
  // refused and not just that nothing was found.
  write_all(dir.path() / "whiteboard" / "x.jpg", "outside");
  struct Case {
    std::string path;
    int status;
    std::string type;
  };
  // A name is digits followed by .jpg or .png in small letters. A doubled /board/ and a query
  // after the name are taken off first, so /board//board/12.png?v=2 still finds 12.png.
  const std::vector<Case> cases = {
      {"/board/" + stamp() + ".jpg", 200, "image/jpeg"},
      {"/board//board/12.png?v=2", 200, "image/png"},
      {"/board/../x.jpg", 404, "text/plain"},
      {"/board/a12.jpg", 404, "text/plain"},
      {"/board/12.PNG", 404, "text/plain"},
      {"/board/12.jpeg", 404, "text/plain"},
      {"/board/13.png", 404, "text/plain"},
      {"/board/", 404, "text/plain"},
  };
  for (const Case& c : cases) {
    platform::SchemeRequest request{"main", "shot://localhost" + c.path, c.path, "GET", {}};
    const platform::SchemeResponse response = serve_board_picture(app, request);
    EXPECT_EQ(response.status, c.status) << c.path;
    EXPECT_EQ(response.content_type, c.type) << c.path;
  }
}

TEST(PictureOrientation, TheTagIsReadFromEitherByteOrderAndTurnsThePicture) {
  EXPECT_EQ(
      picture::tiff_orientation(std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x08\0\0\0", 22)),
      8);
  // The value here is 9, outside the orientations 1 to 8, and is treated as no orientation.
  EXPECT_EQ(
      picture::tiff_orientation(std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x09\0\0", 22)),
      std::nullopt);
  // The offset points far beyond the eight bytes given, so nothing may be read there.
  EXPECT_EQ(picture::tiff_orientation(std::string("MM\0*\xff\xff\xff\xff", 8)), std::nullopt);
  EXPECT_EQ(picture::exif_orientation(jpeg_turned(8, 4, 3), picture::Format::jpeg), 3);

  // Pixels 1 2 3 / 4 5 6, one sample each, looked at after each turn.
  const picture::Image source{3, 2, 1, {1, 2, 3, 4, 5, 6}};
  // Traced for 6, a quarter turn clockwise: the left column read upwards, 4 1, becomes the first
  // row, then 5 2 and 6 3. For 8, the other way round, the right column read downwards, 3 6, comes
  // first.
  const std::vector<std::pair<int, std::vector<std::uint8_t>>> cases = {
      {1, {1, 2, 3, 4, 5, 6}}, {2, {3, 2, 1, 6, 5, 4}}, {3, {6, 5, 4, 3, 2, 1}}, {4, {4, 5, 6, 1, 2, 3}},
      {5, {1, 4, 2, 5, 3, 6}}, {6, {4, 1, 5, 2, 6, 3}}, {7, {6, 3, 5, 2, 4, 1}}, {8, {3, 6, 2, 5, 1, 4}},
  };
  for (const auto& [orientation, pixels] : cases) {
    const picture::Image turned = picture::orient(source, orientation);
    EXPECT_EQ(turned.pixels, pixels) << orientation;
    // Orientations 5 to 8 swap the sides, so the 3 by 2 source becomes 2 by 3.
    EXPECT_EQ(turned.width, orientation >= 5 ? 2u : 3u) << orientation;
  }
}

}  // namespace
}  // namespace tbn::whiteboard
