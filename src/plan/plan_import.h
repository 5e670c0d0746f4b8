// Plans taken in from outside: SimBrief's latest plan merged into the pilot's, and a plan file's
// airports and route made the pilot's.
#pragma once

#include <optional>
#include <string>

#include "app/commands.h"
#include "plan/plan_file.h"
#include "plan/plan_state.h"

namespace tbn::plan {

// Why a group flight's plan can't take SimBrief's plan, or none.
std::optional<std::string> ofp_group_refusal(const FlightPlan& plan, const OfpSummary& ofp);
// What the pilot is told after the merge, given the plan's airports before it.
std::string simbrief_import_answer(const OfpSummary& ofp, const std::optional<std::string>& origin_before,
                                   const std::optional<std::string>& destination_before);

// The commands' work, each under plan_command_lock: the sentence for the pilot, or the refusal.
app::Result<std::string> import_simbrief_task(app::App& app, const OfpSummary& ofp);
app::Result<std::string> import_plan_file_task(app::App& app, const FilePlan& file,
                                               const std::string& file_name);

}  // namespace tbn::plan
