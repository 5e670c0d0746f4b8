// What the airports ask of the modules above them, defined there: the weather's fetches and
// conditions rating for the airport panel (weather/airport_weather.cpp).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <span>

#include "airports/airports.h"

namespace tbn {
class Runtime;
}

namespace tbn::airports {

struct Heard;
class HeardSources;

// The weather module's own fetches, as the hearing asks them.
std::shared_ptr<HeardSources> weather_sources(Runtime& runtime);
// The flying-conditions rating of what was heard, on the runways as the answer marks them: the
// answer's "conditions".
nlohmann::json heard_conditions(const Heard& heard, std::span<const Runway> runways);

}  // namespace tbn::airports
