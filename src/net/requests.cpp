/*
 * Sends requests to the site through three layers, each awaiting the one below it. The lowest adds
 * the token and the body cap, the middle one parses the body, and site_json turns a status outside
 * 200 to 299 into a failure. A failed transfer is logged once, in the lowest layer, and passes up
 * as its sentence alone.
 */
#include "net/requests.h"

#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "net/neighbours.h"
#include "net/site.h"

namespace tbn::net {
namespace {

constexpr std::string_view kSite = "the site";
constexpr std::string_view kGeneral = "Something went wrong on the site: try again";

// None unless the body is an object whose "error" is a string with something left after trimming.
std::optional<std::string> error_text(const Json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("error");
  if (it == body.end() || !it->is_string()) return std::nullopt;
  std::string_view trimmed = text::trimmed_view(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

// A throw from the parser becomes none. The text "null" parses to a null value instead, a
// difference that value_or(nullptr) in the callers drops.
std::optional<Json> read_json(std::string_view text) {
  try {
    return rec::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Json answer_body(const http::Response& response) {
  // The body may hold the part that came before the failure or the cap, so it is not parsed.
  if (response.body_error || response.too_long) return nullptr;
  return read_json(response.body).value_or(nullptr);
}

boost::asio::awaitable<app::Result<SiteText>> site_send_text(app::App& app, http::Request request) {
  if (auto token = bearer_token(app)) request.headers.push_back({"Authorization", "Bearer " + *token});
  // Replaces whatever cap the caller set.
  request.body_cap = site_answer_cap;
  auto sending = app.state<net::Profiles>().client.request(app.runtime(), std::move(request));
  http::Outcome outcome = co_await std::move(sending);
  app::Result<SiteText> result = app::Failure("");
  if (!outcome.ok()) {
    result = app::Failure(net::request_error_message(kSite, outcome.error()));
  } else {
    http::Response& response = outcome.response();
    SiteText answer{response.status, std::nullopt};
    // The status is kept even when the body is dropped, so the result is still a success.
    if (!response.body_error && !response.too_long) answer.body = std::move(response.body);
    result = std::move(answer);
  }
  co_return result;
}

boost::asio::awaitable<app::Result<SiteAnswer>> site_send(app::App& app, http::Request request) {
  auto sending = site_send_text(app, std::move(request));
  app::Result<SiteText> answer = co_await std::move(sending);
  app::Result<SiteAnswer> result = app::Failure("");
  if (!answer.ok()) {
    result = app::Failure(answer.sentence());
  } else {
    const std::optional<std::string>& body = answer.value().body;
    result = SiteAnswer{answer.value().status, body ? read_json(*body).value_or(nullptr) : Json(nullptr)};
  }
  co_return result;
}

boost::asio::awaitable<app::Result<Json>> site_json(app::App& app, http::Request request) {
  auto sending = site_send(app, std::move(request));
  app::Result<SiteAnswer> answer = co_await std::move(sending);
  app::Result<Json> result = app::Failure("");
  if (!answer.ok()) {
    result = app::Failure(answer.sentence());
  } else if (answer.value().status >= 200 && answer.value().status <= 299) {
    // A 2xx answer with a missing or malformed body succeeds with a null value, so callers must
    // check its shape.
    result = std::move(answer.value().body);
  } else {
    result = app::Failure(site_error_message(answer.value().status, answer.value().body));
  }
  co_return result;
}

std::string site_error_message(std::uint16_t status, const Json& body) {
  const std::optional<std::string> text = error_text(body);
  // For these four statuses the site's text goes to the log and the pilot gets the general
  // sentence.
  if (status == 400 || status == 411 || status == 413 || status == 415)
    return site_error_fallback(status, text);
  if (status == 401) return "You're signed out: sign in again in Settings, Account";
  // A 429 with other text falls through: "daily limit reached" is shown as "Daily limit reached".
  if (status == 429 && (!text || *text == "slow down")) return "That's a lot at once: try again in a minute";
  if (text) return net::capitalise_first(*text);
  return site_error_fallback(status, std::nullopt);
}

std::string site_error_fallback(std::uint16_t status, std::optional<std::string_view> text) {
  if (text) {
    log::warn("profile", "site: answered {} ({})", http::status_line(status), *text);
  } else {
    log::warn("profile", "site: answered {}", http::status_line(status));
  }
  return std::string(kGeneral);
}

}  // namespace tbn::net
