// X-Plane's UDP datagrams as bytes: the "RREF" subscription requests, the "CMND" commands and the
// "RREF" replies. No socket here, so every datagram can be checked as bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tbn::xplane {

inline constexpr std::size_t kDatarefCount = 42;

// A dataref's position here is its index on the wire.
inline constexpr std::array<std::string_view, kDatarefCount> XPLANE_DATAREFS = {
    "sim/flightmodel/position/latitude",
    "sim/flightmodel/position/longitude",
    "sim/flightmodel/position/elevation",
    "sim/cockpit2/gauges/indicators/altitude_ft_pilot",
    "sim/flightmodel/position/y_agl",
    "sim/flightmodel/position/groundspeed",
    "sim/flightmodel/position/indicated_airspeed",
    "sim/flightmodel/position/true_airspeed",
    "sim/flightmodel/misc/machno",
    "sim/flightmodel/position/vh_ind_fpm",
    "sim/flightmodel/position/psi",
    "sim/flightmodel/position/mag_psi",
    "sim/flightmodel/position/theta",
    "sim/flightmodel/position/phi",
    "sim/flightmodel/forces/g_nrml",
    "sim/flightmodel/weight/m_fuel_total",
    "sim/flightmodel/engine/ENGN_FF_[0]",
    "sim/flightmodel/engine/ENGN_FF_[1]",
    "sim/flightmodel/engine/ENGN_FF_[2]",
    "sim/flightmodel/engine/ENGN_FF_[3]",
    "sim/weather/wind_direction_degt",
    "sim/weather/wind_speed_kt",
    "sim/weather/temperature_ambient_c",
    "sim/cockpit/radios/transponder_code",
    "sim/flightmodel/failures/onground_any",
    "sim/cockpit2/autopilot/servos_on",
    "sim/cockpit2/controls/parking_brake_ratio",
    "sim/cockpit2/controls/gear_handle_down",
    "sim/aircraft/engine/acf_num_engines",
    "sim/flightmodel/engine/ENGN_running[0]",
    "sim/flightmodel/engine/ENGN_running[1]",
    "sim/flightmodel/engine/ENGN_running[2]",
    "sim/flightmodel/engine/ENGN_running[3]",
    "sim/time/sim_speed",
    "sim/time/ground_speed",
    "sim/time/paused",
    "sim/operation/prefs/replay_mode",
    "sim/version/xplane_internal_version",
    "sim/time/zulu_time_sec",
    "sim/time/local_date_days",
    "sim/time/local_time_sec",
    "sim/flightmodel2/misc/has_crashed",
};

// The table's indices by name, for the code that reads the values.
enum Dataref : std::uint8_t {
  latitude,
  longitude,
  elevation,
  altitude_ft_pilot,
  y_agl,
  groundspeed,
  indicated_airspeed,
  true_airspeed,
  machno,
  vh_ind_fpm,
  psi,
  mag_psi,
  theta,
  phi,
  g_nrml,
  m_fuel_total,
  engine_ff_0,
  wind_direction_degt = engine_ff_0 + 4,
  wind_speed_kt,
  temperature_ambient_c,
  transponder_code,
  onground_any,
  servos_on,
  parking_brake_ratio,
  gear_handle_down,
  acf_num_engines,
  engine_running_0,
  sim_speed = engine_running_0 + 4,
  time_ground_speed,
  time_paused,
  replay_mode,
  xplane_internal_version,
  zulu_time_sec,
  local_date_days,
  local_time_sec,
  has_crashed,
};
static_assert(has_crashed + 1 == kDatarefCount);

inline constexpr std::size_t kSubscriptionSize = 413;
inline constexpr std::size_t kPathSize = 400;
inline constexpr std::int32_t kSubscribeRate = 10;

// One "RREF" request: `rate` sends per second (0 stops them) of the dataref at `path`, whose
// values then come back under `index`. A path of 400 bytes or more is cut to 400.
std::array<std::uint8_t, kSubscriptionSize> subscription_datagram(std::int32_t rate, std::int32_t index,
                                                                  std::string_view path);

// The "CMND" datagram that pauses X-Plane, or resumes it.
std::vector<std::uint8_t> pause_command_datagram(bool resume);
// The command's path: "sim/operation/pause_on" or "sim/operation/pause_off".
std::string_view pause_command_path(bool resume);

struct RrefPair {
  std::int32_t index;
  float value;
};

// The pairs of an "RREF" reply, read in place; a tail shorter than a pair is not part of it.
class RrefReply {
 public:
  explicit RrefReply(std::span<const std::uint8_t> pairs) : pairs_(pairs) {}
  std::size_t size() const { return pairs_.size() / kPairSize; }
  RrefPair operator[](std::size_t i) const;

 private:
  static constexpr std::size_t kPairSize = 8;
  std::span<const std::uint8_t> pairs_;
};

// The reply in `datagram`, or none when it isn't an "RREF" reply (shorter than its 5-byte header,
// or other letters).
std::optional<RrefReply> decode_reply(std::span<const std::uint8_t> datagram);

}  // namespace tbn::xplane
