// The airport look-ups that readings and map refreshes make, and the cost of the first use that
// indexes the tables.
#include "airports/airports.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "airports/airport_search.h"
#include "briefing/routes.h"
#include "briefing/types.h"

namespace {
using namespace tbn;

// Positions within about 7 nm of airports all over the table: most have an answer, some don't.
std::vector<std::pair<double, double>> positions_near_airports(std::size_t count) {
  const auto lines = airports::tables().airport_lines();
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, lines.size() - 1);
  std::uniform_real_distribution<double> offset(-0.1, 0.1);
  std::vector<std::pair<double, double>> positions;
  while (positions.size() < count) {
    if (auto place = airports::place_from_row(lines[pick(random)])) {
      positions.emplace_back(place->latitude + offset(random), place->longitude + offset(random));
    }
  }
  return positions;
}

std::vector<std::string> sample_codes(std::size_t count) {
  const auto lines = airports::tables().airport_lines();
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < count; ++i) {
    const auto line = lines[(i * 7919) % lines.size()];
    codes.emplace_back(line.substr(0, line.find('\t')));
  }
  return codes;
}

void BM_NearestAirport(benchmark::State& state) {
  const auto positions = positions_near_airports(4096);
  std::size_t i = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto& [latitude, longitude] = positions[i++ % positions.size()];
    auto place = airports::nearest_airport(latitude, longitude);
    found += place.has_value();
    benchmark::DoNotOptimize(place);
  }
  state.counters["found"] =
      benchmark::Counter(static_cast<double>(found) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_NearestAirport);

// The densest place of the table: Los Angeles' basin.
void BM_NearestAirportDense(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(airports::nearest_airport(33.95, -118.40));
}
BENCHMARK(BM_NearestAirportDense);

void BM_AirportByCode(benchmark::State& state) {
  const auto codes = sample_codes(4096);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(airports::airport_by_code(codes[i++ % codes.size()]));
}
BENCHMARK(BM_AirportByCode);

void BM_AirportWithRunways(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(airports::airport_with_runways("KLAX"));
}
BENCHMARK(BM_AirportWithRunways);

// What the first look-up of a process pays: indexing both tables.
void BM_AirportTablesFirstUse(benchmark::State& state) {
  for (auto _ : state) {
    airports::AirportTables tables(airports::airport_table_text(), airports::runway_table_text());
    benchmark::DoNotOptimize(&tables);
  }
}
BENCHMARK(BM_AirportTablesFirstUse)->Unit(benchmark::kMillisecond);

// The search bar's every keystroke, after the first use has indexed the table: short prefixes match
// thousands of lines, longer words fall through to the containing test.
void BM_FindAirports(benchmark::State& state) {
  const std::vector<std::string> typed{"l",    "la",       "lax",     "los a", "los angeles", "kla",
                                       "egll", "heathrow", "new yor", "zzzz",  "sao p",       "münch"};
  airports::search_airports("warm");
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(airports::search_airports(typed[i++ % typed.size()]));
}
BENCHMARK(BM_FindAirports)->Unit(benchmark::kMillisecond);

void BM_AirportMarksAnswer(benchmark::State& state) {
  const auto& marks = airports::airport_marks();
  for (auto _ : state) benchmark::DoNotOptimize(airports::airport_marks_json(marks));
}
BENCHMARK(BM_AirportMarksAnswer)->Unit(benchmark::kMillisecond);

// One ask of the map's as the program answers it, the tables read and let go each time: every
// mark, the large ones, then the medium and the small ones of the squares round a view of central
// Europe as the page asks them at zoom 5 (6 by 5 squares) and 8 (4 by 3).
void BM_AirportMarksAsk(benchmark::State& state) {
  const auto squares = [](std::uint64_t x0, std::uint64_t x1, std::uint64_t y0, std::uint64_t y1) {
    std::vector<std::uint64_t> keys;
    for (std::uint64_t y = y0; y <= y1; ++y)
      for (std::uint64_t x = x0; x <= x1; ++x) keys.push_back(y * 36 + x);
    return keys;
  };
  using List = std::optional<std::vector<std::uint64_t>>;
  const std::vector<std::pair<List, List>> asks = {
      {std::nullopt, std::nullopt},
      {List{{0}}, std::nullopt},
      {List{{1}}, squares(16, 21, 12, 16)},
      {List{{2}}, squares(18, 21, 13, 15)},
  };
  const auto& [sizes, keys] = asks[static_cast<std::size_t>(state.range(0))];
  std::size_t bytes = 0;
  for (auto _ : state) bytes = airports::airport_marks_answer(sizes, keys).value().text.size();
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AirportMarksAsk)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_RouteNetworkFirstUse(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(routes::parse_route_network(routes::route_network_text()));
}
BENCHMARK(BM_RouteNetworkFirstUse)->Unit(benchmark::kMillisecond);

void BM_TypeTablesFirstUse(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(routes::parse_icao_type_table(routes::icao_type_table_text()));
    benchmark::DoNotOptimize(routes::parse_aircraft_class_table(routes::aircraft_class_table_text()));
  }
}
BENCHMARK(BM_TypeTablesFirstUse)->Unit(benchmark::kMillisecond);

void BM_AircraftTypesAnswer(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(types::aircraft_types_json());
}
BENCHMARK(BM_AircraftTypesAnswer)->Unit(benchmark::kMicrosecond);

// The State's derivation on every update: a title that names no class designator scans them all.
void BM_DeriveAircraftFromTitle(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(types::aircraft_kind(std::nullopt, "Asobo Airliner 737-800 Livery", 2));
    benchmark::DoNotOptimize(types::aircraft_type_by_code(std::nullopt, "Asobo Airliner 737-800 Livery"));
  }
}
BENCHMARK(BM_DeriveAircraftFromTitle);

}  // namespace
