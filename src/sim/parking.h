// An airport's parking spots as MSFS has them, asked for through a facility query of their own.
// The last answer with spots is kept per airport in parking/<key>.json and offered, with its time
// and the reason, whenever the simulator can't answer.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/record.h"

namespace tbn::app {
class App;
class Commands;
}  // namespace tbn::app

namespace tbn::sim {

struct Spot {
  std::string kind;
  std::string name;
  double lat = 0;
  double lon = 0;
  double heading = 0;
  double radiusM = 0;

  static constexpr auto describe() {
    return rec::record("Spot", rec::member("kind", &Spot::kind), rec::member("name", &Spot::name),
                       rec::member("lat", &Spot::lat), rec::member("lon", &Spot::lon),
                       rec::member("heading", &Spot::heading), rec::member("radiusM", &Spot::radiusM));
  }
  friend bool operator==(const Spot&, const Spot&) = default;
};

// A kept answer: when it was kept (Unix seconds) and its spots.
struct SavedParking {
  double saved = 0;
  std::vector<Spot> spots;

  static constexpr auto describe() {
    return rec::record("SavedParking", rec::member("saved", &SavedParking::saved),
                       rec::member("spots", &SavedParking::spots));
  }
};

// The answer of airport_parking: "from" is "sim", "saved" or null.
struct ParkingAnswer {
  std::optional<std::string> from;
  std::optional<double> saved;
  std::vector<Spot> spots;
  std::optional<std::string> why;

  static constexpr auto describe() {
    return rec::record("ParkingAnswer", rec::member("from", &ParkingAnswer::from),
                       rec::member("saved", &ParkingAnswer::saved, rec::skip),
                       rec::member("spots", &ParkingAnswer::spots),
                       rec::member("why", &ParkingAnswer::why, rec::skip));
  }
};

// One parking record as the simulator sends it (32 bytes from the record's values).
struct ParkingRecord {
  std::uint32_t type = 0;
  std::uint32_t name = 0;
  std::int32_t suffix = 0;
  std::uint32_t number = 0;
  float heading = 0;
  float radius = 0;
  float bias_x = 0;  // metres east of the airport's reference point
  float bias_z = 0;  // metres north
};
inline constexpr std::size_t kParkingRecordBytes = 32;
ParkingRecord read_parking_record(std::span<const std::uint8_t> values);

// A position the simulator gave that is a place on the globe.
bool on_the_globe(double lat, double lon);

// The spot a record stands for, placed from the airport's reference point; none for a kind of
// parking that is left out, or a record whose numbers aren't.
std::optional<Spot> spot_from_parking(const ParkingRecord& record, double ref_lat, double ref_lon);
// Degrees in [0, 360).
double normal_heading(double degrees);

inline constexpr std::array<std::string_view, 14> kParkingFields = {
    "OPEN AIRPORT",
    "LATITUDE",
    "LONGITUDE",
    "OPEN TAXI_PARKING",
    "TYPE",
    "NAME",
    "SUFFIX",
    "NUMBER",
    "HEADING",
    "RADIUS",
    "BIAS_X",
    "BIAS_Z",
    "CLOSE TAXI_PARKING",
    "CLOSE AIRPORT",
};

// What the parking query has heard so far.
struct ParkingDecode {
  bool airport_seen = false;
  double ref_lat = 0;
  double ref_lon = 0;
  std::vector<ParkingRecord> records;
};
using ParkingOutcome = std::variant<std::vector<Spot>, std::string>;
// One message of the query's answer: none to go on, else the spots or the failure text.
std::optional<ParkingOutcome> take_parking_message(ParkingDecode& decode,
                                                   std::span<const std::uint8_t> message,
                                                   std::string_view key);

// The query on the client library at `library`, waiting 10 s for the end of the data.
ParkingOutcome facility_parking_query(const std::filesystem::path& library, const std::string& key);

// parking/<key>.json in the data folder; none without one.
std::optional<std::filesystem::path> parking_file(std::string_view key);

// The command's answer from the query's outcome, keeping or offering the kept answer at `file`.
// `now` is the Unix time, for a kept answer. Two requests for one airport never mix their files.
ParkingAnswer settle_parking(const ParkingOutcome& outcome, const std::optional<std::filesystem::path>& file,
                             std::string_view key, double now);

boost::asio::awaitable<ParkingAnswer> airport_parking(app::App& app, std::string code);

// The commands airport_parking and airport_layout.
void register_parking_commands(app::Commands& commands);

}  // namespace tbn::sim
