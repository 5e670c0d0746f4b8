// Airport answers passed on to a page that may only look, such as the flight monitor's.
#pragma once

#include <nlohmann/json.hpp>

namespace tbn::airports {

// The answer with "canChange" set to false where the answer has it, so that no change is offered.
void can_change_field(nlohmann::ordered_json& answer);

}  // namespace tbn::airports
