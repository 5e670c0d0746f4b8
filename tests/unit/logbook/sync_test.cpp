/*
 * Tests how the logbook trades flights with the account: what it lists, what it hands over for
 * upload, and how it keeps or removes what the account sends. The fixture registers a logbook on a
 * temporary folder with the app, where the calls under test find it, and keep() puts flights on
 * disk first. Downloads and removals are checked on disk without written(), so those calls must
 * finish their file work before they return.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/record.h"
#include "core/runtime.h"
#include "fakes/recording_shell.h"
#include "logbook/logbook.h"
#include "support/temp_dir.h"

namespace tbn::logbook {
namespace {

namespace fs = std::filesystem;

// Place and distance are the same for each flight, so id, times and what a test adds tell them
// apart.
Logged flight(const std::string& id, double started, std::optional<std::string> registration = std::nullopt) {
  Logged f;
  f.id = id;
  f.started = started;
  f.ended = started + 3600;
  f.registration = std::move(registration);
  f.takeoff = Fix{started + 300, 47.46, 8.55};
  f.distanceNm = 200;
  return f;
}

std::string text_of(const Logged& f) {
  std::string text;
  f.serialize(text);
  return text;
}

// The logbook as the account sync meets it, with a data folder of its own.
class AccountSync : public ::testing::Test {
 protected:
  AccountSync() { app.manage<SharedLogbook>(Logbook::read_files(data.path(), clock)); }

  // An ASSERT needs a void function. Each lock ends with its statement, so written() runs with the
  // lock free; an empty unsaved_flights then shows that the file reached the disk.
  void keep(const Logged& f) {
    auto& shared = app.state<SharedLogbook>();
    shared.lock()->save_flight(f);
    shared.written();
    ASSERT_TRUE(shared.lock()->unsaved_flights.empty());
  }
  fs::path file(const std::string& id) const { return data.path() / "flights" / (id + ".json"); }
  // A file that can't be opened reads as an empty string.
  std::string read(const std::string& id) const {
    std::ifstream in(file(id), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  tbn::testing::TempDir data;
  FakeClock clock{1781524800};
  tbn::testing::RecordingShell shell;
  Runtime runtime{1, 1};
  app::App app{shell, runtime, clock};
};

TEST_F(AccountSync, ListsIdsImportedIdsAndRegistrations) {
  for (int i = 0; i < 3; ++i)
    keep(flight("20260601-10000" + std::to_string(i), 1780300800 + i * 7200, "HB-JDA"));
  Logged imported = flight("20260602-100000", 1780387200);
  imported.imported = Imported{};
  imported.imported->batch = "b1";
  keep(imported);
  // Newest first: the imported flight starts a day after the first one, then the three from the
  // loop come in reverse.
  EXPECT_EQ(Logbook::flight_ids(app), (std::vector<std::string>{"20260602-100000", "20260601-100002",
                                                                "20260601-100001", "20260601-100000"}));
  EXPECT_EQ(Logbook::imported_ids(app), std::vector<std::string>{"20260602-100000"});
  const auto pairs = Logbook::registrations(app);
  ASSERT_EQ(pairs.size(), 3u);
  for (const auto& [registration, stopped] : pairs) EXPECT_EQ(registration, "HB-JDA");
  // The time paired with a registration is the flight's end: for i = 2 that is 1780300800 + 14400
  // + 3600 = 1780318800.
  EXPECT_EQ(pairs[0].second, 1780300800 + 2 * 7200 + 3600);
}

TEST_F(AccountSync, UploadKeepsThePrivatePartsAtHome) {
  keep(flight("20260601-100000", 1780300800));
  const std::string plain = read("20260601-100000");
  EXPECT_EQ(Logbook::sync_records(app, "20260601-100000"), plain);  // the bytes as stored

  Logged noted = flight("20260601-120000", 1780308000);
  noted.note = Note{"my private words", false};
  keep(noted);
  const auto sent = Logbook::sync_records(app, "20260601-120000");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->find("my private words"), std::string::npos);
  EXPECT_EQ(sent->find("\"note\""), std::string::npos);
  EXPECT_NE(sent->find("\"distanceNm\""), std::string::npos);

  Logged imported = flight("20260601-140000", 1780315200);
  imported.imported = Imported{};
  keep(imported);
  EXPECT_FALSE(Logbook::sync_records(app, "20260601-140000"));

  // "imported" written as null is no import; text that isn't a flight's object is never sent, even
  // when a note hides where a search for its key would miss it.
  std::ofstream(file("20260601-160000")) << R"({"id":"20260601-160000","imported":null,"started":1})";
  // This file never went through save_flight, so the answer comes from its text on disk.
  EXPECT_TRUE(Logbook::sync_records(app, "20260601-160000"));
  std::ofstream(file("20260601-180000")) << R"({"id":"20260601-180000", "note" : {"text":"x"}} trailing)";
  EXPECT_FALSE(Logbook::sync_records(app, "20260601-180000"));
  EXPECT_FALSE(Logbook::sync_records(app, "../../etc/passwd"));
}

TEST_F(AccountSync, DownloadedFlightIsKeptOnceAsSent) {
  // The white space at the end is still valid JSON but would be lost if the flight were parsed and
  // written anew, so equal bytes show the text is stored as received.
  const std::string bytes = text_of(flight("20260603-080000", 1780473600)) + "\n\t ";
  EXPECT_EQ(Logbook::keep_downloaded_flight(app, bytes), std::nullopt);
  EXPECT_EQ(read("20260603-080000"), bytes);
  EXPECT_EQ(Logbook::flight_ids(app), std::vector<std::string>{"20260603-080000"});
  // Known already: nothing is written again.
  fs::remove(file("20260603-080000"));
  EXPECT_EQ(Logbook::keep_downloaded_flight(app, bytes), std::nullopt);
  EXPECT_FALSE(fs::exists(file("20260603-080000")));

  const auto second_value =
      Logbook::keep_downloaded_flight(app, text_of(flight("20260603-090000", 1780477200)) + "{}");
  ASSERT_TRUE(second_value);
  EXPECT_TRUE(second_value->starts_with("not a flight: ")) << *second_value;
  Logged bad = flight("20260603-100000", 1780480800);
  // As a file name this id would lead out of the flights folder, so well-formed JSON alone isn't
  // enough.
  bad.id = "../x";
  EXPECT_EQ(Logbook::keep_downloaded_flight(app, text_of(bad)), "not a flight's id");
  EXPECT_EQ(Logbook::flight_ids(app).size(), 1u);
}

TEST_F(AccountSync, DownloadedFlightTakesOutItsImportedCopies) {
  // Starts 120 seconds after the downloaded flight and is taken out, while the other starts 14400
  // seconds after it and stays. Both carry batch b1 and the same place and distance, so the batch
  // alone doesn't decide.
  Logged copy = flight("20260603-080200", 1780473720);
  copy.imported = Imported{};
  copy.imported->batch = "b1";
  keep(copy);
  Logged other = flight("20260603-120000", 1780488000);
  other.imported = copy.imported;
  keep(other);
  EXPECT_EQ(Logbook::keep_downloaded_flight(app, text_of(flight("20260603-080000", 1780473600))),
            std::nullopt);
  EXPECT_EQ(Logbook::flight_ids(app), (std::vector<std::string>{"20260603-120000", "20260603-080000"}));
  EXPECT_FALSE(fs::exists(file("20260603-080200")));
  EXPECT_TRUE(fs::exists(file("20260603-120000")));
}

TEST_F(AccountSync, RemovalFromTheAccountIgnoresIdsThatArentFlights) {
  keep(flight("20260601-100000", 1780300800));
  std::ofstream(data.path() / "flights" / "x.json") << "{}";
  // Joined to the folder, this id would reach the real x.json made above, so the file's survival
  // shows that the id itself was turned down.
  remove_flight_or_log(app, "../flights/x");
  remove_flight_or_log(app, "");
  EXPECT_TRUE(fs::exists(data.path() / "flights" / "x.json"));
  remove_flight_or_log(app, "20260601-100000");
  EXPECT_FALSE(fs::exists(file("20260601-100000")));
  EXPECT_TRUE(Logbook::flight_ids(app).empty());
}

}  // namespace
}  // namespace tbn::logbook
