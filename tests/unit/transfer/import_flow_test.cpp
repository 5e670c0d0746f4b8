// Picking a source, importing from its preview, taking the import out again and the repair at start,
// on a data folder of the test's own with the real logbook and screenshot library.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/files.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "logbook/flight_time.h"
#include "logbook/logbook.h"
#include "platform/paths.h"
#include "shots/shots.h"
#include "support/log_lines.h"
#include "support/png_file.h"
#include "support/temp_dir.h"
#include "transfer/import_preview.h"
#include "transfer/import_remove.h"
#include "transfer/import_run.h"
#include "transfer/import_state.h"

namespace tbn::transfer {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using logbook::Logbook;
using logbook::SharedLogbook;

constexpr double kNow = 1765800000;  // 2025-12-15
constexpr double kTakeoff = 1729765800;  // 2024-10-24T10:30:00Z

// The landing is put at 11:40 on the day of takeoff by keeping the first 11 characters,
// 2024-10-24T. The takeoff therefore has to be in this ISO form and earlier than 11:40. The
// pictures are pasted in as JSON text, so they have to be a whole array.
std::string flight_json(const std::string& id, const std::string& takeoff, const std::string& pictures = "[]") {
  return R"({"id":")" + id + R"(","origin":"EGLL","destination":"LFPG","takeoffTime":")" + takeoff +
         R"(","landingTime":")" + takeoff.substr(0, 11) + R"(11:40:00Z","screenshots":)" + pictures + "}";
}

// Gives each test an app with a logbook and import state on temporary folders. The tests work in
// rounds: a preview gives a token, run_import uses it up, and the files on disk are compared
// afterwards.
class ImportFlow : public ::testing::Test {
 protected:
  // The variable has to be set before data_dir() is asked, or the logbook would be read from the
  // real user's folder.
  ImportFlow() {
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    app.manage<SharedLogbook>(Logbook::read_files(platform::data_dir(), clock)).write_for(app);
    app.manage<Imports>();
  }
  // This body runs before the members are destroyed, so the runtime is finished while the app, the
  // folders and the variable are still there.
  ~ImportFlow() override {
    runtime.finish();
    ::unsetenv("XDG_DATA_HOME");
  }
  fs::path data() const { return *platform::data_dir(); }
  fs::path flights() const { return data() / "flights"; }
  // The stream is a temporary that closes at the end of its statement, so the bytes are in the
  // file before the path is returned. An existing file is replaced.
  fs::path write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The view goes through text and back, so the tests see it as a receiver of the JSON would. A
  // refused source fails the test and gives a null value.
  Json preview(const fs::path& path) {
    auto view = read_import_source(app, path);
    EXPECT_TRUE(view.ok()) << (view.ok() ? "" : view.sentence());
    return view.ok() ? Json::parse(view.value().dump()) : Json();
  }
  // A file that can't be read gives a text no test expects, so a missing file shows up as a plain
  // difference.
  std::string on_disk(const fs::path& path) const { return read_file_quietly(path).value_or("<none>"); }
  // Called between a change to the logbook and a look at its files, so that the comparison doesn't
  // run ahead of the writing.
  void written() { app.state<SharedLogbook>().written(); }
  // A flight of the import `batch` in the logbook, as an import that got that far leaves it.
  auto add_imported(const std::string& batch) {
    // Times and key are the same for each call, so tests have to take the id from the result and
    // not work it out from the takeoff.
    logbook::Logged flight;
    flight.started = kTakeoff;
    flight.ended = kTakeoff + 3600;
    flight.imported = logbook::Imported{"volanta", kTakeoff, batch, "export.json", "v-1", std::nullopt, std::nullopt};
    return Logbook::add_imported(app.state<SharedLogbook>(), flight);
  }

  tbn::testing::TempDir home;
  tbn::testing::TempDir picked;
  FakeClock clock{kNow};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 2};
  // Built from the shell, runtime and clock, so it has to be declared after them; members are
  // destroyed in reverse, which takes the app down first.
  app::App app{shell, runtime, clock};
  state::Store& store = app.manage<state::Store>();
};

TEST_F(ImportFlow, APreviewMarksTheSecondCopyAndTheImportKeepsTheFirstUntilTakenOut) {
  const std::string flight = flight_json("v-1", "2024-10-24T10:30:00Z");
  // The same flight twice in one file: nothing is in the logbook yet, so the second copy can only
  // be marked as a duplicate within the file.
  const fs::path file = write(picked.path() / "export.json", "[" + flight + "," + flight + "]");
  tbn::testing::LogLines log("import");

  const Json view = preview(file);
  EXPECT_EQ(shell.payloads("import-progress").front(), R"({"stage":"reading","file":"export.json","done":0,"total":0})");
  ASSERT_EQ(view["flights"].size(), 2u);
  EXPECT_EQ(view["file"], "export.json");
  EXPECT_EQ(view["source"], "volanta");
  EXPECT_EQ(view["first"], kTakeoff);
  EXPECT_EQ(view["last"], kTakeoff);
  EXPECT_EQ(view["duplicates"], 1);
  EXPECT_EQ(view["flights"][0]["n"], 0);
  EXPECT_EQ(view["flights"][0]["chosen"], true);
  EXPECT_EQ(view["flights"][0]["from"], "EGLL");
  EXPECT_EQ(view["flights"][1]["duplicate"], "file");
  EXPECT_EQ(view["flights"][1]["chosen"], false);
  EXPECT_TRUE(log.has("import: export.json read: 2 flights, 1 already in, 0 unread, 0 screenshots"));

  const std::string token = view["token"];
  EXPECT_EQ(run_import(app, "1", {0}, false).sentence(), "read the file again first") << "a wrong token drops it";
  // The right token fails as well now, because the attempt with the wrong one has already dropped
  // the reading.
  EXPECT_EQ(run_import(app, token, {0}, false).sentence(), "read the file again first");

  const std::string again = preview(file)["token"];
  // Number 0 is ticked twice and 7 is past the end of a list of two. The repeat and the unknown
  // number are passed over, so one flight goes in and none counts as missed.
  const auto result = run_import(app, again, {0, 0, 7}, false);
  ASSERT_TRUE(result.ok()) << result.sentence();
  written();
  EXPECT_EQ(result.value().flights, 1u);
  EXPECT_EQ(result.value().missed, 0u);
  // The id is made from the takeoff, 10:30:00 on 24 October 2024.
  const auto stored = logbook::read_flight_file(flights(), "20241024-103000");
  ASSERT_TRUE(stored && stored->imported);
  EXPECT_EQ(stored->imported->batch, result.value().batch);
  EXPECT_EQ(stored->imported->key, "v-1");
  const Json batches = Json::parse(on_disk(flights() / "imports.json"))["batches"];
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0]["done"], true);
  EXPECT_EQ(batches[0]["flights"], Json::array({"20241024-103000"}));
  // A successful import uses up its token too, so the same reading can't go in twice.
  EXPECT_EQ(run_import(app, again, {0}, false).sentence(), "read the file again first");

  const auto listed = list_imports(app);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].flights, 1u);
  EXPECT_EQ(listed[0].file, "export.json");

  // A file copy of the flight now matches the logbook's, not the file's.
  const Json known = preview(file);
  EXPECT_EQ(known["flights"][0]["duplicate"], "20241024-103000");
  EXPECT_EQ(known["flights"][1]["duplicate"], "20241024-103000");

  // An empty text, a sign, a leading space and a letter: batch ids have to match as plain digits,
  // where a lenient number parser would take the space or the sign.
  for (const std::string bad : {"", "-1", " 1", "x"}) EXPECT_EQ(remove_batch(app, bad).sentence(), "no such import");
  const auto removed = remove_batch(app, result.value().batch);
  ASSERT_TRUE(removed.ok()) << removed.sentence();
  written();
  EXPECT_EQ(removed.value().flights, 1u);
  EXPECT_EQ(removed.value().shots, 0u);
  EXPECT_FALSE(fs::exists(flights() / "20241024-103000.json"));
  // Taking out the last import leaves a file with an empty list, not a missing file.
  EXPECT_EQ(on_disk(flights() / "imports.json"), R"({"batches":[]})");
  EXPECT_EQ(remove_batch(app, result.value().batch).sentence(), "no such import");
}

TEST_F(ImportFlow, RefusalsBeforeAnythingIsWritten) {
  const fs::path file = write(picked.path() / "export.json", "[" + flight_json("v-1", "2024-10-24T10:30:00Z") + "]");
  std::string token = preview(file)["token"];
  // The file has one flight, numbered 0, so neither number ticks anything. The refusal comes
  // before the batch is noted, and imports.json isn't created.
  EXPECT_EQ(run_import(app, token, {3, 9}, false).sentence(), "tick the flights to import");
  EXPECT_FALSE(fs::exists(flights() / "imports.json"));

  // A fresh preview is needed before each attempt, as the one before used up its token.
  token = preview(file)["token"];
  // Only two spaces after the closing bracket are new. The flights are the same, but the file is
  // no longer the one that was shown, and that's enough to refuse it.
  write(file, "[" + flight_json("v-1", "2024-10-24T10:30:00Z") + "]  ");
  EXPECT_EQ(run_import(app, token, {0}, false).sentence(), "the file's changed since it was read: pick it again");

  // Set by hand to stand for a running job. The refused reading mustn't clear the flag on its way
  // out, or a third job could start beside the first.
  app.state<Imports>().busy = true;
  EXPECT_EQ(read_import_source(app, file).sentence(), "an import's already under way");
  EXPECT_TRUE(app.state<Imports>().busy) << "the running job keeps its flag";
  app.state<Imports>().busy = false;

  token = preview(file)["token"];
  // Cancelling drops the waiting reading and leaves the flag up; the next preview takes it down,
  // so an old cancel can't stop a new import.
  import_cancel(app);
  EXPECT_EQ(run_import(app, token, {0}, false).sentence(), "read the file again first");
  EXPECT_TRUE(app.state<Imports>().cancel) << "until the next reading clears it";
  preview(file);
  EXPECT_FALSE(app.state<Imports>().cancel);

  // A planned flight hasn't been flown and isn't counted, which leaves this file with none.
  write(picked.path() / "none.json", R"([{"id":"p","origin":"EGLL","status":"Planned"}])");
  EXPECT_EQ(read_import_source(app, picked.path() / "none.json").sentence(),
            "there are no flights in it that can be read");
}

TEST_F(ImportFlow, AnImportsFileThatCannotBeReadIsRefusedNotWrittenOver) {
  const fs::path file = write(picked.path() / "export.json", "[" + flight_json("v-1", "2024-10-24T10:30:00Z") + "]");
  // It parses as JSON, but a number stands where a screenshot id should be, so the list as a whole
  // counts as unreadable.
  const std::string damaged = R"({"batches":[{"id":"5","done":true,"shots":[7]}]})";
  write(flights() / "imports.json", damaged);
  tbn::testing::LogLines log("import");
  const std::string token = preview(file)["token"];
  EXPECT_EQ(run_import(app, token, {0}, false).sentence(),
            "couldn't note the import: the list of past imports can't be read");
  written();
  EXPECT_EQ(on_disk(flights() / "imports.json"), damaged);
  // The batch is noted before its flights are written. When that note fails, no flight is left
  // behind that the list doesn't know.
  EXPECT_FALSE(fs::exists(flights() / "20241024-103000.json"));
  EXPECT_TRUE(log.has("can't be read"));
}

// An export's folder with two flights and their pictures.
class ImportWithPictures : public ImportFlow {
 protected:
  // The base constructor has already set up the data folder and the app, so the screenshot library
  // can be opened here. The export names two local pictures and one link, and stray.png belongs to
  // no flight; these are the 2, 1 and 1 the preview counts.
  ImportWithPictures() {
    shots::manage_shots(app, data(), {});
    const fs::path folder = picked.path() / "export";
    write(folder / "flights.json",
          "[" + flight_json("flight-one", "2024-10-24T10:30:00Z", R"(["shots/a.png"])") + "," +
              flight_json("flight-two", "2024-10-25T10:30:00Z", R"(["shots/b.png", "https://x.example/c.png?w=2"])") +
              "]");
    write(folder / "shots" / "a.png", tbn::testing::png_file(4, 4, 200, 10, 10));
    write(folder / "shots" / "b.png", tbn::testing::png_file(4, 4, 10, 200, 10));
    write(folder / "shots" / "stray.png", tbn::testing::png_file(4, 4, 10, 10, 200));
    source = folder;
  }
  fs::path source;
};

TEST_F(ImportWithPictures, PicturesComeInWithTheirBatch) {
  const Json view = preview(source);
  EXPECT_EQ(view["shots"]["count"], 2);
  EXPECT_EQ(view["shots"]["links"], 1);
  EXPECT_EQ(view["shots"]["unowned"], 1);
  const auto result = run_import(app, view["token"], {0, 1}, true);
  ASSERT_TRUE(result.ok()) << result.sentence();
  written();
  EXPECT_EQ(result.value().flights, 2u);
  EXPECT_EQ(result.value().shots, 2u);
  EXPECT_GT(result.value().shotBytes, 0u);
  const Json index = Json::parse(on_disk(data() / "screenshots" / "index.json"));
  ASSERT_EQ(index["library"].size(), 2u);
  // Source and batch in the index tie each picture to its import, and the removal below has to
  // bring both out again.
  for (const Json& shot : index["library"]) {
    EXPECT_EQ(shot["source"], "import");
    EXPECT_EQ(shot["batch"], result.value().batch);
    EXPECT_TRUE(fs::exists(data() / "screenshots" / "library" / shot["file"].get<std::string>()));
  }
  const auto removed = remove_batch(app, result.value().batch);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(removed.value().shots, 2u);
  EXPECT_TRUE(Json::parse(on_disk(data() / "screenshots" / "index.json"))["library"].empty());
}

TEST_F(ImportWithPictures, ACancelHalfWayLeavesEverythingAsItWas) {
  // Something in the logbook and the library before, to compare with after.
  const Json first = preview(source);
  // Only the second flight goes in now, so the later import meets one new flight and one that's
  // already there.
  ASSERT_TRUE(run_import(app, first["token"], {1}, true).ok());
  written();
  const std::string index_before = on_disk(flights() / "index.json");
  const std::string shots_before = on_disk(data() / "screenshots" / "index.json");
  const std::string batches_before = on_disk(flights() / "imports.json");
  // Directory order isn't fixed, so the names are sorted before they're compared.
  const auto files = [&](const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  const auto flights_before = files(flights());
  const auto library_before = files(data() / "screenshots" / "library");

  // Both again, the copy now of the logbook; cancelled once the first is in with its picture.
  const Json view = preview(source);
  Imports& imports = app.state<Imports>();
  // Runs inside run_import on each progress report. At done == 1 the first flight and its picture
  // are already stored, so the cancel has real work to undo.
  const auto cancelling = [&](std::string_view, std::string payload) {
    if (Json::parse(payload)["done"] == 1) imports.cancel = true;
  };
  const auto result = run_import(app, view["token"], {0, 1}, true, cancelling);
  EXPECT_EQ(result.sentence(), "cancelled");
  written();
  // The files are compared byte for byte: the undo has to restore the indexes and the list of
  // imports exactly, not just remove the new entries.
  EXPECT_EQ(on_disk(flights() / "index.json"), index_before);
  EXPECT_EQ(on_disk(data() / "screenshots" / "index.json"), shots_before);
  EXPECT_EQ(on_disk(flights() / "imports.json"), batches_before);
  EXPECT_EQ(files(flights()), flights_before);
  EXPECT_EQ(files(data() / "screenshots" / "library"), library_before);
  // The flag has to come down on the cancelled path too, or each later reading would be refused.
  EXPECT_FALSE(imports.busy);
}

TEST_F(ImportFlow, StartUpTakesAnUnfinishedImportOut) {
  auto& book = app.state<SharedLogbook>();
  const auto added = add_imported("5");
  ASSERT_TRUE(added.id);
  const auto finished = add_imported("7");
  Logbook::save_index(book);
  written();
  // Only batch 5 is listed, unfinished and without its flights. The repair has to find its flight
  // through the import marker, and batch 7 isn't mentioned at all.
  write(flights() / "imports.json", R"({"batches":[{"id":"5","from":"volanta","file":"export.json","at":1,"done":false}]})");
  write(flights() / "20241024-113000.abcdef.importing", "half");
  // Pictures kept for batch 5 before the crash: files no record of the library names.
  write(data() / "screenshots" / "index.json", R"({"pending":[],"library":[]})");
  // The library is opened on an empty index before the picture files are written, so it has no
  // record of them.
  shots::manage_shots(app, data(), {});
  write(data() / "screenshots" / "library" / "1700000000005.png", "x");
  write(data() / "screenshots" / "thumbs" / "1700000000005.jpg", "x");
  // The numbers in the names decide: 3 is below batch 5 and stays, while 1700000000005 lies
  // between 5 and the 1800000000000 given to the repair and goes, together with its thumbnail.
  write(data() / "screenshots" / "library" / "3.png", "older than the batch");
  tbn::testing::LogLines log("import");

  import_recovery_thread(app, 1800000000000);
  written();
  EXPECT_FALSE(fs::exists(flights() / (*added.id + ".json")));
  EXPECT_FALSE(fs::exists(flights() / "20241024-113000.abcdef.importing"));
  EXPECT_FALSE(fs::exists(data() / "screenshots" / "library" / "1700000000005.png"));
  EXPECT_FALSE(fs::exists(data() / "screenshots" / "thumbs" / "1700000000005.jpg"));
  EXPECT_TRUE(fs::exists(data() / "screenshots" / "library" / "3.png"));
  // The count is 0 screenshots because the deleted files had no record in the library.
  EXPECT_TRUE(log.has("import: 5 didn't finish; 1 flights and 0 screenshots of it taken out again"));
  // Batch 7 is known only from its flight's marker: noted again as done.
  const Json batches = Json::parse(on_disk(flights() / "imports.json"))["batches"];
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0]["id"], "7");
  EXPECT_EQ(batches[0]["flights"], Json::array({*finished.id}));
}

TEST_F(ImportFlow, StartUpWithNothingImportedWritesNothing) {
  // Half-written flight files go even when there's no import to repair, and the repair doesn't
  // create a list just to say there's nothing in it.
  write(flights() / "x.importing", "half");
  import_recovery_thread(app, 1800000000000);
  EXPECT_FALSE(fs::exists(flights() / "x.importing"));
  EXPECT_FALSE(fs::exists(flights() / "imports.json"));
}

TEST_F(ImportFlow, StartUpLeavesAnImportsFileItCannotReadAsItIs) {
  auto& book = app.state<SharedLogbook>();
  const auto added = add_imported("5");
  ASSERT_TRUE(added.id);
  Logbook::save_index(book);
  written();
  const std::string index_before = on_disk(flights() / "index.json");
  const std::string unfinished = R"({"id":"5","done":false,"flights":[")" + *added.id + R"("]})";
  // An id given twice in one object, a sound batch beside a damaged one, and a missing last brace.
  // Read leniently, each text would name batch 5 as unfinished and cost the logbook its flight, so
  // the repair has to leave the flight, the index and the list alone.
  for (const std::string& text : {R"({"batches":[{"id":"5","id":"5","done":false,"flights":[")" + *added.id +
                                      R"("]}]})",
                                  R"({"batches":[)" + unfinished + R"(,{"shots":[7]}]})",
                                  R"({"batches":[)" + unfinished + "]"}) {
    write(flights() / "imports.json", text);
    write(flights() / "x.importing", "half");
    // Made anew in each round, so the count below covers this text's lines only.
    tbn::testing::LogLines log("import");
    import_recovery_thread(app, 1800000000000);
    written();
    EXPECT_TRUE(fs::exists(flights() / (*added.id + ".json"))) << text;
    EXPECT_EQ(on_disk(flights() / "index.json"), index_before) << text;
    EXPECT_EQ(on_disk(flights() / "imports.json"), text);
    EXPECT_FALSE(fs::exists(flights() / "x.importing")) << "leftovers go all the same";
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("can't be read") != std::string::npos; }),
              1)
        << text;
    // An unreadable list shows as no imports, not as the part that could still be made out.
    EXPECT_TRUE(list_imports(app).empty());
  }
}

TEST_F(ImportFlow, IdsThatLeaveTheirFoldersReachNothing) {
  shots::manage_shots(app, data(), {});
  const fs::path outside = data().parent_path();
  for (const char* name : {"x", "x.json", "x.png", "x.jpg"}) write(outside / name, "not the import's");
  // From the flights folder, ../../x.json climbs past the data folder to the x.json written above.
  // Batch 5 is unfinished and goes through the repair at start, batch 6 is done and goes through
  // remove_batch, so both ways of deleting are tried.
  write(flights() / "imports.json",
        R"({"batches":[{"id":"5","done":false,"flights":["../../x"],"shots":["../../x"]},)"
        R"({"id":"6","done":true,"flights":["../../x","../x"],"shots":["../../x"]}]})");
  import_recovery_thread(app, 1800000000000);
  written();
  const auto removed = remove_batch(app, "6");
  ASSERT_TRUE(removed.ok()) << removed.sentence();
  // Removing the batch still succeeds, but the ids that lead elsewhere aren't counted as anything
  // taken out.
  EXPECT_EQ(removed.value().flights, 0u);
  EXPECT_EQ(removed.value().shots, 0u);
  for (const char* name : {"x", "x.json", "x.png", "x.jpg"}) EXPECT_TRUE(fs::exists(outside / name)) << name;
}

}  // namespace
}  // namespace tbn::transfer
