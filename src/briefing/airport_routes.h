// What the route network says of one airport: the airline routes from it (with, for a type the pilot
// names, which of them that type could fly and about how long each takes), and the airlines and
// aircraft families of its traffic for the weather scene. Pure functions of the carried tables; the
// commands run them on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "airports/airports.h"
#include "app/commands.h"
#include "briefing/routes.h"
#include "briefing/types.h"

namespace tbn::routes {

// The tables an answer reads: the embedded ones, or a test's own.
struct RouteTables {
  const RouteNetwork& network;
  const Keyed<AirlineEntry>& airlines;
  const Keyed<Fleet>& fleets;
  const Keyed<std::vector<std::string_view>>& families;
  const Keyed<TypePerformance>& performance;
  const std::unordered_map<std::string_view, std::pair<double, double>>& hubs;
  const std::unordered_set<std::string_view>& busiest;
  const airports::AirportTables& airports;
};

const RouteTables& embedded_route_tables();

struct RouteAircraft {
  std::string_view code;
  std::string_view name;
  std::string_view family;
  std::string_view familyName;
};

struct RouteType {
  std::string_view code;
  std::string_view name;
  std::string_view family;
  std::string_view familyName;
  std::optional<types::AircraftKind> kind;
  std::uint32_t airlines = 0;
};

struct AirportRoutes {
  std::string code;
  std::map<std::string, airports::AirportFacts, std::less<>> airports;
  // In the order the sorted routes first name them.
  std::vector<std::pair<std::string_view, const AirlineEntry*>> airlines;
  std::vector<Route> routes;
  std::optional<RouteAircraft> aircraft;
  std::vector<RouteType> types;
};

struct SceneAirline {
  std::string_view code;
  std::uint64_t w = 0;
  std::map<std::string_view, double> families;
  std::map<std::string_view, std::map<std::string_view, double>> kinds;
};

struct AirportScene {
  bool hub = false;
  std::vector<SceneAirline> airlines;
};

// Whether the type could fly the route for the airline, `nm` the unrounded distance.
bool could_fly(const RouteTables& tables, const TypePerformance& type, std::string_view airline,
               const airports::AirportFacts& origin, const airports::AirportFacts& destination, double nm);
// Gate-to-gate minutes, a multiple of 5 held to the unsigned 32-bit range (not a number gives 0).
std::uint32_t block_minutes(const TypePerformance& type, double nm);

// None when the airport table lacks the (trimmed, upper-cased) code.
std::optional<AirportRoutes> airport_routes(const RouteTables& tables, std::string_view code,
                                            std::optional<std::string_view> aircraft);
AirportScene airport_scene(const RouteTables& tables, std::string_view code);

std::string airport_routes_json(const AirportRoutes& answer);
std::string airport_scene_json(const AirportScene& scene);

// The commands' answers: the work on the blocking pool, its failures as the commands give them.
boost::asio::awaitable<app::Result<app::JsonText>> airport_routes_answer(app::App& app, std::string code,
                                                                         std::optional<std::string> aircraft);
boost::asio::awaitable<app::JsonText> airport_scene_answer(app::App& app, std::string code);

void register_route_commands(app::Commands& commands);

}  // namespace tbn::routes
