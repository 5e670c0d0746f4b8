// What the airports ask of the modules above them, defined there: the weather's fetches and
// conditions rating for the airport panel (weather/airport_weather.cpp), and the route network's
// airlines for the map's marks (briefing/routes.cpp).
#pragma once

#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <unordered_map>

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

// How many airlines fly from each airport of the route network, counted in one pass over its lines.
std::unordered_map<std::string_view, std::size_t> airlines_by_airport();
// The route network's text as embedded, whose pages the marks let go of once made.
std::string_view route_network_text();

}  // namespace tbn::airports
