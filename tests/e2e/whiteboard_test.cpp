// Whiteboard pictures through the harness: picked in the dialog, dropped on the main window, and
// served under "/board/" of the pictures' scheme.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/build_paths.h"
#include "support/png_file.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Makes pictures that each meet one rule of the import, then brings them in by the dialog and by a
// drop, and asks for them back by path. The first import's name is kept, as the served paths are
// built from it. put makes the folders a file needs, so it has to run before pictures are copied
// or resized in there.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// The answer to the whiteboard_import of these picked files.
Json import_picked(Process& harness, const std::vector<std::string>& paths) {
  // The picks are sent first, so they are ready when the import opens its dialog.
  harness.send(Json{{"dialog", {{"paths", paths}}}}.dump());
  harness.send(R"({"window":"main","invoke":"whiteboard_import","args":{}})");
  // With no answer this gives an empty Json, which holds no "answer" and fails the caller's check.
  return harness.json_line([](const Json& line) { return line.value("invoke", "") == "whiteboard_import"; })
      .value_or(Json());
}

TEST(WhiteboardThroughTheHarness, PicturesArePickedDroppedAndServed) {
  Folders folders;
  const fs::path in = folders.home() / "in";
  put(in / "wide.png", png_file(6000, 3000, 20, 120, 200));
  // Only 900,000 pixels against the 18,000,000 of wide.png, which is taken: the length of a side
  // is what refuses it.
  put(in / "tall.png", png_file(9000, 100, 0, 0, 0));
  std::string pixels(4 * 4 * 4, '\xff');
  // The alpha byte of pixel 5, at 5 * 4 + 3 = 23: one pixel a single step short of opaque is
  // enough to count as see-through.
  pixels[5 * 4 + 3] = static_cast<char>(254);
  put(in / "clear.png", png_of_rows(4, 4, true, pixels));
  fs::copy_file(source_dir() / "fuzz/seeds/board_picture/turned.jpg", in / "turned.jpg");
  put(in / "huge.png", "");
  // Grows the file to 70 MB without writing the bytes. It holds no picture, yet the error is about
  // its size.
  fs::resize_file(in / "huge.png", 70'000'000);
  put(in / "notes.txt", "words");

  Process harness({harness_path()}, folders);
  const Json wide = import_picked(harness, {(in / "wide.png").string()});
  ASSERT_TRUE(wide.contains("answer")) << wide.dump();
  ASSERT_EQ(wide.at("answer").size(), 1u);
  const std::string name = wide.at("answer")[0].at("image");
  EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]{13}\\.jpg"))) << name;
  // 6000 by 3000 is scaled to a longest side of 4096, and the height by the same factor: 3000 *
  // 4096 / 6000 = 2048.
  EXPECT_EQ(wide.at("answer")[0].at("w"), 4096);
  EXPECT_EQ(wide.at("answer")[0].at("h"), 2048);
  EXPECT_EQ(jpeg_size(read_file(folders.data() / "whiteboard/images" / name)), std::make_pair(4096u, 2048u));

  // The size as stored, before the turn; the import applies the turn, so width and height change
  // places.
  const auto [encoded_w, encoded_h] = jpeg_size(read_file(in / "turned.jpg"));
  const Json turned = import_picked(harness, {(in / "turned.jpg").string()});
  ASSERT_TRUE(turned.contains("answer")) << turned.dump();
  EXPECT_EQ(turned.at("answer")[0].at("w"), encoded_h);
  EXPECT_EQ(turned.at("answer")[0].at("h"), encoded_w);

  const Json clear = import_picked(harness, {(in / "clear.png").string()});
  ASSERT_TRUE(clear.contains("answer")) << clear.dump();
  // A JPEG has no alpha, so a picture with any stays a PNG.
  EXPECT_TRUE(clear.at("answer")[0].at("image").get<std::string>().ends_with(".png"));

  EXPECT_EQ(import_picked(harness, {(in / "tall.png").string()}).value("error", ""),
            "it's too big a picture");
  EXPECT_EQ(import_picked(harness, {(in / "huge.png").string()}).value("error", ""), "it's too big a file");

  // Twelve pictures and a text file; the event counts ten, the most one drop brings.
  Json dropped = Json::array();
  for (int i = 0; i < 12; ++i) dropped.push_back((in / "wide.png").string());
  dropped.push_back((in / "notes.txt").string());
  harness.send(
      Json{{"window", "main"}, {"event", "drop"}, {"paths", dropped}, {"x", 300}, {"y", 150}, {"scale", 1.5}}
          .dump());
  const auto drop =
      harness.json_line([](const Json& line) { return line.value("event", "") == "whiteboard-drop"; });
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->value("window", ""), "main");
  // The position is divided by the scale: 300 / 1.5 = 200 and 150 / 1.5 = 100.
  EXPECT_EQ(drop->at("payload").dump(), R"({"x":200.0,"y":100.0,"count":10})");

  const std::string origin = "tailbeacon://localhost";
  // Only the exact name of a kept picture is served. A step up, a letter before the digits,
  // another spelling of the ending and a name with no file get 404.
  const std::vector<std::pair<std::string, int>> asked = {
      {"/board/" + name, 200}, {"/board/../" + name, 404}, {"/board/a" + name, 404},
      {"/board/1.JPG", 404},   {"/board/1.jpeg", 404},     {"/board/1.jpg", 404},
  };
  for (const auto& [path, status] : asked) {
    harness.send(Json{{"shot", path}, {"headers", Json::array({Json::array({"Origin", origin})})}}.dump());
    // Matched by path, so each status is checked against its own request.
    const auto got = harness.json_line([&path](const Json& line) { return line.value("shot", "") == path; });
    ASSERT_TRUE(got) << path;
    EXPECT_EQ(got->at("status"), status) << path;
    if (status == 200) {
      EXPECT_EQ(got->at("headers")[0], Json::array({"Content-Type", "image/jpeg"}));
    }
  }
  harness.close_input();
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
