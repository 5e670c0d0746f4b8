/*
 * Turns the children of a parsed file's root into a FilePlan, or fails when there is no Flightplan
 * element among them. read_lnmpln takes the cruise altitude and departure runway first, then
 * read_procedures may replace runways and adds the procedure names, then the waypoints are
 * appended in file order. Idents and runways pass through clean_ident and clean_runway, and one
 * they reject is simply absent. settle_plan_ends comes last because it works on the filled plan.
 */
#include <cmath>

#include "plan/plan_file.h"
#include "plan/plan_file_xml.h"

namespace tbn::plan {
namespace {

std::optional<std::string> ident_of(const XmlElement* parent, std::string_view name) {
  if (!parent) return std::nullopt;
  const auto text = child_text(parent->children, name);
  return text ? clean_ident(*text) : std::nullopt;
}

std::optional<std::string> runway_of(const XmlElement* parent, std::string_view name) {
  if (!parent) return std::nullopt;
  const auto text = child_text(parent->children, name);
  return text ? clean_runway(*text) : std::nullopt;
}

// Gives nothing for text that is missing, unreadable, zero or negative, so "0" counts as no
// altitude.
std::optional<double> above_zero(const std::optional<std::string>& text) {
  const auto value = text ? parse_finite(*text) : std::nullopt;
  return value && *value > 0 ? value : std::nullopt;
}

void read_procedures(const XmlElement& procedures, FilePlan& plan) {
  const auto& list = procedures.children;
  if (const XmlElement* sid = first_child(list, "SID")) {
    if (child_text(sid->children, "Type") != "CUSTOMDEPART") plan.sid = ident_of(sid, "Name");
    // A SID without a usable runway must not wipe the one already taken from Departure.
    if (auto runway = runway_of(sid, "Runway")) plan.departure_runway = std::move(runway);
  }
  if (const XmlElement* star = first_child(list, "STAR")) {
    plan.star = ident_of(star, "Name");
    plan.destination_runway = runway_of(star, "Runway");
  }
  if (const XmlElement* approach = first_child(list, "Approach")) {
    // A custom approach gives no name, but its runway still counts and wins over the STAR's, which
    // is why the approach is read after the STAR.
    if (child_text(approach->children, "Type") != "CUSTOM")
      plan.approach =
          child_text(approach->children, "ARINC") ? ident_of(approach, "ARINC") : ident_of(approach, "Name");
    if (auto runway = runway_of(approach, "Runway")) plan.destination_runway = std::move(runway);
  }
}

std::optional<FilePoint> read_waypoint(const XmlElement& element) {
  auto ident = ident_of(&element, "Ident");
  if (!ident) return std::nullopt;
  FilePoint point;
  point.ident = std::move(*ident);
  if (const XmlElement* pos = first_child(element.children, "Pos")) {
    const auto lat = attribute_text(*pos, "Lat");
    const auto lon = attribute_text(*pos, "Lon");
    // NAN fails the range test below, as comparisons with it are false. A missing or unreadable
    // coordinate therefore leaves the waypoint without a position instead of dropping it.
    const double la = lat ? parse_finite(*lat).value_or(NAN) : NAN;
    const double lo = lon ? parse_finite(*lon).value_or(NAN) : NAN;
    if (std::fabs(la) <= 90 && std::fabs(lo) <= 180) point.position = std::pair{la, lo};
    point.altitude_ft = above_zero(attribute_text(*pos, "Alt"));
  }
  point.via = ident_of(&element, "Airway");
  std::string type = child_text(element.children, "Type").value_or("");
  for (char& c : type)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  point.airport = type == "airport";
  return point;
}

}  // namespace

Result<FilePlan> read_lnmpln(const std::vector<XmlElement>& root_children) {
  const XmlElement* fp = first_child(root_children, "Flightplan");
  if (!fp) return Failure(not_a_plan_file());
  FilePlan plan;
  if (const XmlElement* header = first_child(fp->children, "Header")) {
    // An unreadable CruisingAltF is an answer of its own: CruisingAlt is only for when it's missing.
    const auto exact = child_text(header->children, "CruisingAltF");
    plan.cruise_ft = above_zero(exact ? exact : child_text(header->children, "CruisingAlt"));
  }
  plan.departure_runway = runway_of(first_child(fp->children, "Departure"), "Start");
  if (const XmlElement* procedures = first_child(fp->children, "Procedures"))
    read_procedures(*procedures, plan);
  if (const XmlElement* waypoints = first_child(fp->children, "Waypoints")) {
    for (const XmlElement& child : waypoints->children)
      if (child.name == "Waypoint")
        if (auto point = read_waypoint(child)) plan.waypoints.push_back(std::move(*point));
  }
  settle_plan_ends(plan, std::nullopt, std::nullopt);
  return plan;
}

}  // namespace tbn::plan
