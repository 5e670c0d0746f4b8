// Feeds arbitrary datagrams to the X-Plane reply reader: it must take or refuse them, never crash,
// and no sample built from what it took may hold a number that is not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <type_traits>

#include "sim/xplane_sample.h"

namespace {

using namespace tbn::xplane;

void check_finite(const tbn::sim::SimAircraft& a) {
  std::apply(
      [&](const auto&... m) {
        auto check = [&](const auto& member) {
          const auto& value = a.*(member.ptr);
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::optional<double>>) {
            if (value && !std::isfinite(*value)) __builtin_trap();
          }
        };
        (check(m), ...);
      },
      tbn::sim::SimAircraft::describe().members);
  if (a.simTime && !std::isfinite(*a.simTime)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is read as one datagram, then again split in two, as two replies in a row.
  const std::span<const std::uint8_t> bytes(data, size);
  XplaneState state;
  const Mono now{};
  const bool taken = xplane_take_datagram(state, bytes, now);
  if (taken != decode_reply(bytes).has_value()) __builtin_trap();
  if (const auto sample = xplane_reading(state, 1718452800.0)) check_finite(*sample);
  xplane_take_datagram(state, bytes.subspan(size / 2), now);
  if (const auto sample = xplane_reading(state, 1718452800.0)) check_finite(*sample);
  xplane_due(state, now, now);
  return 0;
}
