// The logbook's export through the harness, with a stored flight, the file dialog answered by the
// script: what the dialog offers, what is written, and what is refused before anything is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// Each test stores a logbook on disk, starts the harness on it and calls export_logbook as the
// main window would. The script's answer to the file dialog is sent first, then the command; the
// harness prints the dialog it would have shown and after it the command's answer. The tests
// compare both with the file written, or with the folder's contents where nothing may be written.
// The same single flight, with its fixed id and takeoff time, serves throughout, so names and
// dates in the expected texts come from these constants.
constexpr const char* kId = "20261024-133000";
constexpr double kTakeoff = 1792849507;  // 2026-10-24T13:45:07Z

// DLH4AB from EDDF "Frankfurt" to EGLL, with two track points 1 nm apart.
Json stored_flight() {
  const Json point = {{"t", kTakeoff}, {"lat", 50.04}, {"lon", 8.57},
                      {"alt", 400.0},  {"gnd", 364.0}, {"gs", 150.0}};
  Json next = point;
  next["t"] = kTakeoff + 20;
  // A sixtieth of a degree of latitude is 1 nm, which matches the distanceNm that store_logbook
  // gives the flight in the index.
  next["lat"] = 50.04 + 1.0 / 60;
  return {
      {"id", kId},
      {"sim", "X-Plane"},
      {"aircraft", "A320"},
      {"callsign", "DLH4AB"},
      {"origin", {{"code", "EDDF"}, {"name", "Frankfurt"}, {"latitude", 50.033333}, {"longitude", 8.570556}}},
      {"destination",
       {{"code", "EGLL"}, {"name", "London Heathrow"}, {"latitude", 51.4775}, {"longitude", -0.461389}}},
      {"started", kTakeoff - 900},
      {"ended", kTakeoff + 4500},
      {"takeoff", {{"t", kTakeoff}, {"lat", 50.04}, {"lon", 8.57}}},
      {"points", {point, next}}};
}

// Must run before the harness starts. A flight takes two writes that have to agree: its own file,
// named by its id, and its entry in index.json. Without a flight the index is still written, with
// an empty list.
void store_logbook(const Folders& folders, bool with_flight) {
  const fs::path flights = folders.data() / "flights";
  fs::create_directories(flights);
  Json entries = Json::array();
  if (with_flight) {
    std::ofstream(flights / (std::string(kId) + ".json")) << stored_flight().dump();
    entries.push_back(
        {{"id", kId}, {"started", kTakeoff - 900}, {"stopped", kTakeoff + 4500}, {"distanceNm", 1.0}});
  }
  std::ofstream(flights / "index.json") << Json{{"version", 5}, {"entries", entries}}.dump();
}

// A set makes the comparison independent of the order in which the folder is read. The folder must
// exist, or the iterator throws.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The quotes keep file names with spaces, such as "DLH4AB EDDF-EGLL 2026-10-24.gpx", in one
// argument, and --nonet keeps xmllint from fetching anything. A machine without xmllint gives
// false too, as the shell then ends with an error.
bool valid_by_schema(const fs::path& file, const char* schema) {
  const fs::path xsd = source_dir() / "tests" / "fixtures" / "export" / schema;
  const std::string command =
      "xmllint --noout --nonet --schema '" + xsd.string() + "' '" + file.string() + "' 2>&1";
  return std::system(command.c_str()) == 0;
}

Json export_args(const char* kind, bool with_id = true) {
  Json args = {{"kind", kind}};
  // Without an id the key is left out altogether, not sent as null.
  if (with_id) args["id"] = kId;
  return args;
}

// The dialog shown for the export, then the export's answer.
std::pair<Json, Json> export_through_dialog(Process& harness, const Json& args) {
  // The caller must have sent its "dialog" line before this, as that is what the dialog is
  // answered with. If either line is missing the test is marked as failed here and goes on with
  // null in its place.
  harness.send(Json{{"window", "main"}, {"invoke", "export_logbook"}, {"args", args}}.dump());
  auto dialog = harness.json_line([](const Json& l) { return l.value("dialog", "") == "save"; });
  auto answer = harness.answer_to("export_logbook");
  EXPECT_TRUE(dialog && answer);
  return {dialog.value_or(Json()), answer.value_or(Json())};
}

TEST(ExportThroughTheHarness, AFlightsPathAsGpxAndKml) {
  Folders folders;
  store_logbook(folders, true);
  const fs::path chosen = folders.home() / "Documents";
  fs::create_directories(chosen);
  Process harness({harness_path()}, folders);

  const fs::path gpx = chosen / "DLH4AB EDDF-EGLL 2026-10-24.gpx";
  harness.send(Json{{"dialog", {{"paths", {gpx.string()}}}}}.dump());
  const auto [dialog, answer] = export_through_dialog(harness, export_args("gpx"));
  // The outer braces make a list of one filter, and those around "gpx" a list of one extension.
  const Json gpx_filter = {{{"label", "GPS track (GPX)"}, {"extensions", {"gpx"}}}};
  EXPECT_EQ(dialog, Json({{"dialog", "save"},
                          {"window", "main"},
                          {"title", "Export the flight's path"},
                          {"name", "DLH4AB EDDF-EGLL 2026-10-24.gpx"},
                          {"filters", gpx_filter}}));
  // The answer names the file without its folder.
  EXPECT_EQ(answer.value("answer", Json()),
            Json({{"name", "DLH4AB EDDF-EGLL 2026-10-24.gpx"}, {"flights", 1}, {"leftOut", 0}}))
      << answer.dump();
  const std::string text = read_file(gpx);
  for (const char* line :
       {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
        "<gpx version=\"1.1\" creator=\"Tailbeacon\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n",
        "  <wpt lat=\"50.033333\" lon=\"8.570556\"><name>EDDF Frankfurt</name></wpt>\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // First and last match at the same place means there is at most one; the next check rules out
  // none at all.
  EXPECT_EQ(text.find("<trkseg>"), text.rfind("<trkseg>")) << "one segment";
  EXPECT_NE(text.find("<trkseg>"), std::string::npos);
  EXPECT_TRUE(valid_by_schema(gpx, "Topografix_gpx11.xsd"));

  // Chosen under another name than the one offered: the file and the answer must follow the
  // choice, while the dialog still offers the flight's name.
  const fs::path kml = chosen / "path.kml";
  harness.send(Json{{"dialog", {{"paths", {kml.string()}}}}}.dump());
  const auto [kml_dialog, kml_answer] = export_through_dialog(harness, export_args("kml"));
  EXPECT_EQ(kml_dialog.value("name", ""), "DLH4AB EDDF-EGLL 2026-10-24.kml");
  const Json kml_filter = {{{"label", "Google Earth path (KML)"}, {"extensions", {"kml"}}}};
  EXPECT_EQ(kml_dialog.at("filters"), kml_filter);
  EXPECT_EQ(kml_answer.value("answer", Json()), Json({{"name", "path.kml"}, {"flights", 1}, {"leftOut", 0}}));
  EXPECT_TRUE(valid_by_schema(kml, "ogckml22.xsd"));
  // An exact set, so a temporary file left behind would show.
  EXPECT_EQ(names_in(chosen), (std::set<std::string>{"DLH4AB EDDF-EGLL 2026-10-24.gpx", "path.kml"}));

  harness.send(R"({"quit":true})");
  EXPECT_EQ(harness.wait(), 0);
  EXPECT_NE(
      read_file(folders.log_file()).find("export: DLH4AB EDDF-EGLL 2026-10-24.gpx (1 flights, 0 left out)"),
      std::string::npos);
}

// The whole logbook: named by today's date, and an empty one is its header alone.
TEST(ExportThroughTheHarness, TheWholeLogbookAsCsv) {
  for (const bool with_flight : {false, true}) {
    SCOPED_TRACE(with_flight ? "one flight" : "empty");
    Folders folders;
    // The file is named by the local date and day() below uses UTC, so the process is put in UTC
    // to make the two agree.
    folders.more_environment = {"TZ=UTC"};
    store_logbook(folders, with_flight);
    Process harness({harness_path()}, folders);
    const fs::path csv = folders.home() / "logbook.csv";
    harness.send(Json{{"dialog", {{"paths", {csv.string()}}}}}.dump());
    const auto day = [] {
      char text[16];
      const std::time_t now = std::time(nullptr);
      std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
      return std::string(text);
    };
    // The date is taken on both sides of the export, as midnight may pass in between; either day
    // is then right.
    const std::string before = day();
    const auto [dialog, answer] = export_through_dialog(harness, export_args("csv", false));
    const std::string after = day();
    EXPECT_EQ(dialog.value("title", ""), "Export the logbook");
    const std::string name = dialog.value("name", "");
    EXPECT_TRUE(name == "Logbook " + before + ".csv" || name == "Logbook " + after + ".csv") << name;
    const Json csv_filter = {{{"label", "Little Navmap logbook (CSV)"}, {"extensions", {"csv"}}}};
    EXPECT_EQ(dialog.at("filters"), csv_filter);
    EXPECT_EQ(answer.value("answer", Json()),
              Json({{"name", "logbook.csv"}, {"flights", with_flight ? 1 : 0}, {"leftOut", 0}}));
    const std::string text = read_file(csv);
    const std::size_t header_end = text.find("Aircraft Trail\r\n");
    ASSERT_NE(header_end, std::string::npos);
    if (with_flight) {
      EXPECT_NE(text.find("Tailbeacon 20261024-133000,,,\r\n"), std::string::npos) << text;
    } else {
      // "Aircraft Trail" and its line end are 14 + 2 = 16 characters, so the file must stop right
      // after the header.
      EXPECT_EQ(text.size(), header_end + 16);
    }
  }
}

TEST(ExportThroughTheHarness, RefusalsAndACancelWriteNothing) {
  Folders folders;
  store_logbook(folders, true);
  const fs::path chosen = folders.home() / "chosen";
  fs::create_directories(chosen);
  Process harness({harness_path()}, folders);

  struct Case {
    Json args;
    std::string error;
  };
  // The kind is matched by case, so "CSV" is unknown. A path needs a flight, while a CSV can do
  // without one. The last two ids fail differently: "../../index" is no flight id at all, and
  // 20261024-999999 looks like one but isn't in the logbook.
  const Case refused[] = {
      {{{"kind", "CSV"}}, "that isn't something the logbook exports"},
      {export_args("kml", false), "pick a flight to export its path"},
      {export_args("gpx", false), "pick a flight to export its path"},
      {{{"kind", "gpx"}, {"id", "../../index"}}, "no such flight"},
      {{{"kind", "csv"}, {"id", "20261024-999999"}}, "that flight isn't in the logbook any more"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.args.dump());
    harness.send(Json{{"window", "main"}, {"invoke", "export_logbook"}, {"args", c.args}}.dump());
    // Takes whichever comes first, a dialog or the answer. Had a dialog been shown before the
    // refusal, its line would be caught here and, having no "error", would fail the check below.
    const auto first =
        harness.json_line([](const Json& l) { return l.contains("dialog") || l.contains("invoke"); });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value("error", ""), c.error) << "before any dialog: " << first->dump();
  }

  // An empty dialog object stands for a cancel. That isn't an error: the command answers null,
  // unlike the failed dialog further down, whose error is passed on.
  harness.send(R"({"dialog":{}})");
  const auto [dialog, cancelled] = export_through_dialog(harness, export_args("gpx"));
  EXPECT_TRUE(cancelled.contains("answer") && cancelled.at("answer").is_null()) << cancelled.dump();

  harness.send(Json{{"dialog", {{"error", "the dialog couldn't be shown"}}}}.dump());
  const auto [failed_dialog, failed] = export_through_dialog(harness, export_args("csv"));
  EXPECT_EQ(failed.value("error", ""), "the dialog couldn't be shown");
  EXPECT_TRUE(names_in(chosen).empty());
}

// The disk fills half-way through: the file the pilot chose keeps what it had, and nothing is left
// beside it.
TEST(ExportThroughTheHarness, AWriteFailedHalfWayLeavesTheOldFile) {
  Folders folders;
  store_logbook(folders, true);
  const fs::path chosen = folders.home() / "chosen";
  fs::create_directories(chosen);
  const fs::path gpx = chosen / "track.gpx";
  // The file exists beforehand, so the export has something to replace and a loss would be seen.
  std::ofstream(gpx) << "the pilot's old track";
  Process harness({harness_path(), "--export-fault=500"}, folders);
  harness.send(Json{{"dialog", {{"paths", {gpx.string()}}}}}.dump());
  const auto [dialog, answer] = export_through_dialog(harness, export_args("gpx"));
  // The reason is the system's own text for a full disk (ENOSPC), put after the app's words.
  EXPECT_EQ(answer.value("error", ""), "couldn't write it: No space left on device");
  EXPECT_EQ(read_file(gpx), "the pilot's old track");
  EXPECT_EQ(names_in(chosen), std::set<std::string>{"track.gpx"});
}

}  // namespace
