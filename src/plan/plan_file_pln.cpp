/*
 * Writes the pilot's plan as a PLN document and reads such a document back into a FilePlan. On the
 * way out write_pln trims the fixes with pln_route_fixes, gives them ids with pln_waypoint_ids and
 * puts an airport waypoint at both ends. On the way in read_pln takes the plan's own fields before
 * the waypoints, because read_waypoint fills only what is still empty and compares idents with the
 * ends already read. Positions pass through world_position_text one way and parse_pln_position the
 * other.
 */
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <set>

#include "core/helpers.h"
#include "core/text.h"
#include "plan/plan_file.h"
#include "plan/plan_file_xml.h"

namespace tbn::plan {
namespace {

// Two-decimal hundredths of an arc-second, as the simulator writes its positions.
std::string coordinate_text(double angle, char positive, char negative) {
  // Rounding to whole hundredths before splitting lets a carry run up into minutes and degrees, so
  // the seconds can't come out as 60.00. For example 47.5 becomes 17100000, which splits into 47
  // degrees, 30 minutes and 0.00 seconds.
  double scaled = std::round(std::fabs(angle) * 360000.0);
  // Converting NaN or a value too large for the integer is undefined, so NaN becomes 0 here and
  // huge or infinite values are capped on the next line.
  if (std::isnan(scaled)) scaled = 0;
  const auto n = scaled >= 1e18 ? std::uint64_t{1000000000000000000} : static_cast<std::uint64_t>(scaled);
  return fmt::format("{}{}\u00b0 {}' {}.{:02}\"", angle >= 0 || std::isnan(angle) ? positive : negative,
                     n / 360000, n % 360000 / 6000, n % 6000 / 100, n % 100);
}

std::optional<std::string> runway_of(const XmlElement& element) {
  const auto number = child_text(element.children, "RunwayNumberFP");
  if (!number) return std::nullopt;
  const auto designator = child_text(element.children, "RunwayDesignatorFP");
  return clean_runway(*number, designator ? std::optional<std::string_view>(*designator) : std::nullopt);
}

// The element pointer borrows from the tree being read and holds only while that tree lives.
struct Details {
  const XmlElement* element = nullptr;
  std::optional<std::string> runway;
};

// An empty result means the element itself is missing; an element without a usable runway still
// gives Details, so that its other texts can be read.
std::optional<Details> details_runway(const std::vector<XmlElement>& list, std::string_view name) {
  const XmlElement* element = first_child(list, name);
  if (!element) return std::nullopt;
  return Details{element, runway_of(*element)};
}

std::optional<std::string> ident_of(const std::vector<XmlElement>& list, std::string_view name) {
  const auto text = child_text(list, name);
  return text ? clean_ident(*text) : std::nullopt;
}

// Appends one waypoint, and also fills the plan's SID, STAR and runways where they are still
// empty. A waypoint without a usable ident is dropped before it can add anything.
void read_waypoint(const XmlElement& element, FilePlan& plan) {
  std::optional<std::string> raw;
  if (const XmlElement* icao = first_child(element.children, "ICAO"))
    raw = child_text(icao->children, "ICAOIdent");
  // The id attribute stands in only for a missing or blank ICAOIdent. An ICAOIdent that
  // clean_ident rejects drops the waypoint.
  if (!raw) raw = attribute_text(element, "id");
  const auto ident = raw ? clean_ident(*raw) : std::nullopt;
  if (!ident) return;
  FilePoint point;
  point.ident = *ident;
  std::string type = child_text(element.children, "ATCWaypointType").value_or("");
  for (char& c : type)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  point.airport = type == "airport";
  if (const auto where = child_text(element.children, "WorldPosition")) {
    if (const auto position = parse_pln_position(*where)) {
      point.position = std::pair{position->lat, position->lon};
      // write_pln puts 0 for a fix without an altitude, so 0 is read back as none.
      if (position->alt_ft && *position->alt_ft > 0) point.altitude_ft = position->alt_ft;
    }
  }
  const auto departure = ident_of(element.children, "DepartureFP");
  const auto arrival = ident_of(element.children, "ArrivalFP");
  const auto approach = ident_of(element.children, "ApproachTypeFP");
  // A waypoint that names a departure, arrival or approach is marked, so that the written route
  // can leave it out in favour of the procedure's name.
  point.procedure = departure || arrival || approach;
  // The first waypoint naming a procedure decides, and a name already read from the details
  // sections stays.
  if (!plan.sid) plan.sid = departure;
  if (!plan.star) plan.star = arrival;
  if (point.airport) {
    if (auto runway = runway_of(element)) {
      if (plan.origin && plan.origin->ident == point.ident) {
        if (!plan.departure_runway) plan.departure_runway = std::move(runway);
      } else if (plan.destination && plan.destination->ident == point.ident) {
        if (!plan.destination_runway) plan.destination_runway = std::move(runway);
      }
    }
  }
  point.via = ident_of(element.children, "ATCAirway");
  plan.waypoints.push_back(std::move(point));
}

std::optional<FilePoint> airport_end(const std::vector<XmlElement>& list, std::string_view id_name,
                                     std::string_view lla_name) {
  const auto ident = ident_of(list, id_name);
  if (!ident) return std::nullopt;
  FilePoint point;
  point.ident = *ident;
  point.airport = true;
  // An unreadable position still leaves a usable ident; the airport then has to be found by its
  // code.
  if (const auto lla = child_text(list, lla_name))
    if (const auto position = parse_pln_position(*lla))
      point.position = std::pair{position->lat, position->lon};
  return point;
}

}  // namespace

// The altitude is written as its sign and nine characters padded with zeros: 35000 gives
// +035000.00 and 0 gives +000000.00. The sign is added apart from the digits so that the padding
// stays the same for negative values.
std::string world_position_text(double lat, double lon, double alt_ft) {
  return fmt::format("{},{},{}{:09.2f}", coordinate_text(lat, 'N', 'S'), coordinate_text(lon, 'E', 'W'),
                     alt_ft >= 0 ? '+' : '-', std::fabs(alt_ft));
}

// Reads a hemisphere letter in either case, then one to three numbers as degrees, minutes and
// seconds. Whatever is neither digit nor dot separates numbers, so the bytes of the degree sign
// need no decoding. N47° 30' 36.00" gives 47, 30 and 36, which make 47 + 0.5 + 0.01 = 47.51. The
// size of the degrees is left to parse_pln_position.
std::optional<double> parse_pln_coordinate(std::string_view text, char positive, char negative) {
  const std::string t = trim_space(text);
  if (t.empty()) return std::nullopt;
  char letter = t[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  double sign = 0;
  if (letter == positive) {
    sign = 1;
  } else if (letter == negative) {
    sign = -1;
  } else {
    return std::nullopt;
  }
  std::vector<double> runs;
  std::string run;
  // An empty run counts as success because separators often follow one another, as in the sign and
  // space after the degrees. A run such as 1.2.3 isn't consumed whole and makes the coordinate
  // unreadable.
  const auto flush = [&]() -> bool {
    if (run.empty()) return true;
    double value = 0;
    const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    const bool whole = error == std::errc{} && end == run.data() + run.size();
    run.clear();
    if (!whole) return false;
    runs.push_back(value);
    return true;
  };
  for (std::size_t i = 1; i < t.size(); ++i) {
    const char c = t[i];
    if ((c >= '0' && c <= '9') || c == '.') {
      run += c;
    } else if (!flush()) {
      return std::nullopt;
    }
  }
  // The last number may have no separator after it, so it is still waiting in run and needs this
  // extra flush.
  if (!flush() || runs.empty() || runs.size() > 3) return std::nullopt;
  const double minutes = runs.size() > 1 ? runs[1] : 0;
  const double seconds = runs.size() > 2 ? runs[2] : 0;
  if (minutes >= 60 || seconds >= 60) return std::nullopt;
  return sign * (runs[0] + minutes / 60 + seconds / 3600);
}

// Needs a latitude and a longitude in range, split by a comma. The altitude is optional: an
// unreadable one is left out and the position kept, and pieces after the third are ignored.
std::optional<PlnPosition> parse_pln_position(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto comma = text.find(',', start);
    pieces.push_back(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (pieces.size() < 2) return std::nullopt;
  const auto lat = parse_pln_coordinate(pieces[0], 'N', 'S');
  const auto lon = parse_pln_coordinate(pieces[1], 'E', 'W');
  if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon) || std::fabs(*lat) > 90 ||
      std::fabs(*lon) > 180)
    return std::nullopt;
  PlnPosition position{*lat, *lon, std::nullopt};
  if (pieces.size() > 2) position.alt_ft = parse_finite(pieces[2]);
  return position;
}

// Leaves out the airports at the two ends, since write_pln writes those itself, and the fixes
// marked here. An airport in the middle of the list stays as a route point. First and last are
// judged by the full list, before anything is left out.
std::vector<Fix> pln_route_fixes(const std::vector<Fix>& fixes) {
  std::vector<Fix> route;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    const Fix& fix = fixes[i];
    if (fix.here || (fix.airport && (i == 0 || i + 1 == fixes.size()))) continue;
    route.push_back(fix);
  }
  return route;
}

// Gives one id for each fix in the same order, as write_pln pairs them by index. Ids don't repeat:
// three fixes named ABC become ABC, ABC2 and ABC3.
std::vector<std::string> pln_waypoint_ids(const std::vector<Fix>& route) {
  std::set<std::string> given;
  std::vector<std::string> ids;
  for (const Fix& fix : route) {
    std::string base = alphanumeric_prefix(clean_ident(fix.ident).value_or("WPT"), 8);
    if (base.empty()) base = "WPT";
    std::string candidate = base;
    // Checking against all ids given so far also covers a fix whose own name is ABC2: the number
    // goes on until one is free.
    for (unsigned n = 2; given.contains(candidate); ++n) {
      const std::string number = std::to_string(n);
      // The base gives up characters to make room for the number within eight: a second ABCDEFGH
      // becomes ABCDEFG2, a tenth ABCDEF10.
      candidate = base.substr(0, std::min(base.size(), 8 - std::min<std::size_t>(8, number.size()))) + number;
    }
    given.insert(candidate);
    ids.push_back(std::move(candidate));
  }
  return ids;
}

// Accepts one or two letters, one to four digits and at most one closing character that isn't a
// digit. J60, UL607 and UN57A pass. DCT fails for want of a digit after two letters, and V12345
// because a fifth digit is left over.
bool looks_like_airway(std::string_view text) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  while (i < text.size() && i < 2 && letter(text[i])) ++i;
  if (i == 0) return false;
  const std::size_t digits_start = i;
  while (i < text.size() && i - digits_start < 4 && digit(text[i])) ++i;
  if (i == digits_start) return false;
  return text.size() - i <= 1 && !(text.size() - i == 1 && digit(text[i]));
}

std::string pln_airport_waypoint(const Place& place) {
  const std::string code = text::xml_escape(place.code, false);
  return fmt::format(
      "        <ATCWaypoint id=\"{0}\">\r\n"
      "            <ATCWaypointType>Airport</ATCWaypointType>\r\n"
      "            <WorldPosition>{1}</WorldPosition>\r\n"
      "            <ICAO>\r\n"
      "                <ICAOIdent>{0}</ICAOIdent>\r\n"
      "            </ICAO>\r\n"
      "        </ATCWaypoint>\r\n",
      code, world_position_text(place.latitude, place.longitude, 0));
}

// Fails unless the plan has both airports. An empty route is Direct, and is VFR when the cruise is
// below 18000; with route fixes it is IFR, LowAlt or HighAlt by that same limit.
Result<std::string> write_pln(const FlightPlan& plan) {
  if (!plan.origin || !plan.destination) return Failure(std::string(kPlanNeedsEnds));
  const Place& from = *plan.origin;
  const Place& to = *plan.destination;
  const std::vector<Fix> route = pln_route_fixes(plan.fixes);
  // A cruise altitude that is missing, not finite or not above zero is written as 0, which
  // read_pln takes as none.
  const double cruise =
      plan.cruiseFt && std::isfinite(*plan.cruiseFt) && *plan.cruiseFt > 0 ? std::round(*plan.cruiseFt) : 0;
  const bool high = cruise >= 18000;
  const char* fp_type = route.empty() && !high ? "VFR" : "IFR";
  const char* route_type = route.empty() ? "Direct" : high ? "HighAlt" : "LowAlt";
  const std::string o = text::xml_escape(from.code, false), d = text::xml_escape(to.code, false);
  const auto place_name = [](const Place& p) {
    // The town is preferred, then the airport's name, then its code, so the name is there even for
    // a place known by code alone.
    return text::xml_escape(p.town ? *p.town : p.name ? *p.name : p.code, false);
  };
  std::string out;
  const auto line = [&](int indent, std::string_view text) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += text;
    out += "\r\n";
  };
  line(0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  line(0, "<SimBase.Document Type=\"AceXML\" version=\"1,1\">");
  line(4, "<Descr>AceXML Document</Descr>");
  line(4, "<FlightPlan.FlightPlan>");
  line(8, fmt::format("<Title>{} to {}</Title>", o, d));
  line(8, fmt::format("<FPType>{}</FPType>", fp_type));
  line(8, fmt::format("<RouteType>{}</RouteType>", route_type));
  line(8, fmt::format("<CruisingAlt>{:.0f}</CruisingAlt>", cruise));
  line(8, fmt::format("<DepartureID>{}</DepartureID>", o));
  line(8,
       fmt::format("<DepartureLLA>{}</DepartureLLA>", world_position_text(from.latitude, from.longitude, 0)));
  line(8, fmt::format("<DestinationID>{}</DestinationID>", d));
  line(8,
       fmt::format("<DestinationLLA>{}</DestinationLLA>", world_position_text(to.latitude, to.longitude, 0)));
  line(8, fmt::format("<Descr>{}, {}</Descr>", o, d));
  if (plan.originRunway)
    line(8, fmt::format("<DeparturePosition>{}</DeparturePosition>",
                        text::xml_escape(*plan.originRunway, false)));
  line(8, fmt::format("<DepartureName>{}</DepartureName>", place_name(from)));
  line(8, fmt::format("<DestinationName>{}</DestinationName>", place_name(to)));
  line(8, "<AppVersion>");
  line(12, "<AppVersionMajor>11</AppVersionMajor>");
  line(12, "<AppVersionBuild>282174</AppVersionBuild>");
  line(8, "</AppVersion>");
  // Waypoints go out in flying order: the origin, the route, then the destination after the loop.
  out += pln_airport_waypoint(from);
  const std::vector<std::string> ids = pln_waypoint_ids(route);
  for (std::size_t i = 0; i < route.size(); ++i) {
    const Fix& fix = route[i];
    const double alt = fix.altFt && std::isfinite(*fix.altFt) && *fix.altFt > 0 ? *fix.altFt : 0;
    line(8, fmt::format("<ATCWaypoint id=\"{}\">", ids[i]));
    line(12, "<ATCWaypointType>User</ATCWaypointType>");
    line(12, fmt::format("<WorldPosition>{}</WorldPosition>", world_position_text(fix.lat, fix.lon, alt)));
    // Words such as DCT can stand in the airway field, and they must not be written as an airway.
    if (fix.airway && looks_like_airway(*fix.airway))
      line(12, fmt::format("<ATCAirway>{}</ATCAirway>", text::xml_escape(*fix.airway, false)));
    line(12, "<ICAO>");
    line(16, fmt::format("<ICAOIdent>{}</ICAOIdent>", ids[i]));
    line(12, "</ICAO>");
    line(8, "</ATCWaypoint>");
  }
  out += pln_airport_waypoint(to);
  line(4, "</FlightPlan.FlightPlan>");
  line(0, "</SimBase.Document>");
  return out;
}

Result<FilePlan> read_pln(const std::vector<XmlElement>& root_children) {
  const XmlElement* fp = first_child(root_children, "FlightPlan.FlightPlan");
  if (!fp) return Failure(not_a_plan_file());
  const auto& list = fp->children;
  FilePlan plan;
  if (const auto cruise = child_text(list, "CruisingAlt"))
    if (const auto value = parse_finite(*cruise); value && *value > 0) plan.cruise_ft = value;
  plan.origin = airport_end(list, "DepartureID", "DepartureLLA");
  plan.destination = airport_end(list, "DestinationID", "DestinationLLA");
  if (const auto position = child_text(list, "DeparturePosition"))
    plan.departure_runway = clean_runway(*position);
  if (const auto departure = details_runway(list, "DepartureDetails")) {
    // The runway in the details wins over DeparturePosition, which stays when the details have
    // none.
    if (departure->runway) plan.departure_runway = departure->runway;
    plan.sid = ident_of(departure->element->children, "DepartureFP");
  }
  if (const auto arrival = details_runway(list, "ArrivalDetails")) {
    plan.destination_runway = arrival->runway;
    plan.star = ident_of(arrival->element->children, "ArrivalFP");
  }
  if (const auto approach = details_runway(list, "ApproachDetails")) {
    // The approach's runway replaces the arrival's, so this section has to come after
    // ArrivalDetails.
    if (approach->runway) plan.destination_runway = approach->runway;
    // The runway is joined to the type with a space, so ILS with runway 34 becomes ILS 34.
    if (const auto type = ident_of(approach->element->children, "ApproachTypeFP"))
      plan.approach = approach->runway ? *type + " " + *approach->runway : *type;
  }
  for (const XmlElement& child : list)
    if (child.name == "ATCWaypoint") read_waypoint(child, plan);
  // The idents are copied out first, so the arguments don't refer into the plan handed over with
  // them.
  const auto origin_ident = plan.origin ? std::optional(plan.origin->ident) : std::nullopt;
  const auto destination_ident = plan.destination ? std::optional(plan.destination->ident) : std::nullopt;
  settle_plan_ends(plan, origin_ident, destination_ident);
  return plan;
}

}  // namespace tbn::plan
