/*
 * Checks an airport's code, then passes the banner request to the site and returns its answer as
 * JSON text. Both commands start with the failure for a bad code and replace it only when
 * airport_code accepts the input, so a refused code sends no request.
 */
#include "account/banner.h"

#include <algorithm>
#include <utility>

#include "account/profile.h"
#include "core/text.h"
#include "net/requests.h"

namespace tbn::account {
namespace {

constexpr std::string_view kNotACode = "That isn't an airport's code";

std::string banner_path(const std::string& code) {
  return "/api/airports/" + code + "/banner";
}

}  // namespace

std::optional<std::string> airport_code(std::string_view text) {
  std::string code = text::trim_text(text);
  // Compares plain ASCII ranges, so the locale plays no part and accented letters fail. " egll "
  // gives "EGLL", while "LO" and "EG-1" give nothing. What passes can go into the path unescaped.
  const bool fits = code.size() >= 3 && code.size() <= 8 && std::ranges::all_of(code, [](char c) {
                      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                    });
  if (!fits) return std::nullopt;
  std::ranges::transform(code, code.begin(), [](char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; });
  return code;
}

boost::asio::awaitable<app::Result<app::JsonText>> airport_banner(app::App& app, std::string code) {
  const std::optional<std::string> checked = airport_code(code);
  app::Result<app::JsonText> result = app::Failure(std::string(kNotACode));
  if (checked) {
    auto asking = site_answer(app, site_request(http::Method::get, banner_path(*checked)));
    result = co_await std::move(asking);
  }
  co_return result;
}

boost::asio::awaitable<app::Result<app::JsonText>> set_airport_banner(app::App& app, app::RawBody call) {
  const std::optional<std::string> checked = airport_code(header_text(call, "code"));
  app::Result<app::JsonText> result = app::Failure(std::string(kNotACode));
  if (checked) {
    // Moving the bytes out leaves the call's headers intact, so "picture-type" can be read in the
    // same expression.
    http::Request request =
        picture_request(banner_path(*checked), std::move(call.bytes), header_text(call, "picture-type"));
    auto sending = site_answer(app, std::move(request));
    result = co_await std::move(sending);
  }
  co_return result;
}

void register_banner_commands(app::Commands& commands) {
  commands.async("airport_banner", {"code"},
                 [](app::App& app, std::string code) { return airport_banner(app, std::move(code)); });
  commands.async("set_airport_banner",
                 [](app::App& app, app::RawBody call) { return set_airport_banner(app, std::move(call)); });
}

}  // namespace tbn::account
