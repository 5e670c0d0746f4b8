/*
 * Turns the JSON values of a tracked flight into one record and back into JSON. The JSON is
 * reached through small lookups that answer a missing or mistyped member with nothing, so a
 * partial message yields a partial record instead of an error. read_volanta_flight settles the
 * airports first, because distances, progress and time to go are worked out from the origin, the
 * chosen arrival and the aircraft's position. No state is shared between calls apart from a
 * constant null value.
 */
#include "transfer/volanta_flight.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/helpers.h"
#include "core/text.h"
#include "plan/plan.h"

namespace tbn::volanta {
namespace {

constexpr std::size_t kTextMost = 120;
// Least sum of flown and remaining miles for which progress is given; it also keeps the division
// away from zero.
constexpr double kProgressAboveNm = 0.5;
// Slowest ground speed, in knots, from which a time to go is worked out, so the divisor is never
// near zero.
constexpr double kEteFromKt = 50;
// Words that name what the value is: the value stands in their place.
constexpr std::array<std::string_view, 8> kPlaceWords = {"Sid",   "Star",   "Gate",    "Name",
                                                         "Ocean", "Runway", "Airport", "Country"};

// The pointer leads into `object` and lasts no longer than it does. A member holding JSON null is
// found, so callers still check the type.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const Json& member_or_null(const Json& object, std::string_view key) {
  // Static because a reference to it is returned: a local null would be gone before the caller
  // read it.
  static const Json none;
  const Json* found = member(object, key);
  return found ? *found : none;
}

std::optional<std::string> text_of(const Json& object, std::string_view key) {
  return volanta_text(member_or_null(object, key));
}

// Takes JSON numbers only; digits held in a string give none.
std::optional<double> number_of(const Json& object, std::string_view key) {
  const Json* found = member(object, key);
  if (!found || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

struct Point {
  double lat;
  double lon;
};

// One coordinate without the other is no place, so the distances that need it stay empty.
std::optional<Point> point_of(const std::optional<VolantaAirport>& airport) {
  if (!airport || !airport->latitude || !airport->longitude) return std::nullopt;
  return Point{*airport->latitude, *airport->longitude};
}

std::optional<double> distance(const std::optional<Point>& a, const std::optional<Point>& b) {
  if (!a || !b) return std::nullopt;
  return plan::great_circle_nm(a->lat, a->lon, b->lat, b->lon);
}

template <class... Keys>
std::optional<std::string> first_text(const Json& object, Keys... keys) {
  // The fold runs from left to right and looks up a key only while nothing is found, so the order
  // of the arguments is the order of preference. A blank text counts as missing and passes the
  // turn to the next key.
  std::optional<std::string> found;
  ((found = found ? found : text_of(object, keys)), ...);
  return found;
}

}  // namespace

std::optional<std::string> volanta_text(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string trimmed = text::trim_text(value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return take_chars(trimmed, kTextMost);
}

std::optional<VolantaAirport> read_volanta_airport(const Json& airport, const Json& icao) {
  // Without an object there is no name or position, so such an airport can be shown but gives no
  // distances.
  if (!airport.is_object()) {
    auto code = volanta_text(icao);
    if (!code) return std::nullopt;
    return VolantaAirport{std::move(*code), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  }
  auto code = text_of(airport, "icaoCode");
  if (!code) code = volanta_text(icao);
  if (!code) return std::nullopt;
  return VolantaAirport{std::move(*code), text_of(airport, "iataCode"), text_of(airport, "name"),
                        number_of(airport, "latitude"), number_of(airport, "longitude")};
}

std::optional<std::string> volanta_time(const Json& value) {
  auto text = volanta_text(value);
  // The length is checked first because the loop below reads 19 characters without a check of its
  // own.
  if (!text || text->size() < 19) return std::nullopt;
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = (*text)[i];
    const bool fits = kShape[i] == 'd' ? c >= '0' && c <= '9' : c == kShape[i];
    if (!fits) return std::nullopt;
  }
  // Whatever follows the seconds is dropped: "2024-05-01T10:20:30.123Z" gives
  // "2024-05-01T10:20:30Z".
  return text->substr(0, kShape.size()) + "Z";
}

namespace {

// Splits the state into words and joins the detail to them. A missing or mistyped member counts as
// empty text, and only when both are empty is there no status.
std::optional<std::string> status_words(const Json& rich_status) {
  const Json* state_value = member(rich_status, "state");
  const std::string state = state_value && state_value->is_string() ? state_value->get<std::string>() : "";
  const Json* detail_value = member(rich_status, "value");
  const std::string value = detail_value && detail_value->is_string()
                                ? text::trim_text(detail_value->get_ref<const std::string&>())
                                : "";
  std::vector<std::string> words = text::capital_words(state);
  if (words.empty()) return value.empty() ? std::nullopt : std::optional<std::string>(value);
  if (words.size() == 1 && words[0] == "Offline") return "Sim not connected to Volanta";
  // A last word is replaced only when there is a value to stand in for it: "TaxiToRunway" alone
  // stays "Taxi to runway".
  const bool place_word =
      !value.empty() && std::find(kPlaceWords.begin(), kPlaceWords.end(), words.back()) != kPlaceWords.end();
  if (place_word) words.pop_back();
  std::string said;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) said += ' ';
    said += i == 0 ? words[i] : text::lower_text(words[i]);
  }
  if (value.empty()) return said;
  // A state that was a single place word has nothing left: "Gate" with "A12" gives just "A12".
  if (said.empty()) return value;
  // A value that took a word's place reads on after a space; otherwise it is set apart by a dot,
  // as in "Cruise · FL350".
  return said + (place_word ? " " : " \u00b7 ") + value;
}

}  // namespace

// Held to the length of the other texts, however long what the status is made of.
std::optional<std::string> volanta_status(const Json& rich_status) {
  auto said = status_words(rich_status);
  if (said) *said = take_chars(*said, kTextMost);
  return said;
}

std::optional<VolantaFlight> read_volanta_flight(const Json& flight, const Json& rich_status,
                                                 const Json& latest_position) {
  if (!flight.is_object()) return std::nullopt;
  VolantaFlight out;
  out.origin = read_volanta_airport(member_or_null(flight, "origin"), member_or_null(flight, "originIcao"));
  auto destination =
      read_volanta_airport(member_or_null(flight, "destination"), member_or_null(flight, "destinationIcao"));
  auto diversion = read_volanta_airport(member_or_null(flight, "diversionAirport"),
                                        member_or_null(flight, "diversionAirportIcao"));
  const Json* has_diverted = member(flight, "hasDiverted");
  // The flag alone isn't enough: without a readable diversion airport the planned destination
  // stays the arrival.
  out.diverted = has_diverted && has_diverted->is_boolean() && has_diverted->get<bool>() && diversion;
  out.arrival = out.diverted ? std::move(diversion) : std::move(destination);

  std::optional<Point> aircraft;
  if (auto lat = number_of(latest_position, "latitude"), lon = number_of(latest_position, "longitude");
      lat && lon)
    aircraft = Point{*lat, *lon};
  out.flownNm = distance(point_of(out.origin), aircraft);
  out.remainingNm = distance(aircraft, point_of(out.arrival));
  out.totalNm = distance(point_of(out.origin), point_of(out.arrival));
  // Measured against flown plus remaining, not the direct total, so a detour can't push it past 1:
  // 300 nm flown and 100 nm to go give 0.75.
  if (out.flownNm && out.remainingNm && *out.flownNm + *out.remainingNm > kProgressAboveNm)
    out.progress = std::clamp(*out.flownNm / (*out.flownNm + *out.remainingNm), 0.0, 1.0);
  const auto speed = number_of(latest_position, "groundSpeed");
  const Json* on_ground = member(latest_position, "onGround");
  const bool grounded = on_ground && on_ground->is_boolean() && on_ground->get<bool>();
  // 120 nm at 240 kt gives 30 minutes. A missing onGround counts as airborne.
  if (speed && *speed >= kEteFromKt && out.remainingNm && !grounded)
    out.eteMin = *out.remainingNm / *speed * 60;

  out.callsign = first_text(flight, "callsign", "flightNumber", "aircraftRegistration");
  out.flightNumber = text_of(flight, "flightNumber");
  out.registration = text_of(flight, "aircraftRegistration");
  out.route = text_of(flight, "atcRoute");
  // The nested lookup needs no checks, as a lookup in null gives null again.
  out.airline = text_of(member_or_null(member_or_null(flight, "aircraft"), "airline"), "name");
  out.aircraft = first_text(flight, "aircraftIcao", "aircraftTitle");
  out.alternate =
      read_volanta_airport(member_or_null(flight, "alternate"), member_or_null(flight, "alternateIcao"));

  out.status = volanta_status(rich_status);
  // Live depends on the state alone, so a flight can have a status made from the value and still
  // not be live.
  const Json* state = member(rich_status, "state");
  out.live = state && state->is_string() && !state->get_ref<const std::string&>().empty() &&
             state->get_ref<const std::string&>() != "Offline";

  out.departed = volanta_time(member_or_null(flight, "actualRealTimeDepartureTime"));
  // Off-blocks time stands in until there is a takeoff time.
  if (!out.departed) out.departed = volanta_time(member_or_null(flight, "actualRealTimeOffBlocksTime"));
  out.scheduledArrival = volanta_time(member_or_null(flight, "plannedArrivalTime"));
  return out;
}

Json flight_value(const std::optional<VolantaFlight>& flight) {
  if (!flight) return nullptr;
  return rec::parse(rec::to_text(*flight));
}

}  // namespace tbn::volanta
