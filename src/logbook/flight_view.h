// The logbook's flight under way as the State shows it (`LogbookView::flight`, written from a
// CurrentFlight), read back typed for the modules that follow the flight.
#pragma once

#include <optional>

#include "app/state.h"
#include "logbook/records_views.h"

namespace tbn::logbook {

// None while no flight is under way. A member missing or of another kind keeps its default.
std::optional<CurrentFlight> shown_flight(const state::LogbookView& view);

}  // namespace tbn::logbook
