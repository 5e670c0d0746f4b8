// A stored flight as one line of the logbook CSV export, in the 36-column layout that other logbook
// programs import. The export writes the header and the line ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "logbook/records.h"

namespace tbn::logbook {

inline constexpr std::size_t csv_columns = 36;

// A text cell: trimmed of white space, a leading "+", "-", "=" or "@" disarmed with "'" so that a
// spreadsheet does not take it for a formula, and quoted when it holds a comma, a quote or a line end.
std::string csv_cell(std::optional<std::string_view> text);

// The flight's line without its line end; none when it has neither an origin nor a destination.
std::optional<std::string> flight_export_texts(const Logged& flight);

}  // namespace tbn::logbook
