/*
 * Checks how CSV text becomes a logbook of flights, refused rows and notes. Most tests read a
 * fixture or an inline text against a fixed kNow and then look at single rows, through one helper
 * that expects a flight and another that expects a refusal sentence. Log lines are checked through
 * a capture that has to exist before the reading starts. The last test writes a flight with the
 * export and reads it back, using the same expectations as the Little Navmap fixture.
 */
#include "transfer/import_csv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/helpers.h"
#include "core/log.h"
#include "logbook/csv_row.h"
#include "support/temp_dir.h"
#include "transfer/export.h"

namespace tbn::transfer {
namespace {

namespace fs = std::filesystem;

// 2026-12-15 12:00 UTC.
const double kNow = static_cast<double>(days_from_civil(2026, 12, 15)) * 86400 + 12 * 3600;

// Midnight UTC at the start of the day, which is what a row with a date and no times gets as its
// fallback.
double day(std::int64_t year, std::uint32_t month, std::uint32_t d) {
  return static_cast<double>(days_from_civil(year, month, d)) * 86400;
}

// Three parents up from this source lead from transfer through unit to tests, where
// fixtures/import lies. A file that can't be opened gives an empty string, which the reader then
// refuses as empty.
std::string fixture(const std::string& name) {
  fs::path source = __FILE__;
  // The compiler may have been given a relative path. It's joined to the folder of the running
  // executable, so the test doesn't depend on the directory it's started from.
  if (source.is_relative()) source = fs::read_symlink("/proc/self/exe").parent_path() / source;
  std::ifstream in(source.parent_path().parent_path().parent_path() / "fixtures" / "import" / name,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A failed reading is noted without ending the test and gives an empty logbook, so callers need
// their own ASSERT on the row count before they look at a row.
CsvLogbook read_fixture(const std::string& name) {
  auto read = read_csv_logbook(fixture(name), kNow);
  if (!read.ok()) ADD_FAILURE() << name << ": " << read.sentence();
  return read.ok() ? read.value() : CsvLogbook{};
}

// The reference points into the logbook, which has to outlive it. A missing row or one that was
// refused throws, and gtest reports that as a failure.
const FlightRecord& flight(const CsvLogbook& logbook, std::size_t n) {
  return std::get<FlightRecord>(logbook.rows.at(n));
}

std::string refusal(const CsvLogbook& logbook, std::size_t n) {
  const auto* sentence = std::get_if<std::string>(&logbook.rows.at(n));
  return sentence ? *sentence : "(a flight)";
}

TEST(NormaliseKey, KeepsLowerCaseLettersAndDigits) {
  EXPECT_EQ(normalise_key("Departure Time (UTC)"), "departuretimeutc");
  EXPECT_EQ(normalise_key("Flight_ID"), "flightid");
  // Bytes outside ASCII are dropped, not spelled another way: the dash goes and Zürich becomes
  // zrich.
  EXPECT_EQ(normalise_key("Distance (NM) – Zürich 2"), "distancenmzrich2");
}

TEST(CsvLogbook, ByteOrderMarkAndSepLine) {
  const CsvLogbook logbook = read_fixture("bom_sep.csv");
  ASSERT_EQ(logbook.rows.size(), 1u);
  const FlightRecord& row = flight(logbook, 0);
  EXPECT_EQ(row.origin.code, "EDDF");
  EXPECT_EQ(row.destination.code, "EGLL");
  EXPECT_EQ(row.distanceNm, 1.5);
  EXPECT_EQ(row.fallback, day(2026, 4, 3));
  EXPECT_FALSE(logbook.littleNavmap);
}

TEST(CsvLogbook, SeparatorFromTheFirstLineWithText) {
  // Each header gives its date column only when its separator is told right.
  struct Case {
    std::string header;
    std::string row;
  };
  // Two semicolons beat one comma. With one of each, the comma wins over the semicolon and the
  // tab, and the tab over the semicolon. The semicolons inside quotes don't count, a header with
  // no separator is one column, lines of blanks are skipped, and a sep= line settles the matter
  // whatever else the header holds.
  const std::vector<Case> cases = {
      {"Date;x;y,z", "2026-04-03;;"},    {"Date,x;y", "2026-04-03,"},          {"Date,x\ty", "2026-04-03,"},
      {"Date\tx;y", "2026-04-03\t"},     {"\"a;b;c\",Date", "x,2026-04-03"},   {"Date", "2026-04-03"},
      {"\n  \r\nDate;x", "2026-04-03;"}, {"sep=|\nDate|x,y;z", "2026-04-03|"},
  };
  for (const auto& c : cases) {
    const auto read = read_csv_logbook(c.header + "\r\n" + c.row + "\r\n", kNow);
    ASSERT_TRUE(read.ok()) << c.header << ": " << read.sentence();
    ASSERT_EQ(read.value().rows.size(), 1u) << c.header;
    EXPECT_EQ(flight(read.value(), 0).fallback, day(2026, 4, 3)) << c.header;
  }
}

TEST(CsvLogbook, QuotesBlankLinesAndSeparatorLines) {
  const CsvLogbook logbook = read_fixture("quoting.csv");
  ASSERT_EQ(logbook.rows.size(), 3u);
  EXPECT_EQ(flight(logbook, 0).callsign, "DLH, \"heavy\" 4AB");
  EXPECT_EQ(flight(logbook, 0).route, "DCT");
  EXPECT_EQ(flight(logbook, 1).callsign, "A\"B");
  EXPECT_EQ(flight(logbook, 1).route, "xy\"z\"");
  // Row numbers count the header as row 1, so the entry at index 2 is called row 4. The refusal
  // keeps its place in rows beside the flights.
  EXPECT_EQ(refusal(logbook, 2), "row 4: no date that can be read");
}

TEST(CsvLogbook, WholeFileFailures) {
  struct Case {
    std::string text;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"", "it's empty"},
      {"\xEF\xBB\xBF \r\n\n\t\n", "it's empty"},
      {"sep=;\n", "it's empty"},
      {"Callsign,From,To\nDLH4AB,EDDF,EGLL\n", "it has no column of dates that can be told by its header"},
  };
  for (const auto& c : cases) {
    const auto read = read_csv_logbook(c.text, kNow);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.sentence(), c.sentence) << c.text;
  }
  // A header without rows is still a good reading; only a text with no header or no date column
  // fails as a whole.
  const auto header_only = read_csv_logbook("Date,From\r\n", kNow);
  ASSERT_TRUE(header_only.ok());
  EXPECT_TRUE(header_only.value().rows.empty());
}

TEST(CsvLogbook, HeadersWithSuffixesAndBetterNames) {
  log::Capture capture;
  const CsvLogbook logbook = read_fixture("headers.csv");
  ASSERT_EQ(logbook.rows.size(), 1u);
  const FlightRecord& row = flight(logbook, 0);
  const double april3 = day(2026, 4, 3);
  EXPECT_EQ(row.origin.code, "EDDF");
  EXPECT_EQ(row.destination.code, "EGLL");
  EXPECT_EQ(row.departure, std::nullopt);
  EXPECT_EQ(row.takeoff, april3 + 10 * 3600);
  EXPECT_EQ(row.landing, april3 + 11.5 * 3600);
  EXPECT_EQ(row.arrival, std::nullopt);
  // An hour and a half, the same as the gap between takeoff at 10:00 and landing at 11:30.
  EXPECT_EQ(row.airS, 5400);
  EXPECT_EQ(row.distanceNm, 350.5);
  EXPECT_EQ(row.fuelUsed, 2500);
  // The day alone is kept only for rows without times; here the takeoff already places the flight.
  EXPECT_EQ(row.fallback, std::nullopt);
  EXPECT_EQ(logbook.notes, std::vector<std::string>{"Times without a zone are taken as UTC"});
  // The loop checks nothing if no record has the target, so the flag makes sure the line was
  // there.
  bool logged = false;
  for (const auto& record : capture.records()) {
    if (record.target != "tailbeacon::import_csv") continue;
    EXPECT_EQ(record.text, "import: CSV with 1 rows; columns passed over: [\"Block Fuel\"]");
    logged = true;
  }
  EXPECT_TRUE(logged);
}

TEST(CsvLogbook, HeaderTextsCannotForgeLogLines) {
  log::Capture capture;
  // Read as CSV, the second header is x, a quotation mark, a bracket, a line break, y and a
  // backslash. Written raw, the break would start a new line in the log and the quotation mark
  // would seem to end the name; the expected text has all three characters escaped.
  ASSERT_TRUE(read_csv_logbook("Date,\"x\"\"]\ny\\\"\n2026-04-03,1\n", kNow).ok());
  bool logged = false;
  for (const auto& record : capture.records()) {
    if (record.target != "tailbeacon::import_csv") continue;
    EXPECT_EQ(record.text, "import: CSV with 1 rows; columns passed over: [\"x\\\"]\\u000Ay\\\\\"]");
    logged = true;
  }
  EXPECT_TRUE(logged);
}

TEST(CsvLogbook, OrderOfDaysAndMonths) {
  struct Case {
    std::string file;
    std::vector<std::optional<double>> days;
    std::vector<std::string> notes;
  };
  // A date such as 13 April in figures can only be read one way, as there is no thirteenth month,
  // and in month_first.csv the days of the other rows follow the same order. The notes tell the
  // user which order was taken; both_ways.csv gets none, and its second row is refused rather than
  // read in the other order.
  const std::vector<Case> cases = {
      {"day_first.csv",
       {day(2026, 4, 3), day(2026, 6, 5)},
       {"Days written in figures are read day first (24/10/2026)"}},
      {"month_first.csv",
       {day(2026, 3, 4), day(2026, 5, 6), day(2026, 4, 13)},
       {"Days are read month first (10/24/2026), as the file writes them"}},
      {"both_ways.csv", {day(2026, 4, 13), std::nullopt}, {}},
  };
  for (const auto& c : cases) {
    const CsvLogbook logbook = read_fixture(c.file);
    ASSERT_EQ(logbook.rows.size(), c.days.size()) << c.file;
    for (std::size_t i = 0; i < c.days.size(); ++i) {
      if (c.days[i]) {
        EXPECT_EQ(flight(logbook, i).fallback, c.days[i]) << c.file << " row " << i;
      } else {
        // The header is row 1, so index i is row i + 2.
        EXPECT_EQ(refusal(logbook, i), "row " + std::to_string(i + 2) + ": no date that can be read");
      }
    }
    EXPECT_EQ(logbook.notes, c.notes) << c.file;
  }
}

TEST(CsvLogbook, TimesPastMidnightMoveToTheNextDay) {
  const CsvLogbook logbook = read_fixture("midnight.csv");
  ASSERT_EQ(logbook.rows.size(), 2u);
  const double april3 = day(2026, 4, 3);
  EXPECT_EQ(flight(logbook, 0).departure, april3 + 23.5 * 3600);
  // The arrival is 01:10, more than 22 hours before the 23:30 departure on the clock, so it's put
  // on 4 April.
  EXPECT_EQ(flight(logbook, 0).arrival, april3 + 86400 + 70 * 60);
  const double april4 = day(2026, 4, 4);
  EXPECT_EQ(flight(logbook, 1).takeoff, april4 + 10 * 3600);
  // Landing half an hour before takeoff isn't taken for a midnight passed: moved on a day, it
  // would make a flight of 23.5 hours. The times stay as they are.
  EXPECT_EQ(flight(logbook, 1).landing, april4 + 9.5 * 3600);
}

TEST(CsvLogbook, RowsOutsideTheWindowAreRefused) {
  const CsvLogbook logbook = read_fixture("window.csv");
  ASSERT_EQ(logbook.rows.size(), 4u);
  EXPECT_EQ(refusal(logbook, 0), "row 2: no date that can be read");
  // This is 7305 days of 86400 seconds, the start of 1990-01-01 and still inside the window.
  EXPECT_EQ(flight(logbook, 1).fallback, 631152000);
  // A day and a half after kNow is still accepted, which leaves room for dates ahead of the clock.
  EXPECT_EQ(flight(logbook, 2).fallback, day(2026, 12, 17));
  EXPECT_EQ(refusal(logbook, 3), "row 5: no date that can be read");
}

TEST(CsvLogbook, RatesIdentsAndRanges) {
  const CsvLogbook logbook = read_fixture("rows.csv");
  ASSERT_EQ(logbook.rows.size(), 2u);
  const FlightRecord& first = flight(logbook, 0);
  EXPECT_EQ(first.landingFpm, 180);
  EXPECT_EQ(first.origin.code, "EDDF");
  EXPECT_EQ(first.destination.code, std::nullopt);
  EXPECT_EQ(first.origin.latitude, 50.03);
  EXPECT_EQ(first.origin.longitude, 8.57);
  EXPECT_EQ(first.maxAltitudeFt, 36000);
  // Fields left empty don't cost the row its place: it's still a flight, with a destination and no
  // origin code.
  const FlightRecord& second = flight(logbook, 1);
  EXPECT_EQ(second.origin.code, std::nullopt);
  EXPECT_EQ(second.destination.code, "EGLL");
  EXPECT_EQ(second.landingFpm, std::nullopt);
  EXPECT_EQ(second.origin.latitude, std::nullopt);
  EXPECT_EQ(second.origin.longitude, std::nullopt);
  EXPECT_EQ(second.maxAltitudeFt, std::nullopt);
}

TEST(CsvLogbook, UnitsFromHeaderSuffixes) {
  const auto read = read_csv_logbook(
      "Date;Distance (km);Fuel Used (lbs);Flight Time (h);Block Time (sec)\n2026-04-03;1852;1000;1,5;5400\n"
      "2026-04-04;;;2;\n",
      kNow);
  ASSERT_TRUE(read.ok());
  const FlightRecord& row = flight(read.value(), 0);
  // 1852 km / 1.852 is 1000 nm, and 1000 lb * 0.45359237 is 453.59237 kg. The flight time 1,5 has
  // a decimal comma and is in hours, 1.5 * 3600 = 5400, while the block time is already in
  // seconds.
  EXPECT_DOUBLE_EQ(*row.distanceNm, 1000);
  EXPECT_DOUBLE_EQ(*row.fuelUsed, 453.59237);
  EXPECT_EQ(row.airS, 5400);
  EXPECT_EQ(row.blockS, 5400);
  EXPECT_EQ(flight(read.value(), 1).airS, 7200);
  const auto miles = read_csv_logbook("Date,Dist (miles)\n2026-04-03,1852\n", kNow);
  ASSERT_TRUE(miles.ok());
  // These are statute miles of 1609.344 m: 1852 * 1609.344 / 1852 gives 1609.344 nm.
  EXPECT_DOUBLE_EQ(*flight(miles.value(), 0).distanceNm, 1609.344);
}

TEST(CsvLogbook, TwentyThousandFlightsAtMost) {
  std::string text = "Date\n";
  for (int i = 0; i < 20000; ++i) text += "2026-04-03\n";
  const auto most = read_csv_logbook(text, kNow);
  ASSERT_TRUE(most.ok());
  EXPECT_EQ(most.value().rows.size(), 20000u);
  // The limit itself is allowed. One row more refuses the whole file, so nobody gets an import
  // that was silently cut short.
  text += "2026-04-03\n";
  const auto over = read_csv_logbook(text, kNow);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.sentence(), "it has more than the 20000 flights one import can take");
}

TEST(CsvLogbook, FieldsAndRowsAreCapped) {
  std::string text = "Date,Callsign";
  // From becomes the 303rd column, and the 300 commas in the row put EDDF in the 303rd field too.
  // The code would be found if columns that far along were read, so its absence shows the cap on
  // fields; the callsign shows the cap of 200 characters on one field.
  for (int i = 0; i < 300; ++i) text += ",c";
  text += ",From\n2026-04-03,\"" + std::string(5000, 'A') + "\"" + std::string(300, ',') + ",EDDF\n";
  const auto read = read_csv_logbook(text, kNow);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(flight(read.value(), 0).callsign, std::string(200, 'A'));
  EXPECT_EQ(flight(read.value(), 0).origin.code, std::nullopt);
}

// Used for both the fixture and the export's own file, so the two have to describe the same
// flight. The ASSERT in here only leaves this function, which is why callers check the row count
// themselves before going on.
void expect_little_navmap(const CsvLogbook& logbook) {
  EXPECT_TRUE(logbook.littleNavmap);
  ASSERT_GE(logbook.rows.size(), 1u);
  const FlightRecord& row = flight(logbook, 0);
  EXPECT_EQ(row.flightId, "20261024-133000");
  EXPECT_EQ(row.landingFpm, -180);
  EXPECT_EQ(row.origin.code, "EDDF");
  EXPECT_EQ(row.destination.code, "EGLL");
  // The file's flight number is kept apart from the callsign, so DLH4AB mustn't turn up in both.
  EXPECT_EQ(row.callsign, std::nullopt);
  EXPECT_EQ(row.flightNumber, "DLH4AB");
  EXPECT_EQ(row.registration, "D-AIAB");
  EXPECT_EQ(row.title, "Airbus A320 Lufthansa");
  EXPECT_EQ(row.typeCode, "A320");
  EXPECT_EQ(row.distanceNm, 540.2);
  EXPECT_NEAR(*row.origin.latitude, 50.033333, 1e-9);
  EXPECT_NEAR(*row.origin.longitude, 8.570556, 1e-9);
  const double october24 = day(2026, 10, 24);
  EXPECT_EQ(row.takeoff, october24 + 13 * 3600 + 45 * 60 + 7);
  EXPECT_EQ(row.landing, october24 + 15 * 3600 + 5 * 60);
}

TEST(CsvLogbook, LittleNavmapLogbook) {
  log::Capture capture;
  const CsvLogbook logbook = read_fixture("little_navmap.csv");
  ASSERT_EQ(logbook.rows.size(), 2u);
  expect_little_navmap(logbook);
  // The fixture's fuel is in pounds: 5511.6 lb come to about 2500.02 kg.
  EXPECT_NEAR(*flight(logbook, 0).fuelUsed, 5511.6 * 0.45359237, 1e-9);
  EXPECT_EQ(flight(logbook, 0).simulator, "MSFS");
  const FlightRecord& second = flight(logbook, 1);
  EXPECT_EQ(second.flightId, "20261025-085500");
  EXPECT_EQ(second.landingFpm, 95);
  EXPECT_EQ(second.registration, "-N172SP");
  EXPECT_EQ(second.destination.name, "San Carlos, CA");
  EXPECT_EQ(second.fuelUsed, std::nullopt);
  EXPECT_TRUE(logbook.notes.empty());
  EXPECT_TRUE(capture.contains(
      "import: CSV (Little Navmap's) with 2 rows; columns passed over: [\"Flightplan Cruise Altitude\", "
      "\"Flightplan File\", \"Performance File\", \"Block Fuel\", \"Trip Fuel\", \"Is Jetfuel\", \"Gross "
      "Weight\", \"Departure Runway\", \"Departure Alt\", \"Departure Time Sim\", \"Destination Runway\", "
      "\"Destination Alt\", \"Destination Time Sim\", \"Flightplan\", \"Aircraft Perf\", \"Aircraft "
      "Trail\"]"));
}

TEST(CsvLogbook, ReadsBackWhatTheExportWrites) {
  const double october24 = day(2026, 10, 24);
  // The values mirror expect_little_navmap: aircraft comes back as the title, model as the type
  // code and the callsign as the flight number. A change to one side needs the same change to the
  // other.
  logbook::Logged flown;
  flown.id = "20261024-133000";
  flown.callsign = "DLH4AB";
  flown.aircraft = "Airbus A320 Lufthansa";
  flown.model = "A320";
  flown.registration = "D-AIAB";
  flown.sim = "MSFS";
  flown.origin = logbook::Place{"EDDF", std::nullopt, "Frankfurt", std::nullopt, 50.033333, 8.570556};
  flown.destination =
      logbook::Place{"EGLL", std::nullopt, "London Heathrow", std::nullopt, 51.4775, -0.461389};
  flown.started = october24 + 13.5 * 3600;
  flown.takeoff = logbook::Fix{october24 + 13 * 3600 + 45 * 60 + 7, 50.04, 8.57};
  flown.touchdown = logbook::Touchdown{};
  flown.touchdown->t = october24 + 15 * 3600 + 5 * 60;
  flown.touchdown->rateFpm = -180;
  flown.landingScore = 92;
  flown.distanceNm = 540.2;
  flown.fuelStartKg = 4500;
  flown.fuelEndKg = 2000;
  flown.ended = october24 + 15.25 * 3600;

  testing::TempDir dir;
  const fs::path path = dir.path() / "logbook.csv";
  ASSERT_TRUE(write_flight_csv(path, flown).ok());
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto read = read_csv_logbook(text, kNow);
  ASSERT_TRUE(read.ok()) << read.sentence();
  ASSERT_EQ(read.value().rows.size(), 1u);
  expect_little_navmap(read.value());
  // 4500 kg at the start less 2000 at the end. The tolerance leaves room for rounding in pounds:
  // 2500 kg is 5511.56 lb, and 5511.6 lb would come back as 2500.02 kg.
  EXPECT_NEAR(*flight(read.value(), 0).fuelUsed, 2500, 0.05);
}

}  // namespace
}  // namespace tbn::transfer
