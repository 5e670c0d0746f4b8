// What the logbook asks of the modules around it. The account's claims and sync are the account
// module's, the screenshots' relink the screenshot module's and the drawings' the whiteboard's, the
// pause requests the simulator module's and the aircraft type tables the briefing's (defined there);
// SimBrief's briefing is not part of this program yet, and answers as that module does while it is
// not managed: nothing is found.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "logbook/records.h"
#include "logbook/records_index.h"
#include "records/aircraft_kind.h"

namespace tbn::app {
class App;
}

namespace tbn::logbook {

// Adds the flight to the signed-in account's flights.
void claim_flight(app::App& app, std::string_view id);
// Wakes the account sync.
void wake_account_sync(app::App& app);
// Moves screenshots and drawings from one flight id to another (the screenshots module's).
void relink_shots_and_publish(app::App& app, std::string_view from, std::string_view to);
void relink_drawings(app::App& app, std::string_view from, std::string_view to);
// Removes the whiteboard's drawings of a deleted flight.
void drop_flight_drawings(app::App& app, std::string_view id);
// Queues a deleted flight's removal from the site and wakes the account sync.
void forget_flight(app::App& app, std::string_view id);

// Asks the simulator being read to pause (false) or resume (true). False when no simulator can be
// asked.
bool request_sim_pause(bool resume);

// The aircraft type tables' kind for a flight's type code, title and engine count, and the typical
// approach speed of its class.
std::optional<types::AircraftKind> aircraft_kind(std::optional<std::string_view> code,
                                                 std::optional<std::string_view> title,
                                                 std::optional<std::uint32_t> engines);
std::optional<double> class_approach_kt(std::optional<std::string_view> code,
                                        std::optional<std::string_view> title);

// Whether an indexed imported flight and another entry are the same flight, by the import's rule
// (the import module's).
bool same_flight(const Entry& a, const Entry& b);

// The briefing SimBrief holds for a plan's ofp id, as the recorder reads it.
struct Briefing {
  std::string id;
  std::string units;
  std::optional<double> enrouteS;
  std::optional<double> blockS;
  std::optional<double> out;
  std::optional<double> in;
  std::optional<double> fuelLanding;
};
inline std::optional<Briefing> briefing_for(app::App&, std::string_view) {
  return std::nullopt;
}

}  // namespace tbn::logbook
