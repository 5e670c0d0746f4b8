// NOAA's aurora forecast for the map: fetched at most once per 30 minutes for every window, not
// asked again for 5 minutes after a failure, and answered as a 360 × 181 grid of per cent values in
// base64.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "core/clock.h"
#include "core/record.h"
#include "core/runtime.h"
#include "core/sync.h"

namespace tbn::weather {

inline constexpr int kAuroraWide = 360;
inline constexpr int kAuroraHigh = 181;
inline constexpr std::size_t kAuroraCells = kAuroraWide * kAuroraHigh;
inline constexpr std::size_t kAuroraBodyCap = 4'194'304;

struct AuroraForecast {
  std::string observed;
  std::string forecast;
  std::string grid;

  static constexpr auto describe() {
    using namespace rec;
    return record("AuroraForecast", member("observed", &AuroraForecast::observed),
                  member("forecast", &AuroraForecast::forecast), member("grid", &AuroraForecast::grid));
  }
};

// The file read: rows from latitude -90 to 90, each from longitude 0 eastwards.
struct AuroraFile {
  std::string observed;
  std::string forecast;
  std::vector<std::uint8_t> grid;
};

app::Result<AuroraFile> parse_aurora(std::string_view body);

class AuroraCache {
 public:
  static constexpr std::chrono::seconds fresh_for{1800};
  static constexpr std::chrono::seconds failure_blocks_for{300};

  explicit AuroraCache(const Clock& clock) : clock_(clock) {}

 private:
  friend boost::asio::awaitable<app::Result<AuroraForecast>> aurora(Runtime& runtime, AuroraCache& cache);

  const Clock& clock_;
  AsyncMutex mutex_;
  std::optional<std::pair<std::chrono::steady_clock::time_point, AuroraForecast>> good_;
  std::optional<std::chrono::steady_clock::time_point> failed_;
};

// The service's address: the build setting, unless a test moved it.
std::string aurora_url();
void set_aurora_url(std::string base);

boost::asio::awaitable<app::Result<AuroraForecast>> aurora(Runtime& runtime, AuroraCache& cache);
// On the process's own cache.
boost::asio::awaitable<app::Result<AuroraForecast>> aurora(Runtime& runtime);

void register_aurora_commands(app::Commands& commands);

}  // namespace tbn::weather
