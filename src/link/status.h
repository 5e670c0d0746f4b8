// The pilot's status on the live link: one short line of the pilot's own, tidied before the logbook
// keeps it, and refused for a flight whose status a moderator took down.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"

namespace tbn::link {

// The status as the site may show it: white space made single spaces, invisible and control
// characters dropped, at most 80 characters; nothing when no visible text is left.
std::optional<std::string> tidy_status(std::string_view text);

// The body of `set_flight_note`: tidies the text, hands it to the logbook (no text clears the
// status) and wakes the link loop.
app::Result<void> set_status_note(app::App& app, std::optional<std::string> text, bool friends);

}  // namespace tbn::link
