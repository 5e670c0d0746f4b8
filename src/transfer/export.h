// Flights taken out of the logbook for other programs: the logbook CSV that logbook programs import,
// and a flight's path as a GPX track or a KML document. Each file is written beside the chosen one
// and put in its place only once whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "logbook/records.h"

namespace tbn::transfer {

// The callsign, else the registration, else the aircraft, else "Flight"; then " · <origin> → <destination>"
// when the flight names both airports, " · from <origin>" when it names only the origin.
std::string flight_title(const logbook::Logged& flight);

// The track cut into runs wherever two consecutive points lie more than 20 nm apart (or either has a
// coordinate that isn't a number); each run is a non-empty, contiguous part of the track, in order.
std::vector<std::span<const logbook::Point>> split_track(std::span<const logbook::Point> points);

// What a file holds: the flights written, and those a CSV left out for naming no airport.
struct Written {
  std::uint32_t flights = 0;
  std::uint32_t leftOut = 0;
  friend bool operator==(const Written&, const Written&) = default;
};

using LoadFlight = std::function<app::Result<logbook::Logged>(std::string_view id)>;

// The writers fail with "couldn't write it: " and the system's words, leaving the path as it was.

// The flights of `ids` (the index's order) from the last to the first, each loaded on its own and
// dropped before the next; one that can't be loaded is passed over and counted nowhere.
app::Result<Written> write_logbook_csv(const std::filesystem::path& path, std::span<const std::string> ids,
                                       const LoadFlight& load);
// (1, 0), or (0, 1) for a flight that names no airport: the header alone.
app::Result<Written> write_flight_csv(const std::filesystem::path& path, const logbook::Logged& flight);
// Points whose latitude or longitude isn't finite are left out; GPX gives a point whose altitude
// isn't finite no elevation, KML leaves it out of the line.
app::Result<Written> write_gpx(const std::filesystem::path& path, const logbook::Logged& flight);
app::Result<Written> write_kml(const std::filesystem::path& path, const logbook::Logged& flight);

// Test programs make every export fail, as a full disk would, once this many bytes have gone to
// it; the program itself never sets it.
void set_write_fault(std::optional<std::size_t> after_bytes);

void register_export_commands(app::Commands& commands);

}  // namespace tbn::transfer
