/*
 * Reads and writes X-Plane's line-based plan files. read_fms splits the text into words, checks
 * the two header lines, sorts each later line by its key or word count, and lets settle_plan_ends
 * lift the airports at either end out of the waypoint list. write_fms produces the 1100 layout
 * that read_fms accepts, with ADEP and ADES marking the end lines and DRCT standing for no airway.
 */
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "core/helpers.h"
#include "core/text.h"
#include "plan/plan_file.h"

namespace tbn::plan {
namespace {

// Words of one line, split at runs of white space.
std::vector<std::string> words_of(std::string_view line) {
  // A carriage return is white space too, so lines ending in CRLF need no extra care, and a blank
  // line gives no words at all.
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < line.size();) {
    if (const std::size_t n = white_space_at(line, i); n > 0) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has no promised content, so it's cleared before the next word is
      // built.
      word.clear();
      i += n;
    } else {
      word += line[i++];
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::optional<std::uint32_t> type_code(std::string_view word) {
  // from_chars doesn't take a plus for an unsigned number, so one is removed first. A number too
  // big for 32 bits gives an empty optional.
  if (word.starts_with('+')) word.remove_prefix(1);
  if (!text::all_digits(word)) return std::nullopt;
  std::uint32_t code = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), code);
  if (error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return code;
}

// The caller must have checked the word count: six with a via column, five without. The via sits
// third, so `at` shifts altitude, latitude and longitude by one: "11 OLM DRCT 9000 46.97 -122.90"
// has its altitude at index 3, "11 OLM 9000 46.97 -122.90" at index 2.
Result<FilePoint> read_fms_waypoint(const std::vector<std::string>& words, bool with_via) {
  const std::size_t at = with_via ? 1 : 0;
  const auto code = type_code(words[0]);
  const auto lat = parse_finite(words[3 + at]);
  const auto lon = parse_finite(words[4 + at]);
  const auto ident = clean_ident(words[1]);
  if (!code || !lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180 || !ident)
    return Failure(not_a_plan_file());
  FilePoint point;
  point.position = std::pair{*lat, *lon};
  // Zero, negative or unreadable altitudes just mean none is known, while a bad position or ident
  // refuses the file.
  if (const auto alt = parse_finite(words[2 + at]); alt && *alt > 0) point.altitude_ft = alt;
  point.ident = *ident;
  if (with_via) point.via = clean_ident(words[2]);
  point.airport = *code == 1;
  return point;
}

// The fallback keeps the column filled. An empty ident would shift the words after it, as the line
// is split at white space when read.
std::string fms_ident(std::string_view text) {
  return clean_ident(text).value_or("WPT");
}

// The code is chosen from the ident's shape alone, airports aside: "SEA" gives 3, "OL" gives 2,
// "OLM" with a fourth or fifth capital gives 11, and a digit, a small letter, more than five
// characters or no ident gives 28.
int fms_type_code(const Fix& fix) {
  if (fix.airport) return 1;
  const auto& id = fix.ident;
  const bool capitals = !id.empty() && id.size() <= 5 &&
                        id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos;
  if (!capitals) return 28;
  return id.size() == 3 ? 3 : id.size() < 3 ? 2 : 11;
}

}  // namespace

Result<FilePlan> read_fms(std::string_view text) {
  std::vector<std::vector<std::string>> lines;
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = text.find('\n', start);
    const auto line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    auto words = words_of(line);
    if (!words.empty()) lines.push_back(std::move(words));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Blank lines were dropped above, so these are the first two lines with words in them, wherever
  // they stand.
  if (lines.empty() || lines[0].size() != 1 ||
      (lines[0][0] != "I" && lines[0][0] != "A" && lines[0][0] != "i" && lines[0][0] != "a"))
    return Failure(not_a_plan_file());
  if (lines.size() < 2 || lines[1].size() != 2) return Failure(not_a_plan_file());
  std::string version_word = lines[1][1];
  for (char& c : version_word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (version_word != "version" || (lines[1][0] != "3" && lines[1][0] != "1100"))
    return Failure(not_a_plan_file());
  const bool v1100 = lines[1][0] == "1100";
  FilePlan plan;
  std::optional<std::string> origin, destination;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const auto& w = lines[i];
    const std::string& key = w[0];
    // Key lines must have exactly two words. A value that cleans to nothing leaves its field empty
    // without refusing the file, unlike a line that fits no branch at all.
    if (w.size() == 2 && (key == "DEP" || key == "ADEP")) {
      origin = clean_ident(w[1]);
    } else if (w.size() == 2 && (key == "DES" || key == "ADES")) {
      destination = clean_ident(w[1]);
    } else if (w.size() == 2 && key == "SID") {
      plan.sid = clean_ident(w[1]);
    } else if (w.size() == 2 && key == "STAR") {
      plan.star = clean_ident(w[1]);
    } else if (w.size() == 2 && key == "APP") {
      plan.approach = clean_ident(w[1]);
    } else if (w.size() == 2 && key == "DEPRWY") {
      plan.departure_runway = clean_runway(w[1]);
    } else if (w.size() == 2 && key == "DESRWY") {
      plan.destination_runway = clean_runway(w[1]);
    } else if (key == "CYCLE" || key == "NUMENR" || key == "SIDTRANS" || key == "APPTRANS" ||
               key == "STARTRANS") {
    } else if (w.size() == 1 && text::all_digits(key)) {
    } else if (w.size() == (v1100 ? 6u : 5u)) {
      auto point = read_fms_waypoint(w, v1100);
      if (!point.ok()) return Failure(point.sentence());
      plan.waypoints.push_back(std::move(point.value()));
    } else {
      return Failure(not_a_plan_file());
    }
    // Checked on each line, so reading stops at waypoint 1001 instead of collecting the rest.
    if (plan.waypoints.size() > kMaxPlanWaypoints) return Failure(std::string(kPlanFileTooLong));
  }
  // Must run before settle_plan_ends, which goes by `airport`. In version 1100 the via column
  // decides that flag, not the type code, so an airport passed on the way with DRCT stays a
  // waypoint. These four words aren't airways, so they're cleared from `via`.
  for (FilePoint& point : plan.waypoints) {
    const bool end = point.via == "ADEP" || point.via == "ADES";
    if (v1100) point.airport = end;
    if (end || point.via == "DCT" || point.via == "DRCT") point.via.reset();
  }
  settle_plan_ends(plan, origin, destination);
  // The cruise altitude is the highest one left after the ends are taken out: 9000, 24000 and
  // 11000 give 24000. With no altitudes it stays empty.
  for (const FilePoint& point : plan.waypoints)
    if (point.altitude_ft && (!plan.cruise_ft || *point.altitude_ft > *plan.cruise_ft))
      plan.cruise_ft = point.altitude_ft;
  return plan;
}

// Walks the 28-day cycles from a known start, numbering them from 1 again when a start falls in a
// new year. Day 19775 itself gives "2402"; the start on day 20083, 2024-12-26, gives "2413", and
// the next, 2025-01-23, gives "2501".
std::string fms_cycle(double now_unix_seconds) {
  constexpr std::int64_t kFirstStart = 19775;  // 2024-02-22, the second cycle of 2024
  const double day = std::floor(now_unix_seconds / 86400);
  // Written as a negated comparison so that a NaN clock also ends here.
  if (!(day >= kFirstStart)) return "2401";
  // Far-off dates would only make the walk long; the cycles repeat no pattern worth that.
  const auto today = static_cast<std::int64_t>(std::min(day, 4e6));
  std::int64_t year = 2024;
  int number = 1;
  for (std::int64_t start = kFirstStart; start <= today; start += 28) {
    const auto start_year =
        static_cast<std::int64_t>(civil_from_unix(static_cast<double>(start) * 86400).year);
    number = start_year == year ? number + 1 : 1;
    year = start_year;
  }
  return fmt::format("{:02}{:02}", year % 100, number);
}

Result<std::string> write_fms(const FlightPlan& plan, double now_unix_seconds) {
  if (!plan.origin || !plan.destination) return Failure(std::string(kPlanNeedsEnds));
  const Place& from = *plan.origin;
  const Place& to = *plan.destination;
  const std::vector<Fix> route = pln_route_fixes(plan.fixes);
  const std::string o = fms_ident(from.code), d = fms_ident(to.code);
  std::vector<std::string> lines{"I", "1100 Version", "CYCLE " + fms_cycle(now_unix_seconds), "ADEP " + o};
  if (plan.originRunway) lines.push_back("DEPRWY RW" + fms_ident(*plan.originRunway));
  lines.push_back("ADES " + d);
  if (plan.destinationRunway) lines.push_back("DESRWY RW" + fms_ident(*plan.destinationRunway));
  // Counts the lines written below: the fixes left by pln_route_fixes plus the two ends, so three
  // fixes give 5. Adding or leaving out a waypoint line means changing this too.
  lines.push_back(fmt::format("NUMENR {}", route.size() + 2));
  lines.push_back(fmt::format("1 {} ADEP 0.000000 {:.6f} {:.6f}", o, from.latitude, from.longitude));
  for (const Fix& fix : route) {
    const std::string via = fix.airway && looks_like_airway(*fix.airway) ? *fix.airway : "DRCT";
    // Missing, infinite, NaN and negative altitudes are written as 0, which read_fms_waypoint
    // takes as no altitude.
    const double alt = fix.altFt && std::isfinite(*fix.altFt) && *fix.altFt > 0 ? *fix.altFt : 0;
    lines.push_back(fmt::format("{} {} {} {:.6f} {:.6f} {:.6f}", fms_type_code(fix),
                                without_whitespace(fms_ident(fix.ident)), via, alt, fix.lat, fix.lon));
  }
  lines.push_back(fmt::format("1 {} ADES 0.000000 {:.6f} {:.6f}", d, to.latitude, to.longitude));
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace tbn::plan
