/*
 * Reads single parts out of a plan's JSON value. The route's readers share fixes_of, which finds
 * the array in place, and they turn the record reader's errors into an empty answer, so a
 * malformed route looks like a missing one.
 */
#include "logbook/plan_view.h"

#include "core/record_members.h"

namespace tbn::plan {

namespace {

// The pointer leads into the caller's value and holds only while that value stays unchanged.
const Json* fixes_of(const Json& value) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find("fixes");
  return it != value.end() && it->is_array() ? &*it : nullptr;
}

std::optional<Fix> fix_of(const Json& fix) {
  try {
    return rec::read_value<Fix>(fix);
  } catch (const rec::Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<PlanFacts> plan_facts(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  return rec::read_members<PlanFacts>(value);
}

std::optional<std::string> plan_id(const Json& value) {
  return rec::member_of<std::string>(value, "id");
}

std::vector<Fix> plan_fixes(const Json& value) {
  const Json* fixes = fixes_of(value);
  if (!fixes) return {};
  try {
    // One point that doesn't read empties the whole list, while plan_fix can still read the good
    // ones singly.
    return rec::read_value<std::vector<Fix>>(*fixes);
  } catch (const rec::Error&) {
    return {};
  }
}

std::optional<Fix> plan_fix(const Json& value, std::size_t index) {
  const Json* fixes = fixes_of(value);
  // Indexes run from 0, so one equal to the size is already past the end.
  if (!fixes || index >= fixes->size()) return std::nullopt;
  return fix_of((*fixes)[index]);
}

std::optional<Fix> last_plan_fix(const Json& value) {
  const Json* fixes = fixes_of(value);
  if (!fixes || fixes->empty()) return std::nullopt;
  return fix_of(fixes->back());
}

std::optional<Descent> plan_top_of_descent(const Json& value) {
  return rec::member_of<Descent>(value, "topOfDescent");
}

}  // namespace tbn::plan
