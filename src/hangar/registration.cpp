/*
 * Asks adsbdb for an aircraft by its registration and turns the JSON answer into an
 * AircraftLookup. A look-up tidies the registration, sends one GET under the current base address
 * and sorts the outcome into found, unknown or failed. Unknown is an empty optional inside a
 * successful result, so callers must tell it apart from a failure, which carries a sentence. The
 * base address is changeable shared state with its own mutex.
 */
#include "hangar/registration.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <utility>

#include "build_settings.h"
#include "core/record_members.h"
#include "core/text.h"
#include "hangar/hangar.h"
#include "net/http.h"
#include "net/site.h"

namespace tbn::hangar {
namespace {

using boost::asio::awaitable;
using Json = nlohmann::ordered_json;

constexpr std::string_view kService = "adsbdb";
constexpr std::string_view kRegistrationRefused = "That isn't a registration";

std::mutex url_mutex;
std::optional<std::string> url_override;

// Built on the first call and shared by later look-ups; C++ runs the initialisation once even when
// two threads arrive together.
const http::Client& adsbdb_client() {
  static const http::Client client = net::http_client(std::chrono::seconds(8));
  return client;
}

// The member of an object; none for anything else.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Compares plain ranges instead of asking the locale, so a byte of a non-ASCII letter fails. An
// empty text passes.
bool ascii_alphanumeric(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

app::Result<std::optional<AircraftLookup>> read_answer(const http::Outcome& outcome) {
  if (!outcome.ok()) return app::Failure(net::request_error_message(kService, outcome.error()));
  const http::Response& response = outcome.response();
  // Tested before the general status check, because an aircraft the service doesn't know is an
  // answer and not a failure.
  if (response.status == 404) return std::optional<AircraftLookup>();
  if (!response.success()) return app::Failure(std::string(kService) + " said " + http::status_line(response.status));
  app::Result<std::string> body = net::read_body_limited(response, kAdsbdbBodyCap, kService);
  if (!body.ok()) return app::Failure(body.sentence());
  std::optional<Json> document;
  try {
    document = rec::parse(body.value());
  } catch (const std::exception&) {
    return app::Failure(std::string(kService) + "'s answer couldn't be read");
  }
  return adsbdb_aircraft(*document);
}

}  // namespace

std::string adsbdb_url() {
  std::lock_guard lock(url_mutex);
  // Trimmed because the look-up appends a path that starts with a slash: a base ending in one
  // would give "//v0".
  std::string base = url_override.value_or(build::adsbdb_url);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

void set_adsbdb_url(std::string base) {
  std::lock_guard lock(url_mutex);
  url_override = std::move(base);
}

std::optional<AircraftLookup> adsbdb_aircraft(const Json& document) {
  static const Json absent;
  const Json* response = member(document, "response");
  const Json* found_aircraft = response ? member(*response, "aircraft") : nullptr;
  const Json& aircraft = found_aircraft ? *found_aircraft : absent;
  const std::optional<std::string> given = rec::member_of<std::string>(aircraft, "registration");
  std::optional<std::string> registration = given ? tidy_registration(*given) : std::nullopt;
  if (!registration) return std::nullopt;
  AircraftLookup found{std::move(*registration), std::nullopt, std::nullopt, std::nullopt};
  if (auto type = tidy_text(rec::member_of<std::string>(aircraft, "icao_type"), 32, false)) {
    std::string upper = text::upper_text(*type);
    // A type with other characters is dropped alone, without losing the aircraft: "b38m" is kept
    // as "B38M", while "A-320" leaves aircraftType empty.
    if (ascii_alphanumeric(upper)) found.aircraftType = std::move(upper);
  }
  const auto maker = tidy_text(rec::member_of<std::string>(aircraft, "manufacturer"), 40, false);
  const auto type = tidy_text(rec::member_of<std::string>(aircraft, "type"), 40, false);
  // Maker "Airbus" and type "A320-214" give "Airbus A320-214"; with one missing the other stands
  // alone, and with both missing the model is none.
  if (maker && type) {
    found.model = *maker + " " + *type;
  } else {
    found.model = maker ? maker : type;
  }
  found.airline = tidy_text(rec::member_of<std::string>(aircraft, "registered_owner"), 64, false);
  return found;
}

awaitable<app::Result<std::optional<AircraftLookup>>> look_up_aircraft(Runtime& runtime, std::string registration) {
  std::optional<app::Result<std::optional<AircraftLookup>>> answer;
  // Tidied before it goes into the address; text that fails is refused without a request.
  if (const std::optional<std::string> tidied = tidy_registration(registration)) {
    http::Request request;
    request.url = adsbdb_url() + "/v0/aircraft/" + *tidied;
    request.body_cap = kAdsbdbBodyCap;
    const http::Outcome outcome = co_await adsbdb_client().request(runtime, std::move(request));
    answer.emplace(read_answer(outcome));
  } else {
    answer.emplace(app::Failure(std::string(kRegistrationRefused)));
  }
  co_return std::move(*answer);
}

void register_registration_commands(app::Commands& commands) {
  commands.async("look_up_aircraft", {"registration"}, [](app::App& app, std::string registration) {
    return look_up_aircraft(app.runtime(), std::move(registration));
  });
}

}  // namespace tbn::hangar
