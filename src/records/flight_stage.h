// The stage of a flight under way, which the recorder sets and the State's pacing watches.
#pragma once

#include <array>
#include <string_view>

namespace tbn::logbook {

enum class FlightStage { preflight, taxi, air, landed };
constexpr std::array<std::string_view, 4> enum_names(FlightStage) {
  return {"preflight", "taxi", "air", "landed"};
}

}  // namespace tbn::logbook
