#include "briefing/airport_routes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "core/record.h"
#include "core/text.h"
#include "plan/plan.h"

namespace tbn::routes {

namespace {

using boost::asio::awaitable;

constexpr std::size_t kSceneAirlines = 30;

// Rounded half away from zero, then held to the unsigned 32-bit range; not a number gives 0.
std::uint32_t held_count(double v) {
  const double rounded = std::round(v);
  if (!(rounded > 0)) return 0;
  if (rounded >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(rounded);
}

double distance_nm(const airports::AirportFacts& a, const airports::AirportFacts& b) {
  return plan::great_circle_nm(a.place.latitude, a.place.longitude, b.place.latitude, b.place.longitude);
}

double distance_nm(const airports::AirportFacts& a, const std::pair<double, double>& b) {
  return plan::great_circle_nm(a.place.latitude, a.place.longitude, b.first, b.second);
}

std::string normalised(std::string_view code) {
  return text::upper_text(text::trim_text(code));
}

// The airport's routes whose airline the airline table knows, in file order.
std::vector<Route> known_routes(const RouteTables& tables, std::string_view code) {
  std::vector<Route> routes;
  const auto lines = tables.network.find(code);
  if (lines == tables.network.end()) return routes;
  for (std::string_view line : lines->second) {
    for (Route& route : routes_of_line(line)) {
      if (tables.airlines.find(route.airline)) routes.push_back(std::move(route));
    }
  }
  return routes;
}

std::map<std::string, airports::AirportFacts, std::less<>> route_airports(const RouteTables& tables,
                                                                          std::string_view code,
                                                                          const std::vector<Route>& routes) {
  std::vector<std::string_view> codes{code};
  for (const Route& route : routes) codes.push_back(route.to);
  return tables.airports.airports_for_codes(codes);
}

void drop_unknown_destinations(std::vector<Route>& routes,
                               const std::map<std::string, airports::AirportFacts, std::less<>>& known) {
  std::erase_if(routes, [&](const Route& r) { return !known.contains(r.to); });
}

bool busier(const Route& a, const Route& b) {
  const auto key = [](const Route& r) {
    return std::tuple(r.historic.has_value(), r.rare, std::numeric_limits<std::uint32_t>::max() - r.count,
                      r.distanceNm, r.airline, r.to);
  };
  return key(a) < key(b);
}

std::vector<RouteType> route_types(const RouteTables& tables, const AirportRoutes& answer) {
  std::unordered_map<std::string_view, std::uint32_t> flying;
  for (const auto& [airline, entry] : answer.airlines) {
    if (const auto* families = tables.families.find(airline)) {
      for (std::string_view family : *families) ++flying[family];
    }
  }
  std::vector<RouteType> found;
  for (const auto& [code, performance] : tables.performance.rows) {
    const auto it = flying.find(performance.family);
    if (it == flying.end()) continue;
    std::string_view name = code;
    if (const auto* row = types::aircraft_type_by_code(code, std::nullopt)) {
      name = row->name;
    } else if (const auto* row = types::aircraft_family_by_code(code)) {
      name = row->name;
    }
    found.push_back(RouteType{code, name, performance.family, performance.familyName,
                              types::aircraft_kind(code, std::nullopt, std::nullopt), it->second});
  }
  std::sort(found.begin(), found.end(), [](const RouteType& a, const RouteType& b) {
    return std::tuple(b.airlines, a.familyName, a.code) < std::tuple(a.airlines, b.familyName, b.code);
  });
  return found;
}

template <class Text>
void optional_text(rec::Writer& w, const std::optional<Text>& v) {
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

void write_airport(rec::Writer& w, const airports::AirportFacts& facts) {
  w.begin_object();
  w.plain_key("name");
  optional_text(w, facts.place.name);
  w.plain_key("town");
  optional_text(w, facts.place.town);
  w.plain_key("iata");
  optional_text(w, facts.place.iata);
  w.plain_key("country");
  optional_text(w, facts.country);
  w.plain_key("latitude");
  w.real(facts.place.latitude);
  w.plain_key("longitude");
  w.real(facts.place.longitude);
  w.end_object();
}

void write_airline(rec::Writer& w, const AirlineEntry& airline) {
  w.begin_object();
  w.plain_key("name");
  w.string(airline.name);
  w.plain_key("iata");
  optional_text(w, airline.iata);
  w.plain_key("cargo");
  w.boolean(airline.cargo);
  w.plain_key("logo");
  optional_text(w, airline.logo);
  w.plain_key("colour");
  optional_text(w, airline.colour);
  if (airline.ceased) {
    w.plain_key("ceased");
    w.string(*airline.ceased);
  }
  w.end_object();
}

void write_route(rec::Writer& w, const Route& route) {
  w.begin_object();
  w.plain_key("to");
  w.string(route.to);
  w.plain_key("airline");
  w.string(route.airline);
  w.plain_key("count");
  w.unsigned_integer(route.count);
  w.plain_key("numbers");
  w.begin_array();
  for (std::string_view number : route.numbers) w.string(number);
  w.end_array();
  w.plain_key("distanceNm");
  w.unsigned_integer(route.distanceNm);
  if (route.rare) {
    w.plain_key("rare");
    w.boolean(true);
  }
  if (route.historic) {
    w.plain_key("historic");
    w.string(*route.historic);
  }
  if (route.could) {
    w.plain_key("could");
    w.boolean(*route.could);
  }
  if (route.blockMin) {
    w.plain_key("blockMin");
    w.unsigned_integer(*route.blockMin);
  }
  w.end_object();
}

void write_type(rec::Writer& w, const RouteType& type) {
  w.begin_object();
  w.plain_key("code");
  w.string(type.code);
  w.plain_key("name");
  w.string(type.name);
  w.plain_key("family");
  w.string(type.family);
  w.plain_key("familyName");
  w.string(type.familyName);
  w.plain_key("kind");
  if (type.kind) {
    w.string(enum_names(*type.kind)[static_cast<std::size_t>(*type.kind)]);
  } else {
    w.null();
  }
  w.plain_key("airlines");
  w.unsigned_integer(type.airlines);
  w.end_object();
}

double share(double part, double whole) {
  return std::round(part / whole * 1000) / 1000;
}

}  // namespace

const RouteTables& embedded_route_tables() {
  static const RouteTables tables{route_network(),     airline_table(), fleet_table(), family_table(),
                                  performance_table(), hub_table(),     busiest_set(), airports::tables()};
  return tables;
}

bool could_fly(const RouteTables& tables, const TypePerformance& type, std::string_view airline,
               const airports::AirportFacts& origin, const airports::AirportFacts& destination, double nm) {
  const auto* families = tables.families.find(airline);
  if (!families || std::find(families->begin(), families->end(), type.family) == families->end())
    return false;
  const double usable = type.rangeNm / 1.15;
  if (nm > usable || (type.widebody && nm < 600)) return false;
  if (origin.longestRunwayFt && destination.longestRunwayFt) {
    const double shorter = std::min(*origin.longestRunwayFt, *destination.longestRunwayFt);
    if (!(shorter >= (0.75 + 0.25 * nm / usable) * type.runwayFt)) return false;
  }
  const AirlineEntry* entry = tables.airlines.find(airline);
  if (!entry) return false;
  return std::any_of(entry->hubs.begin(), entry->hubs.end(), [&](std::string_view hub) {
    const auto at = tables.hubs.find(hub);
    return at != tables.hubs.end() && distance_nm(origin, at->second) <= type.rangeNm &&
           distance_nm(destination, at->second) <= type.rangeNm;
  });
}

std::uint32_t block_minutes(const TypePerformance& type, double nm) {
  const double minutes =
      60 * 1.04 * nm / type.cruiseKt + 20 + std::min(nm / 200, 1.0) * type.cruiseFl * 0.055;
  return held_count(std::round(minutes / 5) * 5);
}

std::optional<AirportRoutes> airport_routes(const RouteTables& tables, std::string_view code,
                                            std::optional<std::string_view> aircraft) {
  AirportRoutes answer;
  answer.code = normalised(code);
  const TypePerformance* type = nullptr;
  std::string_view type_code;
  if (aircraft) {
    const std::string designator = normalised(*aircraft);
    if (const auto it = tables.performance.index.find(designator); it != tables.performance.index.end()) {
      type_code = tables.performance.rows[it->second].first;
      type = &tables.performance.rows[it->second].second;
    }
  }
  std::vector<Route> routes = known_routes(tables, answer.code);
  answer.airports = route_airports(tables, answer.code, routes);
  const auto home = answer.airports.find(answer.code);
  if (home == answer.airports.end()) return std::nullopt;
  drop_unknown_destinations(routes, answer.airports);
  for (Route& route : routes) {
    const auto& destination = answer.airports.find(route.to)->second;
    const double nm = distance_nm(home->second, destination);
    route.distanceNm = held_count(nm);
    if (type) {
      route.could = could_fly(tables, *type, route.airline, home->second, destination, nm);
      route.blockMin = block_minutes(*type, nm);
    }
  }
  std::stable_sort(routes.begin(), routes.end(), busier);
  answer.routes = std::move(routes);
  std::unordered_set<std::string_view> listed;
  for (const Route& route : answer.routes) {
    if (listed.insert(route.airline).second)
      answer.airlines.emplace_back(route.airline, tables.airlines.find(route.airline));
  }
  answer.types = route_types(tables, answer);
  if (type) {
    const auto name = types::aircraft_name_by_code(type_code, std::nullopt);
    answer.aircraft = RouteAircraft{type_code, name.value_or(type_code), type->family, type->familyName};
  }
  return answer;
}

AirportScene airport_scene(const RouteTables& tables, std::string_view code) {
  const std::string airport = normalised(code);
  AirportScene scene;
  scene.hub = tables.busiest.contains(airport);
  std::vector<Route> routes = known_routes(tables, airport);
  std::erase_if(routes, [](const Route& r) { return r.historic.has_value(); });
  const auto known = route_airports(tables, airport, routes);
  const auto home = known.find(airport);
  if (home == known.end()) return scene;

  struct Traffic {
    std::uint64_t w = 0;
    std::map<std::pair<std::string_view, std::string_view>, double> weights;  // by (family, type)
  };
  std::map<std::string_view, Traffic> by_airline;
  for (const Route& route : routes) {
    const auto destination = known.find(route.to);
    if (destination == known.end()) continue;
    const double nm = distance_nm(home->second, destination->second);
    Traffic& traffic = by_airline[route.airline];
    traffic.w += route.count;
    const Fleet* fleet = tables.fleets.find(route.airline);
    if (!fleet) continue;
    std::vector<std::tuple<std::string_view, std::string_view, std::uint32_t>> candidates;
    double aircraft = 0;
    for (const auto& [designator, count] : *fleet) {
      const TypePerformance* type = tables.performance.find(designator);
      if (type && could_fly(tables, *type, route.airline, home->second, destination->second, nm)) {
        candidates.emplace_back(type->family, designator, count);
        aircraft += count;
      }
    }
    if (!(aircraft > 0)) continue;
    for (const auto& [family, designator, count] : candidates)
      traffic.weights[{family, designator}] += static_cast<double>(route.count) * count / aircraft;
  }

  for (const auto& [airline, traffic] : by_airline) {
    double total = 0;
    std::map<std::string_view, double> family_weight;
    for (const auto& [key, weight] : traffic.weights) {
      total += weight;
      family_weight[key.first] += weight;
    }
    if (traffic.w == 0 || !(total > 0)) continue;
    SceneAirline entry{airline, traffic.w, {}, {}};
    for (const auto& [family, weight] : family_weight) {
      entry.families[family] = share(weight, total);
      entry.kinds[family];
    }
    for (const auto& [key, weight] : traffic.weights) {
      const double part = share(weight, family_weight[key.first]);
      if (part > 0) entry.kinds[key.first][key.second] = part;
    }
    scene.airlines.push_back(std::move(entry));
  }
  std::sort(scene.airlines.begin(), scene.airlines.end(), [](const SceneAirline& a, const SceneAirline& b) {
    return a.w != b.w ? a.w > b.w : a.code < b.code;
  });
  if (scene.airlines.size() > kSceneAirlines) scene.airlines.resize(kSceneAirlines);
  return scene;
}

std::string airport_routes_json(const AirportRoutes& answer) {
  std::string out;
  out.reserve(4096);
  rec::Writer w(out);
  w.begin_object();
  w.plain_key("code");
  w.string(answer.code);
  w.plain_key("airports");
  w.begin_object();
  for (const auto& [code, facts] : answer.airports) {
    w.key(code);
    write_airport(w, facts);
  }
  w.end_object();
  w.plain_key("airlines");
  w.begin_object();
  for (const auto& [code, airline] : answer.airlines) {
    w.key(code);
    write_airline(w, *airline);
  }
  w.end_object();
  w.plain_key("routes");
  w.begin_array();
  for (const Route& route : answer.routes) write_route(w, route);
  w.end_array();
  w.plain_key("aircraft");
  if (answer.aircraft) {
    w.begin_object();
    w.plain_key("code");
    w.string(answer.aircraft->code);
    w.plain_key("name");
    w.string(answer.aircraft->name);
    w.plain_key("family");
    w.string(answer.aircraft->family);
    w.plain_key("familyName");
    w.string(answer.aircraft->familyName);
    w.end_object();
  } else {
    w.null();
  }
  w.plain_key("types");
  w.begin_array();
  for (const RouteType& type : answer.types) write_type(w, type);
  w.end_array();
  w.end_object();
  return out;
}

std::string airport_scene_json(const AirportScene& scene) {
  std::string out;
  rec::Writer w(out);
  w.begin_object();
  w.plain_key("hub");
  w.boolean(scene.hub);
  w.plain_key("airlines");
  w.begin_array();
  for (const SceneAirline& airline : scene.airlines) {
    w.begin_object();
    w.plain_key("code");
    w.string(airline.code);
    w.plain_key("w");
    w.unsigned_integer(airline.w);
    w.plain_key("families");
    w.begin_object();
    for (const auto& [family, part] : airline.families) {
      w.key(family);
      w.real(part);
    }
    w.end_object();
    w.plain_key("kinds");
    w.begin_object();
    for (const auto& [family, parts] : airline.kinds) {
      w.key(family);
      w.begin_object();
      for (const auto& [designator, part] : parts) {
        w.key(designator);
        w.real(part);
      }
      w.end_object();
    }
    w.end_object();
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return out;
}

awaitable<app::Result<app::JsonText>> airport_routes_answer(app::App& app, std::string code,
                                                            std::optional<std::string> aircraft) {
  auto work = [code = std::move(code), aircraft = std::move(aircraft)]() -> app::Result<app::JsonText> {
    const auto answer = airport_routes(embedded_route_tables(), code, aircraft);
    if (!answer) return app::Failure(normalised(code) + " isn't in the list of airports");
    return app::JsonText{airport_routes_json(*answer)};
  };
  co_return co_await state::blocking(app, std::move(work));
}

awaitable<app::JsonText> airport_scene_answer(app::App& app, std::string code) {
  auto work = [code = std::move(code)] {
    return app::JsonText{airport_scene_json(airport_scene(embedded_route_tables(), code))};
  };
  app::JsonText empty{airport_scene_json(AirportScene{})};
  co_return co_await state::blocking(app, std::move(work), std::move(empty));
}

void register_route_commands(app::Commands& commands) {
  commands.async("airport_routes", {"code", "aircraft"},
                 [](app::App& app, std::string code,
                    std::optional<std::string> aircraft) -> awaitable<app::Result<app::JsonText>> {
                   return airport_routes_answer(app, std::move(code), std::move(aircraft));
                 });
  commands.async("airport_scene", {"code"}, [](app::App& app, std::string code) -> awaitable<app::JsonText> {
    return airport_scene_answer(app, std::move(code));
  });
}

}  // namespace tbn::routes
