// Importing flights through the harness, the dialog's answers scripted: a picked export's preview,
// its import, the list of imports and taking one out; and the repair of an import cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;
using namespace std::chrono_literals;

// Makes the missing folders, then replaces whatever the file held. The unnamed stream is destroyed
// at the end of its statement, which flushes and closes it, so the bytes are on disk before a
// harness is started. Binary mode keeps them exactly as given.
void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sends one command and reads on until the line that carries its name under "invoke"; lines before
// that one are passed over. Without an answer the result is a null Json, on which at() throws, so
// a missing answer can't pass for the answer null.
Json call(Process& harness, const std::string& command, const Json& args) {
  harness.send(Json{{"window", "main"}, {"invoke", command}, {"args", args}}.dump());
  return harness.json_line([&](const Json& line) { return line.value("invoke", "") == command; }).value_or(Json());
}

// Waits for the file's bytes to pass `holds`; false when they never do.
bool file_comes_to(const fs::path& path, const std::function<bool(const std::string&)>& holds) {
  // The deadline bounds the wait as a whole. The file is opened and read afresh on each round,
  // because the harness may replace it between two looks.
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  while (std::chrono::steady_clock::now() < give_up_at) {
    std::ifstream in(path, std::ios::binary);
    // A file that isn't there yet reads as an empty string, so `holds` has to cope with empty text
    // and shouldn't accept it by accident.
    const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (holds(read)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Compares the whole content, so blanks and the order of keys count too. The text must be exactly
// what the harness writes.
bool file_comes_to(const fs::path& path, const std::string& text) {
  return file_comes_to(path, [&](const std::string& read) { return read == text; });
}

// A stored flight and its index entry, imported by `batch`.
std::string imported_flight(const std::string& id, int started, const std::string& batch) {
  // The flight file names its end "ended", while the index entry below names the same moment
  // "stopped"; both lie 3600 seconds after the start. The batch id stands in both, and it is what
  // ties a flight to its import. `started` is an int: 1729765800 + 3600 still fits in 32 bits.
  return R"({"id":")" + id + R"(","started":)" + std::to_string(started) + R"(,"ended":)" +
         std::to_string(started + 3600) + R"(,"points":[],"imported":{"from":"volanta","at":1,"batch":")" + batch +
         R"(","file":"export.json"}})";
}
// Has to be given the same id, start and batch as the flight file it belongs to, or the index and
// the file contradict each other.
std::string index_entry(const std::string& id, int started, const std::string& batch) {
  return R"({"id":")" + id + R"(","started":)" + std::to_string(started) + R"(,"stopped":)" +
         std::to_string(started + 3600) + R"(,"imported":{"from":"volanta","at":1,"batch":")" + batch +
         R"(","file":"export.json"}})";
}

// The takeoff time gives the numbers the tests expect: 10:30:00 UTC on that day is 1729765800 in
// Unix seconds, and the stored flight's id becomes 20241024-103000.
constexpr char kFlight[] =
    R"({"id":"v-1","origin":"EGLL","destination":"LFPG","takeoffTime":"2024-10-24T10:30:00Z",)"
    R"("landingTime":"2024-10-24T11:40:00Z"})";

// Walks one import from the pick to its removal, with each step using what the one before it
// answered: the pick gives the token, the import uses it up, the list gives the batch id, and the
// removal takes that id.
TEST(ImportThroughTheHarness, PickPreviewImportListAndTakeOut) {
  Folders folders;
  const fs::path file = folders.home() / "in" / "export.json";
  // The same flight twice in one file, so the second is a duplicate within the file and not of a
  // flight stored earlier.
  put(file, std::string("[") + kFlight + "," + kFlight + "]");
  Process harness({harness_path()}, folders);

  // The dialog's answer has to be on its way before the pick is asked for, since the pick is what
  // uses it.
  harness.send(Json{{"dialog", {{"paths", {file.string()}}}}}.dump());
  // Sent by hand and not through call(), which would skip the progress event on its way to the
  // answer.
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
  // Both flights take off at the same moment, so the earliest and the latest start are one number.
  EXPECT_EQ(view.at("first"), 1729765800);
  EXPECT_EQ(view.at("last"), 1729765800);

  // Index 0 twice and index 7 in a list of two: the repeat must not import the flight again and
  // the index out of range must not fail the command, so one flight comes in.
  const Json args = {{"token", view.at("token")}, {"chosen", {0, 0, 7}}, {"shots", false}};
  const Json imported = call(harness, "import_flights", args);
  ASSERT_TRUE(imported.contains("answer")) << imported.dump();
  EXPECT_EQ(imported.at("answer").at("flights"), 1);
  EXPECT_TRUE(fs::exists(folders.data() / "flights" / "20241024-103000.json"));
  // The same arguments again: the token was used up by the first import, so a preview can't be
  // imported twice.
  EXPECT_EQ(call(harness, "import_flights", args).value("error", ""), "read the file again first");

  const Json listed = call(harness, "imports", Json::object());
  ASSERT_EQ(listed.at("answer").size(), 1u);
  const std::string batch = listed.at("answer")[0].at("id");
  // The removal reports what it took out. Repeating it with the same id finds no batch, which
  // shows that the entry went along with the flight.
  EXPECT_EQ(call(harness, "remove_import", {{"id", batch}}).at("answer").dump(), R"({"flights":1,"shots":0})");
  EXPECT_EQ(call(harness, "remove_import", {{"id", batch}}).value("error", ""), "no such import");
  // The twin inside the file counts as "already in", so two flights are read and one of them is
  // reported so.
  EXPECT_NE(read_file(folders.log_file()).find("import: export.json read: 2 flights, 1 already in, 0 unread, 0 screenshots"),
            std::string::npos);

  // A dismissed dialog answers null.
  harness.send(R"({"dialog":{}})");
  EXPECT_EQ(call(harness, "import_pick", {{"folder", true}}).at("answer"), Json());
}

// The batch here has no list of its flights, so the repair can find the flight just by the batch
// id "5" stored with it. The flight, the half-written file and the screenshots that no index names
// must all go.
TEST(ImportThroughTheHarness, StartUpTakesOutAnImportCutShort) {
  Folders folders;
  const fs::path flights = folders.data() / "flights";
  put(flights / "20241024-103000.json",
      R"({"id":"20241024-103000","started":1729765800,"ended":1729770000,"points":[],)"
      R"("imported":{"from":"volanta","at":1,"batch":"5","file":"export.json"}})");
  put(flights / "index.json",
      R"({"entries":[{"id":"20241024-103000","started":1729765800,"stopped":1729770000,)"
      R"("imported":{"from":"volanta","at":1,"batch":"5","file":"export.json"}}]})");
  // "done":false marks the import as cut short; the repair acts on this entry and drops it from
  // the list.
  put(flights / "imports.json", R"({"batches":[{"id":"5","from":"volanta","file":"export.json","at":1,"done":false}]})");
  put(flights / "20241024-113000.x1y2z3.importing", "half");
  // Both lists are empty, so the picture and its thumbnail put in place below belong to no entry.
  put(folders.data() / "screenshots" / "index.json", R"({"pending":[],"library":[]})");
  put(folders.data() / "screenshots" / "library" / "1700000000001.png", "kept before the crash");
  put(folders.data() / "screenshots" / "thumbs" / "1700000000001.jpg", "kept before the crash");

  Process harness({harness_path()}, folders);
  // The checks after this one don't wait, so they count on the batch list being emptied last, once
  // the files are gone and the log line is written.
  ASSERT_TRUE(file_comes_to(flights / "imports.json", R"({"batches":[]})"));
  EXPECT_FALSE(fs::exists(flights / "20241024-103000.json"));
  EXPECT_FALSE(fs::exists(flights / "20241024-113000.x1y2z3.importing"));
  EXPECT_FALSE(fs::exists(folders.data() / "screenshots" / "library" / "1700000000001.png"));
  EXPECT_FALSE(fs::exists(folders.data() / "screenshots" / "thumbs" / "1700000000001.jpg"));
  EXPECT_NE(read_file(folders.log_file()).find("import: 5 didn't finish; 1 flights and 0 screenshots of it taken out again"),
            std::string::npos);
}

// `imports` waits for the repair at start, so its answer tells that the repair is over.
TEST(ImportThroughTheHarness, StartUpDeletesLeftoversByTheirExactEnding) {
  Folders folders;
  const fs::path flights = folders.data() / "flights";
  // Two names end exactly in ".importing" and must go, even the one with nothing before the
  // ending. The other two differ in case or carry a further ending, and must stay.
  for (const char* name : {"20261024-134507.importing", ".importing", "20261024-134507.IMPORTING", "x.importing.bak"})
    put(flights / name, "half");
  Process harness({harness_path()}, folders);
  EXPECT_EQ(call(harness, "imports", Json::object()).at("answer"), Json::array());
  EXPECT_FALSE(fs::exists(flights / "20261024-134507.importing"));
  EXPECT_FALSE(fs::exists(flights / ".importing"));
  EXPECT_TRUE(fs::exists(flights / "20261024-134507.IMPORTING"));
  EXPECT_TRUE(fs::exists(flights / "x.importing.bak"));
  // With no batch to repair, deleting leftovers must not create a batch list.
  EXPECT_FALSE(fs::exists(flights / "imports.json"));
}

// Unlike the batch above that has no list, this one names its flights, and it lacks "from", "file"
// and "at". The repair must manage without those.
TEST(ImportThroughTheHarness, StartUpTakesOutTheFlightsAnUnfinishedBatchLists) {
  Folders folders;
  const fs::path flights = folders.data() / "flights";
  put(flights / "20241024-103000.json", imported_flight("20241024-103000", 1729765800, "1"));
  put(flights / "index.json", R"({"entries":[)" + index_entry("20241024-103000", 1729765800, "1") + "]}");
  put(flights / "imports.json", R"({"batches":[{"id":"1","done":false,"flights":["20241024-103000"]}]})");

  Process harness({harness_path()}, folders);
  EXPECT_EQ(call(harness, "imports", Json::object()).at("answer"), Json::array());
  EXPECT_TRUE(file_comes_to(flights / "imports.json", R"({"batches":[]})"));
  // The emptiness check keeps a missing or just truncated index from passing as one that has lost
  // the flight.
  EXPECT_TRUE(file_comes_to(flights / "index.json", [](const std::string& index) {
    return !index.empty() && index.find("20241024-103000") == std::string::npos;
  }));
  EXPECT_FALSE(fs::exists(flights / "20241024-103000.json"));
  EXPECT_NE(read_file(folders.log_file()).find("import: 1 didn't finish; 1 flights and 0 screenshots of it taken out again"),
            std::string::npos);
}

// Without the wait, the repair would write its stale list over the new batch once let go.
TEST(ImportThroughTheHarness, AnImportStartedDuringTheRepairIsKept) {
  Folders folders;
  const fs::path flights = folders.data() / "flights";
  // A flight of the unfinished batch, one day before the one to be imported (1729765800 - 86400 =
  // 1729679400), so the two get different ids and can be told apart at the end.
  put(flights / "20241023-103000.json", imported_flight("20241023-103000", 1729679400, "5"));
  put(flights / "index.json", R"({"entries":[)" + index_entry("20241023-103000", 1729679400, "5") + "]}");
  put(flights / "imports.json", R"({"batches":[{"id":"5","done":false}]})");
  const fs::path file = folders.home() / "in" / "export.json";
  put(file, std::string("[") + kFlight + "]");

  Process harness({harness_path(), "--hold-repair"}, folders);
  // From here on the repair is known to stand still, so the pick and the import are asked for
  // while it is under way.
  ASSERT_TRUE(harness.line_with(R"({"repair":"held"})"));
  harness.send(Json{{"dialog", {{"paths", {file.string()}}}}}.dump());
  const Json picked = call(harness, "import_pick", {{"folder", false}});
  ASSERT_TRUE(picked.contains("answer")) << picked.dump();
  const Json args = {{"token", picked.at("answer").at("token")}, {"chosen", {0}}, {"shots", false}};
  // Sent without waiting for the answer: the import waits for the repair, which is let go by the
  // next line. Using call() here would wait for an answer that can't come yet.
  harness.send(Json{{"window", "main"}, {"invoke", "import_flights"}, {"args", args}}.dump());
  harness.send(R"({"release_repair":true})");
  const auto imported = harness.answer_to("import_flights");
  ASSERT_TRUE(imported && imported->contains("answer")) << (imported ? imported->dump() : "");
  EXPECT_EQ(imported->at("answer").at("flights"), 1);

  const Json listed = call(harness, "imports", Json::object()).at("answer");
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  // Matching the id shows that the batch left in the list is the new one and not the old entry
  // come back.
  EXPECT_EQ(listed[0].at("id"), imported->at("answer").at("batch"));
  EXPECT_EQ(listed[0].at("flights"), 1);
  EXPECT_TRUE(fs::exists(flights / "20241024-103000.json"));
  EXPECT_FALSE(fs::exists(flights / "20241023-103000.json")) << "the repair did its own work";
}

TEST(ImportThroughTheHarness, ImportsListsTheLaterFirstWithTheFlightsStillIn) {
  Folders folders;
  const fs::path flights = folders.data() / "flights";
  // One flight for batch 1 and two for batch 2, so the counts differ and a mix-up of the batches
  // shows.
  const std::vector<std::pair<std::string, std::string>> carried = {
      {"20241024-103000", "1"}, {"20241025-103000", "2"}, {"20241026-103000", "2"}};
  std::string entries;
  for (std::size_t i = 0; i < carried.size(); ++i) {
    const auto& [id, batch] = carried[i];
    // One day more for each flight, in step with the dates in the ids: the third starts at
    // 1729765800 + 2 * 86400 = 1729938600.
    const int started = 1729765800 + static_cast<int>(i) * 86400;
    put(flights / (id + ".json"), imported_flight(id, started, batch));
    entries += (i ? "," : "") + index_entry(id, started, batch);
  }
  put(flights / "index.json", R"({"entries":[)" + entries + "]}");
  // Batch 1 stands first in the file but has the lower "at", so an answer in file order would fail
  // the check.
  put(flights / "imports.json",
      R"({"batches":[{"id":"1","at":10,"done":true,"flights":["20241024-103000"]},)"
      R"({"id":"2","at":20,"done":true,"flights":["20241025-103000","20241026-103000"]}]})");

  Process harness({harness_path()}, folders);
  // Asks anew on each call and keeps the order of the answer, so one comparison covers both the
  // order and the counts.
  const auto listing = [&] {
    std::vector<std::pair<std::string, int>> seen;
    const Json answer = call(harness, "imports", Json::object()).at("answer");
    for (const Json& view : answer) seen.emplace_back(view.at("id"), view.at("flights"));
    return seen;
  };
  EXPECT_EQ(listing(), (std::vector<std::pair<std::string, int>>{{"2", 2}, {"1", 1}}));
  EXPECT_TRUE(call(harness, "delete_flight", {{"id", "20241026-103000"}}).contains("answer"));
  // The batch was written with two ids, yet the count drops to 1: it follows the flights still
  // stored, not the list in the batch.
  EXPECT_EQ(listing(), (std::vector<std::pair<std::string, int>>{{"2", 1}, {"1", 1}}));
}

TEST(ImportThroughTheHarness, WorkThatBreaksOffAndPicksThatAreNone) {
  Folders folders;
  put(folders.data() / "flights" / "imports.json", R"({"batches":[{"id":"1","at":10,"done":true}]})");
  const fs::path file = folders.home() / "in" / "export.json";
  put(file, std::string("[") + kFlight + "]");
  // Makes the named commands break off partway, so the test can see what the page gets in place of
  // a result.
  Process harness({harness_path(), "--break-off=imports,import_pick,import_flights,remove_import"}, folders);

  // The listing answers an empty array when it breaks off, although a batch is on disk; the other
  // three commands answer an error.
  EXPECT_EQ(call(harness, "imports", Json::object()).at("answer"), Json::array());
  const std::string stopped = "it stopped partway through; try again";
  EXPECT_EQ(call(harness, "remove_import", {{"id", "1"}}).value("error", ""), stopped);
  EXPECT_EQ(call(harness, "import_flights", {{"token", "1"}, {"chosen", {0}}, {"shots", false}}).value("error", ""),
            stopped);
  harness.send(Json{{"dialog", {{"paths", {file.string()}}}}}.dump());
  EXPECT_EQ(call(harness, "import_pick", {{"folder", false}}).value("error", ""), stopped);
  // A failure of the chooser itself comes back in its own words, not as the general message for
  // work that broke off.
  harness.send(R"({"dialog":{"error":"the chooser fell over"}})");
  EXPECT_EQ(call(harness, "import_pick", {{"folder", false}}).value("error", ""), "the chooser fell over");

  // Nothing picked, or nothing on this computer first: null, and no reading begins.
  for (const Json& paths : {Json::array(), Json{"http://example.com/export.zip", file.string()},
                            Json{"in/export.json"}}) {
    harness.send(Json{{"dialog", {{"paths", paths}}}}.dump());
    harness.send(R"({"window":"main","invoke":"import_pick","args":{"folder":true}})");
    // Stops at whichever comes first, the progress event or the answer. If a reading had begun,
    // its event would be caught here and fail the comparison below.
    const auto next = harness.json_line([](const Json& line) {
      return line.value("event", "") == "import-progress" || line.value("invoke", "") == "import_pick";
    });
    ASSERT_TRUE(next) << paths.dump();
    EXPECT_EQ(next->dump(), R"({"window":"main","invoke":"import_pick","answer":null})") << paths.dump();
  }
}

}  // namespace
