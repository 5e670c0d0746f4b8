// The points of a plan's route and its planned top of descent, as plan.json and the State's plan
// section carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.h"

namespace tbn::plan {

struct Fix {
  std::string ident;
  double lat = 0;
  double lon = 0;
  std::optional<double> altFt;
  std::optional<double> stepFt;
  bool airport = false;
  bool here = false;  // where the pilot went direct from: a corner of the line, not a waypoint
  double atNm = 0;
  std::optional<double> plannedS;
  std::optional<double> plannedKg;
  std::optional<std::string> airway;
  bool pause = false;

  static constexpr auto describe() {
    using namespace rec;
    return record("Fix", member("ident", &Fix::ident, defaulted), member("lat", &Fix::lat, defaulted),
                  member("lon", &Fix::lon, defaulted), member("altFt", &Fix::altFt, defaulted),
                  member("stepFt", &Fix::stepFt, defaulted), member("airport", &Fix::airport, defaulted),
                  member("here", &Fix::here, defaulted | skip), member("atNm", &Fix::atNm, defaulted),
                  member("plannedS", &Fix::plannedS, defaulted | skip),
                  member("plannedKg", &Fix::plannedKg, defaulted | skip),
                  member("airway", &Fix::airway, defaulted | skip),
                  member("pause", &Fix::pause, defaulted | skip));
  }
};

// The planned top of descent. Every member but the level must be there.
struct Descent {
  double lat = 0;
  double lon = 0;
  std::optional<double> altFt;
  std::uint64_t leg = 0;  // leg n runs from fix n to fix n + 1
  double toGoNm = 0;      // along the route to its last point

  static constexpr auto describe() {
    using namespace rec;
    return record("Descent", member("lat", &Descent::lat), member("lon", &Descent::lon),
                  member("altFt", &Descent::altFt), member("leg", &Descent::leg),
                  member("toGoNm", &Descent::toGoNm));
  }
};

}  // namespace tbn::plan
