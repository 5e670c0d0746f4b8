// The board: what it keeps of the page's drawings, index.json with its limit, start-up, and drawings
// following their flights.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/log.h"
#include "core/stored_files.h"
#include "support/file_rights.h"
#include "unit/shots/whiteboard_fixture.h"

namespace tbn::whiteboard {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_all;
using testing::write_all;

// The board isn't started here, unlike in the pictures' tests: each test first lays out the files
// it wants start-up to find, then calls start().
class BoardTest : public ::testing::Test, public testing::WhiteboardFixture {
 protected:
  json board_answer() { return json::parse(call("whiteboard").text); }
  // The flights in board order, with "-" for a drawing that belongs to none, so one comparison
  // checks which drawings are left, their order and their links.
  std::vector<std::string> flights_on_board() {
    std::vector<std::string> out;
    for (const json& item : board_answer())
      out.push_back(item.at("flight").is_null() ? "-" : item.at("flight").get<std::string>());
    return out;
  }
};

json pen(const std::string& id, const json& flight = nullptr) {
  return {{"id", id}, {"flight", flight}, {"kind", "pen"}, {"points", {{1, 2}}}};
}

TEST_F(BoardTest, ASaveKeepsTheCleanedDrawingsAndWritesThemByteForByte) {
  start();
  // The first stroke lies beyond 180 and moves by 360 as a whole: 350 and 355 become -10 and -5.
  // The second "a" repeats an id and "b" is a line with a single point, so both go. The text loses
  // its control character and outer spaces, its size comes down from 60 to 48, and its longitude
  // 540 becomes -180.
  const json items = {
      {{"id", "a"}, {"kind", "pen"}, {"points", {{350, 10}, {355, 10}}}},
      {{"id", "a"}, {"kind", "pen"}, {"points", {{1, 1}}}},
      {{"id", "b"}, {"kind", "line"}, {"points", {{1, 1}}}},
      {{"id", "c"}, {"kind", "text"}, {"at", {540, 12.3456785}}, {"text", "  hi\u0007 "}, {"size", 60}},
  };
  const auto saved = call("save_whiteboard", {{"items", items}});
  EXPECT_TRUE(saved.ok);
  EXPECT_EQ(saved.text, "null");
  const std::string expected =
      R"({"version":1,"items":[{"id":"a","flight":null,"colour":"#ffffff","width":3.0,"opacity":1.0,"dash":"solid","kind":"pen","points":[[-10.0,10.0],[-5.0,10.0]]},{"id":"c","flight":null,"colour":"#ffffff","width":3.0,"opacity":1.0,"dash":"solid","kind":"text","at":[-180.0,12.345679],"text":"hi","size":48.0}]})";
  EXPECT_EQ(read_all(index_file()), expected);
  // ordered_json keeps the members in their written order. The plain json type sorts them by name,
  // and the texts would then differ.
  EXPECT_EQ(call("whiteboard").text, nlohmann::ordered_json::parse(expected).at("items").dump());
  EXPECT_TRUE(shell.payloads("whiteboard").empty());
}

// One drawing, the member to look at once it is cleaned, and the value expected there. In a
// dropped case the key merely says which member is at fault.
struct Cleaning {
  json item;
  std::string key;
  json kept;  // null: the drawing is dropped
};

TEST_F(BoardTest, DrawingsAreCleanedToTheBoardsLimits) {
  // An image drawing is kept only if its picture is in the folder, so 17.png is made here. 18.png
  // isn't, and the case naming it is dropped.
  write_all(folder() / "images" / "17.png", "x");
  auto text_at = [](double lon, double lat) {
    return json{{"id", "t"}, {"kind", "text"}, {"at", {lon, lat}}, {"text", "x"}};
  };
  // The width of 9e9 is far over the limit, so each kept image also has it cut to 5e6. Rotations
  // are brought into one full turn: -90 gives 270, 450 gives 90 and 720 gives 0.
  auto image = [](const json& px, double rotation) {
    return json{{"id", "i"},    {"kind", "image"}, {"image", "17.png"},   {"px", px},
                {"at", {0, 0}}, {"widthM", 9e9},   {"rotation", rotation}};
  };
  auto with = [](json item, const std::string& key, const json& value) {
    item[key] = value;
    return item;
  };
  auto run = [](std::size_t n, double lon) {
    json points = json::array();
    for (std::size_t i = 0; i < n; ++i) points.push_back({lon, 0});
    return points;
  };
  // Control characters are removed before the text is cut to 500. Of 300 of them followed by 600
  // y's, 500 y's remain; cutting first would leave 200. A text with nothing left after trimming
  // drops its drawing.
  auto words = [](const std::string& text) {
    return json{{"id", "w"}, {"kind", "text"}, {"at", {0, 0}}, {"text", text}, {"size", 60}};
  };
  // Both numbers are over their limits: the radius of 2000 comes down to 1500 and the fill of 1.5
  // to 1. The cases below also try the lower ends, 0.01 and 0.
  const json circle = {
      {"id", "c"}, {"kind", "circle"}, {"centre", {0, 0}}, {"radiusNm", 2000}, {"fill", 1.5}};
  std::string thirteen;
  // Thirteen lines of one digit each, one more than a text may have. The first twelve take 12
  // digits and 11 line breaks, which is the 23 characters kept.
  for (int i = 1; i <= 13; ++i) thirteen += std::to_string(i % 10) + (i < 13 ? "\n" : "");
  // Some faults are mended and others cost the drawing. Widths, opacities and radii are brought to
  // the nearest limit and a bad colour becomes white, but a bad id, flight, picture name or place
  // drops it. A stroke from 179 to -179 is dropped as a jump of 358 degrees, while 179 to 181
  // crosses the same meridian in small steps and stays, even past 180.
  const std::vector<Cleaning> cases = {
      {text_at(180, 0), "at", {-180.0, 0.0}},
      {text_at(539, 0), "at", {179.0, 0.0}},
      {text_at(540, 0), "at", {-180.0, 0.0}},
      {text_at(540.1, 0), "at", nullptr},
      {text_at(0, 85.06), "at", nullptr},
      {text_at(0, -85.05), "at", {0.0, -85.05}},
      {text_at(0, -12.3456785), "at", {0.0, -12.345679}},
      {{{"id", "p"}, {"kind", "pen"}, {"points", {{179, 0}, {-179, 0}}}}, "points", nullptr},
      {{{"id", "p"}, {"kind", "pen"}, {"points", {{179, 0}, {181, 0}}}},
       "points",
       {{179.0, 0.0}, {181.0, 0.0}}},
      {{{"id", "p"}, {"kind", "pen"}, {"points", run(5001, 0)}}, "points", nullptr},
      {{{"id", "p"}, {"kind", "pen"}, {"points", run(1, 0)}}, "points", run(1, 0)},
      {{{"id", "l"}, {"kind", "line"}, {"points", run(501, 0)}}, "points", nullptr},
      {{{"id", "l"}, {"kind", "line"}, {"points", run(500, 360)}}, "points", run(500, 0)},
      {{{"id", "r"}, {"kind", "rect"}, {"corners", {{350, 1}, {370, 2}}}},
       "corners",
       {{-10.0, 1.0}, {10.0, 2.0}}},
      {image({800, 600}, -90), "rotation", 270.0},
      {image({800, 600}, 720), "rotation", 0.0},
      {image({800, 600}, 450), "rotation", 90.0},
      {image({800, 600}, 0), "widthM", 5e6},
      {image({0, 10}, 0), "px", nullptr},
      {image({4097, 1}, 0), "px", nullptr},
      {image({4096, 4096}, 0), "px", {4096, 4096}},
      {with(image({1, 1}, 0), "image", "17.PNG"), "image", nullptr},
      {with(image({1, 1}, 0), "image", "18.png"), "image", nullptr},
      {with(pen(std::string(40, 'x')), "id", "aZ09-_" + std::string(34, 'x')), "id",
       "aZ09-_" + std::string(34, 'x')},
      {pen(std::string(41, 'x')), "id", nullptr},
      {pen("a b"), "id", nullptr},
      {pen("café"), "id", nullptr},
      {pen(""), "id", nullptr},
      {pen("f", "20240101-120000"), "flight", "20240101-120000"},
      {pen("f", "2024-01-01-1200"), "flight", nullptr},
      {with(pen("c"), "colour", "#ABCDEF"), "colour", "#ABCDEF"},
      {with(pen("c"), "colour", "red"), "colour", "#ffffff"},
      {with(pen("c"), "colour", "#fff"), "colour", "#ffffff"},
      {with(pen("c"), "colour", "#abcdef "), "colour", "#ffffff"},
      {with(pen("w"), "width", 0.5), "width", 1.0},
      {with(pen("w"), "width", 30), "width", 24.0},
      {with(pen("o"), "opacity", 0), "opacity", 0.05},
      {circle, "radiusNm", 1500.0},
      {circle, "fill", 1.0},
      {with(with(circle, "radiusNm", 0), "fill", -1), "radiusNm", 0.01},
      {with(circle, "fill", -1), "fill", 0.0},
      {words(thirteen), "text", thirteen.substr(0, 23)},
      {words(std::string(300, '\x01') + std::string(600, 'y')), "text", std::string(500, 'y')},
      {words(" \n \n\t "), "text", nullptr},
      {words("\u0085x\u0080y\u00a0"), "size", 48.0},
      {words("\u0085x\u0080y\n"), "text", "xy"},
  };
  for (const Cleaning& c : cases) {
    // Each drawing is cleaned alone, so no case can disturb another through a repeated id.
    const auto kept = accept_items({Json::parse(c.item.dump())}, images());
    if (c.kept.is_null()) {
      EXPECT_TRUE(kept.empty()) << c.item.dump().substr(0, 200);
      continue;
    }
    ASSERT_EQ(kept.size(), 1u) << c.item.dump().substr(0, 200);
    std::string written;
    // Checked in the written form, because that is what the file and the page receive.
    write_item(written, kept[0]);
    // The message is cut to 200 characters, since some of these drawings hold thousands of points.
    EXPECT_EQ(json::parse(written).at(c.key), c.kept) << c.item.dump().substr(0, 200);
  }
}

TEST_F(BoardTest, RepeatedIdsKeepTheFirstGoodOneAndTheBoardStopsAt2000) {
  write_all(images() / "1.jpg", "x");
  const json missing = {{"id", "a"},    {"kind", "image"}, {"image", "2.jpg"},
                        {"px", {1, 1}}, {"at", {0, 0}},    {"widthM", 1}};
  const json present = {{"id", "a"},    {"kind", "image"}, {"image", "1.jpg"},
                        {"px", {1, 1}}, {"at", {0, 0}},    {"widthM", 1}};
  // The first "a" names a picture that isn't there and is dropped without using up the id. The
  // second takes it, and the pen with the same id comes too late.
  const auto kept = accept_items(
      {Json::parse(missing.dump()), Json::parse(present.dump()), Json::parse(pen("a").dump())}, images());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(std::get<shape::Image>(kept[0].shape).image, "1.jpg");
  EXPECT_TRUE(accept_items({Json::parse(present.dump())}, std::nullopt).empty()) << "no folder, no pictures";

  start();
  json many = json::array();
  // One more than the board holds, p0 to p2000. The save still succeeds; the last drawing is left
  // out and p1999 ends the board.
  for (int i = 0; i < 2001; ++i) many.push_back(pen("p" + std::to_string(i)));
  EXPECT_EQ(call("save_whiteboard", {{"items", many}}).text, "null");
  const json answer = board_answer();
  ASSERT_EQ(answer.size(), 2000u);
  EXPECT_EQ(answer.back().at("id"), "p1999");
}

TEST_F(BoardTest, ABoardTooBigToKeepIsRefusedAndTheFileStaysAsItWas) {
  start();
  // A small board is saved first, so there is a file on disk that the refused save could have
  // damaged.
  EXPECT_EQ(call("save_whiteboard", {{"items", {pen("small")}}}).text, "null");
  const std::string before = read_all(index_file());
  // 150 strokes of 5,000 points of 24 bytes each: over 16 MiB of text.
  json points = json::array();
  // 5000 points is the longest stroke that cleaning lets through, so no stroke is dropped and the
  // size limit is what decides. 5000 x 24 x 150 is 18,000,000 bytes, against 16,777,216 in 16 MiB.
  for (int i = 0; i < 5000; ++i) points.push_back({-179.123457, 12.345678});
  json big = json::array();
  for (int i = 0; i < 150; ++i)
    big.push_back({{"id", "p" + std::to_string(i)}, {"kind", "pen"}, {"points", points}});
  const auto refused = call("save_whiteboard", {{"items", big}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, kTooMuch);
  // From here the file and the memory differ: the file has the one small drawing, the board the
  // 150 of the refused save.
  EXPECT_EQ(read_all(index_file()), before);
  EXPECT_EQ(board_answer().size(), 150u) << "the page's list is kept in memory";
}

TEST_F(BoardTest, DrawingsFollowTheirFlightsAndASaveFromAnOldPageCantBringThemBack) {
  start();
  const std::string f = "20240101-120000", a = "20240102-120000", b = "20240103-120000",
                    c = "20240104-120000";
  const json items = {pen("1", f), pen("2", a), pen("3"), pen("4", b)};
  EXPECT_EQ(call("save_whiteboard", {{"items", items}}).text, "null");

  log::Capture capture;
  // Pen 1 goes with its flight. The others stay in order, the page is told once, and the board
  // remembers that the flight is gone.
  drop_flight_drawings(app, f);
  EXPECT_EQ(flights_on_board(), (std::vector<std::string>{a, "-", b}));
  EXPECT_TRUE(capture.contains("whiteboard: " + f + "'s drawings gone with it"));
  EXPECT_EQ(shell.payloads("whiteboard"), std::vector<std::string>{"null"});

  // The two moves form a chain: a's drawing becomes b's, and then both become c's. Each move sends
  // one event, which with the drop above makes three.
  relink_drawings(app, a, b);
  relink_drawings(app, b, c);
  EXPECT_EQ(flights_on_board(), (std::vector<std::string>{c, "-", c}));
  EXPECT_EQ(shell.payloads("whiteboard").size(), 3u);
  EXPECT_EQ(json::parse(read_all(index_file())).at("items").size(), 3u);

  // The page still holds what it had before.
  EXPECT_EQ(call("save_whiteboard", {{"items", items}}).text, "null");
  EXPECT_EQ(flights_on_board(), (std::vector<std::string>{c, "-", c}));
  EXPECT_EQ(shell.payloads("whiteboard").size(), 3u) << "a save sends nothing";

  // A flight without drawings: nothing written or sent, but kept out all the same.
  const std::string written = read_all(index_file());
  drop_flight_drawings(app, "20240105-120000");
  relink_drawings(app, "20240106-120000", "20240107-120000");
  EXPECT_EQ(read_all(index_file()), written);
  EXPECT_EQ(shell.payloads("whiteboard").size(), 3u);
  // Neither flight had a drawing when it was dropped or moved, yet both changes were remembered:
  // pen 5 is left out and pen 6 arrives under the new flight.
  EXPECT_EQ(
      call("save_whiteboard", {{"items", {pen("5", "20240105-120000"), pen("6", "20240106-120000")}}}).text,
      "null");
  EXPECT_EQ(flights_on_board(), std::vector<std::string>{"20240107-120000"});
}

TEST_F(BoardTest, AnIndexTooBigOrUnreadableIsPutAsideAndThePicturesStay) {
  // The first is one byte over the limit; the second is valid JSON whose items isn't a list. They
  // fail for different reasons and must end the same way.
  for (const std::string& bad : {std::string(kMostIndexBytes + 1, ' '), std::string("{\"items\":7}")}) {
    // The second round needs an empty folder, or its index would be put aside as index.2.bad.json
    // beside the first.
    fs::remove_all(folder());
    write_all(index_file(), bad);
    write_all(images() / "1.jpg", "x");
    log::Capture capture;
    Board& board = start();
    EXPECT_TRUE(board.items.empty());
    EXPECT_TRUE(
        capture.contains("whiteboard: index.json can't be read, so it's put aside as index.bad.json"));
    EXPECT_FALSE(fs::exists(index_file()));
    // The same size as before shows that the bad index was kept whole, even when it was too big to
    // read.
    EXPECT_EQ(fs::file_size(folder() / "index.bad.json"), bad.size());
    EXPECT_TRUE(fs::exists(images() / "1.jpg"));
    // Once the bad index has been moved away, saving is allowed again, because nothing would be
    // written over.
    EXPECT_EQ(call("save_whiteboard", {{"items", {pen("a")}}}).text, "null");
    EXPECT_TRUE(fs::exists(index_file())) << "the next save writes a new one";
  }
}

json picture_drawing(const std::string& id, const std::string& image) {
  return {{"id", id}, {"kind", "image"}, {"image", image}, {"px", {1, 1}}, {"at", {0, 0}}, {"widthM", 1}};
}

// An index put aside may be all the pilot has of those drawings: its pictures outlive it.
TEST_F(BoardTest, APutAsideIndexKeepsItsPicturesThroughLaterStarts) {
  const json stored = {{"version", 1},
                       {"items", {picture_drawing("i", "1.jpg"), picture_drawing("j", "22.png")}}};
  // Broken after the names; later, another is cut inside one: what any of them names stays.
  const std::string broken = stored.dump() + ",";
  for (const char* name : {"1.jpg", "22.png", "3.jpg"}) write_all(images() / name, "x");
  write_all(index_file(), broken);
  start();
  ASSERT_EQ(read_all(folder() / "index.bad.json"), broken);

  // There is no index.json now, which by itself would empty the images folder. The put-aside copy
  // holds that back until a board has been saved, so even 3.jpg, which nothing names, survives
  // this start.
  start();
  for (const char* name : {"1.jpg", "22.png", "3.jpg"})
    EXPECT_TRUE(fs::exists(images() / name)) << name << ": no board has been kept since the put-aside";

  EXPECT_EQ(call("save_whiteboard", {{"items", {pen("p")}}}).text, "null");
  // With a saved board in place, start-up clears again. The board names no picture, but the
  // put-aside copy names 1.jpg and 22.png, so just 3.jpg goes.
  start();
  EXPECT_TRUE(fs::exists(images() / "1.jpg"));
  EXPECT_TRUE(fs::exists(images() / "22.png"));
  EXPECT_FALSE(fs::exists(images() / "3.jpg")) << "nothing names it";

  // The text ends at "22.", in the middle of the second name. 1.jpg is still whole in it, and
  // 22.png is named in full by the earlier copy.
  const std::string cut = stored.dump().substr(0, stored.dump().find("22.png") + 3);
  write_all(index_file(), cut);
  write_all(images() / "4.jpg", "x");
  start();
  EXPECT_EQ(read_all(folder() / "index.bad.json"), broken) << "an earlier put-aside stays";
  EXPECT_EQ(read_all(folder() / "index.2.bad.json"), cut);
  // Even an empty board counts as a saved one, so the next start may clear 4.jpg. Both put-aside
  // copies are still there and go on holding the two pictures they name.
  EXPECT_EQ(call("save_whiteboard", {{"items", json::array()}}).text, "null");
  start();
  EXPECT_TRUE(fs::exists(images() / "1.jpg"));
  EXPECT_TRUE(fs::exists(images() / "22.png"));
  EXPECT_FALSE(fs::exists(images() / "4.jpg"));
}

TEST_F(BoardTest, AnIndexTheSystemCantReadIsLeftWhereItIsWithItsPictures) {
  const std::string stored = json{{"version", 1}, {"items", {picture_drawing("i", "1.jpg")}}}.dump();
  write_all(index_file(), stored);
  write_all(images() / "2.jpg", "x");
  // The folders are opened to everyone, so that the rights on index.json itself are what the read
  // fails on.
  for (const fs::path& open : {dir.path(), folder()}) fs::permissions(open, fs::perms::all);
  log::Capture capture;
  {
    // The right is taken away just for this block, so start() has to run inside it; further down
    // the test reads the file again.
    const tbn::testing::NoReadRight no_right(index_file());
    EXPECT_TRUE(start().items.empty());
  }
  EXPECT_TRUE(
      capture.contains("whiteboard: index.json can't be read (Permission denied), so it's left where it is"));
  EXPECT_EQ(put_aside_copies(index_file()), std::vector<fs::path>{});
  // The index names 1.jpg and not this one. It stays because an index that wasn't read can't tell
  // which pictures are in use.
  EXPECT_TRUE(fs::exists(images() / "2.jpg"));
  // The save comes after the block has ended and is still refused: the board remembers that
  // start-up didn't read the file. Writing now would replace drawings nobody has seen.
  const auto refused = call("save_whiteboard", {{"items", {pen("p")}}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "couldn't save the whiteboard: it couldn't be read, so it isn't written over");
  EXPECT_EQ(read_all(index_file()), stored);
}

TEST_F(BoardTest, StartUpKeepsWhatTheStoredDrawingsUseAndClearsTheRest) {
  const json stored = {
      {"version", 1},
      {"items",
       {{{"id", "i"}, {"kind", "image"}, {"image", "1.jpg"}, {"px", {1, 1}}, {"at", {0, 0}}, {"widthM", 1}},
        {{"id", "j"}, {"kind", "image"}, {"image", "9.jpg"}, {"px", {1, 1}}, {"at", {0, 0}}, {"widthM", 1}},
        pen("p")}}};
  write_all(index_file(), stored.dump());
  // Of these four files the stored drawings use just 1.jpg. The other three are cleared whatever
  // their ending, which gives the 3 in the log; the folder made below is neither removed nor
  // counted.
  for (const char* name : {"1.jpg", "2.png", "3.tmp", "notes.txt"}) write_all(images() / name, "x");
  fs::create_directories(images() / "kept-folder");
  log::Capture capture;
  start();
  // Three drawings are stored. "j" names 9.jpg, which isn't in the folder, so "i" and the pen
  // remain.
  EXPECT_EQ(board_answer().size(), 2u) << "the drawing whose picture is missing is dropped";
  EXPECT_TRUE(fs::exists(images() / "1.jpg"));
  EXPECT_TRUE(fs::exists(images() / "kept-folder"));
  EXPECT_FALSE(fs::exists(images() / "2.png"));
  EXPECT_FALSE(fs::exists(images() / "3.tmp"));
  EXPECT_TRUE(capture.contains("whiteboard: 3 pictures nothing uses cleared"));
}

TEST_F(BoardTest, WithoutAnIndexTheImagesFolderIsEmptiedAndWithoutAFolderNothingIsWritten) {
  // No index and no put-aside copy, so nothing can be using this picture and start-up removes it.
  write_all(images() / "5.jpg", "x");
  start();
  EXPECT_TRUE(board_answer().empty());
  EXPECT_FALSE(fs::exists(images() / "5.jpg"));
}

TEST_F(BoardTest, ABoardWithoutAFolderKeepsItsDrawingsInMemoryOnly) {
  // Without a folder a save still answers null and the board keeps its drawings, but an image
  // drawing is dropped, as there is nowhere its picture could be. The last check shows that the
  // save didn't create the folder on the quiet.
  start(false);
  const json picture = {{"id", "i"},    {"kind", "image"}, {"image", "1.jpg"},
                        {"px", {1, 1}}, {"at", {0, 0}},    {"widthM", 1}};
  EXPECT_EQ(call("save_whiteboard", {{"items", {pen("a"), picture}}}).text, "null");
  EXPECT_EQ(board_answer().size(), 1u);
  EXPECT_FALSE(fs::exists(folder()));
}

}  // namespace
}  // namespace tbn::whiteboard
