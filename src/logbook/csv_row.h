// A stored flight as one line of the logbook CSV export, in the 36-column layout that other logbook
// programs import. The export writes the header and the line ends.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "logbook/records.h"

namespace tbn::logbook {

inline constexpr std::size_t csv_columns = 36;

// The header texts, in column order.
inline constexpr std::array<std::string_view, csv_columns> CSV_COLUMNS = {
    "Aircraft Name",
    "Aircraft Type",
    "Aircraft Registration",
    "Flightplan Number",
    "Flightplan Cruise Altitude",
    "Flightplan File",
    "Performance File",
    "Block Fuel",
    "Trip Fuel",
    "Used Fuel",
    "Is Jetfuel",
    "Gross Weight",
    "Distance",
    "Distance Flown",
    "Departure Ident",
    "Departure Name",
    "Departure Runway",
    "Departure Lonx",
    "Departure Laty",
    "Departure Alt",
    "Departure Time",
    "Departure Time Sim",
    "Destination Ident",
    "Destination Name",
    "Destination Runway",
    "Destination Lonx",
    "Destination Laty",
    "Destination Alt",
    "Destination Time",
    "Destination Time Sim",
    "Route String",
    "Simulator",
    "Description",
    "Flightplan",
    "Aircraft Perf",
    "Aircraft Trail",
};

// A text cell: trimmed of white space, a leading "+", "-", "=" or "@" disarmed with "'" so that a
// spreadsheet does not take it for a formula, and quoted when it holds a comma, a quote or a line end.
std::string csv_cell(std::optional<std::string_view> text);

// The flight's line without its line end; none when it has neither an origin nor a destination.
std::optional<std::string> flight_export_texts(const Logged& flight);

}  // namespace tbn::logbook
