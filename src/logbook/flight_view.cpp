/*
 * Reads the flight under way back from the State's JSON, where anything but an object means none.
 */
#include "logbook/flight_view.h"

#include "core/record_members.h"

namespace tbn::logbook {

std::optional<CurrentFlight> shown_flight(const state::LogbookView& view) {
  if (!view.flight.is_object()) return std::nullopt;
  return rec::read_members<CurrentFlight>(view.flight);
}

}  // namespace tbn::logbook
