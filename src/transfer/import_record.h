// One flight as an import reader gives it, whatever it was read from: a CSV logbook's row or a
// tracker's JSON record. The preview, the duplicate test and the import all work from this record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tbn::transfer {

struct RecordAirport {
  std::optional<double> latitude;   // within ±90
  std::optional<double> longitude;  // within ±180
  std::optional<std::string> code;  // upper case, ASCII letters and digits
  std::optional<std::string> name;
};

struct RecordPoint {
  double t = 0;  // Unix seconds, to a tenth
  double lat = 0;
  double lon = 0;
  double altFt = 0;
  double groundFt = 0;  // never above altFt
  double gsKt = 0;      // not a number when unknown
};

struct LandingEvent {
  std::optional<double> t;
  double rateFpm = 0;  // a magnitude
  std::optional<double> g;
};

// Times are Unix seconds (UTC); texts are clean field texts or a number written out.
struct FlightRecord {
  RecordAirport origin;
  RecordAirport destination;
  std::optional<double> departure;  // off blocks
  std::optional<double> takeoff;
  std::optional<double> landing;
  std::optional<double> arrival;   // on blocks
  std::optional<double> fallback;  // the day of a row known by nothing else
  std::optional<double> airS;
  std::optional<double> blockS;
  std::optional<double> distanceNm;
  std::optional<double> maxAltitudeFt;
  std::optional<double> fuelUsed;  // kilograms from a logbook; the tracker's own unit otherwise
  std::optional<double> landingFpm;
  std::optional<double> landingG;
  std::vector<RecordPoint> track;  // by time
  std::vector<std::string> pictures;
  std::optional<std::string> id;        // the source's own id of the flight
  std::optional<std::string> flightId;  // a flight of this program's logbook that the source names
  std::optional<std::string> title;
  std::optional<std::string> typeCode;
  std::optional<std::string> registration;
  std::optional<std::string> callsign;
  std::optional<std::string> flightNumber;
  std::optional<std::string> airline;
  std::optional<std::string> route;
  std::optional<std::string> simulator;
  std::optional<std::string> status;
  std::uint32_t bounces = 0;
};

// A flight, or the sentence why a part of the source isn't one.
using ReadRow = std::variant<FlightRecord, std::string>;

// When the flight began: off blocks, else takeoff, else the first track point, else the landing less
// the air time, else on blocks less the block (or air) time, else the day; none without any of them.
std::optional<double> record_start(const FlightRecord& record);

}  // namespace tbn::transfer
