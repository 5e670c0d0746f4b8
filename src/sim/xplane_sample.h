// What the X-Plane thread knows of X-Plane, and the decisions made on it: taking a reply in,
// whether a reading is due, the sample, the simulator's name and clock. Pure functions of the
// state, the datagram and the time.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/aircraft.h"
#include "sim/xplane_wire.h"

namespace tbn::xplane {

using Mono = std::chrono::steady_clock::time_point;

enum class Ground { unknown, airborne, on_ground };

// Owned by the X-Plane thread alone.
struct XplaneState {
  // The last value received for each index, widened from the wire's float; NaN until one comes.
  std::array<double, kDatarefCount> values = filled_with_nan();
  std::optional<Mono> last_data;  // when the last "RREF" reply came, since the last disconnect
  Ground on_ground = Ground::unknown;
  std::optional<double> airborne_vs;    // feet per minute, from the last reply that found it airborne
  std::optional<double> touchdown_fpm;  // the vertical speed of the last touchdown, as received

 private:
  static constexpr std::array<double, kDatarefCount> filled_with_nan() {
    std::array<double, kDatarefCount> out{};
    out.fill(std::numeric_limits<double>::quiet_NaN());
    return out;
  }
};

// A dataref's value when one came and it is finite; none otherwise.
std::optional<double> xplane_value(const XplaneState& state, Dataref index);
// The same by the dataref's exact path; none for a path not in the table.
std::optional<double> xplane_value(const XplaneState& state, std::string_view path);

// Takes one received datagram in; true when it was an "RREF" reply.
bool xplane_take_datagram(XplaneState& state, std::span<const std::uint8_t> datagram, Mono now);

// Whether a reading is due `now`, the last one having been made at `last_reading`: five a second
// near the ground at speed, else one a second.
bool xplane_due(const XplaneState& state, Mono last_reading, Mono now);

// X-Plane silent this long after its last reply counts as gone.
inline constexpr std::chrono::seconds kXplaneSilence{5};
// While it is silent, it is asked again this often.
inline constexpr std::chrono::seconds kXplaneResubscribe{5};

// How long a pass may wait: while X-Plane is silent, until it is to be asked again (a reply ends
// the wait sooner); while it answers, until the next reading is due or its silence would count as a
// disconnect, whichever comes first.
std::chrono::milliseconds xplane_wait(const XplaneState& state, std::optional<Mono> last_reading,
                                      std::optional<Mono> subscribed_at, Mono now);

// The sample built from the values, or none (no flight loaded, or a replay running). `now_unix` is
// the computer's clock, which places the simulator's clock on a date.
std::optional<sim::SimAircraft> xplane_reading(const XplaneState& state, double now_unix);

// "X-Plane 12" and the like, from "sim/version/xplane_internal_version".
std::string xplane_sim_name(std::optional<double> version);

}  // namespace tbn::xplane
