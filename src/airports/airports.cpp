/*
 * Answers airport and runway questions from two tab-separated text tables. The AirportTables
 * constructor splits both texts into line views, reads positions once and links lines by code,
 * IATA code and runway owner; the look-ups then follow those links or scan the parsed lines and
 * build their results afresh from the row text. Nothing changes after construction, so the
 * look-ups share one index without altering it. The free functions of the same names pass their
 * calls to a single table built from the embedded text. The closing functions work without the
 * tables: they normalise runway names and pick runway ends by the winds the caller has already
 * filled in.
 */
#include "airports/airports.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/helpers.h"
#include "core/text_table.h"

namespace tbn::airports {

namespace {

// With no tab, find gives npos and substr returns the whole line, so a line of one field is its
// own key.
std::string_view first_field(std::string_view line) {
  return line.substr(0, line.find('\t'));
}

// A row too short to have the field and a row with the field empty both give an absent value, so
// callers can ask for trailing columns without checking the length.
std::optional<std::string> text_unless_empty(const std::vector<std::string_view>& fields, std::size_t i) {
  if (i >= fields.size() || fields[i].empty()) return std::nullopt;
  return std::string(fields[i]);
}

// The nearness weight: large airports are found farther away than small ones.
double size_weight(std::string_view size) {
  // The weight multiplies the distance before it is held against the 6 nm reach: a medium airport
  // is found up to about 4.3 nm away (6 / 1.4) and a small one up to about 2.7 nm (6 / 2.2). A
  // large airport at 4 nm (4.0) beats a small one at 2 nm (4.4).
  if (size == "L") return 1.0;
  if (size == "M") return 1.4;
  return 2.2;
}

// Lower is larger. airports_for_iata starts from 3, one past the worst rank here, so that a first
// airport of whatever size is accepted.
int size_rank(std::string_view size) {
  if (size == "L") return 0;
  if (size == "M") return 1;
  return 2;
}

constexpr double kNearestReachNm = 6.0;
// Degrees. 6 nm is about 0.1° of latitude, so the band leaves room to spare and cuts off no
// airport within reach; raising the reach means widening this too.
constexpr double kNearestLatitudeBand = 0.15;
constexpr double kRadians = 0.017453292519943295;
constexpr double kDiameterNm = 6880.13;

// Orders doubles as a total order (negative NaN first, positive NaN last), as the choices are defined.
std::int64_t total_key(double v) {
  // The shift spreads the sign bit, giving a mask of zero for positives and of every bit but the
  // sign for negatives. Flipping those bits makes larger negative magnitudes compare lower as
  // integers, and puts -0.0 (key -1) just below 0.0 (key 0).
  auto bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Headwind decides first and length only breaks an exact tie. Comparing keys instead of doubles
// keeps the order complete even when a value is NaN.
bool smaller_end(const BestEnd& a, const BestEnd& b) {
  const auto ha = total_key(a.headwind), hb = total_key(b.headwind);
  if (ha != hb) return ha < hb;
  return total_key(a.length) < total_key(b.length);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Rows

std::optional<Place> place_from_row(std::string_view row) {
  const auto fields = split_fields(row);
  // The fifth field is the longitude, the last one a place can't do without; name and town may be
  // missing from a shorter row.
  if (fields.size() < 5) return std::nullopt;
  const auto latitude = read_number(fields[3]);
  const auto longitude = read_number(fields[4]);
  if (!latitude || !longitude) return std::nullopt;
  Place place;
  place.code = std::string(fields[0]);
  place.iata = text_unless_empty(fields, 1);
  place.name = text_unless_empty(fields, 5);
  place.town = text_unless_empty(fields, 6);
  place.latitude = *latitude;
  place.longitude = *longitude;
  return place;
}

std::optional<Runway> runway_from_row(std::string_view row) {
  const auto fields = split_fields(row);
  if (fields.size() < 4) return std::nullopt;
  Runway runway;
  runway.lengthFt = read_number(fields[1]);
  runway.widthFt = read_number(fields[2]);
  runway.surface = text_unless_empty(fields, 3);
  // Each end takes four fields: name, latitude, longitude, heading. A group cut short at the end
  // of the row is ignored: with 10 fields the group at 4 is read, and the one at 8 would need 12.
  for (std::size_t base = 4; base + 4 <= fields.size(); base += 4) {
    const auto heading = read_number(fields[base + 3]);
    // An end without a readable heading is dropped while the runway stays, so a runway can come
    // back with no ends at all.
    if (!heading) continue;
    RunwayEnd& end = runway.ends.emplace_back();
    end.name = std::string(fields[base]);
    end.lat = read_number(fields[base + 1]);
    end.lon = read_number(fields[base + 2]);
    end.heading = *heading;
  }
  return runway;
}

// ---------------------------------------------------------------------------------------------
// JSON forms

void serialize_place_field(rec::Writer& w, const std::optional<Place>& place) {
  rec::write(w, place);
}

nlohmann::json place_field_to_value(const std::optional<Place>& place) {
  if (!place) return nullptr;
  return rec::to_value(*place);
}

Place deserialize_place(std::string_view json) {
  return rec::read_text<Place>(json);
}

// ---------------------------------------------------------------------------------------------
// The tables

std::uint32_t AirportTables::Chains::head(std::string_view key) const {
  // The value for an unknown key is also the one that ends a chain, so callers can start a loop
  // from the result without a separate check.
  const auto it = first.find(key);
  return it == first.end() ? none : it->second;
}

namespace {
// Links each line to the next one with the same key, keeping table order (built back to front).
template <class KeyOf>
void link_chains(std::span<const std::string_view> lines, KeyOf key_of,
                 std::unordered_map<std::string_view, std::uint32_t>& first,
                 std::vector<std::uint32_t>& next) {
  constexpr std::uint32_t none = UINT32_MAX;
  next.assign(lines.size(), none);
  first.reserve(lines.size());
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::optional<std::string_view> key = key_of(i);
    // A line without a key keeps its link at none and belongs to no chain.
    if (!key) continue;
    const auto index = static_cast<std::uint32_t>(i);
    auto [it, inserted] = first.try_emplace(*key, index);
    if (!inserted) {
      next[i] = it->second;
      it->second = index;
    }
  }
}
}  // namespace

AirportTables::AirportTables(std::string_view airports, std::string_view runways) {
  for_each_line(airports, [&](std::string_view line) { lines_.push_back(line); });
  // parsed_ runs parallel to lines_: the same index means the same airport in both, in the chains
  // and in by_latitude_. Unpositioned lines keep their slot so that the indexes stay aligned.
  parsed_.resize(lines_.size());
  std::vector<std::string_view> iata(lines_.size());
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto fields = split_fields(lines_[i]);
    Line& line = parsed_[i];
    line.fields = static_cast<std::uint32_t>(fields.size());
    // The view points into the table text, not into this temporary vector, so it can still serve
    // as a map key after the constructor returns.
    if (fields.size() >= 2) iata[i] = fields[1];
    if (fields.size() >= 9) line.country = fields[8];
    if (fields.size() >= 5) {
      const auto latitude = read_number(fields[3]);
      const auto longitude = read_number(fields[4]);
      if (latitude && longitude) {
        line.positioned = true;
        line.latitude = *latitude;
        line.longitude = *longitude;
        line.weight = size_weight(fields[2]);
        // NaN has no place in the ordering that the sort and the binary search rely on, so
        // coordinates that aren't finite stay out of this list, though the line still counts as
        // positioned.
        if (std::isfinite(*latitude) && std::isfinite(*longitude)) {
          by_latitude_.push_back({*latitude, static_cast<std::uint32_t>(i)});
        }
      }
    }
  }
  std::sort(by_latitude_.begin(), by_latitude_.end(), [](const Point& a, const Point& b) {
    return a.latitude != b.latitude ? a.latitude < b.latitude : a.line < b.line;
  });
  link_chains(
      lines_, [&](std::size_t i) { return std::optional(first_field(lines_[i])); }, by_code_.first,
      by_code_.next);
  // Empty IATA codes are left out; otherwise every airport without one would share a single long
  // chain.
  link_chains(
      lines_, [&](std::size_t i) { return iata[i].empty() ? std::nullopt : std::optional(iata[i]); },
      by_iata_.first, by_iata_.next);

  for_each_line(runways, [&](std::string_view line) { runway_lines_.push_back(line); });
  link_chains(
      runway_lines_, [&](std::size_t i) { return std::optional(first_field(runway_lines_[i])); },
      runways_by_code_.first, runways_by_code_.next);
}

// The first line with the code decides: if its position can't be read the answer is none, even
// when a later line repeats the code.
std::optional<Place> AirportTables::airport_by_code(std::string_view code) const {
  const auto i = by_code_.head(code);
  if (i == Chains::none) return std::nullopt;
  return place_from_row(lines_[i]);
}

std::optional<AirportRecord> AirportTables::airport_with_runways(std::string_view code) const {
  const auto i = by_code_.head(code);
  if (i == Chains::none) return std::nullopt;
  AirportRecord record;
  for (auto r = runways_by_code_.head(code); r != Chains::none; r = runways_by_code_.next[r]) {
    if (auto runway = runway_from_row(runway_lines_[r])) record.runways.push_back(std::move(*runway));
  }
  auto place = place_from_row(lines_[i]);
  if (!place) return std::nullopt;
  record.place = std::move(*place);
  const auto fields = split_fields(lines_[i]);
  const std::string_view size = fields.size() >= 3 ? fields[2] : std::string_view{};
  // Any other size letter, or a missing one, leaves the size absent, whereas size_weight and
  // size_rank treat it as small.
  if (size == "S") {
    record.size = "small";
  } else if (size == "M") {
    record.size = "medium";
  } else if (size == "L") {
    record.size = "large";
  }
  if (fields.size() >= 8) record.elevationFt = read_number(fields[7]);
  record.country = text_unless_empty(fields, 8);
  return record;
}

std::optional<Place> AirportTables::nearest_airport(double latitude, double longitude) const {
  // Weights are at least 1, so a candidate lies within 6 nm, and a point that isn't finite has none.
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return std::nullopt;
  constexpr double kMargin = 1e-6;
  // The margin makes the binary search start slightly early, so rounding in the subtraction can't
  // skip an airport on the edge; the exact band test inside the loop has the last word.
  const auto from =
      std::lower_bound(by_latitude_.begin(), by_latitude_.end(), latitude - kNearestLatitudeBand - kMargin,
                       [](const Point& p, double v) { return p.latitude < v; });

  // Within 6 nm the longitudes differ by at most max_dlon, from the haversine term
  // cos(lat1)·cos(lat2)·sin²(dlon/2) <= sin²(6 nm), widened by a margin well above rounding.
  double max_dlon = 360;
  const double reach = std::abs(latitude) + kNearestLatitudeBand + kMargin;
  // Near a pole the cosine approaches zero and the bound grows without use, so there the limit
  // stays at 360 and filters nothing.
  if (reach < 89 && std::abs(longitude) <= 360) {
    // The cosine at reach stands in for the candidate's own, being the smallest in the band, so
    // the limit errs on the wide side. At latitude 60 the product is about 0.249, the bound
    // 0.00175 and the limit about 0.202° of longitude.
    const double product = std::cos(latitude * kRadians) * std::cos(reach * kRadians);
    const double bound = std::sin(kNearestReachNm / kDiameterNm) / std::sqrt(product);
    if (bound < 0.5) max_dlon = 2 * std::asin(bound) / kRadians * 1.01 + 1e-9;
  }

  double best = std::numeric_limits<double>::infinity();
  std::uint32_t best_line = Chains::none;
  for (auto it = from; it != by_latitude_.end() && it->latitude <= latitude + kNearestLatitudeBand + kMargin;
       ++it) {
    const Line& line = parsed_[it->line];
    if (std::abs(line.latitude - latitude) > kNearestLatitudeBand) continue;
    // Takes the short way round the globe: 179.95 and -179.97 differ by 359.92, which becomes
    // 0.08.
    double dlon = std::fmod(std::abs(line.longitude - longitude), 360.0);
    if (dlon > 180) dlon = 360 - dlon;
    if (dlon > max_dlon) continue;
    const double weighted = distance_nm(latitude, longitude, line.latitude, line.longitude) * line.weight;
    // Candidates come in latitude order, not table order, so an equal weighted distance is settled
    // by the lower line index to give the earlier table line.
    if (weighted <= kNearestReachNm && (weighted < best || (weighted == best && it->line < best_line))) {
      best = weighted;
      best_line = it->line;
    }
  }
  if (best_line == Chains::none) return std::nullopt;
  return place_from_row(lines_[best_line]);
}

std::vector<std::string> AirportTables::airports_within(double latitude, double longitude,
                                                        double radius_nm) const {
  std::vector<std::string> countries;
  for (const Line& line : parsed_) {
    if (line.fields < 9 || !line.positioned || line.country.empty()) continue;
    // A degree of latitude is about 60 nm, so the latitude difference alone rules out distant
    // airports before the costlier distance: with a radius of 100, one 2° away counts as 120 and
    // is skipped.
    if (radius_nm < 60 * std::abs(line.latitude - latitude)) continue;
    // Written as a negated test so that a NaN distance is dropped too.
    if (!(distance_nm(latitude, longitude, line.latitude, line.longitude) <= radius_nm)) continue;
    if (std::find(countries.begin(), countries.end(), line.country) == countries.end()) {
      countries.emplace_back(line.country);
    }
  }
  return countries;
}

// Codes that find no readable airport are simply missing from the map, and a code asked twice is
// looked up once if the first time found it.
std::map<std::string, AirportFacts, std::less<>> AirportTables::airports_for_codes(
    std::span<const std::string_view> codes) const {
  std::map<std::string, AirportFacts, std::less<>> found;
  for (const std::string_view code : codes) {
    if (found.contains(code)) continue;
    // A repeated code: the later line replaces the earlier.
    for (auto i = by_code_.head(code); i != Chains::none; i = by_code_.next[i]) {
      auto place = place_from_row(lines_[i]);
      // An unreadable later line doesn't undo an earlier good one, since the entry is replaced
      // only once the place has been read.
      if (!place) continue;
      const Line& line = parsed_[i];
      AirportFacts facts{std::move(*place), std::nullopt, std::nullopt};
      if (!line.country.empty()) facts.country = std::string(line.country);
      found.insert_or_assign(std::string(code), std::move(facts));
    }
  }
  for (auto& [code, facts] : found) {
    for (auto r = runways_by_code_.head(code); r != Chains::none; r = runways_by_code_.next[r]) {
      const auto fields = split_fields(runway_lines_[r]);
      if (fields.size() < 2) continue;
      const auto length = read_number(fields[1]);
      // Zero, negative and NaN lengths all fail this test, so a longest runway, when present, is
      // above zero.
      if (!length || !(*length > 0)) continue;
      facts.longestRunwayFt = facts.longestRunwayFt ? std::max(*facts.longestRunwayFt, *length) : *length;
    }
  }
  return found;
}

std::map<std::string, Place, std::less<>> AirportTables::airports_for_iata(
    std::span<const std::string_view> codes) const {
  std::map<std::string, Place, std::less<>> found;
  for (const std::string_view code : codes) {
    if (code.empty() || found.contains(code)) continue;
    // The largest airport with the code wins; among equals the first.
    int kept_rank = 3;
    for (auto i = by_iata_.head(code); i != Chains::none; i = by_iata_.next[i]) {
      // The size letter is the third field, so this check must come before the row is indexed
      // below.
      if (parsed_[i].fields < 3) continue;
      const int rank = size_rank(split_fields(lines_[i])[2]);
      // Equal ranks are skipped, which keeps the first in table order. For small, medium, medium
      // the ranks 2, 1, 1 are tried against 3, 2, 1: the second airport replaces the first and the
      // third is passed over.
      if (rank >= kept_rank) continue;
      auto place = place_from_row(lines_[i]);
      if (!place) continue;
      // The rank is lowered only after the place was read, so a large airport with an unreadable
      // position doesn't shut out a smaller one.
      kept_rank = rank;
      found.insert_or_assign(std::string(code), std::move(*place));
    }
  }
  return found;
}

const AirportTables& tables() {
  // A function-local static is built once, even if several threads arrive together, and the
  // reference stays good until the program exits.
  static const AirportTables embedded(airport_table_text(), runway_table_text());
  return embedded;
}

// This and the five functions after it go through tables(), so the first call may have to wait for
// the whole index to be built.
std::optional<Place> airport_by_code(std::string_view code) {
  return tables().airport_by_code(code);
}
std::optional<AirportRecord> airport_with_runways(std::string_view code) {
  return tables().airport_with_runways(code);
}
std::optional<Place> nearest_airport(double latitude, double longitude) {
  return tables().nearest_airport(latitude, longitude);
}
std::vector<std::string> airports_within(double latitude, double longitude, double radius_nm) {
  return tables().airports_within(latitude, longitude, radius_nm);
}
std::map<std::string, AirportFacts, std::less<>> airports_for_codes(std::span<const std::string_view> codes) {
  return tables().airports_for_codes(codes);
}
std::map<std::string, Place, std::less<>> airports_for_iata(std::span<const std::string_view> codes) {
  return tables().airports_for_iata(codes);
}

// ---------------------------------------------------------------------------------------------
// Runways and wind

std::optional<std::string> split_runway_name(std::string_view designator) {
  std::size_t digits = 0;
  while (digits < designator.size() && designator[digits] >= '0' && designator[digits] <= '9') ++digits;
  // Counting digits first also keeps the arithmetic below to two of them: "007" is refused for its
  // length, "00" and "37" by the range check.
  if (digits == 0 || digits > 2) return std::nullopt;
  const int value = digits == 1 ? designator[0] - '0' : (designator[0] - '0') * 10 + (designator[1] - '0');
  if (value < 1 || value > 36) return std::nullopt;
  const std::string_view rest = designator.substr(digits);
  if (!rest.empty() && rest != "L" && rest != "C" && rest != "R") return std::nullopt;
  // Padding to two digits gives "9L" and "09L" the same text, which lets common_names match
  // designators by plain comparison.
  std::string name{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
  name += rest;
  return name;
}

std::vector<std::string> runway_designators(std::span<const Runway> runways) {
  std::vector<std::string> names;
  for (const Runway& runway : runways) {
    for (const RunwayEnd& end : runway.ends) {
      // Ends whose names aren't runway numbers are left out, so the result can be shorter than the
      // number of ends; repeated names are kept.
      if (auto name = split_runway_name(end.name)) names.push_back(std::move(*name));
    }
  }
  return names;
}

// Order and repeats follow the first list; the second is only searched.
std::vector<std::string> common_names(std::span<const std::string> first,
                                      std::span<const std::string> second) {
  std::vector<std::string> common;
  for (const std::string& name : first) {
    if (std::find(second.begin(), second.end(), name) != second.end()) common.push_back(name);
  }
  return common;
}

// The head is raised to capitals by hand for ASCII letters, so "asphalt" matches as ASP. Only the
// beginning counts: "GRASS/ASPH" isn't paved. A surface that is missing or shorter than three
// characters isn't either.
bool paved_surface(const Runway& runway) {
  if (!runway.surface || runway.surface->size() <= 2) return false;
  std::string head = runway.surface->substr(0, 3);
  for (char& c : head) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::string_view prefix : {"ASP", "CON", "PEM", "BIT", "TAR", "MAC", "PAV", "PER"}) {
    if (head == prefix) return true;
  }
  return false;
}

BestEnd best_end_of_runway(const Runway& runway, BestEnd start) {
  BestEnd kept = start;
  const double length = runway.lengthFt.value_or(0.0);
  for (const RunwayEnd& end : runway.ends) {
    const BestEnd candidate{end.headwindKt.value_or(std::numeric_limits<double>::lowest()), length,
                            end.heading, end.crosswindKt.value_or(0.0)};
    // Keeping the candidate unless it is smaller means a full tie goes to the later end: of two
    // ends with 5 knots and the same length, the second is returned. The start value competes like
    // an end and comes back if every end is smaller.
    if (!smaller_end(candidate, kept)) kept = candidate;
  }
  return kept;
}

BestEnd best_end_for_wind(std::span<const Runway> runways, bool filter, bool paved_only, double reference_ft,
                          BestEnd start) {
  BestEnd kept = start;
  for (const Runway& runway : runways) {
    if (filter) {
      // A runway must have at least two thirds of the reference length: for 9000 ft that is 6000
      // ft. An unknown length counts as 0 and fails for any positive reference.
      if (runway.lengthFt.value_or(0.0) < reference_ft * 2.0 / 3.0) continue;
      if (paved_only && !paved_surface(runway)) continue;
    }
    // The best so far is passed on as the next start, so the result is the best over all the
    // runways that passed, or the caller's start when none beats it.
    kept = best_end_of_runway(runway, kept);
  }
  return kept;
}

std::pair<double, std::string> strongest_crosswind(std::span<const Runway> runways,
                                                   std::pair<double, std::string> start) {
  auto kept = std::move(start);
  for (const Runway& runway : runways) {
    for (const RunwayEnd& end : runway.ends) {
      if (!end.active || !end.crosswindKt) continue;
      const double magnitude = std::abs(*end.crosswindKt);
      // Only a strictly stronger crosswind replaces the kept one, so with -12 and then 12 knots
      // the first end's name stays, with 12 as its magnitude. If nothing is stronger, the caller's
      // start is returned as given.
      if (magnitude > std::abs(kept.first)) kept = {magnitude, end.name};
    }
  }
  return kept;
}

}  // namespace tbn::airports
