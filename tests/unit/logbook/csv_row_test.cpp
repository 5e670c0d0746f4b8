/*
 * Turns a logged flight into one line of CSV and checks the cells by position. full_flight builds
 * a flight with both airports, track, clock, fuel and touchdown. The tests change or remove parts
 * of a copy, export it with flight_export_texts and split the line with cells_of. That shows which
 * source each cell falls back to and when it stays empty. csv_cell, which prepares a single text,
 * has its own table of cases at the end.
 */
#include "logbook/csv_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tbn;
using logbook::csv_cell;
using logbook::flight_export_texts;
using logbook::Logged;

// Splits a line at the commas outside quoted cells.
std::vector<std::string> cells_of(std::string_view line) {
  // Starts with one cell, so n separating commas give n + 1 cells and an empty line gives one.
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (const char c : line) {
    // A doubled quote flips this twice, so a quote inside a quoted cell doesn't end it. The quotes
    // themselves stay in the returned cell.
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

airports::Place place(std::string code, std::optional<std::string> name, double lat, double lon) {
  airports::Place p;
  p.code = std::move(code);
  p.name = std::move(name);
  p.latitude = lat;
  p.longitude = lon;
  return p;
}

logbook::Point point(double t, double lat, double lon, double gnd) {
  return {t, lat, lon, gnd + 10, gnd, 0};
}

// Takeoff 2024-05-01T09:07:03Z, touchdown 10:15:00Z; the sim's clock runs one, then two hours ahead.
Logged full_flight() {
  Logged f;
  f.id = "20240501-090000";
  f.sim = "MSFS";
  f.aircraft = "Airbus A320neo, Lufthansa \"Mainz\"";
  f.model = "A320";
  f.registration = "  -AIZB\u00a0";
  f.callsign = "DLH7K";
  f.route = "=HYPERLINK(\"x\")";
  f.origin = place("EDDF", "Frankfurt am Main", 50.0333, 8.5706);
  f.destination = place("LOWI", "Innsbruck \u2013 Kranebitten", 47.2602, 11.3439);
  f.started = 1714554000;
  f.ended = 1714559000;
  f.takeoff = logbook::Fix{1714554423, 50.04, 8.56};
  logbook::Touchdown td;
  td.t = 1714558500;
  td.lat = 47.26;
  td.lon = 11.34;
  td.rateFpm = 152.5;
  logbook::OnRunway runway;
  runway.end = "26";
  td.runway = runway;
  f.touchdown = td;
  f.landingScore = 87;
  f.distanceNm = 345.67;
  f.fuelStartKg = 1000;
  f.fuelEndKg = 998.9;
  // The ground heights are chosen around the rounding: 364.6 at the takeoff gives 365 in the row,
  // while the first point's 364.4 would give 364.
  f.points = {point(1714554000, 50.03, 8.57, 364.4), point(1714554423, 50.04, 8.56, 364.6),
              point(1714558000, 47.25, 11.30, 1906.2), point(1714558500, 47.26, 11.34, 1906.5),
              point(1714558900, 47.26, 11.35, 1907.0)};
  // The offset is interpolated between entries. The takeoff is 423 s into these 6000 s, so 3600 +
  // 423 / 6000 * 3600 = 3853.8 s turns 09:07:03 into 10:11:16. The touchdown gets 6300 s and
  // becomes 12:00:00.
  f.clock = {{1714554000, 3600}, {1714560000, 7200}};
  return f;
}

TEST(CsvRow, FullFlightComesOutCellByCell) {
  const auto line = flight_export_texts(full_flight());
  ASSERT_TRUE(line);
  EXPECT_EQ(*line,
            "\"Airbus A320neo, Lufthansa \"\"Mainz\"\"\",A320,'-AIZB,DLH7K,,,,2204.6,,2.4,1,,199.5,345.7,"
            "EDDF,Frankfurt am Main,,8.570600,50.033300,365,2024-05-01T09:07:03Z,2024-05-01T10:11:16Z,"
            "LOWI,Innsbruck \u2013 Kranebitten,26,11.343900,47.260200,1907,2024-05-01T10:15:00Z,"
            "2024-05-01T12:00:00Z,\"'=HYPERLINK(\"\"x\"\")\",MSFS,"
            "\"DLH7K \u00b7 landed 153 fpm, 87/100 \u00b7 Tailbeacon 20240501-090000\",,,");
  EXPECT_EQ(cells_of(*line).size(), logbook::csv_columns);
}

// The departure position comes from the airport, then the takeoff, then the first track point. The
// three longitudes differ (8.5706, 8.56, 8.57), so each cell tells its source.
TEST(CsvRow, OnlyADestinationTakesTheDepartureFromTheTrack) {
  Logged f = full_flight();
  f.origin.reset();
  const auto cells = cells_of(*flight_export_texts(f));
  ASSERT_EQ(cells.size(), logbook::csv_columns);
  EXPECT_EQ(cells[12], "");  // distance between airports
  EXPECT_EQ(cells[14], "");
  EXPECT_EQ(cells[15], "");
  EXPECT_EQ(cells[17], "8.560000");  // the takeoff's position
  EXPECT_EQ(cells[18], "50.040000");

  f.takeoff.reset();
  const auto untaken = cells_of(*flight_export_texts(f));
  EXPECT_EQ(untaken[17], "8.570000");  // the first track point
  EXPECT_EQ(untaken[18], "50.030000");
  EXPECT_EQ(untaken[20], "2024-05-01T09:00:00Z");  // started
}

TEST(CsvRow, WithoutTrackClockOrTouchdownTheirCellsStayEmpty) {
  Logged f = full_flight();
  f.points.clear();
  f.clock.clear();
  f.touchdown.reset();
  f.destination.reset();
  f.callsign.reset();
  // With no touchdown, this is the time that fills the arrival cell.
  f.parked = 1714558800;
  const auto cells = cells_of(*flight_export_texts(f));
  ASSERT_EQ(cells.size(), logbook::csv_columns);
  EXPECT_EQ(cells[3], "");  // neither flight number nor callsign
  EXPECT_EQ(cells[19], "");
  EXPECT_EQ(cells[21], "");
  EXPECT_EQ(cells[24], "");  // no runway
  EXPECT_EQ(cells[25], "");
  EXPECT_EQ(cells[26], "");
  EXPECT_EQ(cells[27], "");
  EXPECT_EQ(cells[28], "2024-05-01T10:20:00Z");  // parked
  EXPECT_EQ(cells[29], "");
  // The landing words go with the touchdown, though landingScore is still 87, and no separator is
  // left in front.
  EXPECT_EQ(cells[32], "Tailbeacon 20240501-090000");

  // One airport is enough for a row; with the destination already gone, this leaves none, and
  // there is no row.
  f.origin.reset();
  EXPECT_FALSE(flight_export_texts(f));
}

TEST(CsvRow, FuelCells) {
  Logged f = full_flight();
  // Compare full_flight, where 1.1 kg used comes out as 2.4 lb.
  f.fuelEndKg = 999;  // exactly 1 kg used is too little to count
  auto cells = cells_of(*flight_export_texts(f));
  EXPECT_EQ(cells[7], "2204.6");
  EXPECT_EQ(cells[9], "");

  f.fuelStartKg.reset();
  cells = cells_of(*flight_export_texts(f));
  EXPECT_EQ(cells[7], "");
  EXPECT_EQ(cells[9], "");
}

TEST(CsvRow, FlightNumberWinsOverCallsignAndLightAircraftBurnNoJetFuel) {
  Logged f = full_flight();
  f.flightNumber = "LH1234";
  f.model = "C172";
  f.aircraft = "Cessna Skyhawk";
  const auto cells = cells_of(*flight_export_texts(f));
  EXPECT_EQ(cells[3], "LH1234");
  EXPECT_EQ(cells[10], "");
}

// Trimming comes first, then the apostrophe, then the quotes: "=A1,B1" gets its apostrophe inside
// the quotes. Only a leading sign is disarmed, so "a-b" passes unchanged.
TEST(CsvCell, TrimsDisarmsAndQuotes) {
  const std::vector<std::pair<std::optional<std::string_view>, std::string_view>> cases = {
      {std::nullopt, ""},
      {"", ""},
      {" \t\u3000\u00a0 ", ""},
      {"\u2003Zürich\u2029", "Zürich"},
      {"plain text", "plain text"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {"-AIZB", "'-AIZB"},
      {"+49", "'+49"},
      {"=1+1", "'=1+1"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"=A1,B1", "\"'=A1,B1\""},
      {"a-b", "a-b"},
  };
  for (const auto& [text, cell] : cases) {
    EXPECT_EQ(csv_cell(text), cell) << (text ? *text : "(none)");
  }
}

}  // namespace
