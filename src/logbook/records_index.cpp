/*
 * Makes index entries from stored flights and keeps the logbook's small files on disk. entry_of
 * builds an entry, leaving the drawn track to simplified_track and the plan figures to
 * against_plan_of. check_index goes through the flight files, reuses the stored entry with the
 * same id and makes an entry where there is none; it writes nothing, so its caller has to save
 * when `changed` is set. The loaders turn a missing or damaged file into a default or nothing, and
 * the writes share save_logged, which logs a failure and returns it.
 */
#include "logbook/records_index.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <utility>

#include "core/files.h"
#include "core/log.h"
#include "logbook/flight_time.h"
#include "logbook/landing.h"

namespace fs = std::filesystem;

namespace tbn::logbook {

void AgainstPlan::serialize(std::string& text) const {
  rec::append_text(text, *this);
}
nlohmann::json AgainstPlan::to_value() const {
  return rec::to_value(*this);
}

namespace {

// Takes version and entries separately so that save_index can write a list without first copying
// it into an Index. The keys are written by hand here but read through Index::describe(), so the
// two must stay in step.
void append_index(std::string& text, std::uint32_t version, const std::vector<Entry>& entries) {
  // About a kilobyte an entry with its track; room to spare costs nothing until it is written.
  text.reserve(text.size() + 64 + entries.size() * 1536);
  rec::Writer w(text);
  w.begin_object();
  w.plain_key("version");
  w.unsigned_integer(version);
  w.plain_key("entries");
  rec::write(w, entries);
  w.end_object();
}

}  // namespace

void Entry::serialize(std::string& text) const {
  rec::append_text(text, *this);
}
nlohmann::json Entry::to_value() const {
  return rec::to_value(*this);
}
void Index::serialize(std::string& text) const {
  append_index(text, version, entries);
}
void Settings::serialize(std::string& text) const {
  rec::append_text(text, *this);
}
void Upcoming::serialize(std::string& text) const {
  rec::append_text(text, *this);
}

Entry deserialize_entry(std::string_view text) {
  return rec::read_text<Entry>(text);
}
Index deserialize_logbook_index(std::string_view text) {
  return rec::read_text<Index>(text);
}
Settings deserialize_logbook_settings(std::string_view text) {
  return rec::read_text<Settings>(text);
}
Upcoming deserialize_upcoming(std::string_view text) {
  return rec::read_text<Upcoming>(text);
}

namespace {

// For example, 47.123456 becomes 471234.56, rounds to 471235 and gives 47.1235.
double round_to_4(double v) {
  return std::round(v * 10000) / 10000;
}

TrackPair track_pair(const Point& p) {
  return {round_to_4(p.lat), round_to_4(p.lon)};
}

struct Planar {
  double x;
  double y;
};

// Finds the nearest place on the segment as a fraction of its length, clamped so that it can't lie
// beyond an end. With a (0,0), b (2,0) and p (5,4) the fraction 2.5 becomes 1, and the distance is
// 5, measured from b. When a and b coincide the fraction stays 0, which avoids dividing by zero
// and measures from a.
double distance_to_segment(Planar p, Planar a, Planar b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double along = 0;
  if (length2 > 0) along = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
  const double ex = p.x - (a.x + along * dx);
  const double ey = p.y - (a.y + along * dy);
  return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

// Douglas-Peucker simplification: a range keeps its ends, and its farthest inner point is kept,
// splitting the range in two, while that point lies beyond the tolerance. Distances are in plain
// degrees, with no scaling of longitude by latitude.
std::vector<TrackPair> simplified_track(const std::vector<Point>& points) {
  std::vector<TrackPair> track;
  // With one or two points there is nothing to drop; an empty track must also leave here, as the
  // code below reads points[0] and size() - 1.
  if (points.size() < 3) {
    for (const auto& p : points) track.push_back(track_pair(p));
    return track;
  }
  // Longitudes made continuous, so that a track across the 180th meridian keeps its shape.
  std::vector<Planar> plane;
  plane.reserve(points.size());
  plane.push_back({points[0].lon, points[0].lat});
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double previous = plane.back().x;
    // Adds the shortest turn to the previous longitude. From 179 to -179 this gives 182, and 182 +
    // 179 - 180 = 181, a step of 2 degrees east instead of 358 west.
    double turn = std::fmod(points[i].lon - previous + 540, 360);
    // fmod keeps the sign of its first operand, and the sum can be negative once the unrolled
    // longitude has grown past 360.
    if (turn < 0) turn += 360;
    plane.push_back({turn + previous - 180, points[i].lat});
  }
  const auto [min_x, max_x] = std::minmax_element(plane.begin(), plane.end(),
                                                  [](const Planar& a, const Planar& b) { return a.x < b.x; });
  const auto [min_y, max_y] = std::minmax_element(plane.begin(), plane.end(),
                                                  [](const Planar& a, const Planar& b) { return a.y < b.y; });
  const double span = std::max(max_x->x - min_x->x, max_y->y - min_y->y);
  // The tolerance grows with the larger side of the track's bounding box: 6 degrees give 0.01.
  // Below 0.12 degrees the floor of 0.0002 applies.
  const double tolerance = std::max(span * 0.0016666666666666668, 0.0002);

  std::vector<bool> kept(points.size(), false);
  kept.front() = kept.back() = true;
  // A stack of index ranges instead of recursion, so a long track can't exhaust the call stack.
  // The order of the ranges doesn't matter, since `kept` is marked by index.
  std::vector<std::pair<std::size_t, std::size_t>> ranges{{0, points.size() - 1}};
  while (!ranges.empty()) {
    // A copy, not a reference: pop_back destroys the element.
    const auto [i, j] = ranges.back();
    ranges.pop_back();
    if (j - i < 2) continue;
    std::size_t farthest = i + 1;
    double most = -1;
    for (std::size_t k = i + 1; k < j; ++k) {
      const double d = distance_to_segment(plane[k], plane[i], plane[j]);
      if (d > most) {
        most = d;
        farthest = k;
      }
    }
    if (most > tolerance) {
      kept[farthest] = true;
      ranges.emplace_back(i, farthest);
      ranges.emplace_back(farthest, j);
    }
  }
  // Goes back to the recorded points, so the unrolled longitudes, which may exceed 180, don't
  // reach the result.
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (kept[i]) track.push_back(track_pair(points[i]));
  }
  return track;
}

// Each figure is filled on its own, and one whose sources are missing stays empty.
std::optional<AgainstPlan> against_plan_of(const Logged& flight, std::optional<double> air_s) {
  if (!flight.planned || !flight.touchdown) return std::nullopt;
  constexpr double kg_per_lb = 0.45359237;
  constexpr double plan_window_s = 43200;
  const Planned& plan = *flight.planned;
  AgainstPlan against;
  against.units = plan.units == "lb" ? Units::lb : Units::kg;
  against.enrouteS = plan.enrouteS;
  against.airS = air_s;
  // The plan's own block time comes first; its in and out times serve only when their difference
  // is positive.
  if (plan.blockS) {
    against.blockPlannedS = plan.blockS;
  } else if (plan.in && plan.out && *plan.in - *plan.out > 0) {
    against.blockPlannedS = *plan.in - *plan.out;
  }
  if (flight.takeoff) {
    // Off blocks: the first movement at or before the takeoff, not before the recording began.
    against.out = flight.started;
    // Relies on the points being in time order, as it stops at the first one after the takeoff. If
    // no point up to then reaches 1.0, the start of the recording stands.
    for (const auto& p : flight.points) {
      if (p.t > flight.takeoff->t) break;
      if (p.gs >= 1.0) {
        against.out = std::max(flight.started, p.t);
        break;
      }
    }
  }
  against.in = flight.parked;
  // Parked before the off-blocks time gives 0, not a negative duration.
  if (against.in && against.out) against.blockS = std::max(*against.in - *against.out, 0.0);
  // Keeps a planned time only when it is within 12 hours of the actual one, the limit included.
  // Without an actual time the planned one is dropped too.
  const auto near = [&](std::optional<double> planned,
                        std::optional<double> actual) -> std::optional<double> {
    if (planned && actual && std::abs(*planned - *actual) <= plan_window_s) return planned;
    return std::nullopt;
  };
  against.outPlanned = near(plan.out, against.out);
  against.inPlanned = near(plan.in, against.in);
  against.fuelPlanned = plan.fuelLanding;
  // The planned figure is copied unconverted while the flight's fuel is in kilograms, so for
  // pounds the latter is converted: 907.18474 kg gives 2000 lb.
  if (plan.fuelLanding && flight.fuelEndKg) {
    against.fuelLeft = against.units == Units::lb ? *flight.fuelEndKg / kg_per_lb : *flight.fuelEndKg;
  }
  return against;
}

Entry entry_of(const Logged& flight) {
  Entry e;
  e.id = flight.id;
  e.callsign = flight.callsign;
  e.aircraft = flight.aircraft;
  e.model = flight.model;
  e.registration = flight.registration;
  e.sim = flight.sim;
  e.from = flight.origin;
  e.to = flight.destination;
  e.started = flight.started;
  if (flight.takeoff) e.takeoff = flight.takeoff->t;
  e.stopped = flight.parked.value_or(flight.ended);
  e.distanceNm = flight.distanceNm;
  e.maxAltitudeFt = flight.maxAltitudeFt;
  // Fuel burnt counts only above 1 kg: 5000 down to 3200 gives 1800. With equal figures, or more
  // fuel at the end than at the start, an imported flight falls back to the figure it came with
  // and any other gets none.
  if (flight.fuelStartKg && flight.fuelEndKg && *flight.fuelStartKg - *flight.fuelEndKg > 1) {
    e.fuelKg = *flight.fuelStartKg - *flight.fuelEndKg;
  } else if (flight.imported) {
    e.fuelKg = flight.imported->fuelKg;
  }
  if (flight.touchdown) {
    e.touchdown = flight.touchdown->t;
    e.landingFpm = flight.touchdown->rateFpm;
    e.landingG = flight.touchdown->g;
    e.bounces = flight.touchdown->bounces;
  }
  e.landingScore = flight.landingScore;
  if (!e.landingScore) {
    if (auto report = landing_report_items(flight)) e.landingScore = report->score;
  }
  e.touchAndGoes = flight.touchAndGoes;
  e.airS = air_seconds(flight);
  e.track = simplified_track(flight.points);
  e.group = flight.group;
  // A rate of exactly 1.05 doesn't count yet, and a flight without a recorded rate counts as not
  // sped up.
  e.spedUp = flight.maxRate && *flight.maxRate > 1.05;
  e.slewed = flight.slewed;
  e.rateUnknown = flight.rateUnknown;
  e.xp = flight.xp;
  // Must come after airS is set, so that the entry and its comparison report the same air time.
  e.againstPlan = against_plan_of(flight, e.airS);
  e.nightS = flight.nightS;
  e.nightLandings = flight.nightLandings;
  e.imported = flight.imported;
  e.crashed = flight.crashed.has_value();
  e.note = flight.note;
  e.utcOffsetMin = flight.utcOffsetMin;
  return e;
}

// ---------------------------------------------------------------------------------------------
// The files

std::error_code remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  if (ec == std::errc::no_such_file_or_directory) ec.clear();
  return ec;
}

std::optional<Logged> read_flight_file(const fs::path& flights, std::string_view id) {
  auto bytes = read_file_quietly(flights / (std::string(id) + ".json"));
  if (!bytes) return std::nullopt;
  try {
    return deserialize_logged(*bytes);
  } catch (const rec::Error&) {
    return std::nullopt;
  }
}

// Other files in the folder are passed over: a name must end in ".json" and the part before it
// must be a flight id.
std::vector<std::string> flight_ids_in(const fs::path& flights) {
  std::vector<std::string> ids;
  std::error_code ec;
  // Advances with increment(ec) because ++ would throw on a failure; a folder that can't be opened
  // gives an empty list.
  for (fs::directory_iterator it(flights, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    constexpr std::string_view suffix = ".json";
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    std::string stem = name.substr(0, name.size() - suffix.size());
    if (is_flight_id(stem)) ids.push_back(std::move(stem));
  }
  // Descending text order is newest first as long as ids sort as text in the order of their times.
  // check_index carries this order into the index.
  std::sort(ids.begin(), ids.end(), std::greater<>());
  return ids;
}

namespace {

struct StoredEntries {
  std::map<std::string, Entry, std::less<>> by_id;  // a later duplicate replaces an earlier one
  std::size_t count = 0;
  bool unusable = false;  // the file is there but damaged or of another version: it is overwritten
};

// A missing file isn't marked unusable, so with no flights either, no index needs writing.
StoredEntries stored_entries(const fs::path& index_file) {
  StoredEntries stored;
  auto bytes = read_file_quietly(index_file);
  if (!bytes) return stored;
  Index index;
  try {
    index = deserialize_logbook_index(*bytes);
  } catch (const rec::Error&) {
    stored.unusable = true;
    return stored;
  }
  if (index.version != index_version) {
    stored.unusable = true;
    return stored;
  }
  // Counted before the map merges duplicates: two entries with one id count as 2 but leave one,
  // and the mismatch makes check_index ask for a rewrite.
  stored.count = index.entries.size();
  for (auto& entry : index.entries) stored.by_id.insert_or_assign(entry.id, std::move(entry));
  return stored;
}

// `what` brings its own closing ": ", since the error message follows it directly.
std::error_code save_logged(const fs::path& path, std::string_view what, std::string_view text) {
  std::error_code ec = write_atomic(path, text);
  if (ec) log::warn("logbook", "logbook: can't save {}{}", what, ec.message());
  return ec;
}

}  // namespace

// A stored entry is reused without comparing it with its flight file, so whatever rewrites a
// flight must also renew its entry. Likewise, a change to what entry_of computes reaches stored
// entries only when index_version is raised.
CheckedIndex check_index(const fs::path& index_file, const fs::path& flights) {
  StoredEntries stored = stored_entries(index_file);
  CheckedIndex checked;
  for (const auto& id : flight_ids_in(flights)) {
    if (auto found = stored.by_id.find(id); found != stored.by_id.end()) {
      checked.entries.push_back(std::move(found->second));
      stored.by_id.erase(found);
    } else if (auto flight = read_flight_file(flights, id)) {
      checked.entries.push_back(entry_of(*flight));
      checked.changed = true;
    }
  }
  // The count shows stored entries left unused: 10 stored and 9 flight files give 9 against 10.
  // One flight gone and one new would balance out, but the new one has already set `changed`.
  if (stored.unusable || checked.entries.size() != stored.count) checked.changed = true;
  return checked;
}

std::error_code save_index(const fs::path& path, const std::vector<Entry>& entries) {
  std::string text;
  append_index(text, index_version, entries);
  return save_logged(path, "the index: ", text);
}

Settings load_settings(const fs::path& path) {
  auto bytes = read_file_quietly(path);
  if (!bytes) return {};
  try {
    return deserialize_logbook_settings(*bytes);
  } catch (const rec::Error&) {
    return {};
  }
}

std::error_code save_settings(const fs::path& path, const Settings& settings) {
  return save_logged(path, "its settings: ", rec::to_text(settings));
}

std::optional<Upcoming> load_upcoming(const fs::path& path) {
  auto bytes = read_file_quietly(path);
  if (!bytes) return std::nullopt;
  try {
    return deserialize_upcoming(*bytes);
  } catch (const rec::Error&) {
    return std::nullopt;
  }
}

std::error_code save_upcoming(const fs::path& path, const std::optional<Upcoming>& set_up) {
  const std::string what = path.string() + ": ";
  if (set_up) return save_logged(path, what, rec::to_text(*set_up));
  std::error_code ec;
  // fs::remove returns false and leaves ec clear when the file isn't there, so that case logs no
  // warning.
  fs::remove(path, ec);
  if (ec) log::warn("logbook", "logbook: can't save {}{}", what, ec.message());
  return ec;
}

}  // namespace tbn::logbook
