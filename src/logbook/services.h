// What the logbook answers the modules around it that read stored flights (the export, the summary
// picture, the screenshots and its own commands) and the awards the account sync brings back.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "app/commands.h"
#include "logbook/records.h"

namespace tbn::logbook {

// One stored flight by id, read without the Logbook lock: "no such flight" for an id of another
// form, "that flight isn't in the logbook any more" when its file can't be read.
app::Result<Logged> load_flight(std::string_view id);

// The experience award as the site sent it, held to what the pages can show: a whole "xp" up to
// 100000, at most 12 parts of the known kinds, a "levelUp" from 1 to 99. None when it breaks a rule.
std::optional<FlightXp> award_of(const nlohmann::ordered_json& award);

}  // namespace tbn::logbook
