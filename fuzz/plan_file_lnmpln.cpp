// Feeds arbitrary bytes to the plan-file reader, shaped toward the lnmpln kind: it must read them or
// refuse them with a sentence, never crash, and never give more waypoints than a plan may hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plan/plan_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const std::string& bytes : {input, std::string("<LittleNavmap><Flightplan><Waypoints>") + input}) {
    auto plan = tbn::plan::read_plan_file(bytes);
    if (plan.ok() && plan.value().waypoints.size() > tbn::plan::kMaxPlanWaypoints) __builtin_trap();
    if (!plan.ok() && plan.sentence().empty()) __builtin_trap();
  }
  return 0;
}
