// What makes two flights the same one, whatever recorded them: the ids they share, else their times
// and their two ends. The import marks duplicates with it, and the logbook uses it to find the
// imported copies of a flight that comes back from the account.
#pragma once

#include <limits>
#include <optional>
#include <string>

#include "airports/airports.h"
#include "logbook/records_index.h"
#include "transfer/import_helpers.h"
#include "transfer/import_record.h"
#include "transfer/import_text.h"

namespace tbn::transfer {

struct KeyEnd {
  std::optional<std::string> code;
  double latitude = std::numeric_limits<double>::quiet_NaN();
  double longitude = std::numeric_limits<double>::quiet_NaN();
};

struct FlightKey {
  std::optional<KeyEnd> origin;
  std::optional<KeyEnd> destination;
  std::optional<std::string> importKey;  // the other tracker's id of the flight
  std::optional<std::string> flightId;   // this program's id of the flight
  double start = 0;
  double end = 0;  // never before start
  bool dateOnly = false;
};

// The record's start when it is a plausible moment.
std::optional<double> plausible_start(const FlightRecord& record, double now = import_now());

// The found airport, else the record's own code (upper-cased, without a position), else none.
std::optional<KeyEnd> key_airport(const std::optional<airports::Place>& found, const RecordAirport& read);

// None for a flight that can't be placed in time.
std::optional<FlightKey> record_key(const Candidate& candidate, double now = import_now());

FlightKey entry_key(const logbook::Entry& entry);

bool keys_match(const FlightKey& a, const FlightKey& b);

}  // namespace tbn::transfer
