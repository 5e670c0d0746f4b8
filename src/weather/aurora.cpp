/*
 * Fetches NOAA's aurora forecast, checks it and packs it into a base64 grid that callers share
 * through a cache. A request goes through the cache under its async mutex, and when nothing there
 * settles it, on to the download, then the parse, and the outcome is written back with its time.
 * The service address sits apart behind its own mutex, so it can be changed while fetches run.
 * Failures travel as results with a sentence to show, and an exception from the parse step is
 * turned into one too.
 */
#include "weather/aurora.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <utility>

#include "build_settings.h"
#include "core/base64.h"
#include "core/log.h"
#include "net/http.h"
#include "net/site.h"

namespace tbn::weather {
namespace {

using boost::asio::awaitable;

constexpr std::string_view kService = "NOAA";

// The two times stay as raw JSON so that time_text decides what to accept. Each coordinate is read
// as longitude, latitude and value.
struct NoaaFile {
  std::optional<nlohmann::json> observed;
  std::optional<nlohmann::json> forecast;
  std::vector<std::array<double, 3>> coordinates;

  static constexpr auto describe() {
    using namespace rec;
    return record("File", member("Observation Time", &NoaaFile::observed),
                  member("Forecast Time", &NoaaFile::forecast),
                  member("coordinates", &NoaaFile::coordinates));
  }
};

std::mutex url_mutex;
// Once set, this replaces the build setting, even when the string is empty.
std::optional<std::string> url_override;

// A short text of the safe characters only: anything else gives none.
std::string time_text(const std::optional<nlohmann::json>& value) {
  // A missing or non-string time gives an empty text rather than a failure, so the grid is still
  // served without it.
  if (!value || !value->is_string()) return {};
  const auto& text = value->get_ref<const std::string&>();
  const bool plain = text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
                       return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '-' || c == '.' || c == ':';
                     });
  return plain ? text : std::string();
}

// NaN and infinity fail here too, since their difference from the rounded value is NaN and
// compares false.
bool whole_degree(double v) {
  return std::abs(v - std::round(v)) < 0.000001;
}

const http::Client& aurora_client() {
  // Built on first use and then shared by later fetches.
  static const http::Client client = net::http_client(std::chrono::seconds(30));
  return client;
}

awaitable<app::Result<AuroraForecast>> ask_noaa(Runtime& runtime) {
  http::Request request;
  request.url = aurora_url() + "/json/ovation_aurora_latest.json";
  request.body_cap = kAuroraBodyCap;
  auto outcome = co_await aurora_client().request(runtime, std::move(request));
  // The steps below fill this at the first failure. While it is empty, the body was read in full
  // and can be parsed.
  std::optional<app::Result<AuroraForecast>> answer;
  std::optional<app::Result<std::string>> body;
  if (!outcome.ok()) {
    answer.emplace(app::Failure(net::request_error_message(kService, outcome.error())));
  } else if (!outcome.response().success()) {
    answer.emplace(app::Failure("NOAA said " + http::status_line(outcome.response().status)));
  } else if (body.emplace(net::read_body_limited(outcome.response(), kAuroraBodyCap, kService));
             !body->ok()) {
    answer.emplace(app::Failure(body->sentence()));
  }
  if (!answer) {
    std::optional<app::Result<AuroraFile>> file;
    try {
      // The lambda takes the text with it, so the parse doesn't depend on this coroutine's locals.
      auto parse = [text = std::move(body->value())] { return parse_aurora(text); };
      file.emplace(co_await runtime.blocking(std::move(parse)));
    } catch (const std::exception& e) {
      file.emplace(app::Failure(e.what()));
    }
    if (file->ok()) {
      AuroraFile& read = file->value();
      answer.emplace(
          AuroraForecast{std::move(read.observed), std::move(read.forecast), base64_encode(read.grid)});
    } else {
      answer.emplace(app::Failure(file->sentence()));
    }
  }
  co_return std::move(*answer);
}

}  // namespace

app::Result<AuroraFile> parse_aurora(std::string_view body) {
  // The download has the same cap, but parse_aurora can be called on its own and so checks again.
  if (body.size() > kAuroraBodyCap) return app::Failure("NOAA's aurora forecast was too long");
  NoaaFile read;
  try {
    read = rec::read_text<NoaaFile>(body, rec::ReadOptions{.null_real_is_nan = false});
  } catch (const rec::Error&) {
    return app::Failure("NOAA's aurora forecast couldn't be read");
  }
  // With the exact count here and the refusal of repeats below, every cell ends up filled exactly
  // once.
  if (read.coordinates.size() != kAuroraCells)
    return app::Failure(
        fmt::format("NOAA's aurora forecast had {} places, not {}", read.coordinates.size(), kAuroraCells));
  AuroraFile file{time_text(read.observed), time_text(read.forecast),
                  std::vector<std::uint8_t>(kAuroraCells)};
  std::vector<bool> filled(kAuroraCells);
  for (const auto& [x, y, v] : read.coordinates) {
    const bool on_grid = whole_degree(x) && whole_degree(y) && x >= -180 && x < 360 && y >= -90 && y <= 90;
    if (!on_grid) return app::Failure("NOAA's aurora forecast isn't on its grid");
    // Longitudes may come as -180 to 179 or 0 to 359. C++ keeps the sign in %, hence the second
    // step: -90 gives 270. Both -180 and 180 land on 180, so a file with both is refused as a
    // repeat.
    const auto longitude = (static_cast<int>(std::round(x)) % kAuroraWide + kAuroraWide) % kAuroraWide;
    // Rows start at the south pole: longitude 270 at latitude 0 is 270 + 90 * 360 = cell 32670,
    // and the last cell is 359 + 180 * 360 = 65159.
    const auto cell =
        static_cast<std::size_t>(longitude + (static_cast<int>(std::round(y)) + 90) * kAuroraWide);
    if (filled[cell]) return app::Failure("NOAA's aurora forecast has a place twice");
    filled[cell] = true;
    // Clamping first keeps the rounded value within a byte.
    file.grid[cell] = std::isnan(v) ? 0 : static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0, 100.0)));
  }
  return file;
}

std::string aurora_url() {
  std::lock_guard lock(url_mutex);
  // A copy is made under the lock, so the caller's string is unaffected by a later change.
  // Trailing slashes go because ask_noaa adds a path that starts with one.
  std::string base = url_override.value_or(build::aurora_url);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

// Takes effect at the next fetch; a forecast already cached is still served until it expires.
void set_aurora_url(std::string base) {
  std::lock_guard lock(url_mutex);
  url_override = std::move(base);
}

awaitable<app::Result<AuroraForecast>> aurora(Runtime& runtime, AuroraCache& cache) {
  // Held across the download, so callers who arrive meanwhile wait and then find its result in the
  // cache instead of fetching again. The clock is read after the lock for the same reason: time
  // spent waiting counts.
  auto guard = co_await cache.mutex_.lock();
  std::optional<app::Result<AuroraForecast>> answer;
  const auto now = cache.clock_.mono_now();
  const auto since = [now](std::chrono::steady_clock::time_point then) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - then);
  };
  if (cache.good_ && since(cache.good_->first) < AuroraCache::fresh_for) {
    answer.emplace(cache.good_->second);
  } else if (cache.failed_ && since(*cache.failed_) < AuroraCache::failure_blocks_for) {
    // An expired forecast isn't served in place of the failure.
    answer.emplace(app::Failure("NOAA's aurora forecast couldn't be had just now"));
  } else {
    answer.emplace(co_await ask_noaa(runtime));
    // Read again so that both periods run from the end of the download, not from its start.
    const auto at = cache.clock_.mono_now();
    if (answer->ok()) {
      cache.good_.emplace(at, answer->value());
      cache.failed_.reset();
    } else {
      cache.failed_ = at;
      log::warn("weather", "aurora: {}", answer->sentence());
    }
  }
  co_return std::move(*answer);
}

awaitable<app::Result<AuroraForecast>> aurora(Runtime& runtime) {
  static AuroraCache cache(real_clock());
  return aurora(runtime, cache);
}

void register_aurora_commands(app::Commands& commands) {
  commands.async("aurora", [](app::App& app) -> awaitable<app::Result<AuroraForecast>> {
    return aurora(app.runtime());
  });
}

}  // namespace tbn::weather
