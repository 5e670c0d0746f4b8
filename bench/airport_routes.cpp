// The airport's airline routes for the airport with the most routes, with an aircraft, once the
// tables are built: the look-ups, the sort and the JSON answer.
#include "briefing/airport_routes.h"

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

namespace {
using namespace tbn;

// Adds up the routes of each airline at an airport and keeps the largest sum. An airport without
// routes can't win, so a network without any gives an empty view. Both callers copy the result
// into a string.
std::string_view busiest_origin() {
  std::string_view best;
  std::size_t most = 0;
  for (const auto& [airport, lines] : routes::route_network()) {
    std::size_t count = 0;
    for (std::string_view line : lines) count += routes::routes_of_line(line).size();
    // On equal counts the alphabetically smaller code wins, so the choice, and with it the
    // figures, doesn't depend on the order in which the network is walked.
    if (count > most || (count == most && airport < best)) {
      most = count;
      best = airport;
    }
  }
  return best;
}

void BM_AirportRoutesWithAnAircraft(benchmark::State& state) {
  const auto& tables = routes::embedded_route_tables();
  const std::string code(busiest_origin());
  // One untimed answer, so that work done only on a first call stays out of the loop.
  benchmark::DoNotOptimize(routes::airport_routes(tables, code, "A320"));
  std::size_t routes = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto answer = routes::airport_routes(tables, code, "A320");
    const std::string json = routes::airport_routes_json(*answer);
    // Every round asks the same question, so the last round's sizes stand for all.
    routes = answer->routes.size();
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.SetLabel(code);
  state.counters["routes"] = static_cast<double>(routes);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AirportRoutesWithAnAircraft)->Unit(benchmark::kMillisecond);

void BM_AirportScene(benchmark::State& state) {
  const auto& tables = routes::embedded_route_tables();
  const std::string code(busiest_origin());
  // Building the scene and writing its JSON are timed together; choosing the airport isn't.
  for (auto _ : state) {
    const std::string json = routes::airport_scene_json(routes::airport_scene(tables, code));
    benchmark::DoNotOptimize(json.data());
  }
  state.SetLabel(code);
}
BENCHMARK(BM_AirportScene)->Unit(benchmark::kMillisecond);

}  // namespace
