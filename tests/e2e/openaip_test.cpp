// The airport chart through the harness, against the fake export store: what a first and a second
// chart ask of the store and keep in the openaip folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fakes/fake_openaip.h"
#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// The code is put into the JSON as it is, without escaping, so it must hold no quote or backslash.
// Blanks and lower case go through unchanged, which the first test uses.
std::string chart_of(const std::string& code) {
  return R"({"window":"main","invoke":"airport_chart","args":{"code":")" + code + R"("}})";
}

// Reads in binary, so the bytes compare exactly with what the store was given. A file that can't
// be opened reads as an empty string.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One feature, which is the count the tests look for in an answer. Its ring is closed, the last
// point repeating the first, as GeoJSON asks of a polygon.
constexpr const char* airspaces =
    R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"FRANKFURT CTR","type":4,)"
    R"("icaoClass":3,"upperLimit":{"value":2500,"unit":1,"referenceDatum":1}},)"
    R"("geometry":{"coordinates":[[[8.4,49.9],[8.7,49.9],[8.7,50.2],[8.4,49.9]]],"type":"Polygon"}}]})";
// The frequency has three decimals here and is expected with two in the chart: "114.200" becomes
// "114.20".
constexpr const char* navaids =
    R"({"features":[{"properties":{"name":"FRANKFURT","identifier":"FFM","type":4,)"
    R"("frequency":{"value":"114.200","unit":2}},"geometry":{"type":"Point","coordinates":[8.64,50.05]}}]})";
// Tower stands before ATIS here, while the chart is expected to list ATIS first, so the order of
// the export isn't simply passed on.
constexpr const char* airports =
    R"([{"icaoCode":"EDDF","frequencies":[{"value":"118.775","type":14,"name":"Tower","primary":true},)"
    R"({"value":"118.025","type":15,"name":"ATIS"}]}])";

TEST(OpenAip, AFirstChartDownloadsAndASecondAsksNothing) {
  Folders folders;
  FakeExportStore store;
  store.put("de_asp.geojson", airspaces, "\"asp-1\"");
  store.put("de_nav.geojson", navaids, "\"nav-1\"");
  // A weak tag: its W/ prefix has to survive in the record, where it is compared whole.
  store.put("de_apt.json", airports, "W/\"apt-1\"");
  Process harness({harness_path(), "--openaip=" + store.base()}, folders);

  // Blanks and lower case on purpose: the chart must be the same as the one for "EDDF" asked for
  // later.
  harness.send(chart_of(" eddf "));
  const auto first = harness.answer_to("airport_chart");
  ASSERT_TRUE(first.has_value());
  std::vector<std::string> members;
  // Collects the names in the order of the answer, so the comparison checks the order as well as
  // the presence of each member.
  for (const auto& [key, value] : first->at("answer").items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"airspaces", "navaids", "points", "frequencies", "credit"}));
  EXPECT_EQ(first->at("answer").at("credit"), "Aeronautical data © openAIP (CC BY-NC 4.0)");
  EXPECT_EQ(first->at("answer").at("airspaces").at("features").size(), 1u);
  EXPECT_EQ(first->at("answer").at("navaids").at("features")[0].at("properties").at("freq"), "114.20");
  EXPECT_EQ(first->at("answer").at("frequencies")[0].at("name"), "ATIS");

  // Three exports were put into the store; the fourth request is for de_rpp.geojson, which it
  // doesn't have and whose absence is recorded below.
  ASSERT_EQ(store.requests().size(), 4u);
  for (const auto& request : store.requests()) {
    // The size of an export isn't known beforehand, so each first request asks for one piece of 2
    // MiB: bytes 0 to 2,097,151 are 2,097,152 bytes.
    EXPECT_EQ(request.header("Range"), "bytes=0-2097151") << request.target;
    EXPECT_FALSE(request.header("If-None-Match")) << request.target;
  }
  const auto folder = folders.data() / "openaip";
  EXPECT_EQ(read(folder / "de_nav.geojson"), navaids);
  const auto kept = nlohmann::ordered_json::parse(read(folder / "de_apt.json.kept"));
  EXPECT_EQ(kept.at("etag"), "W/\"apt-1\"");
  EXPECT_EQ(kept.at("missing"), false);
  EXPECT_TRUE(kept.at("checked").is_number_float());
  const auto missing = nlohmann::ordered_json::parse(read(folder / "de_rpp.geojson.kept"));
  // The record begins with the time of the check, which differs from run to run, so the text is
  // compared from the tag onwards.
  EXPECT_EQ(missing.dump().substr(missing.dump().find(",\"etag\"")), R"(,"etag":null,"missing":true})");

  harness.send(chart_of("EDDF"));
  const auto second = harness.answer_to("airport_chart");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->at("answer"), first->at("answer"));

  harness.send(chart_of("nowhere"));
  const auto unknown = harness.answer_to("airport_chart");
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ(unknown->at("error"), "NOWHERE isn't in the list of airports");
  // Still the four requests of the first chart: neither the second chart nor the unknown airport
  // asked the store for anything.
  EXPECT_EQ(store.requests().size(), 4u);

  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

// Seconds since the epoch with their fraction, the form in which a record keeps its "checked"
// time. Eight days ago is now less 691,200.
double days_ago(int days) {
  const auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
  return now.count() - days * 86'400.0;
}

// The airspace export padded with blanks to `size` bytes.
std::string padded(std::size_t size) {
  // JSON allows blanks after its value, so the export grows to the size wanted and still parses to
  // the same one feature. A size below the export's own length would cut it.
  std::string bytes = airspaces;
  bytes.resize(size, ' ');
  return bytes;
}

// Waits for the text, since a line may reach the log after the answer it belongs to has been read.
bool logged(const Folders& folders, const std::string& text) {
  return FakeSite::wait_until([&] { return read_file(folders.log_file()).find(text) != std::string::npos; });
}

// Sorted, so that the comparison doesn't depend on the order in which the pieces were asked for. A
// request without a Range shows as an empty string.
std::vector<std::string> ranges_asked(const FakeExportStore& store, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& request : store.requests_for(name)) out.push_back(request.header("Range").value_or(""));
  std::sort(out.begin(), out.end());
  return out;
}

// The export and its record, as a week-old download left them.
void keep(const Folders& folders, const std::string& name, const std::string& bytes, double checked,
          const std::string& etag) {
  // The folder is made here because the tests call this before the harness starts.
  const auto folder = folders.data() / "openaip";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary) << bytes;
  // The stream is a temporary, closed at the end of the statement, so the record is on disk when
  // the harness comes to read it.
  std::ofstream(folder / (name + ".kept"))
      << Json{{"checked", checked}, {"etag", etag}, {"missing", false}}.dump();
}

// An error gives an empty object, so a test's contains() fails plainly instead of at() throwing.
// Where the error's text matters, the tests read the line themselves.
Json chart(Process& harness, const std::string& code) {
  return ask(harness, "airport_chart", {{"code", code}}).value("answer", Json::object());
}

std::size_t times_logged(const Folders& folders, const std::string& text) {
  const std::string log = read_file(folders.log_file());
  std::size_t count = 0;
  for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

void quit(Process& harness) {
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

// The store holds the export under the very tag that the kept record names, so the conditional
// request finds nothing new and the copy on disk stays in use.
TEST(OpenAip, AWeekOldCopyIsAskedForConditionallyAndA304RenewsItsCheck) {
  Folders folders;
  FakeExportStore store;
  store.put("de_asp.geojson", airspaces, "\"asp-1\"");
  const double checked = days_ago(8);
  keep(folders, "de_asp.geojson", airspaces, checked, "\"asp-1\"");
  Process harness({harness_path(), "--openaip=" + store.base()}, folders);
  ASSERT_TRUE(chart(harness, "EDDF").contains("airspaces"));

  const auto asked = store.requests_for("de_asp.geojson");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].header("If-None-Match"), "\"asp-1\"");
  const auto folder = folders.data() / "openaip";
  const auto kept = Json::parse(read(folder / "de_asp.geojson.kept"));
  // The old check was eight days ago, so a renewed one lies about eight days after it. Asking for
  // more than seven proves the renewal with a day to spare.
  EXPECT_GT(kept.at("checked").get<double>(), checked + 7 * 86'400);
  EXPECT_EQ(kept.at("etag"), "\"asp-1\"");
  EXPECT_EQ(kept.at("missing"), false);
  EXPECT_EQ(read(folder / "de_asp.geojson"), airspaces);
  quit(harness);
}

// The first piece comes under one tag and the tag then changes, so the second piece no longer
// matches and is refused with a 412. Pieces of two versions must never be joined: the old copy and
// its record stay byte for byte. France then shows a download in pieces that succeeds.
TEST(OpenAip, ARefusedPieceLeavesTheOldCopyAndTheNextDownloadComesInPieces) {
  Folders folders;
  FakeExportStore store;
  keep(folders, "de_asp.geojson", airspaces, days_ago(8), "\"old\"");
  const auto folder = folders.data() / "openaip";
  const std::string old_record = read(folder / "de_asp.geojson.kept");
  // Needs three pieces: two of 2,097,152 bytes and a last one of 805,696, from byte 4,194,304 to
  // 4,999,999.
  store.put("de_asp.geojson", padded(5'000'000), "\"a\"");
  store.change_etag_after_first("de_asp.geojson", "\"b\"");
  store.put("fr_asp.geojson", padded(5'000'000), "\"fr-1\"");
  Process harness({harness_path(), "--openaip=" + store.base()}, folders);

  const auto first = chart(harness, "EDDF");
  // The chart is still answered after the failed download, from the week-old copy.
  ASSERT_TRUE(first.contains("airspaces"));
  EXPECT_EQ(first.at("airspaces").at("features").size(), 1u);
  EXPECT_TRUE(logged(folders, "openaip: de_asp.geojson: 412 Precondition Failed for bytes 2097152-4194303"));
  EXPECT_EQ(read(folder / "de_asp.geojson"), airspaces);
  EXPECT_EQ(read(folder / "de_asp.geojson.kept"), old_record);
  // Nothing of the broken download may stay behind beside the old copy.
  EXPECT_FALSE(std::filesystem::exists(folder / "de_asp.geojson.part"));

  ASSERT_TRUE(chart(harness, "LFPG").contains("airspaces"));
  EXPECT_EQ(ranges_asked(store, "fr_asp.geojson"),
            (std::vector<std::string>{"bytes=0-2097151", "bytes=2097152-4194303", "bytes=4194304-4999999"}));
  for (const auto& request : store.requests_for("fr_asp.geojson")) {
    // The first piece has no tag to match yet; the later ones must name the tag that came with it,
    // so that a change in between is noticed.
    if (request.header("Range") != "bytes=0-2097151") {
      EXPECT_EQ(request.header("If-Match"), "\"fr-1\"");
    }
  }
  // 5,000,000 bytes are 4882.8 KB of 1024 bytes, and the log cuts off the fraction.
  EXPECT_TRUE(logged(folders, "openaip: fr_asp.geojson, 4882 KB in "));
  EXPECT_EQ(read(folder / "fr_asp.geojson"), padded(5'000'000));
  quit(harness);
}

// Three million bytes would take two pieces. As the first answer already brings the whole export,
// there must be no second request and the file must be complete.
TEST(OpenAip, AStoreIgnoringRangeIsTakenWhole) {
  Folders folders;
  FakeExportStore store;
  store.ignore_range(true);
  store.put("de_asp.geojson", padded(3'000'000), "\"asp-1\"");
  Process harness({harness_path(), "--openaip=" + store.base()}, folders);
  ASSERT_TRUE(chart(harness, "EDDF").contains("airspaces"));
  EXPECT_EQ(store.requests_for("de_asp.geojson").size(), 1u);
  EXPECT_EQ(read(folders.data() / "openaip" / "de_asp.geojson"), padded(3'000'000));
  quit(harness);
}

// Five countries stay loaded at once, and the log's "read" lines show which had to be read again
// from their files.
TEST(OpenAip, ASixthCountryDropsTheOldest) {
  Folders folders;
  FakeExportStore store;
  // Airports with no other country's airport within 40 nm.
  const std::vector<std::pair<std::string, std::string>> airports = {
      {"EDDF", "de"}, {"LFPG", "fr"}, {"EHAM", "nl"}, {"LEMD", "es"}, {"LIRF", "it"}, {"EGLL", "gb"}};
  for (const auto& [code, country] : airports) store.put(country + "_asp.geojson", airspaces, "\"e\"");
  Process harness({harness_path(), "--openaip=" + store.base()}, folders);
  for (std::size_t i = 0; i < 5; ++i) {
    ASSERT_TRUE(chart(harness, airports[i].first).contains("airspaces"));
  }
  // Germany is used again here and still goes when the sixth comes, so what counts is when a
  // country was loaded, not when it was last used.
  ASSERT_TRUE(chart(harness, "EDDF").contains("airspaces"));
  // The sixth drops Germany, the first loaded; France stays.
  ASSERT_TRUE(chart(harness, "EGLL").contains("airspaces"));
  // France is asked for before Germany comes back, as by then France is the oldest and would be
  // the next to go.
  ASSERT_TRUE(chart(harness, "LFPG").contains("airspaces"));
  ASSERT_TRUE(chart(harness, "EDDF").contains("airspaces"));
  // The log is written in order: once Germany's second reading is there, every reading is.
  ASSERT_TRUE(FakeSite::wait_until([&] { return times_logged(folders, "openaip: read de in ") >= 2; }));
  // Five first readings, then the United Kingdom and Germany once more make seven. The repeated
  // charts for Germany and France while loaded add none.
  EXPECT_EQ(times_logged(folders, "openaip: read "), 7u);
  EXPECT_EQ(times_logged(folders, "openaip: read de in "), 2u);
  EXPECT_EQ(times_logged(folders, "openaip: read fr in "), 1u);
  quit(harness);
}

// Builds its own request instead of using chart(), which would drop the error's text. With neither
// a kept copy nor a store to ask, the answer must be an error and not an empty chart.
TEST(OpenAip, AFreshInstallWithoutTheStoreHasNoDataForHere) {
  Folders folders;
  Process harness({harness_path()}, folders);
  harness.send(chart_of("EDDF"));
  const auto answer = harness.answer_to("airport_chart");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->at("error"), "Couldn't get openAIP's data for here");
  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
}

}  // namespace
