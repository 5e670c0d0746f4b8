// A 1 MB Friends leaderboards answer passed through to the page as the command does it: the body
// checked as JSON and its scope read, then handed on as it came. Meant to stay under 10 ms.
#include "social/leaderboards.h"

#include <benchmark/benchmark.h>

#include <string>

#include "app/commands.h"

namespace {

using namespace tbn;
using leaderboards::Json;

constexpr std::size_t kSize = 1 << 20;

// Boards of ranked pilots with names, handles, avatars and values, as the site sends them.
std::string site_answer() {
  Json boards = Json::array();
  Json answer = {{"scope", "friends"}, {"period", "7d"}};
  for (int b = 0; answer.dump().size() < kSize; ++b) {
    Json rows = Json::array();
    for (int r = 0; r < 100; ++r) {
      rows.push_back({{"rank", r + 1},
                      {"handle", "pilot_" + std::to_string(b * 100 + r)},
                      {"name", "Pilot Number " + std::to_string(b * 100 + r) + " \u00e9"},
                      {"avatar", "https://cdn.site.test/avatars/" + std::to_string(b * 100 + r) + ".webp"},
                      {"value", 1234.5 + r},
                      {"me", r == 42}});
    }
    answer["boards"].push_back(
        {{"key", "board" + std::to_string(b)}, {"name", "Hours flown"}, {"rows", rows}});
  }
  answer["challenge"] = {{"route", "EGLL-KJFK"}, {"ends", 1700000000}};
  answer["season"] = {{"name", "Winter"}, {"ends", 1700600000}};
  return answer.dump();
}

void BM_LeaderboardsPassedThrough(benchmark::State& bench) {
  const std::string body = site_answer();
  for (auto _ : bench) {
    app::Result<app::JsonText> answer = leaderboards::leaderboard_answer("friends", 200, body);
    benchmark::DoNotOptimize(answer.value().text);
  }
  bench.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_LeaderboardsPassedThrough)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
