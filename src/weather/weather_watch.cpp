/*
 * Keeps the weather reports in the shared State in step with the plan's two airports. A tick works
 * from a snapshot: it first drops reports of stations the plan no longer names, then, if an ask is
 * due, awaits the fetch and merges the answer into the State as it stands by then. The WatchMemory
 * carries the last codes asked for and the next due time from tick to tick. The fetch is passed
 * in, so a tick can run against another source of reports.
 */
#include "weather/weather_watch.h"

#include <algorithm>
#include <utility>

#include "core/log.h"
#include "weather/weather.h"

namespace tbn::weather {
namespace {

using boost::asio::awaitable;

bool watched(const std::vector<std::string>& codes, const std::string& station) {
  return std::find(codes.begin(), codes.end(), station) != codes.end();
}

std::optional<std::string> airport_code(const state::Json& plan, const char* end) {
  const auto airport = plan.find(end);
  if (airport == plan.end() || !airport->is_object()) return std::nullopt;
  const auto code = airport->find("code");
  if (code == airport->end() || !code->is_string()) return std::nullopt;
  return code->get<std::string>();
}

}  // namespace

std::vector<std::string> watched_codes(const state::State& state) {
  std::vector<std::string> codes;
  const state::Json& plan = *state.plan.plan;
  if (!plan.is_object()) return codes;
  // An end without a usable code is skipped, so the list may hold one code or none, and the same
  // airport at both ends appears twice.
  for (const char* end : {"origin", "destination"}) {
    if (auto code = airport_code(plan, end)) codes.push_back(std::move(*code));
  }
  return codes;
}

std::vector<Metar> only_watched(std::vector<Metar> reports, const std::vector<std::string>& codes) {
  std::erase_if(reports, [&](const Metar& metar) { return !watched(codes, metar.station); });
  return reports;
}

std::vector<Metar> merge_reports(std::vector<Metar> kept, std::vector<Metar> answer,
                                 const std::vector<std::string>& codes) {
  for (auto& report : answer) {
    if (!watched(codes, report.station)) continue;
    const auto same = std::find_if(kept.begin(), kept.end(),
                                   [&](const Metar& metar) { return metar.station == report.station; });
    // Replacing in place means that if the answer holds two reports of one station, the later one
    // wins.
    if (same != kept.end()) {
      *same = std::move(report);
    } else {
      kept.push_back(std::move(report));
    }
  }
  // A station missing from the codes gets the end position and so sorts last.
  const auto place = [&](const Metar& metar) { return std::find(codes.begin(), codes.end(), metar.station); };
  std::stable_sort(kept.begin(), kept.end(),
                   [&](const Metar& a, const Metar& b) { return place(a) < place(b); });
  return kept;
}

awaitable<void> watch_tick(app::App& app, WatchMemory& memory, const MetarFetch& fetch) {
  auto& store = app.state<state::Store>();
  const state::State snapshot = store.snapshot();
  const auto codes = watched_codes(snapshot);
  const bool stale = std::any_of(snapshot.weather.begin(), snapshot.weather.end(),
                                 [&](const Metar& metar) { return !watched(codes, metar.station); });
  if (stale) {
    store.update(app,
                 [&](state::State& state) { state.weather = only_watched(std::move(state.weather), codes); });
  }
  // The empty optional differs from any list, so the first tick with codes asks at once; swapping
  // the two airports also counts as a change.
  const bool due = memory.last_asked != codes || app.clock().mono_now() >= memory.next_ask;
  if (!codes.empty() && due) {
    auto answer = co_await fetch(codes);
    // The clock is read again after the await, so the gap runs from the answer, not from the ask.
    memory.next_ask =
        app.clock().mono_now() + (answer.ok() ? ask_again_after_answer : ask_again_after_failure);
    // Set after a failure too; otherwise the codes would still look changed and the next tick
    // would ask again without waiting.
    memory.last_asked = codes;
    if (!answer.ok()) {
      log::warn("weather", "weather: {}", answer.sentence());
    } else {
      store.update(app, [&](state::State& state) {
        state.weather = merge_reports(std::move(state.weather), std::move(answer.value()), codes);
      });
    }
  }
}

awaitable<void> weather_watch(app::App& app) {
  WatchMemory memory;
  Runtime& runtime = app.runtime();
  const MetarFetch fetch = [&runtime](std::vector<std::string> codes) {
    return fetch_metars(runtime, std::move(codes));
  };
  for (;;) {
    co_await watch_tick(app, memory, fetch);
    co_await sleep_for(watch_tick_gap);
  }
}

void start_weather_watch(app::App& app) {
  app.runtime().spawn(weather_watch(app));
}

}  // namespace tbn::weather
