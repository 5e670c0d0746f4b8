// Facility queries: MSFS's airport data (parking, layout), asked for through a short-lived client
// of the SimConnect client library of its own, beside the connection loop's client.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "sim/simconnect_dll.h"

namespace tbn::sim {

// The entry points a facility query calls.
struct FacilityCalls {
  using Handle = void*;
  simconnect::HResult (*open)(Handle* handle, const char* name, void* window, std::uint32_t user_event,
                              void* event_handle, std::uint32_t config_index);
  simconnect::HResult (*close)(Handle handle);
  simconnect::HResult (*get_next_dispatch)(Handle handle, std::uint8_t** data, std::uint32_t* size);
  simconnect::HResult (*add_to_facility_definition)(Handle handle, std::uint32_t definition,
                                                    const char* field);
  simconnect::HResult (*request_facility_data)(Handle handle, std::uint32_t definition, std::uint32_t request,
                                               const char* icao, const char* region);
};

// What a handler makes of one message: go on, or the query is over (the handler keeps its result).
enum class Heard { go_on, done };
using FacilityHandler = std::function<Heard(std::span<const std::uint8_t> message)>;

struct FacilityQuery {
  std::string_view client_name;
  std::span<const std::string_view> fields;  // added in order to definition 1
  std::string code;
  std::chrono::milliseconds timeout;
};

// Loads the library at `library`, opens a client, defines the fields, asks for the code's data and
// hands each message to `handler` until it is done. None when the handler ended the query, else
// the failure text. Refuses at once while the pipe client reads the simulator.
std::optional<std::string> facility_query(const std::filesystem::path& library, const FacilityQuery& query,
                                          const FacilityHandler& handler);
// The same over entry points already bound, from the open on.
std::optional<std::string> run_facility_query(const FacilityCalls& calls, const FacilityQuery& query,
                                              const FacilityHandler& handler);

// Message kinds and places of the facility data.
namespace facility {
inline constexpr std::uint32_t kException = 1;
inline constexpr std::uint32_t kData = 28;
inline constexpr std::uint32_t kDataEnd = 29;
inline constexpr std::size_t kType = 24;
inline constexpr std::size_t kIsListItem = 28;
inline constexpr std::size_t kItemIndex = 32;
inline constexpr std::size_t kValues = 40;
// The largest item index a list record may name, and so the most records any one list of an
// answer holds: far above the busiest airport, and a bound on what a peer can make a query keep.
inline constexpr std::size_t kLargestItemIndex = 100000;
inline constexpr std::size_t kMostRecords = kLargestItemIndex + 1;
}  // namespace facility

// An airport's key: trimmed, upper-cased, its first eight ASCII letters and digits.
std::string airport_key(std::string_view code);

}  // namespace tbn::sim
