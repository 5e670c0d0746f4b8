/*
 * Reads one exported flight, whose keys may go by many names, into a FlightRecord or into a text
 * saying why it was left out. read_volanta_item turns away values that don't look like a flight,
 * and read_volanta_record then reads the track and landing events, because takeoff, landing and
 * the check for a flight that never left the ground rest on them. Stated times come before those
 * inferred from events or track points. Durations are read after the times, which serve as the
 * reference for guessing their unit. The functions keep nothing between calls; fleet and the
 * current time are passed in.
 */
#include "transfer/volanta_import.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "transfer/import_csv.h"
#include "transfer/import_record_lists.h"

namespace tbn::transfer {
namespace {

// The lists spell keys in lower case without separators. Some names stand in two lists, such as
// "destination", which may hold either a code or an object.
template <std::size_t N>
using NameList = std::array<std::string_view, N>;

constexpr NameList<6> id_names = {"key", "id", "flightid", "guid", "uuid", "reference"};
constexpr NameList<8> track_names = {"positions", "flightpath", "positionreport", "positionreports",
                                     "path",      "track",      "trail",          "points"};
constexpr NameList<1> point_kind_names = {"positiontype"};
constexpr NameList<5> time_names = {"time", "timestamp", "t", "date", "datetime"};
constexpr NameList<5> latitude_names = {"latitude", "lat", "northsouth", "ns", "ycoordinate"};
constexpr NameList<7> longitude_names = {"longitude", "lon", "lng", "long", "eastwest", "ew", "xcoordinate"};
constexpr NameList<5> altitude_names = {"altitude", "alt", "altitudemsl", "altitudeft", "altmsl"};
constexpr NameList<5> on_ground_names = {"groundstatus", "surfacecontact", "onground", "isonground",
                                         "ground"};
constexpr NameList<5> height_names = {"altitudeagl", "aglaltitude", "agl", "heightagl", "radioaltitude"};
constexpr NameList<3> ground_speed_names = {"groundspeed", "gs", "groundspeedkt"};
constexpr NameList<6> departure_names = {"departuretime", "offblockstime", "offblocks",
                                         "offblock",      "blockoff",      "blockofftime"};
constexpr NameList<6> arrival_names = {"onblockstime", "onblocks",    "onblock",
                                       "blockon",      "blockontime", "arrivaltime"};
constexpr NameList<6> event_list_names = {"eventlist",     "activitylog", "events",
                                          "landingevents", "landings",    "touchdowns"};
constexpr NameList<4> g_names = {"gforce", "force", "g", "landinggforce"};
constexpr NameList<3> landing_rate_names = {"landingrate", "landingfpm", "touchdownrate"};
// Names too general to mean a landing by themselves; read_landing_event accepts them only beside a
// g-force.
constexpr NameList<2> second_rate_names = {"rate", "verticalspeed"};
constexpr NameList<4> takeoff_names = {"takeofftime", "takeoff", "wheelsup", "wheelsuptime"};
constexpr NameList<5> landing_names = {"landingtime", "touchdowntime", "touchdown", "wheelsdown",
                                       "wheelsdowntime"};
constexpr NameList<3> creation_names = {"creationtime", "createdat", "created"};
constexpr NameList<6> air_time_names = {"realflighttime", "effectiveflighttime", "effectiveflight",
                                        "flighttime",     "flightduration",      "airtime"};
constexpr NameList<5> block_time_names = {"totalblocktime", "adjustedblocktime", "realblocktime",
                                          "effectiveblocktime", "blocktime"};
constexpr NameList<3> status_names = {"flightstatus", "status", "state"};
constexpr NameList<2> aircraft_names = {"aircraft", "plane"};
constexpr NameList<4> title_names = {"planename", "aircrafttitle", "aircraftname", "title"};
constexpr NameList<7> destination_code_names = {"arrivalicao", "destinationicao", "targeticao", "arricao",
                                                "destination", "arrival",         "to"};
constexpr NameList<6> destination_object_names = {
    "target", "destination", "arrival", "destinationairport", "arrivalairport", "to"};
constexpr NameList<3> diverted_names = {"hasdiverted", "diverted", "isdiverted"};
constexpr NameList<4> diversion_code_names = {"diversionairporticao", "diversionicao", "divertedicao",
                                              "alternateicao"};
constexpr NameList<3> diversion_object_names = {"diversionairport", "diversion", "diverted"};
constexpr NameList<5> picture_list_names = {"screenshots", "images", "photos", "pictures", "screenshotlist"};
constexpr NameList<7> origin_code_names = {"originicao", "departureicao", "sourceicao", "depicao",
                                           "origin",     "departure",     "from"};
constexpr NameList<6> origin_object_names = {"source",        "origin",           "departure",
                                             "originairport", "departureairport", "from"};
constexpr NameList<6> airport_code_names = {"icao", "icaocode", "ident", "code", "iata", "iatacode"};
constexpr NameList<2> airport_name_names = {"name", "airportname"};
constexpr NameList<3> callsign_names = {"callsign", "atccallsign", "aircraftcall"};
constexpr NameList<3> flight_number_names = {"flightnumber", "flightno", "flightcode"};
constexpr NameList<3> airline_names = {"airline", "airlinename", "operator"};
constexpr NameList<3> route_names = {"flightroute", "atcroute", "route"};
constexpr NameList<4> simulator_names = {"simabbreviation", "sim", "simulator", "simname"};
constexpr NameList<5> distance_names = {"flightdistance", "distanceflowninnauticalmiles", "distance",
                                        "distancenm", "distanceflown"};
constexpr NameList<3> fuel_names = {"fuelburn", "fuelused", "fuelburned"};

constexpr std::size_t picture_cap = 1000;
// Height under which a point with no ground flag of its own counts as on the ground.
constexpr double on_ground_height_ft = 50;
// Least time step divided by, so two samples at the same moment don't cause a division by zero.
constexpr double tiny_step_s = 0.000000001;

// A track point while the record is read: what the export says of the ground under it.
struct RawPoint {
  double t = 0;
  double lat = 0;
  double lon = 0;
  double altFt = 0;
  double gsKt = 0;
  // Empty when the export doesn't say, which is not the same as false: infer_from_track and
  // never_left tell the two apart.
  std::optional<bool> onGround;
  // Ground elevation in feet, set only where the point itself reveals it; ground_estimate fills
  // the gaps.
  std::optional<double> ground;
};

// How far t lies between t0 and t1, held to 0 to 1, so that interpolation never runs past either
// end.
double fraction(double t, double t0, double t1) {
  return std::clamp((t - t0) / std::max(t1 - t0, tiny_step_s), 0.0, 1.0);
}

// Gives none for an element that can't be placed in time and space. Altitude, speed and ground are
// optional, so a sparse point still adds to the path.
std::optional<RawPoint> read_point(const Json& value, double now) {
  const auto index = index_object(value);
  if (!index) return std::nullopt;
  const auto kind = first_text(*index, point_kind_names);
  // Points of the kind "avatar", in any case of letters, are kept out of the track.
  if (kind && ascii_lower(*kind) == "avatar") return std::nullopt;
  const auto t = first_time(*index, time_names, now);
  const auto lat = first_coordinate(*index, latitude_names, 90);
  const auto lon = first_coordinate(*index, longitude_names, 180);
  if (!t || !lat || !lon) return std::nullopt;
  const double alt = first_number(*index, altitude_names).value_or(0);
  const auto agl = first_number(*index, height_names);
  const auto gs = first_number(*index, ground_speed_names);
  RawPoint point;
  // Times are kept to a tenth of a second: 12.34 becomes 12.3.
  point.t = std::round(*t * 10) / 10;
  point.lat = *lat;
  point.lon = *lon;
  point.altFt = std::round(alt);
  // NaN marks a speed that is missing or negative, so it can't be mistaken for standing still at
  // 0.
  point.gsKt = gs && *gs >= 0 ? std::round(*gs) : std::numeric_limits<double>::quiet_NaN();
  point.onGround = first_flag(*index, on_ground_names);
  // Altitude less height gives the elevation: 3500 ft with 1200 ft above ground means ground at
  // 2300 ft. Without a height, a point flagged as on the ground has the ground at its own
  // altitude. An empty flag doesn't equal true, so it leaves the ground unknown.
  if (agl) {
    point.ground = alt - *agl;
  } else if (point.onGround == true) {
    point.ground = alt;
  }
  return point;
}

// The ground under a point: its own, else interpolated between the points that know it, else
// between the first and last altitudes (a track begins and ends on the ground).
double ground_estimate(const RawPoint& point, std::span<const std::pair<double, double>> samples,
                       std::span<const RawPoint> points) {
  if (point.ground) return *point.ground;
  // Needs at least one point, as front and back are read; read_track calls this only from inside
  // its loop over the points.
  if (samples.empty()) {
    return std::lerp(points.front().altFt, points.back().altFt,
                     fraction(point.t, points.front().t, points.back().t));
  }
  // Finds the first sample later than the point, which needs the samples in time order. Before the
  // first sample or after the last, the nearest one is used unchanged. Between samples at 100 s
  // with 200 ft and 300 s with 600 ft, a point at 150 s is a quarter of the way and gets 300 ft.
  const auto after =
      std::upper_bound(samples.begin(), samples.end(), point.t,
                       [](double t, const std::pair<double, double>& s) { return t < s.first; });
  if (after == samples.begin()) return samples.front().second;
  if (after == samples.end()) return samples.back().second;
  const auto& [t0, g0] = *std::prev(after);
  const auto& [t1, g1] = *after;
  return std::lerp(g0, g1, fraction(point.t, t0, t1));
}

// Two lists of equal length: the flag at an index belongs to the point at that index. The flags
// are kept apart because only the points go into the record.
struct Track {
  std::vector<RecordPoint> points;
  std::vector<std::optional<bool>> onGround;
};

// Works in two passes, since a point's ground may depend on points that come after it: first all
// points are read and sorted, then each gets its ground.
Track read_track(const KeyIndex& index, double now) {
  Track track;
  const Json* list = first_array(index, track_names);
  if (!list) return track;
  std::vector<RawPoint> raw;
  raw.reserve(list->size());
  for (const Json& element : *list) {
    if (auto point = read_point(element, now)) raw.push_back(*point);
  }
  // Sorting comes before the samples are gathered, because ground_estimate takes the first and
  // last points as the ends of the track and searches by time. Points with equal times keep their
  // order in the export.
  std::stable_sort(raw.begin(), raw.end(), [](const RawPoint& a, const RawPoint& b) { return a.t < b.t; });
  const auto samples = ground_elevations(std::span<const RawPoint>(raw), &RawPoint::ground);
  track.points.reserve(raw.size());
  track.onGround.reserve(raw.size());
  for (const RawPoint& point : raw) {
    // Ground is held to the point's altitude, so the height above it is never negative, even where
    // interpolation would put a hill above the aircraft.
    const double ground = std::round(std::min(ground_estimate(point, samples, raw), point.altFt));
    track.points.push_back({point.t, point.lat, point.lon, point.altFt, ground, point.gsKt});
    track.onGround.push_back(point.onGround);
  }
  return track;
}

// Events by time, one without a time last; the final landing is the last event and those up to 30 s
// before it.
std::vector<LandingEvent> final_landing(std::vector<LandingEvent>& events) {
  // Sorts the caller's list in place. Infinity stands for a missing time, and equal events keep
  // their order.
  std::stable_sort(events.begin(), events.end(), [](const LandingEvent& a, const LandingEvent& b) {
    return a.t.value_or(std::numeric_limits<double>::infinity()) <
           b.t.value_or(std::numeric_limits<double>::infinity());
  });
  std::vector<LandingEvent> final;
  if (events.empty()) return final;
  // If the last event has no time, there is nothing to count the 30 s back from, so it stands
  // alone as the final landing.
  if (!events.back().t) {
    final.push_back(events.back());
    return final;
  }
  for (const LandingEvent* event : final_landing_events(events, *events.back().t)) final.push_back(*event);
  return final;
}

// Takeoff: the first point off the ground after one on it; landing: the last point on the ground
// after one off it. Only for a track that says where it touched the ground.
void infer_from_track(const Track& track, std::optional<double>& takeoff, std::optional<double>& landing) {
  // One flag anywhere in the track is enough. The points without a flag are then judged by their
  // height above the estimated ground.
  const bool flagged = std::any_of(track.onGround.begin(), track.onGround.end(),
                                   [](const std::optional<bool>& flag) { return flag.has_value(); });
  if (!flagged) return;
  const auto on_ground = [&](std::size_t i) {
    if (track.onGround[i]) return *track.onGround[i];
    return track.points[i].altFt - track.points[i].groundFt < on_ground_height_ft;
  };
  const std::size_t n = track.points.size();
  // A takeoff already read from the record is left alone, as is a landing in the loop below. For
  // points on, on, off, off, on, the takeoff is the third point and the landing the fifth.
  for (std::size_t i = 1; !takeoff && i < n; ++i) {
    if (on_ground(i - 1) && !on_ground(i)) takeoff = track.points[i].t;
  }
  // Goes backwards from the last point to the second, so the final landing is found and not an
  // earlier touch-and-go. The test comes before the decrement, which makes an empty track end at
  // once.
  for (std::size_t i = n; !landing && i-- > 1;) {
    if (!on_ground(i - 1) && on_ground(i)) landing = track.points[i].t;
  }
}

// A duration member: a text in any duration form, or a number whose unit (seconds, minutes or hours)
// is the one that fits the reference duration the record's times give.
std::optional<double> duration_member(const KeyIndex& index, Names names, std::optional<double> reference) {
  const Json* value = first_present(index, names);
  if (!value) return std::nullopt;
  // A text goes through read_duration with seconds as the unit passed, and the reference plays no
  // part. Zero or an unreadable text gives none.
  if (value->is_string()) {
    const auto seconds = read_duration(value->get_ref<const std::string&>(), DurationUnit::seconds);
    if (seconds && *seconds > 0) return seconds;
    return std::nullopt;
  }
  if (!value->is_number()) return std::nullopt;
  const double v = value->get<double>();
  if (!std::isfinite(v) || v <= 0) return std::nullopt;
  // With no reference, or one of two minutes or less, there is too little to compare with, and the
  // number is taken as seconds.
  if (!reference || *reference <= 120) return v;
  // The window runs from a fifth of the reference to a quarter over it plus two minutes. A
  // reference of 7200 s gives 1440 to 9120 s, so 110 reads as minutes (6600 s) and 1.8 as hours
  // (6480 s). The upper end is less than 60 times the lower, so no more than one unit can fit.
  const double low = 0.2 * *reference;
  const double high = 1.25 * *reference + 120;
  for (const double unit : {1.0, 60.0, 3600.0}) {
    if (v * unit >= low && v * unit <= high) return v * unit;
  }
  // No unit fits, so the number is kept as seconds.
  return v;
}

// Tells whether the status leaves room for a finished flight. A missing status, or one without
// letters such as a bare number, says nothing against it; one in words must begin with "complet"
// once normalised.
bool reads_complete(const std::optional<std::string>& status) {
  if (!status) return true;
  const bool letter = std::any_of(status->begin(), status->end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as letters, so a status in a non-Latin script is treated as words.
    // Setting bit 0x20 folds upper case to lower, and the unsigned difference turns anything
    // before 'a' into a large number that fails the test.
    return byte >= 0x80 || static_cast<unsigned>((byte | 0x20) - 'a') < 26u;
  });
  return !letter || normalise_key(*status).starts_with("complet");
}

// Ground flags outweigh the status: if there are any, the flight never left only when all of them
// say on the ground. The status decides only when no point has a flag.
bool never_left(const Track& track, const std::optional<std::string>& status) {
  bool on = false;
  bool off = false;
  for (const auto& flag : track.onGround) {
    if (flag) (*flag ? on : off) = true;
  }
  if (on || off) return on && !off;
  return !reads_complete(status);
}

bool upper_letter(char c) {
  return c >= 'A' && c <= 'Z';
}
bool upper_letter_or_digit(char c) {
  return upper_letter(c) || (c >= '0' && c <= '9');
}

// Raised to upper case and kept when it has the shape given.
std::optional<std::string> shaped_code(const std::optional<std::string>& text, std::size_t shortest,
                                       std::size_t longest, bool letter_first) {
  if (!text) return std::nullopt;
  std::string code = ascii_upper(*text);
  // The whole text must fit, as nothing is cut out of it: with 2 to 4 characters and a letter
  // first, "b738" gives "B738", while "737" and "B737-800" give none.
  const bool shaped = code.size() >= shortest && code.size() <= longest &&
                      std::all_of(code.begin(), code.end(), upper_letter_or_digit) &&
                      (!letter_first || upper_letter(code[0]));
  if (!shaped) return std::nullopt;
  return code;
}

template <class Lookup>
auto on_record_or_aircraft(const KeyIndex& index, const std::optional<KeyIndex>& aircraft, Names names,
                           Lookup&& lookup) {
  // The record's own member wins; the aircraft object is asked only when the record has none.
  auto found = lookup(index, names);
  if (!found && aircraft) found = lookup(*aircraft, names);
  return found;
}

// A code is enough. Without one there must be a position, and latitude and longitude both at zero
// count as unset, so an empty diversion object doesn't wipe out the destination. Zero in just one
// of them is a real place.
bool replaces_destination(const RecordAirport& diversion) {
  if (diversion.code) return true;
  if (!diversion.latitude || !diversion.longitude) return false;
  return !(std::fabs(*diversion.latitude) <= 0.000001 && std::fabs(*diversion.longitude) <= 0.000001);
}

// One sign of a flight is enough: an end of the route, a track, or a departure or arrival time. An
// object with none of these is passed over without a message.
bool is_candidate(const KeyIndex& index) {
  return first_present(index, origin_code_names) || first_present(index, destination_code_names) ||
         first_object(index, origin_object_names) || first_array(index, track_names) ||
         first_present(index, departure_names) || first_present(index, arrival_names);
}

}  // namespace

std::optional<LandingEvent> read_landing_event(const Json& value, double now) {
  const auto index = index_object(value);
  if (!index) return std::nullopt;
  const auto g = first_number(*index, g_names);
  auto rate = first_number(*index, landing_rate_names);
  // A plain rate or vertical speed counts only beside a g-force; otherwise any logged event with a
  // vertical speed would pass for a landing.
  if (!rate && g) rate = first_number(*index, second_rate_names);
  // Written as a negated comparison so that NaN is turned away too, along with zero and rates of
  // 10000 or more.
  if (!rate || *rate == 0 || !(std::fabs(*rate) < 10000)) return std::nullopt;
  // The sign is dropped, since exports may give descent as negative: -180 and 180 both give 180.
  return LandingEvent{first_time(*index, time_names, now), std::fabs(*rate), g};
}

RecordAirport read_record_airport(const KeyIndex& index, Names code_names, Names object_names) {
  RecordAirport airport;
  const auto object = first_object(index, object_names);
  std::optional<std::string> code;
  // Only strings are taken here, so a name such as "destination" that holds an object is skipped
  // and left to the object lookup. The first text found ends the search.
  for (const std::string_view name : code_names) {
    const Json* value = index.find(name);
    if (value && value->is_string()) code = field_text(value->get_ref<const std::string&>());
    if (code) break;
  }
  if (!code && object) code = first_text(*object, airport_code_names);
  // The shape is checked once, after a code is picked. An airport whose code is refused may still
  // carry a name and a position.
  airport.code = shaped_code(code, 2, 8, false);
  if (object) {
    airport.name = first_text(*object, airport_name_names);
    airport.latitude = first_coordinate(*object, latitude_names, 90);
    airport.longitude = first_coordinate(*object, longitude_names, 180);
  }
  return airport;
}

// The row holds either the finished record or a text that names the flight and the reason it was
// left out. The steps build on one another, so their order matters.
ReadRow read_volanta_record(const KeyIndex& index, const FleetMap& fleet, double now) {
  FlightRecord record;
  record.id = first_text(index, id_names);
  const std::string label = record.id.value_or("a flight");

  Track track = read_track(index, now);
  record.departure = first_time(index, departure_names, now);
  record.arrival = first_time(index, arrival_names, now);

  const auto read_event = [now](const Json& value) { return read_landing_event(value, now); };
  std::vector<LandingEvent> events = collect_landing_events(first_array(index, event_list_names), read_event);
  const std::vector<LandingEvent> final = final_landing(events);

  record.takeoff = first_time(index, takeoff_names, now);
  record.landing = first_time(index, landing_names, now);
  // The landing is the stated time, else the first touch of the final landing, else what the track
  // shows. The event has to be tried before infer_from_track, which fills only what is still
  // empty.
  if (!record.landing && !final.empty()) record.landing = final.front().t;
  infer_from_track(track, record.takeoff, record.landing);
  // The creation time is a last resort, used only when neither a departure, a takeoff nor a track
  // point gives a time.
  if (!record.departure && !record.takeoff && track.points.empty()) {
    record.departure = first_time(index, creation_names, now);
  }

  std::optional<double> block_from_times;
  // Only a positive span can serve as a reference; times out of order leave it empty.
  if (record.arrival && record.departure && *record.arrival - *record.departure > 0) {
    block_from_times = *record.arrival - *record.departure;
  }
  // Block time is the first choice as reference for the air time too, since the window reaches
  // down to a fifth of it; the span from takeoff to landing serves when block time is unknown.
  std::optional<double> air_reference = block_from_times;
  if (!air_reference && record.landing && record.takeoff) air_reference = *record.landing - *record.takeoff;
  record.airS = duration_member(index, air_time_names, air_reference);
  record.blockS = duration_member(index, block_time_names, block_from_times);

  record.status = first_text(index, status_names);
  // Left out only when nothing speaks for a flight: no takeoff, no air time and no landing event.
  // This must follow infer_from_track and the reading of the air time, or flights known only by
  // those would be refused.
  if (!record.takeoff && !record.airS && events.empty() && never_left(track, record.status)) {
    return label + ": never left the ground";
  }

  const auto aircraft = first_object(index, aircraft_names);
  record.registration = on_record_or_aircraft(index, aircraft, registration_names, first_text);
  record.typeCode =
      shaped_code(on_record_or_aircraft(index, aircraft, type_code_names, first_text), 2, 4, true);
  // The fleet is asked only when the export has no type code of the right shape. The registration
  // is looked up in upper case.
  if (!record.typeCode && record.registration) {
    const auto known = fleet.find(ascii_upper(*record.registration));
    if (known != fleet.end()) record.typeCode = known->second;
  }

  record.destination = read_record_airport(index, destination_code_names, destination_object_names);
  // Only an explicit false rules out a diversion: an empty flag also differs from false, so an
  // export without the flag still has its diversion members read.
  if (first_flag(index, diverted_names) != false) {
    RecordAirport diversion = read_record_airport(index, diversion_code_names, diversion_object_names);
    if (replaces_destination(diversion)) record.destination = std::move(diversion);
  }
  record.pictures = collect_picture_refs(first_array(index, picture_list_names), picture_cap);
  record.origin = read_record_airport(index, origin_code_names, origin_object_names);

  record.title = on_record_or_aircraft(index, aircraft, title_names, first_text);
  record.callsign = first_text(index, callsign_names);
  record.flightNumber = first_text(index, flight_number_names);
  record.airline = first_text(index, airline_names);
  record.route = first_text(index, route_names);
  record.simulator = first_text(index, simulator_names);

  const auto distance = first_number(index, distance_names);
  // A distance of zero is kept, while fuel of zero below is treated as not recorded. A value out
  // of range leaves the field empty and doesn't refuse the flight.
  if (distance && *distance >= 0 && *distance < 20000) record.distanceNm = distance;
  const auto fuel = first_number(index, fuel_names);
  if (fuel && *fuel > 0) record.fuelUsed = fuel;

  if (!final.empty()) {
    // The first touch gives the landing's rate and g-force, and each later one counts as a bounce:
    // three events make two bounces. Without a g-force on the event, the record's own is used.
    record.landingFpm = final.front().rateFpm;
    record.landingG = final.front().g ? final.front().g : first_number(index, g_names);
    record.bounces = static_cast<std::uint32_t>(final.size() - 1);
  } else {
    if (const auto rate = first_number(index, landing_rate_names)) record.landingFpm = std::fabs(*rate);
    record.landingG = first_number(index, g_names);
  }

  // The points are moved, not copied, so this comes after the last use of the track and before
  // record_start, which is handed the completed record.
  record.track = std::move(track.points);
  const auto start = record_start(record);
  // A flight needs a start that can be believed against the current time; without one it is
  // refused even if all else was read.
  if (!start || !plausible_moment(*start, now)) return label + ": no time that can be read";
  return record;
}

// None means the value isn't a flight and can be passed over quietly; a flight that was refused
// comes back as a row with its reason.
std::optional<ReadRow> read_volanta_item(const Json& value, const FleetMap& fleet, double now) {
  const auto index = index_object(value);
  if (!index || index->empty() || !is_candidate(*index)) return std::nullopt;
  return read_volanta_record(*index, fleet, now);
}

}  // namespace tbn::transfer
