// The registration look-up: what the registration service (adsbdb) knows of an aircraft, for the
// hangar's form. It stores nothing.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/commands.h"
#include "core/record.h"
#include "core/runtime.h"

namespace tbn::hangar {

inline constexpr std::uint64_t kAdsbdbBodyCap = 65'536;

struct AircraftLookup {
  std::string registration;
  std::optional<std::string> aircraftType;
  std::optional<std::string> model;
  std::optional<std::string> airline;

  static constexpr auto describe() {
    using namespace rec;
    using A = AircraftLookup;
    return record("AircraftLookup", member("registration", &A::registration),
                  member("aircraftType", &A::aircraftType), member("model", &A::model),
                  member("airline", &A::airline));
  }
};

// The service's base address with every trailing "/" removed: the build setting, unless the test
// harness moved it to a fake.
std::string adsbdb_url();
void set_adsbdb_url(std::string base);

// The service's answer read: none when it holds no usable registration.
std::optional<AircraftLookup> adsbdb_aircraft(const nlohmann::ordered_json& document);

// GET /v0/aircraft/<registration>: the aircraft, null when the service doesn't know it, or the
// sentence the pilot is told.
boost::asio::awaitable<app::Result<std::optional<AircraftLookup>>> look_up_aircraft(Runtime& runtime,
                                                                                    std::string registration);

void register_registration_commands(app::Commands& commands);

}  // namespace tbn::hangar
