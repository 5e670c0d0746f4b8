// The openAIP exports against the fake export store: what is asked, what is kept in the folder and
// in memory, and what a failure leaves behind.
#include "airports/openaip.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/runtime.h"
#include "fakes/fake_openaip.h"
#include "fakes/recording_shell.h"
#include "platform/paths.h"
#include "support/log_lines.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

namespace tbn::openaip {
namespace {

using testing::run_task;

// The expected records below spell this time out as 1765000000.0, so changing it means changing
// them too.
constexpr double now = 1'765'000'000;
constexpr double day = 86'400;

// Spaces around the number and a single plus sign are accepted, other characters aren't. The
// largest 64-bit value still reads and one more gives nothing instead of wrapping round. A "*"
// means that the server doesn't know the size.
TEST(ContentRangeTotal, ReadsTheNumberAfterTheLastSlash) {
  const struct {
    const char* value;
    std::optional<std::uint64_t> total;
  } cases[] = {
      {"bytes 0-2097151/5000000", 5'000'000},
      {"bytes 0-9/ 10 ", 10},
      {"bytes 0-9/+10", 10},
      {"a/b/18446744073709551615", UINT64_MAX},
      {"bytes 0-9/18446744073709551616", std::nullopt},
      {"bytes 0-9/*", std::nullopt},
      {"bytes 0-9/", std::nullopt},
      {"bytes 0-9/ ", std::nullopt},
      {"bytes 0-9", std::nullopt},
      {"bytes 0-9/-10", std::nullopt},
      {"bytes 0-9/++10", std::nullopt},
      {"bytes 0-9/1 0", std::nullopt},
      {"bytes 0-9/0x10", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_range_total(c.value), c.total) << c.value;
  }
}

// A record that can't be read, lacks a required field or repeats one gives the default record,
// never an error. An unusable ETag costs just the ETag: the time and the missing flag beside it
// are kept. Tabs and quotes within an ETag are fine.
TEST(ReadKept, TakesTheRecordOrTheDefault) {
  const struct {
    const char* text;
    Kept kept;
  } cases[] = {
      {R"({"checked":1765000000.5,"etag":"\"abc\"","missing":false})", {1765000000.5, "\"abc\"", false}},
      {R"({"missing":true,"checked":5,"other":[[]]})", {5, std::nullopt, true}},
      {R"([7,null,true])", {7, std::nullopt, true}},
      {R"({"checked":5,"etag":"W/\"x\"\t1","missing":false})", {5, "W/\"x\"\t1", false}},
      // An ETag that would add a header line, or isn't ASCII, is never sent.
      {R"({"checked":5,"etag":"x\r\nX-Evil: 1","missing":false})", {5, std::nullopt, false}},
      {R"({"checked":5,"etag":"caf\u00e9","missing":false})", {5, std::nullopt, false}},
      {R"({"checked":5,"etag":null})", {}},
      {R"({"checked":5,"checked":6,"missing":false})", {}},
      {R"([7,null])", {}},
      {R"({"checked":"5","missing":false})", {}},
      {"", {}},
      {"{", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_kept(c.text), c.kept) << c.text;
  }
  // An absent ETag is written out as null, so a record has its three fields in the file in any
  // case.
  EXPECT_EQ(rec::to_text(Kept{1765000000.5, std::nullopt, true}),
            R"({"checked":1765000000.5,"etag":null,"missing":true})");
}

// The order is airspaces, navaids, reporting points, airports. The last has a different ending
// because it isn't GeoJSON.
TEST(ExportFileNames, LowerCasesTheCountry) {
  EXPECT_EQ(export_file_names("FR"), (std::array<std::string, 4>{"fr_asp.geojson", "fr_nav.geojson",
                                                                 "fr_rpp.geojson", "fr_apt.json"}));
}

std::string bytes_of(std::size_t size) {
  std::string s(size, '\0');
  // The pattern shifts so that pieces joined in the wrong order can't compare equal: bytes
  // 2,097,152 apart always differ, by 14 letters modulo 26.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return s;
}

// Gives each test an empty data folder, a fake store, a clock it can move and an app built on
// them. The helpers run the coroutines to their end, so a test reads as a plain sequence of calls.
class OpenAipStore : public ::testing::Test {
 protected:
  // The environment variable puts the data folder inside the temporary directory, so it has to be
  // set before anything asks for that folder.
  OpenAipStore() : app_(shell_, runtime_, clock_) {
    ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    // The address isn't tied to an app object, so it is set anew for each test; a test that points
    // it elsewhere doesn't affect the next.
    set_openaip_url(store_.base());
    clock_.set_unix_seconds(now);
  }
  // Runs before the members are destroyed, while the store, the clock and the app still exist.
  ~OpenAipStore() override { runtime_.finish(); }

  // The result is one of four: the bytes of a fresh download, InFolder with the path when the kept
  // copy serves, NoExport when the store has none, or Failed when there is nothing to fall back
  // on.
  Update update(const std::string& name) { return run_task(runtime_, update_export(app_, name)); }
  // Position 0 also brings in the airports' export; any test that passes 1 leaves it out.
  std::shared_ptr<const OpenAipData> load(const std::string& country, std::size_t position = 0) {
    return run_task(runtime_, load_openaip(app_, country, position));
  }
  app::Result<app::JsonText> chart(const std::string& code) {
    return run_task(runtime_, airport_chart(app_, code));
  }

  std::filesystem::path folder() const { return *platform::data_dir() / "openaip"; }
  // Tells an absent file from an empty one, which matters where a test expects a copy to be
  // deleted.
  std::optional<std::string> file(const std::string& name) const {
    std::ifstream in(folder() / name, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Sets up what an earlier run would have left: the export and, beside it under the same name
  // plus ".kept", its record.
  void keep(const std::string& name, const std::string& bytes, const Kept& kept) {
    std::filesystem::create_directories(folder());
    std::ofstream(folder() / name, std::ios::binary) << bytes;
    write_kept(folder() / (name + ".kept"), kept);
  }
  std::vector<std::string> ranges(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& r : store_.requests_for(name)) out.push_back(r.header("Range").value_or(""));
    return out;
  }

  // Members are built in the order written here, and app_ takes the shell, the runtime and the
  // clock, so it must stay below them.
  testing::TempDir home_;
  testing::FakeExportStore store_;
  FakeClock clock_;
  testing::RecordingShell shell_;
  Runtime runtime_;
  app::App app_;
  tbn::testing::LogLines log_{"openaip"};
};

TEST_F(OpenAipStore, AFirstDownloadKeepsTheExportAndItsRecord) {
  store_.put("de_asp.geojson", "small", "\"v1\"");
  EXPECT_EQ(update("de_asp.geojson"), Update(std::string("small")));
  const auto asked = store_.requests_for("de_asp.geojson");
  ASSERT_EQ(asked.size(), 1u);
  // The size isn't known yet, so the first request asks for 2 MiB, bytes 0 to 2,097,151 inclusive.
  // An export that fits needs no second one.
  EXPECT_EQ(asked[0].header("Range"), "bytes=0-2097151");
  EXPECT_FALSE(asked[0].header("If-None-Match"));
  EXPECT_EQ(file("de_asp.geojson"), "small");
  EXPECT_EQ(file("de_asp.geojson.kept"), R"({"checked":1765000000.0,"etag":"\"v1\"","missing":false})");
  EXPECT_FALSE(std::filesystem::exists(folder() / "de_asp.geojson.part"));

  // Not due for a week: the copy serves and the store isn't asked.
  clock_.set_unix_seconds(now + 6 * day);
  // After a download the bytes themselves are returned, but here just the path, as nothing was
  // read or fetched.
  EXPECT_EQ(update("de_asp.geojson"), Update(InFolder{folder() / "de_asp.geojson"}));
  EXPECT_EQ(store_.requests().size(), 1u);
}

TEST_F(OpenAipStore, AMissingExportIsRecordedAndNotAskedForAWeek) {
  // Eight days is past the week, so the store is asked again and its answer replaces what was
  // kept.
  keep("de_rpp.geojson", "old", {now - 8 * day, "\"v0\"", false});
  store_.withdraw("de_rpp.geojson");
  EXPECT_EQ(update("de_rpp.geojson"), Update(NoExport{}));
  // The old copy goes together with its ETag. A missing export is recorded with the time, so that
  // it too is left alone for a week.
  EXPECT_EQ(file("de_rpp.geojson.kept"), R"({"checked":1765000000.0,"etag":null,"missing":true})");
  EXPECT_FALSE(file("de_rpp.geojson"));

  EXPECT_EQ(update("fr_rpp.geojson"), Update(NoExport{}));
  EXPECT_EQ(update("fr_rpp.geojson"), Update(NoExport{}));
  // One request for Germany and one for France: the second French call is answered from the
  // record.
  EXPECT_EQ(store_.requests().size(), 2u);
}

TEST_F(OpenAipStore, AWeekOldCopyIsAskedForConditionally) {
  store_.put("de_nav.geojson", "same", "\"v1\"");
  keep("de_nav.geojson", "same", {now - 8 * day, "\"v1\"", false});
  EXPECT_EQ(update("de_nav.geojson"), Update(InFolder{folder() / "de_nav.geojson"}));
  auto asked = store_.requests_for("de_nav.geojson");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("If-None-Match"), "\"v1\"");
  // The store's 304 moves the time to now and keeps the ETag, so the unchanged copy is good for
  // another week.
  EXPECT_EQ(file("de_nav.geojson.kept"), R"({"checked":1765000000.0,"etag":"\"v1\"","missing":false})");

  // Without its record, or with a damaged ETag, the copy is asked for without a condition.
  std::filesystem::remove(folder() / "de_nav.geojson.kept");
  update("de_nav.geojson");
  keep("de_nav.geojson", "same", {now - 8 * day, std::nullopt, false});
  // Overwrites the record just written, because write_kept takes a Kept and this text has to be
  // damaged in the file. The time 0 makes it due.
  std::ofstream(folder() / "de_nav.geojson.kept") << R"({"checked":0,"etag":"a\nb","missing":false})";
  update("de_nav.geojson");
  asked = store_.requests_for("de_nav.geojson");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_FALSE(asked[1].header("If-None-Match"));
  EXPECT_FALSE(asked[2].header("If-None-Match"));

  // A record checked yesterday whose export was deleted by hand: due at once.
  std::filesystem::remove(folder() / "de_nav.geojson");
  write_kept(folder() / "de_nav.geojson.kept", {now - day, "\"v1\"", false});
  EXPECT_EQ(update("de_nav.geojson"), Update(std::string("same")));
  // A condition would be wrong here even though the record has an ETag: a 304 brings no bytes, and
  // there is no copy left to serve.
  EXPECT_FALSE(store_.requests_for("de_nav.geojson").back().header("If-None-Match"));
}

TEST_F(OpenAipStore, ALargeExportComesInPiecesOnTheSameCopy) {
  // Splits into two full pieces of 2,097,152 bytes and a last one of 805,696, ending at byte
  // 4,999,999.
  const std::string big = bytes_of(5'000'000);
  store_.put("de_asp.geojson", big, "\"big\"");
  EXPECT_EQ(update("de_asp.geojson"), Update(big));
  auto asked = store_.requests_for("de_asp.geojson");
  // The later pieces may be asked for in either order, so they are sorted, leaving the first in
  // front. Comparing the ranges as text works because both starts have seven digits.
  std::sort(asked.begin() + 1, asked.end(),
            [](const auto& a, const auto& b) { return a.header("Range") < b.header("Range"); });
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[1].header("Range"), "bytes=2097152-4194303");
  EXPECT_EQ(asked[2].header("Range"), "bytes=4194304-4999999");
  // If-Match ties the later pieces to the version the first one came from, so halves of two
  // exports can't be joined.
  EXPECT_EQ(asked[1].header("If-Match"), "\"big\"");
  EXPECT_EQ(asked[2].header("If-Match"), "\"big\"");
  // 5,000,000 bytes are 4882.8 KB, cut to whole ones.
  EXPECT_TRUE(log_.has("openaip: de_asp.geojson, 4882 KB in "));
  EXPECT_EQ(file("de_asp.geojson"), big);
}

TEST_F(OpenAipStore, ARefusedPieceLeavesTheOldCopyAndReturnsItsPermits) {
  const Kept old{now - 8 * day, "\"old\"", false};
  keep("de_asp.geojson", "old copy", old);
  const std::string big = bytes_of(5'000'000);
  // More failed downloads than there are permits: none may be kept by a cancelled piece.
  for (int i = 0; i < 5; ++i) {
    store_.put("de_asp.geojson", big, "\"a\"");
    // The first piece arrives under one ETag and the others are refused with 412, as if the export
    // had been replaced in the middle of the download.
    store_.change_etag_after_first("de_asp.geojson", "\"b\"");
    EXPECT_EQ(update("de_asp.geojson"), Update(InFolder{folder() / "de_asp.geojson"}));
    EXPECT_EQ(file("de_asp.geojson"), "old copy");
    // The record keeps its old time too, so the export is still due and the next round does ask
    // the store.
    EXPECT_EQ(read_kept(*file("de_asp.geojson.kept")), old);
  }
  EXPECT_TRUE(log_.has("openaip: de_asp.geojson: 412 Precondition Failed for bytes 2097152-4194303"));
  store_.put("de_asp.geojson", big, "\"c\"");
  // Needs permits for several pieces, so it would not get through if the failed rounds above had
  // held on to theirs.
  EXPECT_EQ(update("de_asp.geojson"), Update(big));
}

// The export is larger than one piece, but the answer to the first request already holds all of
// it, so no more are sent.
TEST_F(OpenAipStore, AStoreIgnoringRangeIsTakenWhole) {
  store_.ignore_range(true);
  const std::string big = bytes_of(3'000'000);
  store_.put("de_asp.geojson", big, "\"v\"");
  EXPECT_EQ(update("de_asp.geojson"), Update(big));
  EXPECT_EQ(store_.requests().size(), 1u);
}

TEST_F(OpenAipStore, AnUnreachableStoreLeavesWhatIsAtHand) {
  // Nothing is expected to listen on this local port, so connecting fails without leaving the
  // machine.
  set_openaip_url("http://127.0.0.1:9");
  keep("de_asp.geojson", "old", {now - 8 * day, std::nullopt, false});
  write_kept(folder() / "de_rpp.geojson.kept", {now - 8 * day, std::nullopt, true});
  // The three outcomes of a failed request: a kept copy goes on serving, a record of a missing
  // export still says so, and with neither the update fails.
  EXPECT_EQ(update("de_asp.geojson"), Update(InFolder{folder() / "de_asp.geojson"}));
  EXPECT_EQ(update("de_rpp.geojson"), Update(NoExport{}));
  EXPECT_EQ(update("de_nav.geojson"), Update(Failed{}));
  EXPECT_TRUE(log_.has("openaip: de_nav.geojson: Can't reach openAIP: check your connection"));
  // A failed attempt doesn't count as a check, so the export stays due.
  EXPECT_EQ(read_kept(*file("de_asp.geojson.kept")).checked, now - 8 * day);
}

// One control zone whose box, 8.4 to 8.7 east and 49.9 to 50.2 north, holds Frankfurt airport, so
// the chart of EDDF must include it.
constexpr std::string_view airspace_export =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"FRANKFURT CTR","type":4,)"
    R"("icaoClass":3,"lowerLimit":{"value":0,"unit":1,"referenceDatum":0},)"
    R"("upperLimit":{"value":2500,"unit":1,"referenceDatum":1}},)"
    R"("geometry":{"type":"Polygon","coordinates":[[[8.4,49.9],[8.7,49.9],[8.7,50.2],[8.4,50.2],[8.4,49.9]]]}}]})";

TEST_F(OpenAipStore, TheLastFiveCountriesStayInMemory) {
  for (const char* c : {"de", "fr", "nl", "be", "at", "ch"})
    store_.put(std::string(c) + "_asp.geojson", std::string(airspace_export), "\"e\"");
  for (const char* c : {"de", "fr", "nl", "be", "at"}) ASSERT_TRUE(load(c, 1));
  const auto asked = store_.requests().size();
  // Served from memory, but without moving to the front: the next load still pushes out "de", the
  // first one loaded, and not "fr".
  EXPECT_TRUE(load("de", 1));
  EXPECT_EQ(store_.requests().size(), asked);
  EXPECT_TRUE(load("ch", 1));
  EXPECT_EQ(openaip_state(app_).countries(), (std::vector<std::string>{"ch", "at", "be", "nl", "fr"}));
  EXPECT_TRUE(log_.has("openaip: read ch in "));
  EXPECT_TRUE(log_.has(": 1 airspaces, 0 navaids, 0 airports' frequencies"));

  // A country loaded without airports is loaded again when a chart needs them.
  const auto before = store_.requests().size();
  EXPECT_TRUE(load("ch", 0));
  EXPECT_EQ(store_.requests_for("ch_apt.json").size(), 1u);
  // Loading with the airports fetches one more file. The other three were settled a moment ago, as
  // copies or as records of missing exports.
  EXPECT_EQ(store_.requests().size(), before + 1);
}

// What an older program left half-written is never kept behind a 304: once it fails to read, it goes
// with its record, and the next load downloads it whole.
TEST_F(OpenAipStore, ABrokenCopyIsDroppedAndDownloadedAgainWhole) {
  const std::string whole(airspace_export);
  store_.put("de_asp.geojson", whole, "\"v1\"");
  // Half an export under the ETag the store still has: the store answers 304 and so confirms a
  // copy that can't be read.
  keep("de_asp.geojson", whole.substr(0, whole.size() / 2), {now - 8 * day, "\"v1\"", false});
  // One unreadable export doesn't fail the country; it loads without its airspaces.
  ASSERT_TRUE(load("de", 1));
  EXPECT_EQ(store_.requests_for("de_asp.geojson").back().header("If-None-Match"), "\"v1\"");
  EXPECT_FALSE(file("de_asp.geojson"));
  EXPECT_FALSE(file("de_asp.geojson.kept"));

  // Long enough for the country to be loaded anew instead of coming from memory. With copy and
  // record gone, no ETag is sent and the full export arrives.
  clock_.advance(std::chrono::seconds(8 * 86'400));
  ASSERT_TRUE(load("de", 1));
  EXPECT_FALSE(store_.requests_for("de_asp.geojson").back().header("If-None-Match"));
  EXPECT_EQ(file("de_asp.geojson"), whole);
}

TEST_F(OpenAipStore, TheCopyAndItsRecordReplaceALinkNeverWritingThroughIt) {
  std::filesystem::create_directories(folder());
  const auto elsewhere = home_.path() / "elsewhere";
  std::ofstream(elsewhere) << "not ours";
  // Both names point at a file outside the folder. Its text isn't a readable record, so the
  // download is due.
  for (const char* name : {"de_asp.geojson", "de_asp.geojson.kept"})
    std::filesystem::create_symlink(elsewhere, folder() / name);
  store_.put("de_asp.geojson", "small", "\"v1\"");
  EXPECT_EQ(update("de_asp.geojson"), Update(std::string("small")));
  for (const char* name : {"de_asp.geojson", "de_asp.geojson.kept"})
    EXPECT_FALSE(std::filesystem::is_symlink(folder() / name)) << name;
  EXPECT_EQ(file("de_asp.geojson"), "small");
  EXPECT_EQ(read_kept(*file("de_asp.geojson.kept")).etag, "\"v1\"");
  std::ifstream in(elsewhere);
  // Writing into the existing names would have followed the links and changed this file. Replacing
  // the names leaves it as it was.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not ours");
}

TEST_F(OpenAipStore, ACountryWhoseUpdateFailedIsKeptFiveMinutes) {
  // One export arrives, one is refused with 503 and one arrives but isn't JSON. The country still
  // loads with what could be read, and the log names each failure.
  store_.put("de_asp.geojson", std::string(airspace_export), "\"e\"");
  store_.refuse("de_nav.geojson", 503);
  store_.put("de_rpp.geojson", "{not json", "\"e\"");
  ASSERT_TRUE(load("de", 1));
  EXPECT_TRUE(log_.has("openaip: de_nav.geojson: 503"));
  EXPECT_TRUE(log_.has("openaip: de's reporting points: "));
  clock_.advance(std::chrono::seconds(299));
  EXPECT_TRUE(load("de", 1));
  // After 299 seconds the incomplete country still comes from memory. Two more seconds pass the
  // 300, and the refused export is asked for again.
  EXPECT_EQ(store_.requests_for("de_nav.geojson").size(), 1u);
  clock_.advance(std::chrono::seconds(2));
  EXPECT_TRUE(load("de", 1));
  EXPECT_EQ(store_.requests_for("de_nav.geojson").size(), 2u);
}

TEST_F(OpenAipStore, TheChartOfAnAirport) {
  store_.put("de_asp.geojson", std::string(airspace_export), "\"e\"");
  store_.put(
      "de_apt.json",
      R"([{"icaoCode":"EDDF","frequencies":[{"value":"118.025","type":14,"name":"Tower","primary":true}]}])",
      "\"e\"");
  // The code is trimmed and put in capitals before the lookup, which build_airport_chart itself
  // doesn't do.
  const auto answer = chart(" eddf ");
  ASSERT_TRUE(answer.ok()) << answer.sentence();
  const auto value = nlohmann::json::parse(answer.value().text);
  EXPECT_EQ(value["airspaces"]["features"].size(), 1u);
  EXPECT_EQ(value["frequencies"][0]["mhz"], "118.025");
  EXPECT_EQ(value["credit"], "Aeronautical data © openAIP (CC BY-NC 4.0)");
  // Each of the home country's exports is asked for once, including the two the store doesn't
  // have.
  for (const char* name : {"de_asp.geojson", "de_nav.geojson", "de_rpp.geojson", "de_apt.json"}) {
    EXPECT_EQ(store_.requests_for(name).size(), 1u) << name;
  }

  const auto asked = store_.requests().size();
  EXPECT_TRUE(chart("EDDF").ok());
  // An unknown code is turned away before any request is made, as the count below shows. The
  // sentence gives the code in its tidied form.
  const auto unknown = chart(" zzzz9 ");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.sentence(), "ZZZZ9 isn't in the list of airports");
  EXPECT_EQ(store_.requests().size(), asked);
}

TEST_F(OpenAipStore, NoDataForHereOnAFreshInstallWithoutTheStore) {
  set_openaip_url("http://127.0.0.1:9");
  const auto answer = chart("EDDF");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.sentence(), "Couldn't get openAIP's data for here");
  // A country with nothing to show isn't held in memory, so the next chart tries the store again.
  EXPECT_TRUE(openaip_state(app_).countries().empty());
}

}  // namespace
}  // namespace tbn::openaip
