/*
 * Asks the simulator for an airport's runways, taxiways, stands and jetways and turns the answer
 * into a Layout. airport_layout first tries layout_known, which settles the key and looks in the
 * cache; failing that, a blocking query feeds each message to take_layout_message. That gathers
 * raw records in a LayoutDecode until the end marker, when build_layout resolves the references
 * between them. layout_heard then wraps the outcome and caches lasting answers in a map shared by
 * all callers behind cache_mutex.
 */
#include "sim/layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "airports/airports.h"
#include "app/app.h"
#include "app/state.h"
#include "sim/facility.h"
#include "sim/simconnect_decode.h"
#include "sim/simconnect_loop.h"
#include "sim/simconnect_types.h"

namespace tbn::sim {

using simconnect::real32_or_zero;
using simconnect::real64_or_zero;
using simconnect::word_or_zero;

// The order of the fields fixes the byte offsets that take_layout_message reads, and each OPEN
// needs its CLOSE. Adding, removing or moving a field means changing those offsets and the sizes
// in smallest() too.
const std::array<std::string_view, 50> kLayoutFields = {
    "OPEN AIRPORT",
    "LATITUDE",
    "LONGITUDE",
    "ALTITUDE",
    "OPEN RUNWAY",
    "LATITUDE",
    "LONGITUDE",
    "HEADING",
    "LENGTH",
    "WIDTH",
    "SURFACE",
    "PRIMARY_NUMBER",
    "PRIMARY_DESIGNATOR",
    "SECONDARY_NUMBER",
    "SECONDARY_DESIGNATOR",
    "CLOSE RUNWAY",
    "OPEN TAXI_POINT",
    "TYPE",
    "BIAS_X",
    "BIAS_Z",
    "CLOSE TAXI_POINT",
    "OPEN TAXI_PATH",
    "TYPE",
    "WIDTH",
    "LEFT_HALF_WIDTH",
    "RIGHT_HALF_WIDTH",
    "CENTER_LINE",
    "START",
    "END",
    "NAME_INDEX",
    "CLOSE TAXI_PATH",
    "OPEN TAXI_NAME",
    "NAME",
    "CLOSE TAXI_NAME",
    "OPEN TAXI_PARKING",
    "TYPE",
    "NAME",
    "SUFFIX",
    "NUMBER",
    "HEADING",
    "RADIUS",
    "BIAS_X",
    "BIAS_Z",
    "CLOSE TAXI_PARKING",
    "OPEN JETWAY",
    "PARKING_GATE",
    "PARKING_SUFFIX",
    "PARKING_SPOT",
    "CLOSE JETWAY",
    "CLOSE AIRPORT",
};

namespace {

// Positions use a sphere of this radius, on which one degree of latitude is about 111,195 metres.
constexpr double kEarthRadiusM = 6371000;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr std::size_t kNameBytes = 32;

// The record types as they stand at facility::kType in a data message.
enum Record : std::uint32_t {
  kAirport = 0,
  kRunway = 1,
  kTaxiPoint = 14,
  kParking = 15,
  kTaxiPath = 16,
  kTaxiName = 17,
  kJetway = 18,
};

std::int32_t int32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Same bits read as signed, so 0xFFFFFFFF becomes -1, which item() then refuses as an index.
  return static_cast<std::int32_t>(word_or_zero(bytes, offset));
}

// The smallest message that carries the record whole.
std::size_t smallest(std::uint32_t type) {
  // Each size is the 40 bytes before the values plus the fields asked for: a runway has two 8-byte
  // and eight 4-byte fields, so 40 + 48 = 88. A taxi name may be cut short, so only the 40 are
  // required. Zero marks a type that isn't gathered here.
  switch (type) {
    case kRunway:
      return 88;
    case kTaxiPoint:
    case kJetway:
      return 52;
    case kParking:
    case kTaxiPath:
      return 72;
    case kTaxiName:
      return 40;
    default:
      return 0;
  }
}

template <class T>
void append(std::vector<T>& list, T value) {
  // Records past the bound are dropped silently, which limits what one answer can make the process
  // hold.
  if (list.size() < facility::kMostRecords) list.push_back(std::move(value));
}

template <class T>
void put_at(std::vector<std::optional<T>>& list, std::size_t index, T value) {
  // Grows the list as far as the index, leaving empty slots for records not yet heard, so records
  // may come in any order. A repeated index replaces the earlier record. Callers must bound the
  // index first, as it sets the size allocated.
  if (list.size() < index + 1) list.resize(index + 1);
  list[index] = std::move(value);
}

template <class T>
const T* item(const std::vector<std::optional<T>>& list, std::int64_t index) {
  // Negative, too large and never filled all give null, so callers can pass the simulator's
  // indexes unchecked. The pointer lasts only until the list is changed.
  if (index < 0 || static_cast<std::uint64_t>(index) >= list.size()) return nullptr;
  const auto& slot = list[static_cast<std::size_t>(index)];
  return slot ? &*slot : nullptr;
}

// Bytes up to the first zero, at most 32 and within the message, as text.
std::string taxi_name(std::span<const std::uint8_t> values) {
  auto bytes = values.first(std::min(values.size(), kNameBytes));
  bytes = bytes.first(static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), 0) - bytes.begin()));
  // read_text_field is given a full-width field, so the name is copied into a zeroed one.
  // kTextField must not be smaller than kNameBytes, or the copy would overrun.
  std::vector<std::uint8_t> field(simconnect::kTextField, 0);
  std::copy(bytes.begin(), bytes.end(), field.begin());
  return simconnect::read_text_field(field, 0).value_or("");
}

// Turns metres east and north of the airport's reference point into [longitude, latitude]. A
// bias_z of 111.2 gives about 0.001 degrees of latitude; the same bias_x at 60 degrees north gives
// about 0.002 of longitude, as the cosine there is 0.5.
std::array<double, 2> place(const TaxiPointRecord& point, double lat, double lon) {
  return {lon + point.bias_x / (kEarthRadiusM * std::cos(lat * kRadiansPerDegree)) * kDegreesPerRadian,
          lat + point.bias_z / kEarthRadiusM * kDegreesPerRadian};
}

// Types without a word here make path_from_facility leave the path out.
std::optional<std::string_view> path_kind(std::int32_t type) {
  switch (type) {
    case 1:
      return "taxi";
    case 3:
      return "parking";
    case 4:
      return "path";
    case 5:
      return "closed";
    case 8:
      return "line";
    default:
      return std::nullopt;
  }
}

std::mutex cache_mutex;
std::map<std::string, LayoutAnswer, std::less<>> layout_cache;

// Leaves `from` and the layout unset; `why` carries the reason.
LayoutAnswer no_layout(std::optional<std::string> code, std::string why) {
  LayoutAnswer answer;
  answer.code = std::move(code);
  answer.why = std::move(why);
  return answer;
}

}  // namespace

// Takes one message and returns nullopt while more are wanted. A string ends the query as a
// failure, a Layout as a success. Messages that are too short or of another kind are skipped, so
// one odd message doesn't spoil the answer.
std::optional<LayoutOutcome> take_layout_message(LayoutDecode& decode, std::span<const std::uint8_t> message,
                                                 std::string_view key) {
  const std::size_t n = message.size();
  if (n < 12) return std::nullopt;
  const std::uint32_t kind = word_or_zero(message, simconnect::at::id);
  if (kind == facility::kException) return fmt::format("the sim couldn't say what's at {}", key);
  if (kind == facility::kDataEnd) {
    // layout_heard recognises this sentence by its opening words and caches it, so the two have to
    // change together.
    if (!decode.airport_seen) return fmt::format("the sim doesn't know {}", key);
    return build_layout(decode, key);
  }
  if (kind != facility::kData || n < 40) return std::nullopt;
  const std::uint32_t type = word_or_zero(message, facility::kType);
  if (type == kAirport) {
    decode.ref_lat = real64_or_zero(message, facility::kValues);
    decode.ref_lon = real64_or_zero(message, facility::kValues + 8);
    // 56 is the 40 bytes before the values plus two 8-byte coordinates; the altitude after them
    // isn't read. Without a valid reference point nothing could be placed, so the airport then
    // counts as unknown.
    decode.airport_seen = n >= 56 && on_the_globe(decode.ref_lat, decode.ref_lon);
    return std::nullopt;
  }
  if (smallest(type) == 0 || n < smallest(type)) return std::nullopt;
  const auto values = message.subspan(facility::kValues);
  // Runways, paths and jetways are simply appended, since no other record refers to them by index.
  switch (type) {
    case kRunway:
      append(decode.runways,
             RunwayRecord{real64_or_zero(values, 0), real64_or_zero(values, 8), real32_or_zero(values, 16),
                          real32_or_zero(values, 20), real32_or_zero(values, 24), int32(values, 28),
                          int32(values, 32), int32(values, 36), int32(values, 40), int32(values, 44)});
      return std::nullopt;
    case kTaxiPath:
      append(decode.paths,
             TaxiPathRecord{int32(values, 0), real32_or_zero(values, 4), real32_or_zero(values, 8),
                            real32_or_zero(values, 12), int32(values, 16), int32(values, 20),
                            int32(values, 24), word_or_zero(values, 28)});
      return std::nullopt;
    case kJetway:
      append(decode.jetways, JetwayRecord{int32(values, 0), int32(values, 4), int32(values, 8)});
      return std::nullopt;
    default:
      break;
  }
  // Points, stands and names are referred to by index, so their slot matters. With three points
  // held, a list item with index 7 goes to slot 7 and leaves 3 to 6 empty; a record not marked as
  // a list item goes to slot 3.
  auto at = [&](std::size_t length) {
    return word_or_zero(message, facility::kIsListItem) == 1
               ? static_cast<std::size_t>(word_or_zero(message, facility::kItemIndex))
               : length;
  };
  if (type == kTaxiPoint) {
    const std::size_t i = at(decode.points.size());
    // The bound is checked before put_at, as one wild index would otherwise resize the list to
    // billions of slots.
    if (i <= facility::kLargestItemIndex)
      put_at(decode.points, i, TaxiPointRecord{real32_or_zero(values, 4), real32_or_zero(values, 8)});
  } else if (type == kParking) {
    const std::size_t i = at(decode.parking.size());
    if (i <= facility::kLargestItemIndex)
      put_at(decode.parking, i, read_parking_record(values.first(kParkingRecordBytes)));
  } else if (type == kTaxiName) {
    const std::size_t i = at(decode.names.size());
    if (i <= facility::kLargestItemIndex) put_at(decode.names, i, taxi_name(values));
  }
  return std::nullopt;
}

// Runs once the end marker is in, because paths and jetways may point at records that arrived
// after them.
Layout build_layout(const LayoutDecode& decode, std::string_view key) {
  // The first stand of each gate, suffix and number, so that the jetways find theirs in one pass
  // however many of both the simulator sent.
  using StandKey = std::tuple<std::int64_t, std::int32_t, std::int64_t>;
  std::map<StandKey, std::size_t> first_stand;
  if (!decode.jetways.empty()) {
    for (std::size_t i = 0; i < decode.parking.size(); ++i) {
      // emplace keeps an existing entry, so the first of several equal stands wins.
      if (const auto& p = decode.parking[i]) first_stand.emplace(StandKey{p->name, p->suffix, p->number}, i);
    }
  }
  std::set<std::size_t> with_jetway;
  for (const auto& jetway : decode.jetways) {
    // The jetway's spot is tried first as an index into the stands, and counts only if that
    // stand's name and suffix agree. Otherwise it is taken as a stand number. For gate 12, suffix
    // 0, spot 7: slot 7 if it holds a stand named 12 with suffix 0, else the first stand 12,
    // suffix 0, number 7.
    const auto* stand = item(decode.parking, jetway.spot);
    if (stand && static_cast<std::int64_t>(stand->name) == jetway.gate && stand->suffix == jetway.suffix) {
      with_jetway.insert(static_cast<std::size_t>(jetway.spot));
      continue;
    }
    if (jetway.spot < 0) continue;
    if (const auto found = first_stand.find(StandKey{jetway.gate, jetway.suffix, jetway.spot});
        found != first_stand.end())
      with_jetway.insert(found->second);
  }
  Layout layout;
  layout.code = std::string(key);
  layout.lat = decode.ref_lat;
  layout.lon = decode.ref_lon;
  // The index here is the slot in the decoded list, which is what with_jetway holds. Skipped
  // stands make it differ from the position in layout.spots.
  for (std::size_t i = 0; i < decode.parking.size(); ++i) {
    if (!decode.parking[i]) continue;
    auto spot = spot_from_parking(*decode.parking[i], decode.ref_lat, decode.ref_lon);
    if (!spot) continue;
    layout.spots.push_back({std::move(spot->kind), std::move(spot->name), spot->lat, spot->lon, spot->heading,
                            spot->radiusM, with_jetway.contains(i)});
  }
  for (const auto& record : decode.paths) {
    if (auto path = path_from_facility(record, decode)) layout.paths.push_back(std::move(*path));
  }
  for (const auto& record : decode.runways) {
    if (auto runway = runway_from_facility(record)) layout.runways.push_back(std::move(*runway));
  }
  return layout;
}

// 9 with designator 1 gives "09L", and 38 with designator 0 gives "NE". Values outside the known
// ranges add nothing, so the name may be empty.
std::string runway_end_name(std::int32_t number, std::int32_t designator) {
  constexpr std::array<std::string_view, 8> kCompass = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
  constexpr std::array<std::string_view, 6> kDesignators = {"L", "R", "C", "W", "A", "B"};
  std::string name;
  if (number >= 1 && number <= 36) {
    name = fmt::format("{:02}", number);
  } else if (number >= 37 && number <= 44) {
    name = kCompass[static_cast<std::size_t>(number - 37)];
  }
  if (designator >= 1 && designator <= 6) name += kDesignators[static_cast<std::size_t>(designator - 1)];
  return name;
}

std::optional<LayoutRunway> runway_from_facility(const RunwayRecord& r) {
  constexpr std::array<std::int32_t, 13> kSoft = {1, 3, 5, 6, 7, 8, 9, 11, 12, 13, 14, 21, 22};
  // Runways with these surfaces are left out of the layout altogether.
  if (r.surface == 2 || (r.surface >= 26 && r.surface <= 31)) return std::nullopt;
  if (!on_the_globe(r.lat, r.lon) || !std::isfinite(r.heading) || !std::isfinite(r.length) ||
      !std::isfinite(r.width))
    return std::nullopt;
  // Any surface not in the list counts as hard, unknown numbers included.
  const bool soft = std::find(kSoft.begin(), kSoft.end(), r.surface) != kSoft.end();
  return LayoutRunway{r.lat,
                      r.lon,
                      normal_heading(r.heading),
                      r.length,
                      r.width,
                      soft ? "soft" : "hard",
                      {runway_end_name(r.primary_number, r.primary_designator),
                       runway_end_name(r.secondary_number, r.secondary_designator)}};
}

std::optional<TaxiPath> path_from_facility(const TaxiPathRecord& r, const LayoutDecode& decode) {
  const auto kind = path_kind(r.type);
  if (!kind) return std::nullopt;
  std::optional<TaxiPointRecord> end;
  // The end of a parking path is an index into the stands, while its start is a taxi point like
  // any other. If no such stand was heard, the end is tried as a taxi point.
  if (*kind == "parking") {
    if (const auto* stand = item(decode.parking, r.end)) end = TaxiPointRecord{stand->bias_x, stand->bias_z};
  }
  if (!end) {
    if (const auto* point = item(decode.points, r.end)) end = *point;
  }
  const auto* start = item(decode.points, r.start);
  // A path with an end that can't be found is dropped, not drawn to a made-up place.
  if (!end || !start) return std::nullopt;
  for (const float v : {start->bias_x, start->bias_z, end->bias_x, end->bias_z})
    if (!std::isfinite(v)) return std::nullopt;

  const double left = r.left_half_width;
  const double right = r.right_half_width;
  // The two halves count only when both are positive and differ by at least a centimetre. Left 5
  // and right 8 give width 13 and offset 1.5, positive towards the wider right side. Otherwise the
  // path's own width is used with no offset.
  const bool even = left <= 0 || right <= 0 || std::abs(left - right) < 0.01;
  double width = even ? static_cast<double>(r.width) : left + right;
  // A NaN half makes the comparisons above false and reaches the sum, so width and offset are both
  // checked and fall back to 0.
  if (!std::isfinite(width) || width < 0) width = 0;
  const double offset = even ? 0 : (right - left) * 0.5;

  TaxiPath path;
  path.kind = std::string(*kind);
  path.widthM = width;
  path.offsetM = std::isfinite(offset) ? offset : 0;
  path.centreLine = r.centre_line != 0;
  // Widened to 64 bits so that a large unsigned index stays large and is refused, not turned
  // negative. An unnamed path keeps its name unset.
  if (const auto* name = item(decode.names, static_cast<std::int64_t>(r.name_index));
      name && !name->empty()) {
    path.name = *name;
  }
  path.from = place(*start, decode.ref_lat, decode.ref_lon);
  path.to = place(*end, decode.ref_lat, decode.ref_lon);
  return path;
}

LayoutOutcome facility_layout_query(const std::filesystem::path& library, const std::string& key) {
  LayoutDecode decode;
  std::optional<LayoutOutcome> outcome;
  const FacilityQuery query{"Tailbeacon (layout)", kLayoutFields, key, std::chrono::seconds(30)};
  // The handler runs inside this call, so it can refer to the locals. It says done only once
  // outcome is set, which is why outcome can be dereferenced at the end when there was no failure.
  auto failure = facility_query(library, query, [&](std::span<const std::uint8_t> message) {
    outcome = take_layout_message(decode, message, key);
    return outcome ? Heard::done : Heard::go_on;
  });
  if (failure) return std::move(*failure);
  return std::move(*outcome);
}

// Returns why there is no point in asking, or nullopt to go ahead. A simulator that hasn't given
// its name yet is let through.
std::optional<std::string> layout_sim_check(const state::Store& store) {
  const auto [sim, name] = store.read([](const state::State& s) { return std::pair(s.sim, s.simName); });
  if (sim == state::SimStatus::closed) return "the sim isn't running";
  if (wire_session_open.load() || (name && !name->starts_with("MSFS"))) {
    return "only MSFS says how its airports are laid out";
  }
  return std::nullopt;
}

// Returns either a finished answer or, as the string, the key still to be asked for. A given code
// wins over the position, which is used only when both coordinates are there.
std::variant<LayoutAnswer, std::string> layout_known(const state::Store& store,
                                                     std::optional<std::string> code,
                                                     std::optional<double> lat, std::optional<double> lon) {
  if (!code && lat && lon) {
    if (auto place = airports::nearest_airport(*lat, *lon)) code = std::move(place->code);
  }
  std::string key = code ? airport_key(*code) : std::string();
  // Also catches a code with no letters or digits in it, which would make an empty key.
  if (key.empty()) return no_layout(std::nullopt, "no airport there");
  {
    // The cache comes before the check on the simulator, so a layout heard earlier is still given
    // after the simulator has closed.
    const std::lock_guard lock(cache_mutex);
    if (auto it = layout_cache.find(key); it != layout_cache.end()) return it->second;
  }
  // This reason isn't cached, since it may change as soon as a simulator starts.
  if (auto why = layout_sim_check(store)) return no_layout(key, std::move(*why));
  return key;
}

// Timeouts, load errors and the like are returned but not stored, so the next request tries again.
// When `from` is unset, `why` has been set above, so it can be dereferenced in the test.
LayoutAnswer layout_heard(const std::string& key, LayoutOutcome outcome) {
  LayoutAnswer answer;
  answer.code = key;
  if (auto* layout = std::get_if<Layout>(&outcome)) {
    answer.from = "sim";
    answer.layout = std::move(*layout);
  } else {
    answer.why = std::move(std::get<std::string>(outcome));
  }
  // The simulator's word stands for the rest of the process; anything else is asked again.
  if (answer.from || answer.why->starts_with("the sim doesn't know")) {
    const std::lock_guard lock(cache_mutex);
    // Two requests for the same airport may overlap; the later answer then replaces the earlier.
    layout_cache.insert_or_assign(key, answer);
  }
  return answer;
}

namespace {

boost::asio::awaitable<LayoutOutcome> ask_layout(app::App& app, std::string key) {
  const std::filesystem::path library = simconnect::find_simconnect_dll();
  // Library and key are copied into the work, which runs away from this coroutine.
  auto query = [library, key] { return facility_layout_query(library, key); };
  // Anything thrown by the query becomes a failure sentence, so callers handle one kind of
  // outcome.
  try {
    co_return co_await app.runtime().blocking(std::move(query));
  } catch (const std::exception& e) {
    co_return std::string(e.what());
  }
}

}  // namespace

boost::asio::awaitable<LayoutAnswer> airport_layout(app::App& app, std::optional<std::string> code,
                                                    std::optional<double> lat, std::optional<double> lon) {
  auto known = layout_known(app.state<state::Store>(), std::move(code), lat, lon);
  if (auto* answer = std::get_if<LayoutAnswer>(&known)) co_return std::move(*answer);
  const std::string key = std::get<std::string>(std::move(known));
  // No lock is held while waiting, which can last as long as the query's 30 seconds.
  auto outcome = co_await ask_layout(app, key);
  co_return layout_heard(key, std::move(outcome));
}

}  // namespace tbn::sim
