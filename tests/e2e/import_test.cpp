// Importing flights through the harness, the dialog's answers scripted: a picked export's preview,
// its import, the list of imports and taking one out; and the repair of an import cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/process.h"

namespace {

using namespace tbn::testing;
using namespace std::chrono_literals;

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

Json call(Process& harness, const std::string& command, const Json& args) {
  harness.send(Json{{"window", "main"}, {"invoke", command}, {"args", args}}.dump());
  return harness.json_line([&](const Json& line) { return line.value("invoke", "") == command; }).value_or(Json());
}

// Waits for the file to hold `text`; false when it never does.
bool file_comes_to(const fs::path& path, const std::string& text) {
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  while (std::chrono::steady_clock::now() < give_up_at) {
    std::ifstream in(path, std::ios::binary);
    const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (read == text) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

constexpr char kFlight[] =
    R"({"id":"v-1","origin":"EGLL","destination":"LFPG","takeoffTime":"2024-10-24T10:30:00Z",)"
    R"("landingTime":"2024-10-24T11:40:00Z"})";

TEST(ImportThroughTheHarness, PickPreviewImportListAndTakeOut) {
  Folders folders;
  const fs::path file = folders.home() / "in" / "export.json";
  put(file, std::string("[") + kFlight + "," + kFlight + "]");
  Process harness({TBN_HARNESS}, folders);

  harness.send(Json{{"dialog", {{"paths", {file.string()}}}}}.dump());
  harness.send(R"({"window":"main","invoke":"import_pick","args":{"folder":false}})");
  const auto progress =
      harness.json_line([](const Json& line) { return line.value("event", "") == "import-progress"; });
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->at("payload").dump(), R"({"stage":"reading","file":"export.json","done":0,"total":0})");
  const auto picked = harness.json_line([](const Json& line) { return line.value("invoke", "") == "import_pick"; });
  ASSERT_TRUE(picked && picked->contains("answer")) << (picked ? picked->dump() : "");
  const Json view = picked->at("answer");
  ASSERT_EQ(view.at("flights").size(), 2u);
  EXPECT_EQ(view.at("flights")[0].at("n"), 0);
  EXPECT_EQ(view.at("flights")[0].at("chosen"), true);
  EXPECT_EQ(view.at("flights")[1].at("duplicate"), "file");
  EXPECT_EQ(view.at("first"), 1729765800);
  EXPECT_EQ(view.at("last"), 1729765800);

  const Json args = {{"token", view.at("token")}, {"chosen", {0, 0, 7}}, {"shots", false}};
  const Json imported = call(harness, "import_flights", args);
  ASSERT_TRUE(imported.contains("answer")) << imported.dump();
  EXPECT_EQ(imported.at("answer").at("flights"), 1);
  EXPECT_TRUE(fs::exists(folders.data() / "flights" / "20241024-103000.json"));
  EXPECT_EQ(call(harness, "import_flights", args).value("error", ""), "read the file again first");

  const Json listed = call(harness, "imports", Json::object());
  ASSERT_EQ(listed.at("answer").size(), 1u);
  const std::string batch = listed.at("answer")[0].at("id");
  EXPECT_EQ(call(harness, "remove_import", {{"id", batch}}).at("answer").dump(), R"({"flights":1,"shots":0})");
  EXPECT_EQ(call(harness, "remove_import", {{"id", batch}}).value("error", ""), "no such import");
  EXPECT_NE(read_file(folders.log_file()).find("import: export.json read: 2 flights, 1 already in, 0 unread, 0 screenshots"),
            std::string::npos);

  // A dismissed dialog answers null.
  harness.send(R"({"dialog":{}})");
  EXPECT_EQ(call(harness, "import_pick", {{"folder", true}}).at("answer"), Json());
}

TEST(ImportThroughTheHarness, StartUpTakesOutAnImportCutShort) {
  Folders folders;
  const fs::path flights = folders.data() / "flights";
  put(flights / "20241024-103000.json",
      R"({"id":"20241024-103000","started":1729765800,"ended":1729770000,"points":[],)"
      R"("imported":{"from":"volanta","at":1,"batch":"5","file":"export.json"}})");
  put(flights / "index.json",
      R"({"entries":[{"id":"20241024-103000","started":1729765800,"stopped":1729770000,)"
      R"("imported":{"from":"volanta","at":1,"batch":"5","file":"export.json"}}]})");
  put(flights / "imports.json", R"({"batches":[{"id":"5","from":"volanta","file":"export.json","at":1,"done":false}]})");
  put(flights / "20241024-113000.x1y2z3.importing", "half");
  put(folders.data() / "screenshots" / "index.json", R"({"pending":[],"library":[]})");
  put(folders.data() / "screenshots" / "library" / "1700000000001.png", "kept before the crash");
  put(folders.data() / "screenshots" / "thumbs" / "1700000000001.jpg", "kept before the crash");

  Process harness({TBN_HARNESS}, folders);
  ASSERT_TRUE(file_comes_to(flights / "imports.json", R"({"batches":[]})"));
  EXPECT_FALSE(fs::exists(flights / "20241024-103000.json"));
  EXPECT_FALSE(fs::exists(flights / "20241024-113000.x1y2z3.importing"));
  EXPECT_FALSE(fs::exists(folders.data() / "screenshots" / "library" / "1700000000001.png"));
  EXPECT_FALSE(fs::exists(folders.data() / "screenshots" / "thumbs" / "1700000000001.jpg"));
  EXPECT_NE(read_file(folders.log_file()).find("import: 5 didn't finish; 1 flights and 0 screenshots of it taken out again"),
            std::string::npos);
}

}  // namespace
