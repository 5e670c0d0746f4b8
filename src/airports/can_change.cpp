/*
 * Clears the permission flag in an answer object, never adding one.
 */
#include "airports/can_change.h"

namespace tbn::airports {

void can_change_field(nlohmann::ordered_json& answer) {
  if (answer.is_object() && answer.contains("canChange")) answer["canChange"] = false;
}

}  // namespace tbn::airports
