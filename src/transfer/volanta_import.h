// A flight of Volanta's data export read into a `FlightRecord`. The export's member names change
// between its versions and files, so every field is found through its list of accepted names. Pure:
// a parsed value and the export's fleet in, a record (or the sentence why not) out; only the clock
// bounds the times it takes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "transfer/import_record.h"
#include "transfer/import_text.h"
#include "transfer/key_index.h"

namespace tbn::transfer {

// Upper-case registration to upper-case type code, from the export's aircraft lists.
using FleetMap = std::unordered_map<std::string, std::string>;

inline constexpr std::array<std::string_view, 5> registration_names = {"planereg", "aircraftregistration",
                                                                       "registration", "reg", "tailnumber"};
inline constexpr std::array<std::string_view, 6> type_code_names = {
    "aircraftcode", "aircrafttypeicao", "aircrafticao", "icaotype", "aircrafttype", "typecode"};

// One element of an export's flight list: none when it isn't a flight at all (passed over without a
// word), else the record or the sentence that says why it can't be used.
std::optional<ReadRow> read_volanta_item(const Json& value, const FleetMap& fleet, double now = import_now());

// The record reader proper, on an element that looks like a flight.
ReadRow read_volanta_record(const KeyIndex& index, const FleetMap& fleet, double now = import_now());

RecordAirport read_record_airport(const KeyIndex& index, Names code_names, Names object_names);

std::optional<LandingEvent> read_landing_event(const Json& value, double now = import_now());

}  // namespace tbn::transfer
