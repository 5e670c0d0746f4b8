// The file names offered for a logged flight when it is saved somewhere (an export, a summary
// picture): made from what the pilot knows the flight by, and safe on every file system.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "logbook/records.h"

namespace tbn::logbook {

// Appends the first `limit` characters of `text` to `out`, each control character and each of
// < > : " / \ | ? * replaced by "-".
void file_name_chars(std::string_view text, std::size_t limit, std::string& out);

// At most 96 characters made safe by file_name_chars, trimmed of white space and of dots at the
// end; a name that is empty or a device name (CON, NUL, COM1 and the like, before any ".") gets
// "Flight " in front.
std::string safe_file_name(std::string_view name);

// The place's airport code; none without a place or a code.
std::optional<std::string_view> place_code(const std::optional<Place>& place);

// "<callsign or Flight>[ <origin>-<destination>] <yyyy-mm-dd>.<extension>", made safe. The date is
// the takeoff's (else the start's) by the flight's own UTC offset, else the computer's; an import
// known only by its UTC date keeps that date.
std::string flight_file_name(const Logged& flight, std::string_view extension,
                             const Clock& clock = real_clock());

}  // namespace tbn::logbook
