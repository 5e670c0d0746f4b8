/*
 * Turns the simulator's raw facility messages for one airport into named, placed parking spots,
 * and falls back on a kept answer when the query fails. A request runs in two blocking steps off
 * the coroutine: the query feeds each message to a decoder until that yields spots or a failure
 * text, then settling writes or reads the kept file. Messages only gather in the decode state;
 * spots are worked out when the data ends. Failures travel as text inside the outcome, so settling
 * sees them all alike. A mutex per airport key guards the kept file.
 */
#include "sim/parking.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "app/app.h"
#include "app/commands.h"
#include "core/files.h"
#include "core/log.h"
#include "platform/paths.h"
#include "sim/facility.h"
#include "sim/layout.h"
#include "sim/simconnect_types.h"

namespace tbn::sim {

using simconnect::real32_or_zero;
using simconnect::real64_or_zero;
using simconnect::word_or_zero;

namespace {

constexpr std::string_view kLog = "parking";
constexpr double kEarthRadiusM = 6371000;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Record types told apart inside a data message; a record of another type is passed over.
constexpr std::uint32_t kAirportRecord = 0;
constexpr std::uint32_t kParkingRecord = 15;

// Several record types share one kind, such as 10 and 15, both "gate-heavy". A type not listed
// gives none, and the caller then drops the whole spot.
std::optional<std::string_view> spot_kind(std::uint32_t type) {
  switch (type) {
    case 1:
    case 2:
      return "ramp-small";
    case 3:
      return "ramp-medium";
    case 4:
    case 14:
      return "ramp-large";
    case 5:
    case 6:
      return "cargo";
    case 7:
      return "military";
    case 8:
      return "gate-small";
    case 9:
      return "gate-medium";
    case 10:
    case 15:
      return "gate-heavy";
    case 11:
      return "dock";
    default:
      return std::nullopt;
  }
}

// The name before number and suffix are added. Values 12 to 37 run through the letters, so 14
// gives "Gate C"; a value outside the handled ranges becomes plain "Parking".
std::string base_name(std::uint32_t name) {
  constexpr std::array<std::string_view, 8> kCompass = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
  if (name >= 2 && name <= 9) return fmt::format("{} Parking", kCompass[name - 2]);
  if (name == 10) return "Gate";
  if (name == 11) return "Dock";
  if (name >= 12 && name <= 37) return fmt::format("Gate {}", static_cast<char>('A' + (name - 12)));
  return "Parking";
}

// Two requests for one airport take turns with its kept file.
std::shared_ptr<std::mutex> file_lock(std::string_view key) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> locks;
  // This lock covers only the map lookup; callers lock the returned mutex themselves, so slow file
  // work for one airport doesn't hold up another. Entries are never erased, which keeps one mutex
  // per key for the whole run.
  const std::lock_guard lock(mutex);
  auto& slot = locks[std::string(key)];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

// A file that can't be opened and one that doesn't parse both give none, so the caller simply has
// no kept answer to offer.
std::optional<SavedParking> read_saved(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  try {
    return rec::read_text<SavedParking>(text.str());
  } catch (const rec::Error&) {
    // Not used, and left where it is.
    return std::nullopt;
  }
}

}  // namespace

// Eight fields of four bytes at fixed offsets, 32 bytes in all; the offsets must follow the order
// of the fields asked for in kParkingFields, from TYPE to BIAS_Z.
ParkingRecord read_parking_record(std::span<const std::uint8_t> values) {
  ParkingRecord r;
  r.type = word_or_zero(values, 0);
  r.name = word_or_zero(values, 4);
  r.suffix = static_cast<std::int32_t>(word_or_zero(values, 8));
  r.number = word_or_zero(values, 12);
  r.heading = real32_or_zero(values, 16);
  r.radius = real32_or_zero(values, 20);
  r.bias_x = real32_or_zero(values, 24);
  r.bias_z = real32_or_zero(values, 28);
  return r;
}

double normal_heading(double degrees) {
  // fmod keeps the sign of its first argument, so -90 stays -90 here and needs the added turn to
  // become 270.
  const double rest = std::fmod(degrees, 360.0);
  return rest < 0 ? rest + 360.0 : rest;
}

bool on_the_globe(double lat, double lon) {
  return std::abs(lat) <= 90 && std::abs(lon) <= 180;  // false for NaN too
}

std::optional<Spot> spot_from_parking(const ParkingRecord& record, double ref_lat, double ref_lon) {
  const auto kind = spot_kind(record.type);
  if (!kind) return std::nullopt;
  // One NaN or infinity would spread into the position, heading or radius, so the spot is dropped
  // as a whole.
  for (const float v : {record.heading, record.radius, record.bias_x, record.bias_z})
    if (!std::isfinite(v)) return std::nullopt;
  std::string name = base_name(record.name);
  const bool lettered = record.suffix >= 12 && record.suffix <= 37;
  // A number of 0 without a letter suffix adds nothing to the name. Name 12, number 5 and suffix
  // 13 give "Gate A 5B".
  if (record.number != 0 || lettered) {
    name += fmt::format(" {}", record.number);
    if (lettered) name += static_cast<char>('A' + (record.suffix - 12));
  }
  Spot spot;
  spot.kind = std::string(*kind);
  spot.name = std::move(name);
  // Metres become degrees on a sphere: 1000 m north is about 0.009 degrees of latitude. Meridians
  // close up towards the poles, so the eastward offset is also divided by the cosine of the
  // latitude; at 60 degrees the same 1000 m is about 0.018 degrees of longitude.
  spot.lat = ref_lat + static_cast<double>(record.bias_z) / kEarthRadiusM * kDegreesPerRadian;
  spot.lon = ref_lon + static_cast<double>(record.bias_x) /
                           (kEarthRadiusM * std::cos(ref_lat * kRadiansPerDegree)) * kDegreesPerRadian;
  spot.heading = normal_heading(record.heading);
  spot.radiusM = record.radius;
  return spot;
}

std::optional<ParkingOutcome> take_parking_message(ParkingDecode& decode,
                                                   std::span<const std::uint8_t> message,
                                                   std::string_view key) {
  const std::size_t n = message.size();
  if (n < 12) return std::nullopt;
  switch (word_or_zero(message, simconnect::at::id)) {
    case facility::kException:
      return fmt::format("the sim couldn't say what's at {}", key);
    case facility::kData:
      if (n < 28) return std::nullopt;
      if (const auto type = word_or_zero(message, facility::kType); type == kAirportRecord) {
        decode.ref_lat = real64_or_zero(message, facility::kValues);
        decode.ref_lon = real64_or_zero(message, facility::kValues + 8);
        // Data end takes this flag as proof that the airport exists, so a short record or a
        // position off the globe counts as an unknown airport.
        decode.airport_seen = n >= 56 && on_the_globe(decode.ref_lat, decode.ref_lon);
      } else if (type == kParkingRecord && n >= facility::kValues + kParkingRecordBytes &&
                 decode.records.size() < facility::kMostRecords) {
        // Kept raw, because placing a spot needs the airport's reference point; waiting until the
        // data ends makes the order of the records irrelevant. Records beyond kMostRecords are
        // dropped.
        decode.records.push_back(
            read_parking_record(message.subspan(facility::kValues, kParkingRecordBytes)));
      }
      return std::nullopt;
    case facility::kDataEnd: {
      // An airport that was seen but has no usable spots still succeeds, with an empty list; only
      // a missing airport record gives a failure text.
      if (!decode.airport_seen) return fmt::format("the sim doesn't know {}", key);
      std::vector<Spot> spots;
      for (const auto& record : decode.records) {
        if (auto spot = spot_from_parking(record, decode.ref_lat, decode.ref_lon))
          spots.push_back(std::move(*spot));
      }
      return spots;
    }
    default:
      return std::nullopt;
  }
}

ParkingOutcome facility_parking_query(const std::filesystem::path& library, const std::string& key) {
  ParkingDecode decode;
  std::optional<ParkingOutcome> outcome;
  const FacilityQuery query{"Tailbeacon (parking)", kParkingFields, key, std::chrono::seconds(10)};
  // The callback writes to locals by reference, so it mustn't be called after facility_query
  // returns. Setting the outcome is what ends the wait.
  auto failure = facility_query(library, query, [&](std::span<const std::uint8_t> message) {
    outcome = take_parking_message(decode, message, key);
    return outcome ? Heard::done : Heard::go_on;
  });
  if (failure) return std::move(*failure);
  // Relies on facility_query reporting a failure whenever it stops before the callback said done;
  // otherwise the outcome would be empty here.
  return std::move(*outcome);
}

std::optional<std::filesystem::path> parking_file(std::string_view key) {
  const auto data = platform::data_dir();
  if (!data) return std::nullopt;
  return *data / "parking" / fmt::format("{}.json", key);
}

ParkingAnswer settle_parking(const ParkingOutcome& outcome, const std::optional<std::filesystem::path>& file,
                             std::string_view key, double now) {
  const auto lock = file_lock(key);
  ParkingAnswer answer;
  if (const auto* spots = std::get_if<std::vector<Spot>>(&outcome)) {
    // An empty list is still answered as "sim" but not written, so it can't replace spots kept
    // earlier.
    if (!spots->empty() && file) {
      const std::lock_guard hold(*lock);
      // A time that is zero, negative or NaN is kept as 0.
      const SavedParking saved{now > 0 ? now : 0, *spots};
      // A failed save is only logged, as the fresh spots are still good to answer with.
      if (const auto error = save_json(*file, saved))
        log::warn(kLog, "parking: can't save {}: {}", key, error.message());
    }
    answer.from = "sim";
    answer.spots = *spots;
    return answer;
  }
  // The reason is given even when kept spots are found. Without them "from" stays null and the
  // list empty.
  answer.why = std::get<std::string>(outcome);
  if (file) {
    std::optional<SavedParking> saved;
    {
      const std::lock_guard hold(*lock);
      saved = read_saved(*file);
    }
    if (saved) {
      answer.from = "saved";
      answer.saved = saved->saved;
      answer.spots = std::move(saved->spots);
    }
  }
  return answer;
}

boost::asio::awaitable<ParkingAnswer> airport_parking(app::App& app, std::string code) {
  const std::string key = airport_key(code);
  const std::filesystem::path library = simconnect::find_simconnect_dll();
  // Library and key are captured by value, so the job owns what it uses while the coroutine is
  // suspended.
  auto query = [library, key] { return facility_parking_query(library, key); };
  ParkingOutcome outcome;
  try {
    outcome = co_await app.runtime().blocking(std::move(query));
  } catch (const std::exception& e) {
    // An exception becomes a failure text like the others, so the kept answer is still offered.
    outcome = std::string(e.what());
  }
  // Read after the query, so the kept time is when the answer came and not when it was asked for.
  const double now = app.clock().now_unix_seconds();
  auto settle = [outcome = std::move(outcome), key, now] {
    return settle_parking(outcome, parking_file(key), key, now);
  };
  co_return co_await app.runtime().blocking(std::move(settle));
}

void register_parking_commands(app::Commands& commands) {
  // The listed names stand in the same order as the handler's parameters after app.
  commands.async("airport_parking", {"code"},
                 [](app::App& app, std::string code) { return airport_parking(app, std::move(code)); });
  commands.async("airport_layout", {"code", "lat", "lon"},
                 [](app::App& app, std::optional<std::string> code, std::optional<double> lat,
                    std::optional<double> lon) { return airport_layout(app, std::move(code), lat, lon); });
}

}  // namespace tbn::sim
