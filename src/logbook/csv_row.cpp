/*
 * Turns one stored flight into one comma-joined line of 36 cells. flight_export_texts settles the
 * departure and arrival moments, positions, fuel and ground heights first, each with its own
 * fallbacks, and then lays the cells out in the order of CSV_COLUMNS. Free text passes through
 * csv_cell on its way into the line, while numbers and times go in as formatted. A value the
 * flight lacks becomes an empty cell, so the columns after it keep their places. Nothing is shared
 * between calls: the result depends on the flight alone.
 */
#include "logbook/csv_row.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <span>
#include <vector>

#include "core/helpers.h"
#include "logbook/flight_time.h"
#include "logbook/neighbours.h"

namespace tbn::logbook {

namespace {

// The flight holds fuel in kilograms and the line gives pounds, so amounts are divided by this:
// 1000 kg becomes 2204.6.
constexpr double kKgPerLb = 0.45359237;

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The character starting at `at` and its length in bytes; a byte that starts no valid sequence
// stands alone (it is never white space).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1};
  // The lead byte alone tells the length. A continuation byte, 0x80..0xBF, can't lead and falls
  // through to 1.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length == 1 || at + length > text.size()) return {0xFFFD, 1};
  // The shift leaves just the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four. E2 80 89 starts as 0x02, grows to 0x80 and ends as 0x2009, a thin space.
  char32_t c = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (next & 0x3F);
  }
  return {c, length};
}

// Walks forward by whole characters, since white space may take several bytes. `begin` stays at
// the text's size until something visible is found, and `end` follows the last visible character,
// so inner spaces survive: " a b " gives 1 and 4, hence "a b". Text of white space alone leaves
// begin past end and comes back empty.
std::string_view trimmed(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto [c, length] = decode_at(text, at);
    if (!is_white_space(c)) {
      if (begin == text.size()) begin = at;
      end = at + length;
    }
    at += length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

// The view borrows the flight's string, so it may not outlive the flight.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

std::string utc_time_text(double moment) {
  return std::isfinite(moment) ? iso_utc_time(moment) : std::string{};
}

// The simulator's clock at a real moment, from the flight's (real time, offset) pairs.
std::optional<double> sim_time(std::span<const ClockMark> marks, double moment) {
  if (marks.empty()) return std::nullopt;
  // Before the first mark and after the last, the nearest offset holds unchanged; nothing is
  // extrapolated.
  if (moment <= marks.front().t) return moment + marks.front().offsetS;
  if (moment >= marks.back().t) return moment + marks.back().offsetS;
  for (std::size_t i = 1; i < marks.size(); ++i) {
    const ClockMark& a = marks[i - 1];
    const ClockMark& b = marks[i];
    if (moment < b.t) {
      // The offset moves linearly between two marks: with offset 0 at 100 and 10 at 200, the
      // moment 150 has share 0.5 and gives 155. The floor keeps the divisor above zero.
      const double share = (moment - a.t) / std::max(b.t - a.t, 1e-9);
      return moment + a.offsetS + (b.offsetS - a.offsetS) * share;
    }
  }
  // With finite marks only a NaN moment gets here, as it fails each comparison above; the sum
  // stays NaN and utc_time_text turns it into an empty cell.
  return moment + marks.back().offsetS;
}

std::string sim_time_text(std::span<const ClockMark> marks, double moment) {
  const auto time = sim_time(marks, moment);
  return time ? utc_time_text(*time) : std::string{};
}

// The ground height of the last track point at or before the moment, else of the first point.
std::string ground_at(std::span<const Point> points, double moment) {
  if (points.empty()) return {};
  const Point* found = &points.front();
  // Runs to the end without stopping early, so the points must be in time order for the latest one
  // to win. With points at 10, 20 and 30, the moment 25 takes the one at 20.
  for (const Point& point : points) {
    if (point.t <= moment) found = &point;
  }
  return decimal_text(found->gnd, 0);
}

struct Position {
  double lat;
  double lon;
};

// The origin's own coordinates win over the takeoff spot, and that over the first track point.
std::optional<Position> departure_position(const Logged& flight) {
  if (flight.origin) return Position{flight.origin->latitude, flight.origin->longitude};
  if (flight.takeoff) return Position{flight.takeoff->lat, flight.takeoff->lon};
  if (!flight.points.empty()) return Position{flight.points.front().lat, flight.points.front().lon};
  return std::nullopt;
}

// Mirrors departure_position from the other end: the destination, the touchdown, then the last
// track point.
std::optional<Position> arrival_position(const Logged& flight) {
  if (flight.destination) return Position{flight.destination->latitude, flight.destination->longitude};
  if (flight.touchdown) return Position{flight.touchdown->lat, flight.touchdown->lon};
  if (!flight.points.empty()) return Position{flight.points.back().lat, flight.points.back().lon};
  return std::nullopt;
}

bool burns_jet_fuel(const Logged& flight) {
  const auto kind = aircraft_kind(view_of(flight.model), view_of(flight.aircraft), flight.engines);
  using K = types::AircraftKind;
  return kind == K::bizjet || kind == K::jet || kind == K::wide || kind == K::quad;
}

// The score shows only beside a landing rate: a rate of 180 and a score of 87 read "landed 180
// fpm, 87/100". The closing part with the flight's id is always there, so the text is never empty.
std::string description(const Logged& flight) {
  std::vector<std::string> parts;
  if (flight.callsign) parts.push_back(*flight.callsign);
  if (flight.touchdown && flight.touchdown->rateFpm) {
    std::string landed = "landed " + decimal_text(*flight.touchdown->rateFpm, 0) + " fpm";
    if (flight.landingScore) landed += fmt::format(", {}/100", *flight.landingScore);
    parts.push_back(std::move(landed));
  }
  parts.push_back("Tailbeacon " + flight.id);
  return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

}  // namespace

std::string csv_cell(std::optional<std::string_view> text) {
  if (!text) return {};
  const std::string_view inner = trimmed(*text);
  if (inner.empty()) return {};
  std::string cell;
  // Tested after trimming, or a space before "=" would hide it. The apostrophe goes in before the
  // quoting, so it ends up inside the quotes: =A1,"x" becomes "'=A1,""x""".
  if (inner.front() == '+' || inner.front() == '-' || inner.front() == '=' || inner.front() == '@') {
    cell += '\'';
  }
  cell += inner;
  if (cell.find_first_of(",\"\n\r") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (const char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::optional<std::string> flight_export_texts(const Logged& flight) {
  if (!flight.origin && !flight.destination) return std::nullopt;

  const double departed = flight.takeoff ? flight.takeoff->t : flight.started;
  // Without a touchdown the flight arrives when it parked, and failing that when its record ended.
  const double arrived = flight.touchdown ? flight.touchdown->t
                         : flight.parked  ? *flight.parked
                                          : flight.ended;
  const auto from = departure_position(flight);
  const auto to = arrival_position(flight);

  std::string block_fuel;
  std::string used_fuel;
  if (flight.fuelStartKg) {
    block_fuel = decimal_text(*flight.fuelStartKg / kKgPerLb, 1);
    // A drop of 1 kg or less, or a gain from refuelling, leaves the used fuel blank. From 5000 to
    // 3200 kg, the block fuel is 11023.1 and the used fuel 3968.3.
    if (flight.fuelEndKg && *flight.fuelStartKg - *flight.fuelEndKg > 1) {
      used_fuel = decimal_text((*flight.fuelStartKg - *flight.fuelEndKg) / kKgPerLb, 1);
    }
  }
  std::string distance;
  if (flight.origin && flight.destination) {
    distance = decimal_text(distance_nm(flight.origin->latitude, flight.origin->longitude,
                                        flight.destination->latitude, flight.destination->longitude),
                            1);
  }
  std::string arrival_ground;
  if (flight.touchdown) {
    arrival_ground = ground_at(flight.points, flight.touchdown->t);
  } else if (!flight.points.empty()) {
    arrival_ground = decimal_text(flight.points.back().gnd, 0);
  }
  std::optional<std::string_view> runway_end;
  if (flight.touchdown && flight.touchdown->runway) runway_end = flight.touchdown->runway->end;
  // Takes the place by reference because the view points into its code; a parameter taken by value
  // would be gone before csv_cell reads it.
  const auto place_code = [](const std::optional<Place>& place) {
    return place ? std::optional<std::string_view>(place->code) : std::nullopt;
  };
  const auto place_name = [](const std::optional<Place>& place) {
    return place ? view_of(place->name) : std::nullopt;
  };

  // Position alone ties a value to its header, so a cell added, dropped or moved here needs the
  // same change in CSV_COLUMNS. Too few cells would still compile, with the missing ones blank at
  // the end. Longitude comes before latitude. Numbers skip csv_cell, which would put an apostrophe
  // before a negative longitude.
  const std::array<std::string, csv_columns> cells{
      csv_cell(view_of(flight.aircraft)),
      csv_cell(view_of(flight.model)),
      csv_cell(view_of(flight.registration)),
      csv_cell(flight.flightNumber ? view_of(flight.flightNumber) : view_of(flight.callsign)),
      {},
      {},
      {},
      block_fuel,
      {},
      used_fuel,
      burns_jet_fuel(flight) ? "1" : "",
      {},
      distance,
      decimal_text(flight.distanceNm, 1),
      csv_cell(place_code(flight.origin)),
      csv_cell(place_name(flight.origin)),
      {},
      from ? decimal_text(from->lon, 6) : "",
      from ? decimal_text(from->lat, 6) : "",
      ground_at(flight.points, departed),
      utc_time_text(departed),
      sim_time_text(flight.clock, departed),
      csv_cell(place_code(flight.destination)),
      csv_cell(place_name(flight.destination)),
      csv_cell(runway_end),
      to ? decimal_text(to->lon, 6) : "",
      to ? decimal_text(to->lat, 6) : "",
      arrival_ground,
      utc_time_text(arrived),
      sim_time_text(flight.clock, arrived),
      csv_cell(view_of(flight.route)),
      csv_cell(view_of(flight.sim)),
      csv_cell(description(flight)),
      {},
      {},
      {},
  };
  return fmt::format("{}", fmt::join(cells, ","));
}

}  // namespace tbn::logbook
