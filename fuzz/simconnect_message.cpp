// Feeds arbitrary bytes to the SimConnect message handler as a run of messages, each framed by
// its own size word: it must take or ignore every one, never crash, and no sample built from what
// it took may hold a number that is not finite.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>
#include <type_traits>

#include "sim/simconnect_decode.h"
#include "sim/simconnect_types.h"

namespace {

using namespace tbn::simconnect;
using namespace std::chrono_literals;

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

// The size word when it frames a message inside what is left, else everything left.
std::size_t next_size(std::span<const std::uint8_t> rest) {
  if (const auto size = word_at(rest, 0); size && *size >= 1 && *size <= rest.size()) return *size;
  return rest.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> rest(data, size);
  SessionState state;
  state.sent_calls[2] = "AddToDataDefinition PLANE LATITUDE";
  Mono now = Mono{} + 1000s;
  while (!rest.empty()) {
    const std::size_t length = next_size(rest);
    tbn::simlog::take_message(state, rest.first(length), now);
    rest = rest.subspan(length);
    now += 1s;
    auto reading = build_reading(state, now, 1718452800.0);
    if (reading.sample) {
      check_finite(*reading.sample);
      flying_line(state, *reading.sample, now);
    }
    if (reading.touchdown_fpm && !std::isfinite(*reading.touchdown_fpm)) __builtin_trap();
  }
  return 0;
}
