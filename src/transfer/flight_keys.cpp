/*
 * Decides whether two flights are the same one by comparing their FlightKeys. record_key makes a
 * key from an import candidate and entry_key from an entry of the logbook's index, so keys_match
 * can compare either with either. A shared id settles it; otherwise day_only_match takes the pairs
 * where one side knows only its date, and timed_match the rest. same_flight offers the same test
 * to the logbook for two of its entries.
 */
#include "transfer/flight_keys.h"

#include <algorithm>
#include <cmath>

#include "core/helpers.h"
#include "logbook/neighbours.h"
#include "transfer/export_entries.h"

namespace tbn::transfer {
namespace {

constexpr double near_nm = 5;
constexpr double day_s = 86400;

bool has_code(const std::optional<KeyEnd>& end) {
  return end && end->code;
}

// Codes equal but for case, or both positions known and within 5 nm.
bool ends_agree(const KeyEnd& a, const KeyEnd& b) {
  if (a.code && b.code && ascii_upper(*a.code) == ascii_upper(*b.code)) return true;
  return !std::isnan(a.latitude) && !std::isnan(b.latitude) &&
         distance_nm(a.latitude, a.longitude, b.latitude, b.longitude) <= near_nm;
}

std::optional<KeyEnd> place_end(const std::optional<airports::Place>& place) {
  if (!place) return std::nullopt;
  return KeyEnd{place->code, place->latitude, place->longitude};
}

// Days are cut at multiples of 86400 s, so 90000 and 170000 both fall on day 1. With no time of
// day to go by, both ends must have codes on both sides and agree.
bool day_only_match(const FlightKey& a, const FlightKey& b) {
  if (std::floor(a.start / day_s) != std::floor(b.start / day_s)) return false;
  if (!has_code(a.origin) || !has_code(b.origin) || !ends_agree(*a.origin, *b.origin)) return false;
  return has_code(a.destination) && has_code(b.destination) && ends_agree(*a.destination, *b.destination);
}

bool timed_match(const FlightKey& a, const FlightKey& b) {
  // A time missing from b is taken as a's own, so the gap alone can't keep the two apart.
  const double b_start = std::isnan(b.start) ? a.start : b.start;
  const double b_end = std::isnan(b.end) ? a.end : b.end;
  const double overlap = std::min(a.end, b_end) - std::max(a.start, b_start);
  const double a_length = a.end - a.start;
  const double b_length = b_end - b_start;
  // Merely touching isn't enough for two flights of a second or more: 1000 to 4600 and 4600 to
  // 8000 don't match. A flight without length can only touch, so it passes on to the ends.
  if (overlap < 0 || (a_length >= 1 && b_length >= 1 && !(overlap > 0))) return false;
  // A flight diverted in one record and not in the other: same when they mostly share their time.
  const auto mostly_shared = [&] {
    // Times 0 to 3600 and 1800 to 9000 share 1800 s, half of the shorter flight, which is just
    // enough. The floor of one second avoids dividing by zero.
    const double shorter = std::min(a_length, std::isnan(b_length) ? a_length : b_length);
    return overlap / std::max(shorter, 1.0) >= 0.5;
  };
  // Codes known on both sides and disagreeing call for mostly shared time; a code missing on
  // either side doesn't count against the match.
  if (has_code(a.origin) && has_code(b.origin) && !ends_agree(*a.origin, *b.origin)) return mostly_shared();
  if (!has_code(a.destination) || !has_code(b.destination)) return true;
  return ends_agree(*a.destination, *b.destination) || mostly_shared();
}

}  // namespace

std::optional<double> plausible_start(const FlightRecord& record, double now) {
  const auto start = record_start(record);
  if (!start || !plausible_moment(*start, now)) return std::nullopt;
  return start;
}

std::optional<KeyEnd> key_airport(const std::optional<airports::Place>& found, const RecordAirport& read) {
  if (found) return place_end(found);
  if (read.code) return KeyEnd{ascii_upper(*read.code)};
  return std::nullopt;
}

std::optional<FlightKey> record_key(const Candidate& candidate, double now) {
  const FlightRecord& record = candidate.record;
  const auto start = plausible_start(record, now);
  if (!start) return std::nullopt;
  const auto end = record_end(record, now);
  if (!end) return std::nullopt;
  FlightKey key;
  key.origin = key_airport(candidate.departure, record.origin);
  key.destination = key_airport(candidate.arrival, record.destination);
  key.importKey = record.id;
  key.flightId = record.flightId;
  key.start = *start;
  key.end = *end;
  // True when the record gives none of the four times and only its fallback places it.
  key.dateOnly =
      !record.departure && !record.takeoff && !record.landing && !record.arrival && record.fallback;
  return key;
}

FlightKey entry_key(const logbook::Entry& entry) {
  FlightKey key;
  key.origin = place_end(entry.from);
  key.destination = place_end(entry.to);
  if (entry.imported) key.importKey = entry.imported->key;
  key.flightId = entry.id;
  key.start = entry.started;
  // A stop that is NaN or before the start fails the comparison, so the flight ends at its start.
  // When the start itself is NaN, the stop is kept for what it's worth.
  key.end = std::isnan(entry.started) || entry.stopped > entry.started ? entry.stopped : entry.started;
  return key;
}

bool keys_match(const FlightKey& a, const FlightKey& b) {
  // Equal ids win even over times that disagree, while differing ids decide nothing and leave it
  // to the tests below.
  if (a.flightId && b.flightId && *a.flightId == *b.flightId) return true;
  if (a.importKey && b.importKey && *a.importKey == *b.importKey) return true;
  if (a.dateOnly || b.dateOnly) return day_only_match(a, b);
  return timed_match(a, b);
}

}  // namespace tbn::transfer

namespace tbn::logbook {

bool same_flight(const Entry& a, const Entry& b) {
  return transfer::keys_match(transfer::entry_key(a), transfer::entry_key(b));
}

}  // namespace tbn::logbook
