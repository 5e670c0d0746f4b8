// Placing a typed route of the longest text kept (2000 bytes): every word looked for among the known
// fixes and, when it looks like one, in the airport table.
#include "plan/plan_typed.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "airports/airports.h"

namespace {
using namespace tbn::plan;

FlightPlan london_to_new_york() {
  FlightPlan plan;
  plan.id = "tbn-1";
  plan.origin = tbn::airports::airport_by_code("EGLL");
  plan.destination = tbn::airports::airport_by_code("KJFK");
  plan.reset_route();
  return plan;
}

// A SimBrief route of 200 fixes, and a text naming them with airways, coordinates and airports.
void SetRouteOfTwoThousandBytes(benchmark::State& state) {
  std::vector<Fix> known;
  std::string text = "EGLL/27R N0450F350 ";
  for (int i = 0; i < 200; ++i) {
    Fix fix;
    fix.ident = "F" + std::to_string(i);
    fix.lat = 51 - i * 0.05;
    fix.lon = -1 - i * 0.35;
    fix.airway = i % 3 == 0 ? std::optional<std::string>("UL9") : std::nullopt;
    known.push_back(fix);
  }
  for (int i = 0; text.size() < 1990; ++i) {
    const int n = i % 200;
    text += i % 4 == 0 ? "UL9 " : i % 4 == 1 ? "KBOS " : i % 4 == 2 ? "5030N02000W " : "";
    text += "F" + std::to_string(n) + " ";
  }
  text += "KJFK/04R";
  const FlightPlan plan = london_to_new_york();
  for (auto _ : state) {
    PlansContent plans;
    benchmark::DoNotOptimize(set_route(plans, plan, text, known));
  }
}
BENCHMARK(SetRouteOfTwoThousandBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
