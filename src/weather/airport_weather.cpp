// The weather's side of the seams through which the airport panel hears an airport and rates it.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "airports/airport_heard.h"
#include "airports/neighbours.h"
#include "weather/atis.h"
#include "weather/conditions.h"
#include "weather/weather.h"

namespace tbn {
namespace {

using boost::asio::awaitable;

// Answers the airport panel's questions by passing each to the weather functions. The methods
// aren't coroutines themselves: they hand back the callee's awaitable, so the caller's `co_await`
// works on it directly and an empty optional reaches the caller as it is.
class WeatherSources : public airports::HeardSources {
 public:
  explicit WeatherSources(Runtime& runtime) : runtime_(runtime) {}
  awaitable<std::optional<weather::Metar>> metar(std::string code) override {
    return weather::airport_metar(runtime_, std::move(code));
  }
  awaitable<std::optional<weather::Atis>> atis(std::string code) override {
    return weather::fetch_atis(runtime_, std::move(code));
  }
  awaitable<std::optional<weather::LocalWeather>> model(double latitude, double longitude) override {
    return weather::local_weather(runtime_, latitude, longitude);
  }
  awaitable<std::optional<weather::LocalWeather>> nearest(std::string code, double latitude,
                                                          double longitude) override {
    return weather::nearest_at(runtime_, std::move(code), latitude, longitude);
  }

 private:
  // Held by reference, so the Runtime must outlive this object and whatever still shares it.
  Runtime& runtime_;
};

}  // namespace

// Makes a new object at each call. The class stays private to this unit, so callers know only the
// `HeardSources` interface.
std::shared_ptr<airports::HeardSources> airports::weather_sources(Runtime& runtime) {
  return std::make_shared<WeatherSources>(runtime);
}

// Rates what was already heard, without asking any source again, and turns the rating into JSON.
nlohmann::json airports::heard_conditions(const Heard& heard, std::span<const Runway> runways) {
  return rec::to_value(weather::airport_conditions(heard.metar, heard.local, heard.atis, runways));
}

}  // namespace tbn
