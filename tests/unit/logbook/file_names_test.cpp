/*
 * Checks how flight_file_name turns a flight's callsign, airport codes, local date and extension
 * into a file name. Small builders make flights on or near 24 October 2024, and the tables run
 * them against a FakeClock with a fixed offset from UTC in minutes. The first test is about which
 * parts and which offset go into the name, the second about reserved names, forbidden characters
 * and the cut to length.
 */
#include "logbook/file_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/clock.h"
#include "core/helpers.h"

namespace tbn::logbook {
namespace {

constexpr double kDay = 86400;
const double k24Oct2024 = static_cast<double>(days_from_civil(2024, 10, 24)) * kDay;

Place airport(std::string code) {
  Place place;
  place.code = std::move(code);
  return place;
}

Logged started_at(double t, std::optional<std::string> callsign = std::nullopt) {
  Logged flight;
  flight.id = "20241024-120000";
  flight.started = t;
  flight.ended = t + 3600;
  flight.callsign = std::move(callsign);
  return flight;
}

struct NameCase {
  const char* what;
  Logged flight;
  int clock_offset_min;
  std::string extension;
  std::string expected;
};

Logged dlh400() {
  // 22:00 and 23:30 UTC become 00:00 and 01:30 on the 25th by the flight's own 120 minutes. The
  // clock's -600 in this case would leave both on the 24th.
  Logged flight = started_at(k24Oct2024 + 22 * 3600, "DLH400");
  flight.takeoff = Fix{k24Oct2024 + 23.5 * 3600, 50.03, 8.57};
  flight.utcOffsetMin = 120;
  flight.origin = airport("EDDF");
  flight.destination = airport("KJFK");
  return flight;
}

Logged imported_midnight(bool touched_down) {
  // Starting at exactly 00:00 UTC, the flight moves to 19:00 on the 23rd under an offset of -300
  // minutes, so the expected date shows whether the shift was made.
  Logged flight = started_at(k24Oct2024, "BAW1");
  flight.imported = Imported{};
  if (touched_down) flight.touchdown = Touchdown{};
  return flight;
}

Logged only_destination() {
  Logged flight = started_at(k24Oct2024 + 43200);
  flight.destination = airport("KJFK");
  return flight;
}

TEST(FlightFileName, FromCallsignCodesAndLocalDate) {
  const NameCase cases[] = {
      {"the takeoff's date by the flight's own offset", dlh400(), -600, "gpx",
       "DLH400 EDDF-KJFK 2024-10-25.gpx"},
      {"nothing known but the start", started_at(k24Oct2024 + 43200), 0, "kml", "Flight 2024-10-24.kml"},
      {"the computer's offset without the flight's", started_at(k24Oct2024 + 23.5 * 3600), 60, "png",
       "Flight 2024-10-25.png"},
      {"an import known by its UTC day keeps it", imported_midnight(false), -300, "csv",
       "BAW1 2024-10-24.csv"},
      {"an import with a touchdown takes the computer's", imported_midnight(true), -300, "csv",
       "BAW1 2024-10-23.csv"},
      {"a destination without an origin shows no codes", only_destination(), 0, "png",
       "Flight 2024-10-24.png"},
  };
  for (const NameCase& c : cases) {
    const FakeClock clock(k24Oct2024, c.clock_offset_min);
    EXPECT_EQ(flight_file_name(c.flight, c.extension, clock), c.expected) << c.what;
  }
}

TEST(FlightFileName, MadeSafeForEveryFileSystem) {
  // With 90 letters the cut at 96 characters falls right after the dots or spaces: 90 + 6 dots, or
  // 2 leading spaces + 90 + 2 dots + 2 spaces. Trimming has to come after the cut, or the name
  // would end in a dot or space.
  const std::string x90(90, 'X');
  // A reserved name is recognised by what stands before the first dot, in either case: CON
  // followed by the date is no longer one, but NUL.X still is and gets "Flight" in front.
  const struct {
    std::string callsign;
    std::string expected;
  } cases[] = {
      {"CON", "CON 2024-10-24.gpx"},
      {"NUL.X", "Flight NUL.X 2024-10-24.gpx"},
      {"com1 .log", "Flight com1 .log 2024-10-24.gpx"},
      {"lpt9.", "Flight lpt9. 2024-10-24.gpx"},
      {"COM0.X", "COM0.X 2024-10-24.gpx"},
      {"A/B\\C:D*E?F\"G<H>I|J\tK\x7FL\u0085M", "A-B-C-D-E-F-G-H-I-J-K-L-M 2024-10-24.gpx"},
      {"  Flüg 7", "Flüg 7 2024-10-24.gpx"},
      {std::string(120, 'A'), std::string(96, 'A') + ".gpx"},
      {x90 + "...... tail", x90 + ".gpx"},
      {"\u00A0\u3000" + x90 + "..\u2003\u2003 tail", x90 + ".gpx"},
  };
  const FakeClock clock(k24Oct2024, 0);
  for (const auto& c : cases) {
    EXPECT_EQ(flight_file_name(started_at(k24Oct2024 + 43200, c.callsign), "gpx", clock), c.expected)
        << c.callsign;
  }
  std::string e120;
  for (int i = 0; i < 120; ++i) e120 += "é";
  std::string e96;
  for (int i = 0; i < 96; ++i) e96 += "é";
  EXPECT_EQ(flight_file_name(started_at(k24Oct2024, e120), "png", clock), e96 + ".png")
      << "the cut counts characters, not bytes";
}

}  // namespace
}  // namespace tbn::logbook
