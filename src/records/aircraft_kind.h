// The kinds of aircraft the pages draw and label: the State carries the pilot's, the logbook each
// flight's.
#pragma once

#include <array>
#include <string_view>

namespace tbn::types {

enum class AircraftKind { single, twinprop, bizjet, jet, wide, quad, heli };
constexpr std::array<std::string_view, 7> enum_names(AircraftKind) {
  return {"single", "twinprop", "bizjet", "jet", "wide", "quad", "heli"};
}

}  // namespace tbn::types
