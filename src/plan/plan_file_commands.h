// Saving the pilot's plan as a simulator's plan file, and reading a chosen file from the disk.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "app/commands.h"
#include "plan/plan_file.h"

namespace tbn::plan {

// "KSEA-KPDX.pln", or "Flight plan.pln" when an airport code has no letters or digits.
std::string plan_file_name(const FlightPlan& plan, std::string_view extension);
// The file's size checked before a byte is read.
Result<FilePlan> read_plan_path(const std::filesystem::path& path);

void register_plan_file_commands(app::Commands& commands);

}  // namespace tbn::plan
