// Flight plan files of the simulators and planners (.pln, .lnmpln, .fms): the record a file is read
// into, the shared reading with its limits, and the readers and writers of each kind. Every function
// here is pure: bytes or a plan in, a plan, a text or a sentence out.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands.h"
#include "plan/plan.h"

namespace tbn::plan {

using app::Failure;
using app::Result;

struct FilePoint {
  std::optional<std::pair<double, double>> position;  // latitude, longitude
  std::optional<double> altitude_ft;
  std::string ident;
  std::optional<std::string> via;
  bool airport = false;
  bool procedure = false;
  friend bool operator==(const FilePoint&, const FilePoint&) = default;
};

struct FilePlan {
  std::optional<double> cruise_ft;
  std::optional<FilePoint> origin;
  std::optional<FilePoint> destination;
  std::vector<FilePoint> waypoints;
  std::optional<std::string> departure_runway;
  std::optional<std::string> destination_runway;
  std::optional<std::string> sid;
  std::optional<std::string> star;
  std::optional<std::string> approach;
  friend bool operator==(const FilePlan&, const FilePlan&) = default;
};

struct XmlElement {
  std::string name;  // local part
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;
  std::vector<XmlElement> children;
};

inline constexpr std::size_t kMaxPlanFileBytes = 1048576;
inline constexpr std::size_t kMaxPlanWaypoints = 1000;
inline constexpr std::size_t kMaxXmlDepth = 16;
inline constexpr std::size_t kMaxXmlElements = 50000;

inline constexpr std::string_view kPlanFileTooBig = "That file's too big for a flight plan";
inline constexpr std::string_view kPlanFileEmpty = "That flight plan has no airports or waypoints in it";
inline constexpr std::string_view kPlanFileTooLong = "That flight plan has more than 1000 waypoints";
inline constexpr std::string_view kPlanNeedsEnds =
    "The plan needs From and To before it can be saved for the sim";
std::string not_a_plan_file();

// Shared cleaning.
std::string keep_name_chars(std::string_view text, std::size_t count);
std::string leading_digits(std::string_view text);
std::optional<std::string> clean_ident(std::string_view text);
std::optional<std::string> clean_runway(std::string_view text,
                                        std::optional<std::string_view> designator = std::nullopt);
// Makes an airport first or last waypoint the origin or destination, or the ends from the idents.
void settle_plan_ends(FilePlan& plan, const std::optional<std::string>& origin_ident,
                      const std::optional<std::string>& destination_ident);
std::optional<double> parse_finite(std::string_view text);
std::string trim_space(std::string_view text);
// Length in bytes of the Unicode white-space character at `pos` of UTF-8 text, or 0.
std::size_t white_space_at(std::string_view text, std::size_t pos);

// Reading: the bytes of one file, whatever its kind.
Result<FilePlan> read_plan_file(std::span<const std::uint8_t> bytes);
Result<FilePlan> read_plan_file(std::string_view bytes);
Result<std::string> decode_utf16(std::string_view bytes, bool big_endian);
// The element tree of an XML text; the document's root element.
Result<XmlElement> parse_xml(std::string_view text);

// MSFS .pln.
Result<FilePlan> read_pln(const std::vector<XmlElement>& root_children);
Result<std::string> write_pln(const FlightPlan& plan);
std::string world_position_text(double lat, double lon, double alt_ft);
struct PlnPosition {
  double lat = 0;
  double lon = 0;
  std::optional<double> alt_ft;
};
std::optional<PlnPosition> parse_pln_position(std::string_view text);
std::optional<double> parse_pln_coordinate(std::string_view text, char positive, char negative);
std::vector<Fix> pln_route_fixes(const std::vector<Fix>& fixes);
std::vector<std::string> pln_waypoint_ids(const std::vector<Fix>& route);
std::string pln_airport_waypoint(const Place& place);
bool looks_like_airway(std::string_view text);

// Little Navmap .lnmpln (read only).
Result<FilePlan> read_lnmpln(const std::vector<XmlElement>& root_children);

// X-Plane .fms: versions 3 and 1100 read, 1100 written.
Result<FilePlan> read_fms(std::string_view text);
Result<std::string> write_fms(const FlightPlan& plan, double now_unix_seconds);
std::string fms_cycle(double now_unix_seconds);
std::string without_whitespace(std::string_view text);

}  // namespace tbn::plan
