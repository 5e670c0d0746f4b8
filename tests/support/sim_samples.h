// Aircraft samples as the simulator connection hands them on.
#pragma once

#include "records/aircraft.h"

namespace tbn::testing {

// In the air at 12,000 ft and 250 kt, heading north.
inline sim::SimAircraft cruising(double lat = 47.0) {
  sim::SimAircraft a;
  a.latitude = lat;
  a.longitude = 8.0;
  a.altitudeFt = 12000;
  a.groundSpeedKt = 250;
  a.onGround = false;
  a.heading = 0;
  a.simRate = 1;
  return a;
}

}  // namespace tbn::testing
