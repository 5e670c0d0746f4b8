// SimBrief's OFP (one large JSON document) read into the plan summary the State shows, and the two
// reading rules every OFP member goes through. Pure: nothing here reads or changes anything else.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "plan/plan.h"

namespace tbn::briefing {

using Json = nlohmann::ordered_json;

// What a fetch carries when there is no plan. `keep`: the failure says nothing about the pilot's
// plans, so what is shown stays; a refusal (keep false) clears it.
struct OfpError {
  bool keep = false;
  std::string message;
  std::string hint;
};

using OfpRead = std::variant<plan::OfpSummary, OfpError>;

// A JSON string trimmed of Unicode white space at both ends; none when empty or not a string.
std::optional<std::string> trimmed_text(const Json& value);
// A JSON number, or a string that trimmed reads as a decimal number; none unless finite.
std::optional<double> ofp_number(const Json& value);
// The member at `path` of nested objects; null when any step is missing or not an object.
const Json& ofp_member(const Json& value, std::initializer_list<const char*> path);
// The first alternate: the member itself when an object, the first element of a list; else null.
const Json& ofp_alternate(const Json& ofp);

// The airport as the route's end: its code and position all present, else none.
std::optional<plan::Fix> ofp_airport_fix(const Json& airport);
// "EGLL-KJFK-0": the id of an OFP that has no request id.
std::string ofp_plan_id(std::string_view origin, std::string_view destination, std::optional<double> made);
// The step climbs after the first pair, as (ident, feet).
std::vector<std::pair<std::string, double>> step_climbs(std::string_view text);

// The "{}" of SimBrief's hints: its web site's domain.
std::string simbrief_domain();

OfpRead plan_from_ofp(const Json& ofp);

}  // namespace tbn::briefing
