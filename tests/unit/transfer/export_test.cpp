/*
 * Writes logged flights as CSV, GPX and KML into a temporary folder and compares what is read
 * back, byte for byte or by counting elements. Most flights come from dlh4ab with a track built
 * from steps in nautical miles, and the size of a step decides where split_track cuts; each
 * resulting run becomes a GPX segment or a KML line. A writer answers with how many flights it
 * wrote and left out, or with a sentence. Checks against the XML schemas run xmllint, which has to
 * be installed.
 */
#include "transfer/export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "logbook/csv_row.h"
#include "support/temp_dir.h"

namespace tbn::transfer {
namespace {

using logbook::Logged;
using logbook::Place;
using logbook::Point;

namespace fs = std::filesystem;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Midnight at the start of 24 October 2026, in seconds; the flight's times are offsets from it.
const double k24Oct2026 = static_cast<double>(days_from_civil(2026, 10, 24)) * 86400;

// Degrees of latitude that make this many nautical miles on the track's sphere.
double degrees_of(double nm) {
  // Distance over the sphere's radius in miles gives radians, then degrees. One mile is about
  // 0.016655 degrees, which is why a point one mile north of 50.04 appears as 50.056655 in the
  // expected files.
  return nm / 3440.065 * 180 / std::numbers::pi;
}

Place airport(std::string code, std::optional<std::string> name = std::nullopt, double lat = 0,
              double lon = 0) {
  Place place;
  place.code = std::move(code);
  place.name = std::move(name);
  place.latitude = lat;
  place.longitude = lon;
  return place;
}

// Points along the meridian 8.57 E from 50.04 N, each this many nautical miles after the one before.
std::vector<Point> track(const std::vector<double>& steps_nm) {
  std::vector<Point> points;
  double nm = 0;
  for (const double step : steps_nm) {
    // Steps add up: {0, 1, 25} puts points at 0, 1 and 26 miles.
    nm += step;
    Point p;
    // The size is taken before the point is added, so the first point falls at 13:45:07 and the
    // rest follow a minute apart.
    p.t = k24Oct2026 + 13 * 3600 + 45 * 60 + 7 + 60.0 * static_cast<double>(points.size());
    p.lat = 50.04 + degrees_of(nm);
    p.lon = 8.57;
    // In feet, while the exports write metres: 400 becomes 121.9 and the next point's 1400 becomes
    // 426.7.
    p.alt = 400 + 1000.0 * static_cast<double>(points.size());
    points.push_back(p);
  }
  return points;
}

Logged dlh4ab(std::vector<Point> points) {
  Logged flight;
  flight.id = "20261024-133000";
  flight.callsign = "DLH4AB";
  flight.aircraft = "A320";
  flight.origin = airport("EDDF", "Frankfurt", 50.033333, 8.570556);
  flight.destination = airport("EGLL", "London Heathrow", 51.4775, -0.461389);
  flight.started = k24Oct2026 + 13.5 * 3600;
  flight.takeoff = logbook::Fix{k24Oct2026 + 13 * 3600 + 45 * 60 + 7, 50.04, 8.57};
  flight.ended = k24Oct2026 + 15.25 * 3600;
  // Parked at 15:00, a quarter of an hour before ended, so an export shows which of the two it
  // takes as the end.
  flight.parked = k24Oct2026 + 15 * 3600;
  flight.points = std::move(points);
  return flight;
}

std::string read_file(const fs::path& path) {
  // Binary mode leaves the CSV's carriage returns in place for the exact comparisons.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  // A directory is listed in no fixed order, so the names go into a set.
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

fs::path schemas() {
  fs::path source = __FILE__;
  // A compiler may put a relative path into __FILE__. It is then resolved from the folder of the
  // running program, not from the working directory, which depends on where the tests were
  // started.
  if (source.is_relative()) source = fs::read_symlink("/proc/self/exe").parent_path() / source;
  // Three steps up lead from this source through transfer and unit to tests, where the fixtures
  // lie.
  return source.parent_path().parent_path().parent_path() / "fixtures" / "export";
}

// xmllint's verdict on the file against the schema.
bool valid_by_schema(const fs::path& file, const char* schema) {
  // --nonet keeps xmllint off the network, so whatever a schema imports has to be on disk. The
  // quotes allow for spaces in the paths.
  const std::string command =
      "xmllint --noout --nonet --schema '" + (schemas() / schema).string() + "' '" + file.string() + "' 2>&1";
  // A missing xmllint also gives a non-zero status and reads as an invalid file.
  return std::system(command.c_str()) == 0;
}

TEST(FlightTitle, NameThenTheAirportsItNames) {
  const std::optional<std::string> none;
  // The first text that isn't empty wins: callsign, registration, aircraft, then the word Flight.
  // The origin is needed before the destination is shown. Titles aren't escaped here, as "A&B <1>"
  // shows; that is left to the XML writers.
  const struct {
    std::optional<std::string> callsign, registration, aircraft;
    const char* origin;
    const char* destination;
    std::string title;
  } cases[] = {
      {"DLH4AB", "D-AIBL", "A320", "EDDF", "EGLL", "DLH4AB \u00b7 EDDF \u2192 EGLL"},
      {none, "D-AIBL", "A320", "EDDF", nullptr, "D-AIBL \u00b7 from EDDF"},
      {"", "", "A320", nullptr, "EGLL", "A320"},  // a destination alone isn't shown
      {none, none, none, nullptr, nullptr, "Flight"},
      {"A&B <1>", none, none, "", "EGLL", "A&B <1>"},  // an empty code names no airport
  };
  for (const auto& c : cases) {
    Logged flight;
    flight.callsign = c.callsign;
    flight.registration = c.registration;
    flight.aircraft = c.aircraft;
    // A null pointer leaves the flight without the airport, while "" gives it one with an empty
    // code; the title treats both alike.
    if (c.origin) flight.origin = airport(c.origin);
    if (c.destination) flight.destination = airport(c.destination);
    EXPECT_EQ(flight_title(flight), c.title);
  }
}

// Points along a meridian, each this many nautical miles after the one before (NaN: a point whose
// latitude isn't a number); the runs' sizes.
TEST(SplitTrack, CutsWhereTwoPointsLieMoreThanTwentyMilesApart) {
  // A step over the limit cuts before the point it leads to, so {0, 1, 20.1, 1} gives two runs of
  // two. A point that isn't a number is cut off on both sides and stands as a run of its own: 2,
  // 1, 1.
  const struct {
    const char* what;
    std::vector<double> steps_nm;
    std::vector<std::size_t> runs;
  } cases[] = {
      {"no points", {}, {}},
      {"one point", {0}, {1}},
      {"19.9 nm", {0, 19.9, 1}, {3}},
      {"20.1 nm", {0, 1, 20.1, 1}, {2, 2}},
      {"a lone point between two jumps", {0, 1, 25, 25, 1}, {2, 1, 2}},
      {"a point that isn't a number", {0, 1, kNaN, 1}, {2, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Point> points;
    double nm = 0;
    for (const double step : c.steps_nm) {
      // A NaN step adds no distance; otherwise the sum, and each point after it, would be NaN as
      // well.
      nm += std::isnan(step) ? 0 : step;
      Point p;
      p.t = static_cast<double>(points.size());
      p.lat = std::isnan(step) ? kNaN : 40 + degrees_of(nm);
      p.lon = 8;
      points.push_back(p);
    }
    const auto runs = split_track(points);
    std::vector<std::size_t> sizes;
    std::size_t next = 0;
    for (const auto& run : runs) {
      // Runs are views into the caller's points, not copies, so the points have to outlive them.
      EXPECT_EQ(run.data(), points.data() + next) << "contiguous and in order";
      next += run.size();
      sizes.push_back(run.size());
    }
    EXPECT_EQ(sizes, c.runs);
    // The runs together cover the whole track: cutting drops no point, not even an unplaceable
    // one.
    EXPECT_EQ(next, points.size());
  }
}

const std::string kCsvHeader =
    "Aircraft Name,Aircraft Type,Aircraft Registration,Flightplan Number,Flightplan Cruise Altitude,"
    "Flightplan File,Performance File,Block Fuel,Trip Fuel,Used Fuel,Is Jetfuel,Gross Weight,Distance,"
    "Distance Flown,Departure Ident,Departure Name,Departure Runway,Departure Lonx,Departure Laty,"
    "Departure Alt,Departure Time,Departure Time Sim,Destination Ident,Destination Name,"
    "Destination Runway,Destination Lonx,Destination Laty,Destination Alt,Destination Time,"
    "Destination Time Sim,Route String,Simulator,Description,Flightplan,Aircraft Perf,Aircraft Trail\r\n";

TEST(ExportCsv, TheLogbookLastToFirstPassingOverWhatCantBeRead) {
  tbn::testing::TempDir dir;
  const fs::path file = dir.path() / "Logbook 2026-10-24.csv";
  Logged first = dlh4ab({});
  // A text starting with an equals sign, and below a callsign holding a comma. The expected rows
  // come from flight_export_texts, which settles how such texts are written.
  first.aircraft = "=SUM(A1)";
  Logged last = dlh4ab(track({0, 1}));
  last.id = "20261025-080000";
  last.callsign = "DLH4, AB";
  Logged nowhere = dlh4ab({});
  // Without both airports a flight has no row to write. It still carries the first flight's id, so
  // the map below files it under a key of its own.
  nowhere.origin.reset();
  nowhere.destination.reset();
  // std::less<> lets find take the string_view directly, without building a string.
  const std::map<std::string, Logged, std::less<>> stored = {
      {first.id, first}, {last.id, last}, {"20261024-200000", nowhere}};
  const LoadFlight load = [&](std::string_view id) -> app::Result<Logged> {
    const auto found = stored.find(id);
    // The answer for an id whose flight is gone, such as 20261024-180000 in the list below.
    if (found == stored.end()) return app::Failure("that flight isn't in the logbook any more");
    return found->second;
  };

  const std::vector<std::string> none;
  auto written = write_logbook_csv(file, none, load);
  ASSERT_TRUE(written.ok()) << written.sentence();
  EXPECT_EQ(written.value(), (Written{0, 0}));
  // An empty logbook still gives a file with its header.
  EXPECT_EQ(read_file(file), kCsvHeader);

  const std::vector<std::string> ids = {first.id, "20261024-200000", "20261024-180000", last.id};
  written = write_logbook_csv(file, ids, load);
  ASSERT_TRUE(written.ok()) << written.sentence();
  // Two of the four ids give no row, yet just one is counted as left out. The flight without
  // airports counts as one when written alone below.
  EXPECT_EQ(written.value(), (Written{2, 1}));
  // The ids run from first to last and the rows the other way round.
  EXPECT_EQ(read_file(file), kCsvHeader + *logbook::flight_export_texts(last) + "\r\n" +
                                 *logbook::flight_export_texts(first) + "\r\n");

  ASSERT_TRUE(write_flight_csv(file, nowhere).ok());
  // A second write to the same path replaces the file; had it added to it, the header would appear
  // twice.
  EXPECT_EQ(write_flight_csv(file, nowhere).value(), (Written{0, 1}));
  EXPECT_EQ(read_file(file), kCsvHeader);
  EXPECT_EQ(write_flight_csv(file, first).value(), (Written{1, 0}));
  EXPECT_EQ(read_file(file), kCsvHeader + *logbook::flight_export_texts(first) + "\r\n");
  // No helper file is left beside the export after these writes.
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"Logbook 2026-10-24.csv"});
}

TEST(ExportGpx, TheWholeDocument) {
  tbn::testing::TempDir dir;
  const fs::path file = dir.path() / "DLH4AB EDDF-EGLL 2026-10-24.gpx";
  const auto written = write_gpx(file, dlh4ab(track({0, 1})));
  ASSERT_TRUE(written.ok()) << written.sentence();
  EXPECT_EQ(written.value(), (Written{1, 0}));
  // The metadata carries the start of the flight, 13:30, and not the first track point. Positions
  // have six decimals and heights one.
  EXPECT_EQ(
      read_file(file),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"Tailbeacon\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
      "  <metadata><name>DLH4AB \u00b7 EDDF \u2192 EGLL</name><time>2026-10-24T13:30:00Z</time></metadata>\n"
      "  <wpt lat=\"50.033333\" lon=\"8.570556\"><name>EDDF Frankfurt</name></wpt>\n"
      "  <wpt lat=\"51.477500\" lon=\"-0.461389\"><name>EGLL London Heathrow</name></wpt>\n"
      "  <trk><name>DLH4AB \u00b7 EDDF \u2192 EGLL</name>\n"
      "    <trkseg>\n"
      "      <trkpt lat=\"50.040000\" "
      "lon=\"8.570000\"><ele>121.9</ele><time>2026-10-24T13:45:07Z</time></trkpt>\n"
      "      <trkpt lat=\"50.056655\" "
      "lon=\"8.570000\"><ele>426.7</ele><time>2026-10-24T13:46:07Z</time></trkpt>\n"
      "    </trkseg>\n"
      "  </trk>\n"
      "</gpx>\n");
}

TEST(ExportKml, TheWholeDocumentWithItsTimeBeforeItsStyle) {
  tbn::testing::TempDir dir;
  const fs::path file = dir.path() / "path.kml";
  Logged flight = dlh4ab(track({0, 1}));
  // An airport without a name is labelled by its code alone, with no space after it.
  flight.destination->name.reset();
  ASSERT_TRUE(write_kml(file, flight).ok());
  // KML puts longitude before latitude, the reverse of the GPX attributes. The span ends at 15:00,
  // when the flight parked, and not at 15:15 when it ended. The schema fixes the order of
  // elements, so TimeSpan has to stay ahead of styleUrl.
  EXPECT_EQ(read_file(file),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
            "<Document><name>DLH4AB \u00b7 EDDF \u2192 EGLL</name>\n"
            "  <Style id=\"path\"><LineStyle><color>ffef6f2f</color><width>3</width></LineStyle></Style>\n"
            "  <Placemark><name>EDDF "
            "Frankfurt</name><Point><coordinates>8.570556,50.033333,0</coordinates></Point></Placemark>\n"
            "  "
            "<Placemark><name>EGLL</name><Point><coordinates>-0.461389,51.477500,0</coordinates></Point></"
            "Placemark>\n"
            "  <Placemark><name>DLH4AB \u00b7 EDDF \u2192 EGLL</name>\n"
            "    <TimeSpan><begin>2026-10-24T13:30:00Z</begin><end>2026-10-24T15:00:00Z</end></TimeSpan>\n"
            "    <styleUrl>#path</styleUrl>\n"
            "    <MultiGeometry>\n"
            "      <LineString><altitudeMode>absolute</altitudeMode><coordinates>8.570000,50.040000,121.9 "
            "8.570000,50.056655,426.7</coordinates></LineString>\n"
            "    </MultiGeometry>\n"
            "  </Placemark>\n"
            "</Document>\n"
            "</kml>\n");
}

// GPX segments and KML lines per run; points that can't be placed are left out.
TEST(ExportPaths, RunsSegmentsAndPointsLeftOut) {
  tbn::testing::TempDir dir;
  const fs::path gpx = dir.path() / "path.gpx";
  const fs::path kml = dir.path() / "path.kml";
  const struct {
    const char* what;
    std::vector<Point> points;
    // A lone point still makes a GPX segment, but a KML line needs two points, so three runs there
    // give three segments and two lines.
    std::size_t segments, trkpts, elevations, lines;
  } cases[] = {
      {"no track", {}, 0, 0, 0, 0},
      {"19.9 nm", track({0, 19.9}), 1, 2, 2, 1},
      {"20.1 nm", track({0, 1, 20.1, 1}), 2, 4, 4, 2},
      {"a lone point between two jumps", track({0, 1, 25, 25, 1}), 3, 5, 5, 2},
      {"a latitude that isn't a number",
       [] {
         // Losing the middle point doesn't join its neighbours, though they lie just two miles
         // apart: two segments of one point each remain, and no KML line.
         auto p = track({0, 1, 1});
         p[1].lat = kNaN;
         return p;
       }(),
       2, 2, 2, 0},
      {"a longitude that isn't finite",
       [] {
         // The bad point is the last of four, so the three before it stay one segment and one
         // line.
         auto p = track({0, 1, 1, 1});
         p[3].lon = HUGE_VAL;
         return p;
       }(),
       1, 3, 3, 1},
      {"an altitude that isn't a number",
       [] {
         // A missing height doesn't displace a point: it stays in the track and loses just its ele
         // element, so there are three points and two heights.
         auto p = track({0, 1, 1});
         p[1].alt = kNaN;
         return p;
       }(),
       1, 3, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Logged flight = dlh4ab(c.points);
    ASSERT_TRUE(write_gpx(gpx, flight).ok());
    ASSERT_TRUE(write_kml(kml, flight).ok());
    const std::string g = read_file(gpx);
    const std::string k = read_file(kml);
    EXPECT_EQ(count_of(g, "<trkseg>"), c.segments);
    EXPECT_EQ(count_of(g, "<trkpt "), c.trkpts);
    EXPECT_EQ(count_of(g, "<ele>"), c.elevations);
    EXPECT_EQ(count_of(k, "<LineString>"), c.lines);
    // A plain text search, which works as long as no name in the flight holds these letters.
    EXPECT_EQ(count_of(g + k, "nan") + count_of(g + k, "inf"), 0u);
    EXPECT_TRUE(valid_by_schema(gpx, "Topografix_gpx11.xsd"));
    EXPECT_TRUE(valid_by_schema(kml, "ogckml22.xsd"));
  }
}

// Texts from the pilot and the simulator stay character data, whatever they hold.
TEST(ExportPaths, TextsAreEscapedAndTheDocumentsValid) {
  tbn::testing::TempDir dir;
  Logged flight = dlh4ab(track({0, 1, 30, 1}));
  // XML 1.0 bars control characters such as 01 and 1B even when escaped, so they are dropped,
  // while tab and newline are kept.
  flight.callsign = "A&B <\"x\"> 'y'\x01\tz\nw";
  flight.origin->name = "Frankfurt \"Main\" & <Rhein>\x1B";
  flight.destination.reset();
  const fs::path gpx = dir.path() / "path.gpx";
  const fs::path kml = dir.path() / "path.kml";
  ASSERT_TRUE(write_gpx(gpx, flight).ok());
  ASSERT_TRUE(write_kml(kml, flight).ok());
  const std::string title = "A&amp;B &lt;&quot;x&quot;&gt; &apos;y&apos;\tz\nw \u00b7 from EDDF";
  // The title stands twice in each document: on the whole and on the track in GPX, on the whole
  // and on the path's placemark in KML.
  EXPECT_EQ(count_of(read_file(gpx), "<name>" + title + "</name>"), 2u);
  EXPECT_EQ(count_of(read_file(kml), "<name>" + title + "</name>"), 2u);
  EXPECT_EQ(count_of(read_file(kml), "<name>EDDF Frankfurt &quot;Main&quot; &amp; &lt;Rhein&gt;</name>"), 1u);
  EXPECT_TRUE(valid_by_schema(gpx, "Topografix_gpx11.xsd"));
  EXPECT_TRUE(valid_by_schema(kml, "ogckml22.xsd"));
}

// The chosen file is replaced only by a whole export; a ".part" file of the pilot's is never touched.
TEST(ExportFiles, AFailedWriteLeavesTheOldFileAndNothingElse) {
  tbn::testing::TempDir dir;
  const fs::path file = dir.path() / "path.gpx";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // export starts.
  std::ofstream(file) << "the pilot's old track";
  std::ofstream(dir.path() / "path.gpx.part") << "the pilot's own";
  // 400 points half a mile apart make one unbroken run and a file well past 9000 bytes, so the
  // fault strikes partway through.
  std::vector<double> steps(400, 0.5);
  const Logged flight = dlh4ab(track(steps));

  set_write_fault(9000);
  const auto failed = write_gpx(file, flight);
  // Cleared before the assertions, because a failing ASSERT leaves the test at once and the fault
  // would carry over into later writes.
  set_write_fault(std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.sentence(),
            "couldn't write it: " + std::make_error_code(std::errc::no_space_on_device).message());
  EXPECT_EQ(read_file(file), "the pilot's old track");
  // The half-written export is gone, and path.gpx.part is still the pilot's, so the export can't
  // use that name for its own unfinished file.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"path.gpx", "path.gpx.part"}));

  // A missing folder isn't created; the system's own message is passed on.
  const auto missing = write_kml(dir.path() / "gone" / "path.kml", flight);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.sentence(),
            "couldn't write it: " + std::make_error_code(std::errc::no_such_file_or_directory).message());

  // The same export now goes through and replaces the old track, again without touching the .part
  // file.
  ASSERT_TRUE(write_gpx(file, flight).ok());
  EXPECT_EQ(count_of(read_file(file), "<trkpt "), 400u);
  EXPECT_EQ(read_file(dir.path() / "path.gpx.part"), "the pilot's own");
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"path.gpx", "path.gpx.part"}));
}

}  // namespace
}  // namespace tbn::transfer
