/*
 * Reads SimBrief's OFP into a plan summary or a refusal with a hint. plan_from_ofp checks the
 * fetch status first, then both airports, and then builds the route, on which the step climbs and
 * the top of descent are placed. Each member is reached with ofp_member, which answers a shared
 * null for a broken path, and passes through trimmed_text or ofp_number, so optional values drop
 * out quietly while a bad status or a missing airport ends the reading.
 */
#include "briefing/simbrief_ofp.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "build_settings.h"
#include "core/text.h"
#include "plan/plan_commands.h"
#include "plan/plan_state.h"

namespace tbn::briefing {

namespace {

// Applied to the planned fuel alone: 10,000 lb become 4535.9237 kg.
constexpr double kKgPerLb = 0.45359237;

// One static null that lives as long as the program, so functions returning a reference can answer
// "absent" without pointing at a dead temporary.
const Json& null_json() {
  static const Json none;
  return none;
}

// The hint is a format string that may hold one "{}" for the domain; any other brace in it would
// make fmt throw. The message isn't formatted, so SimBrief's own words can go there whatever they
// contain.
OfpError refusal(std::string message, std::string_view hint) {
  return OfpError{false, std::move(message), fmt::format(fmt::runtime(hint), simbrief_domain())};
}

constexpr std::string_view kMakeOne = "Make one on {}, then try again";

// None means the fetch succeeded. The status is compared exactly, letter case included.
std::optional<OfpError> status_refusal(const Json& ofp) {
  const auto status = trimmed_text(ofp_member(ofp, {"fetch", "status"}));
  if (!status) return refusal("SimBrief didn't say why there's no plan", kMakeOne);
  if (*status == "Success") return std::nullopt;
  std::string_view reason = *status;
  // Seven is the length of "Error: ", so "Error: Unknown UserID" is compared below as "Unknown
  // UserID".
  if (reason.starts_with("Error: ")) reason.remove_prefix(7);
  if (reason == "Unknown UserID") {
    return refusal("SimBrief doesn't know that Pilot ID or username",
                   "Your Pilot ID's the number under Account Settings on {}");
  }
  if (reason == "No flight plan on file for the specified user") {
    return refusal("No flight plan on SimBrief yet", kMakeOne);
  }
  // A reason not known here is shown in SimBrief's own words.
  return refusal(std::string(reason), kMakeOne);
}

// Latitude and longitude written like 5020N or 4830N00730E: the only unnamed points kept.
bool coordinate_ident(std::string_view ident) {
  std::size_t digits = 0;
  bool letter = false;
  for (char c : ident) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == 'N' || c == 'S' || c == 'E' || c == 'W') {
      letter = true;
    } else {
      return false;
    }
  }
  // "5020N" passes with four digits and a letter; "N123" has too few digits and "50201" has no
  // letter. The order of digits and letters isn't checked.
  return letter && digits > 3;
}

// The top of descent as the navlog gives it, held until the route is complete and its leg can be
// found.
struct Remembered {
  double lat = 0;
  double lon = 0;
  std::optional<double> altFt;
};

// A lone fix may stand as an object instead of a list, and both forms come out as a list. The
// pointers lead into the OFP, which has to outlive them.
std::vector<const Json*> navlog_entries(const Json& ofp) {
  const Json& fix = ofp_member(ofp, {"navlog", "fix"});
  std::vector<const Json*> entries;
  if (fix.is_array()) {
    for (const Json& entry : fix) entries.push_back(&entry);
  } else if (fix.is_object()) {
    entries.push_back(&fix);
  }
  return entries;
}

// An entry without a name or a full position gives none and is left out of the route. The factor
// turns the OFP's fuel into kilograms.
std::optional<plan::Fix> navlog_fix(const Json& entry, const std::string& destination, double factor) {
  auto ident = trimmed_text(ofp_member(entry, {"ident"}));
  const auto lat = ofp_number(ofp_member(entry, {"pos_lat"}));
  const auto lon = ofp_number(ofp_member(entry, {"pos_long"}));
  if (!ident || !lat || !lon) return std::nullopt;
  plan::Fix fix;
  // Compared here because ident is moved into the fix just below. The destination is marked as an
  // airport and gets no planned altitude.
  fix.airport = *ident == destination;
  if (!fix.airport) fix.altFt = ofp_number(ofp_member(entry, {"altitude_feet"}));
  fix.ident = std::move(*ident);
  fix.lat = *lat;
  fix.lon = *lon;
  fix.plannedS = ofp_number(ofp_member(entry, {"time_total"}));
  if (auto fuel = ofp_number(ofp_member(entry, {"fuel_plan_onboard"}))) fix.plannedKg = *fuel * factor;
  fix.airway = trimmed_text(ofp_member(entry, {"via_airway"}));
  // DCT means direct, so the fix has no airway.
  if (fix.airway == "DCT") fix.airway.reset();
  return fix;
}

// The route between the airports, remembering the top of descent on the way.
std::vector<plan::Fix> route_fixes(const Json& ofp, const plan::Fix& origin, const plan::Fix& destination,
                                   double factor, std::optional<Remembered>& tod) {
  std::vector<plan::Fix> fixes{origin};
  for (const Json* entry : navlog_entries(ofp)) {
    // Entries of this type stay out of the route unless their name is a coordinate. TOD is
    // remembered before it is skipped.
    if (trimmed_text(ofp_member(*entry, {"type"})) == "ltlg") {
      const auto ident = trimmed_text(ofp_member(*entry, {"ident"}));
      if (ident == "TOD") {
        const auto lat = ofp_number(ofp_member(*entry, {"pos_lat"}));
        const auto lon = ofp_number(ofp_member(*entry, {"pos_long"}));
        // The last TOD entry decides: one without a position also clears an earlier one.
        tod.reset();
        if (lat && lon) tod = Remembered{*lat, *lon, ofp_number(ofp_member(*entry, {"altitude_feet"}))};
      }
      if (!ident || !coordinate_ident(*ident)) continue;
    }
    if (auto fix = navlog_fix(*entry, destination.ident, factor)) fixes.push_back(std::move(*fix));
  }
  // The list starts with the origin, so back() is valid even for an empty navlog.
  if (fixes.back().ident != destination.ident) fixes.push_back(destination);
  // Just neighbours with the same name collapse, and the first is kept: EGLL, EGLL, ABC becomes
  // EGLL, ABC. A name that returns later on the route stays.
  const auto repeated = std::unique(
      fixes.begin(), fixes.end(), [](const plan::Fix& a, const plan::Fix& b) { return a.ident == b.ident; });
  fixes.erase(repeated, fixes.end());
  return fixes;
}

// Each step goes to the first fix of its name that isn't an airport. A name not on the route is
// ignored, and a later step for the same fix replaces the earlier one.
void set_step_climbs(std::vector<plan::Fix>& fixes, const Json& ofp) {
  const auto text = trimmed_text(ofp_member(ofp, {"general", "stepclimb_string"}));
  if (!text) return;
  for (const auto& [ident, feet] : step_climbs(*text)) {
    // Before C++20 a lambda can't capture a structured binding by its name, hence the reference
    // initialised from it.
    const auto named = std::find_if(fixes.begin(), fixes.end(), [&ident = ident](const plan::Fix& fix) {
      return !fix.airport && fix.ident == ident;
    });
    if (named != fixes.end()) named->stepFt = feet;
  }
}

// The last value is the distance left to the end of the route: with totalNm 3000 and alongNm 2880
// it is 120, and it never falls below 0.
std::optional<plan::Descent> top_of_descent(const std::vector<plan::Fix>& fixes,
                                            const std::optional<Remembered>& tod) {
  if (!tod) return std::nullopt;
  const auto found = plan::locate_on_route(fixes, tod->lat, tod->lon);
  if (!found) return std::nullopt;
  return plan::Descent{tod->lat, tod->lon, tod->altFt, found->leg,
                       std::max(found->totalNm - found->alongNm, 0.0)};
}

std::optional<double> decimal(std::string_view text) {
  // from_chars accepts no leading plus, so one is removed. The second check keeps "+-5" from being
  // read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  double value = 0;
  const auto end = text.data() + text.size();
  const auto [stop, fault] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // The whole text has to be used up, so "350ft" fails. from_chars also reads "inf" and "nan",
  // which isfinite turns away.
  if (text.empty() || fault != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> trimmed_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string text = text::trim_text(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<double> ofp_number(const Json& value) {
  if (value.is_number()) {
    const double number = value.get<double>();
    if (std::isfinite(number)) return number;
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  return decimal(text::trim_text(value.get_ref<const std::string&>()));
}

// The reference points into the given value or at the shared null, so the value has to outlive it.
// An empty path gives the value itself.
const Json& ofp_member(const Json& value, std::initializer_list<const char*> path) {
  const Json* at = &value;
  for (const char* key : path) {
    if (!at->is_object()) return null_json();
    const auto it = at->find(key);
    if (it == at->end()) return null_json();
    at = &*it;
  }
  return *at;
}

// With no usable alternate the answer is the shared null, so callers can read members from it
// without a check.
const Json& ofp_alternate(const Json& ofp) {
  const Json& alternate = ofp_member(ofp, {"alternate"});
  if (alternate.is_array()) return alternate.empty() ? null_json() : alternate[0];
  return alternate.is_object() ? alternate : null_json();
}

std::optional<plan::Fix> ofp_airport_fix(const Json& airport) {
  auto code = trimmed_text(ofp_member(airport, {"icao_code"}));
  const auto lat = ofp_number(ofp_member(airport, {"pos_lat"}));
  const auto lon = ofp_number(ofp_member(airport, {"pos_long"}));
  if (!code || !lat || !lon) return std::nullopt;
  plan::Fix fix;
  fix.ident = std::move(*code);
  fix.lat = *lat;
  fix.lon = *lon;
  fix.airport = true;
  return fix;
}

std::string ofp_plan_id(std::string_view origin, std::string_view destination, std::optional<double> made) {
  std::string when = "0";
  if (made) {
    const double whole = std::trunc(*made);
    // Whole times are written as integers, and the bound of 1e15 keeps the cast well within long
    // long. Other values go through fmt's own form for doubles.
    when = whole == *made && std::abs(whole) < 1e15 ? fmt::format("{}", static_cast<long long>(whole))
                                                    : fmt::format("{}", *made);
  }
  return fmt::format("{}-{}-{}", origin, destination, when);
}

std::vector<std::pair<std::string, double>> step_climbs(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto slash = text.find('/', start);
    // After the last slash the count is huge, and substr cuts it to what is left.
    pieces.push_back(text.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::vector<std::pair<std::string, double>> steps;
  // "EGLL/0350/ABC/0370" splits into four pieces; the first pair is passed over and the second
  // gives ABC at 370 * 100 = 37000 feet. A name without a level at the end is ignored, as is a
  // level that isn't a number.
  for (std::size_t k = 2; k + 1 < pieces.size(); k += 2) {
    if (auto level = decimal(pieces[k + 1])) steps.emplace_back(std::string(pieces[k]), *level * 100);
  }
  return steps;
}

std::string simbrief_domain() {
  return build::simbrief_domain;
}

OfpRead plan_from_ofp(const Json& ofp) {
  if (auto refused = status_refusal(ofp)) return std::move(*refused);
  const auto origin = ofp_airport_fix(ofp_member(ofp, {"origin"}));
  const auto destination = ofp_airport_fix(ofp_member(ofp, {"destination"}));
  if (!origin || !destination) {
    OfpError missing = refusal("SimBrief's plan is missing its airports", kMakeOne);
    // The status was good, so this says nothing against the pilot's plans, unlike the refusals
    // above.
    missing.keep = true;
    return missing;
  }
  const auto units = trimmed_text(ofp_member(ofp, {"params", "units"}));
  const double factor = units && units->starts_with("lb") ? kKgPerLb : 1;

  plan::OfpSummary summary;
  std::optional<Remembered> tod;
  // The fixes have to be final before the next two steps: the steps are looked up among them by
  // name, and the top of descent stores a leg of this very list.
  summary.fixes = route_fixes(ofp, *origin, *destination, factor, tod);
  set_step_climbs(summary.fixes, ofp);
  summary.topOfDescent = top_of_descent(summary.fixes, tod);
  summary.made = ofp_number(ofp_member(ofp, {"params", "time_generated"}));
  summary.origin = origin->ident;
  summary.destination = destination->ident;
  auto id = trimmed_text(ofp_member(ofp, {"params", "request_id"}));
  // The composed id needs the two airports and the time, which is why they are set above.
  summary.id = id ? std::move(*id) : ofp_plan_id(summary.origin, summary.destination, summary.made);
  summary.callsign = trimmed_text(ofp_member(ofp, {"atc", "callsign"}));
  summary.flightNumber = trimmed_text(ofp_member(ofp, {"general", "flight_number"}));
  summary.airline = trimmed_text(ofp_member(ofp, {"general", "icao_airline"}));
  summary.aircraftType = trimmed_text(ofp_member(ofp, {"aircraft", "icaocode"}));
  summary.registration = trimmed_text(ofp_member(ofp, {"aircraft", "reg"}));
  summary.route = trimmed_text(ofp_member(ofp, {"general", "route"}));
  summary.originRunway = trimmed_text(ofp_member(ofp, {"origin", "plan_rwy"}));
  summary.destinationRunway = trimmed_text(ofp_member(ofp, {"destination", "plan_rwy"}));
  summary.enrouteS = ofp_number(ofp_member(ofp, {"times", "est_time_enroute"}));
  summary.cruiseFt = ofp_number(ofp_member(ofp, {"general", "initial_altitude"}));
  summary.alternate = trimmed_text(ofp_member(ofp_alternate(ofp), {"icao_code"}));
  return summary;
}

}  // namespace tbn::briefing
