/*
 * Sends the requests to the two weather services and turns each outcome into weather, nothing with
 * a log line, or a failure for the caller. `airport_metar` picks one station out of
 * `fetch_metars`; `nearest_at` asks for one or two boxes and hands their joined items to
 * `weather_from_report`. `local_weather` checks the pause before it asks the forecast model, and
 * `model_answer` starts that pause on a failure. Calls share the HTTP client, the address override
 * under its mutex, and the process's `ModelPause`, which has a mutex of its own.
 */
#include "weather/weather.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <iterator>
#include <tuple>
#include <utility>
#include <variant>

#include "build_settings.h"
#include "core/log.h"
#include "core/text.h"
#include "net/site.h"
#include "weather/answer_json.h"

namespace tbn::weather {
namespace {

using boost::asio::awaitable;

struct Urls {
  std::string metar_base;
  std::string model;
};

std::mutex urls_mutex;
std::optional<Urls> urls_override;

Urls urls() {
  // The addresses are copied out under the lock, so it isn't held while a request runs.
  std::lock_guard lock(urls_mutex);
  return urls_override.value_or(Urls{build::weather_url, build::model_url});
}

const http::Client& weather_client() {
  // Built on the first call and once only, even if several threads arrive together.
  static const http::Client client = net::http_client(std::chrono::seconds(20));
  return client;
}

// Codes go into the query unescaped, so a character such as "&" or "," would change the request's
// meaning.
bool plain_code(std::string_view code) {
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

http::Request get(std::string url) {
  http::Request request;
  request.url = std::move(url);
  return request;
}

// The answer's whole body, or why there is none: no answer, a status from 400 to 599, a body that
// broke off or passes the cap.
std::variant<std::string, http::Error> body_of(const http::Outcome& outcome, std::string_view service) {
  if (!outcome.ok()) return outcome.error();
  const auto& response = outcome.response();
  // The status is looked at before the body, so a 404 whose body broke off is still reported as a
  // refusal.
  if (response.status >= 400 && response.status <= 599) return http::Error::refused(response.status);
  if (response.body_error) return *response.body_error;
  // Three signs of length are checked: the response's own flag, the bytes at hand and the declared
  // length. A body of exactly the cap passes.
  const bool too_long = response.too_long || response.body.size() > http::default_body_cap ||
                        (response.content_length && *response.content_length > http::default_body_cap);
  if (too_long) return http::Error::unreadable(net::capitalise_the(service) + "'s answer was too long");
  return response.body;
}

// Takes the second box's place when there is one box, so that `nearest_at` can join two awaitables
// of one type either way.
awaitable<BoxItems> no_items() {
  co_return BoxItems{};
}

}  // namespace

std::string metar_url() {
  // A base with or without trailing slashes gives the same address.
  std::string base = urls().metar_base;
  while (base.ends_with('/')) base.pop_back();
  return base + "/api/data/metar";
}

std::string model_url() {
  return urls().model;
}

std::string metar_service_name() {
  return build::weather_name;
}

// Both addresses change together. A request already built keeps the old ones.
void set_weather_urls(std::string metar_base, std::string model) {
  std::lock_guard lock(urls_mutex);
  urls_override = Urls{std::move(metar_base), std::move(model)};
}

// The codes KJFK, K-1 and EGLL are asked as "KJFK,EGLL". `codes` is taken by value because the
// coroutine may run on after its caller's list is gone.
awaitable<app::Result<std::vector<Metar>>> fetch_metars(Runtime& runtime, std::vector<std::string> codes) {
  std::string ids;
  bool first = true;
  for (const auto& code : codes) {
    if (!plain_code(code)) continue;
    if (!first) ids += ',';
    ids += code;
    first = false;
  }
  const std::string name = metar_service_name();
  auto outcome =
      co_await weather_client().request(runtime, get(metar_url() + "?ids=" + ids + "&format=json"));
  app::Result<std::vector<Metar>> result = std::vector<Metar>();
  // The order matters: there is a response to look at only once the outcome is ok, and a body
  // worth parsing only after a success status. This is stricter than `body_of`, which refuses just
  // 400 to 599.
  if (!outcome.ok()) {
    result = app::Failure(net::request_error_message(name, outcome.error()));
  } else if (!outcome.response().success()) {
    result = app::Failure(name + " answered " + http::status_line(outcome.response().status));
  } else if (auto body = net::read_body_limited(outcome.response(), http::default_body_cap, name);
             !body.ok()) {
    result = app::Failure(body.sentence());
  } else if (auto read = read_metar_answer(body.value()); read.error) {
    result = app::Failure(name + "'s answer made no sense: " + *read.error);
  } else {
    result = std::move(read.reports);
  }
  co_return result;
}

awaitable<std::optional<Metar>> airport_metar(Runtime& runtime, std::string code) {
  // The request gets a copy, since `code` is needed afterwards for the log line and the match.
  std::vector<std::string> codes{code};
  auto reports = co_await fetch_metars(runtime, std::move(codes));
  std::optional<Metar> found;
  if (!reports.ok()) {
    log::warn("weather", "weather: {}: {}", code, reports.sentence());
  } else {
    for (auto& metar : reports.value()) {
      if (metar.station == code) {
        found = std::move(metar);
        break;
      }
    }
  }
  co_return found;
}

awaitable<BoxItems> metars_in_box(Runtime& runtime, Box box) {
  // The order is south, west, north, east, to two decimals: the first box around latitude 60,
  // longitude 179 reads "58.33,175.67,61.67,180.00".
  const std::string url = fmt::format("{}?bbox={:.2f},{:.2f},{:.2f},{:.2f}&format=json", metar_url(),
                                      box.south, box.west, box.north, box.east);
  auto outcome = co_await weather_client().request(runtime, get(url));
  const auto body = body_of(outcome, metar_service_name());
  BoxItems answer;
  if (const auto* text = std::get_if<std::string>(&body)) {
    answer.items = read_box_items(*text);
  } else {
    answer.error = std::get<http::Error>(body);
  }
  co_return answer;
}

namespace {

// Both boxes' items as the place's weather; the first failure is logged and gives nothing.
std::optional<LocalWeather> nearest_of(BoxItems first, BoxItems second, std::string_view code,
                                       double latitude, double longitude) {
  // One failed box discards the other's items as well, since they alone can't tell which station
  // is nearest.
  if (const auto& error = first.error ? first.error : second.error) {
    log::warn("weather", "weather: near {:.2f}, {:.2f}: {}", latitude, longitude, error->text());
    return std::nullopt;
  }
  // The first box's items stay in front, so it wins when two stations are equally far.
  std::move(second.items.begin(), second.items.end(), std::back_inserter(first.items));
  return weather_from_report(first.items, latitude, longitude, code);
}

// The names listed under "current" must match those `read_local_weather` looks up; one left out
// here comes back as an empty field.
http::Request model_request(double latitude, double longitude) {
  auto request = get(
      fmt::format("{}?latitude={:.4f}&longitude={:.4f}&current=temperature_2m,dew_point_2m,wind_speed_10m,"
                  "wind_direction_10m,wind_gusts_10m,weather_code,cloud_cover,pressure_msl,visibility"
                  "&wind_speed_unit=kn&timeformat=unixtime",
                  model_url(), latitude, longitude));
  request.timeout = std::chrono::seconds(10);
  return request;
}

// The model's answer read; a failure is logged and starts the pause.
std::optional<LocalWeather> model_answer(const http::Outcome& outcome, double latitude, double longitude,
                                         ModelPause& pause) {
  auto body = body_of(outcome, "the forecast model");
  nlohmann::json answer;
  if (const auto* text = std::get_if<std::string>(&body)) {
    // Told not to throw, the parser returns a discarded value for broken JSON, which then joins
    // the HTTP failures in `body` and takes the same path to the log and the pause.
    answer = parse_answer(text::lossy_utf8(*text), false);
    if (answer.is_discarded()) body = http::Error::unreadable("the forecast model's answer isn't JSON");
  }
  if (const auto* error = std::get_if<http::Error>(&body)) {
    log::warn("weather", "weather: local at {:.2f}, {:.2f}: {} (not asked again for {} min)", latitude,
              longitude, error->text(), ModelPause::length.count() / 60);
    pause.start();
    return std::nullopt;
  }
  // JSON without a "current" member gives nothing too, but doesn't start the pause.
  return read_local_weather(answer);
}

}  // namespace

awaitable<std::optional<LocalWeather>> nearest_at(Runtime& runtime, std::string code, double latitude,
                                                  double longitude) {
  using namespace boost::asio::experimental::awaitable_operators;
  const auto boxes = boxes_around(latitude, longitude);
  auto first_box = metars_in_box(runtime, boxes[0]);
  auto second_box = boxes.size() > 1 ? metars_in_box(runtime, boxes[1]) : no_items();
  // Asio awaitables start when awaited, so both requests begin here and run side by side. A failed
  // request comes back in its `BoxItems` instead of as an exception, so it doesn't cancel the
  // other.
  auto both = co_await (std::move(first_box) && std::move(second_box));
  co_return nearest_of(std::move(std::get<0>(both)), std::move(std::get<1>(both)), code, latitude, longitude);
}

namespace {

awaitable<std::optional<LocalWeather>> no_weather() {
  co_return std::nullopt;
}

awaitable<std::optional<LocalWeather>> ask_model(Runtime& runtime, double latitude, double longitude,
                                                 ModelPause& pause) {
  auto outcome = co_await weather_client().request(runtime, model_request(latitude, longitude));
  co_return model_answer(outcome, latitude, longitude, pause);
}

}  // namespace

bool ModelPause::paused() const {
  const auto now = clock_.mono_now();
  std::lock_guard lock(mutex_);
  // The end itself is no longer paused: started at second 1000, the pause covers up to but not
  // including 1600. The monotonic clock keeps it free of changes to the system time.
  return until_ && now < *until_;
}

// A further failure replaces the end: failures at seconds 0 and 5 pause until 605.
void ModelPause::start() {
  const auto until = clock_.mono_now() + length;
  std::lock_guard lock(mutex_);
  until_ = until;
}

ModelPause& model_pause() {
  static ModelPause pause(real_clock());
  return pause;
}

awaitable<std::optional<LocalWeather>> local_weather(Runtime& runtime, double latitude, double longitude) {
  return local_weather(runtime, latitude, longitude, model_pause());
}

// Not a coroutine itself, so the pause is checked at the call and not when the result is awaited.
// `pause` is held by reference and must outlive the awaitable.
awaitable<std::optional<LocalWeather>> local_weather(Runtime& runtime, double latitude, double longitude,
                                                     ModelPause& pause) {
  if (pause.paused()) return no_weather();
  return ask_model(runtime, latitude, longitude, pause);
}

}  // namespace tbn::weather
