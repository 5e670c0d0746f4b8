// The weather module's requests: METAR reports from the aviation weather service (by station, or
// in a box around a place for the nearest report) and the forecast model's weather at a place.
// One 20-second client serves them all; every answer is read under the HTTP layer's cap.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "net/http.h"
#include "weather/metar.h"

namespace tbn::weather {

// The services' addresses and the aviation weather service's name in failure texts: the build
// settings, unless a test moved them.
std::string metar_url();
std::string model_url();
std::string metar_service_name();
void set_weather_urls(std::string metar_base, std::string model);

// The reports of the stations, asked in one request; the failure as a sentence. Codes of anything
// but ASCII letters and digits are left out of the request.
boost::asio::awaitable<app::Result<std::vector<Metar>>> fetch_metars(Runtime& runtime,
                                                                     std::vector<std::string> codes);

// The airport's own report (its code byte for byte); a failure is logged and gives nothing.
boost::asio::awaitable<std::optional<Metar>> airport_metar(Runtime& runtime, std::string code);

struct BoxItems {
  std::optional<http::Error> error;
  std::vector<BoxItem> items;
};
// The items of the box's answer; an answer that is no JSON array has none.
boost::asio::awaitable<BoxItems> metars_in_box(Runtime& runtime, Box box);

// The nearest other station's report within 100 nm, both boxes asked at once; a failure is
// logged and gives nothing.
boost::asio::awaitable<std::optional<LocalWeather>> nearest_at(Runtime& runtime, std::string code,
                                                               double latitude, double longitude);

// After a failure the forecast model isn't asked for 600 s, for any place.
class ModelPause {
 public:
  static constexpr std::chrono::seconds length{600};
  explicit ModelPause(const Clock& clock) : clock_(clock) {}
  bool paused() const;
  void start();

 private:
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> until_;
};

// The process's own, on the real clock.
ModelPause& model_pause();

// The forecast model's current weather at the place (a 10 s request); nothing while paused, and
// nothing on a failure, which is logged and starts the pause.
boost::asio::awaitable<std::optional<LocalWeather>> local_weather(Runtime& runtime, double latitude,
                                                                  double longitude);
boost::asio::awaitable<std::optional<LocalWeather>> local_weather(Runtime& runtime, double latitude,
                                                                  double longitude, ModelPause& pause);

}  // namespace tbn::weather
