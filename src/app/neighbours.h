// What the application asks of the modules above it, defined there.
#pragma once

#include "app/state.h"

namespace tbn::state {

// The look-ups the program's Store uses: the aircraft type tables (briefing/types.cpp).
AircraftLookups aircraft_lookups();

}  // namespace tbn::state
