// The weather watch: keeps the METARs of the plan's departure and destination in the State's
// "weather", asking the aviation weather service when the airports change, else 600 s after a
// good answer and 60 s after a failed one. It looks at the plan every 5 s and holds no lock while
// it asks.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"
#include "weather/metar.h"

namespace tbn::weather {

inline constexpr std::chrono::seconds watch_tick_gap{5};
inline constexpr std::chrono::seconds ask_again_after_answer{600};
inline constexpr std::chrono::seconds ask_again_after_failure{60};

// What the watch remembers between ticks.
struct WatchMemory {
  std::optional<std::vector<std::string>> last_asked;
  std::chrono::steady_clock::time_point next_ask{};
};

using MetarFetch =
    std::function<boost::asio::awaitable<app::Result<std::vector<Metar>>>(std::vector<std::string> codes)>;

// The current plan's origin and destination codes, in that order, as the plan holds them.
std::vector<std::string> watched_codes(const state::State& state);

// The reports of the watched stations, in their order.
std::vector<Metar> only_watched(std::vector<Metar> reports, const std::vector<std::string>& codes);

// The answer's reports of watched stations put in place of the kept ones (or added), then ordered
// by their station's first place among the codes.
std::vector<Metar> merge_reports(std::vector<Metar> kept, std::vector<Metar> answer,
                                 const std::vector<std::string>& codes);

// One look at the plan, and an ask when it is due; the time comes from the App's clock.
boost::asio::awaitable<void> watch_tick(app::App& app, WatchMemory& memory, const MetarFetch& fetch);

// Ticks for ever, 5 s after the end of each tick's work.
boost::asio::awaitable<void> weather_watch(app::App& app);
void start_weather_watch(app::App& app);

}  // namespace tbn::weather
