// The site requests sent on the pilot's behalf: the bearer token added while signed in, the answer
// read as JSON, and a refused answer turned into one sentence for the pilot. The site's own text of
// a refusal reaches the pilot only where it is meant for them; the rest goes to the log.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/commands.h"
#include "net/http.h"

namespace tbn::net {

using Json = nlohmann::ordered_json;

struct SiteAnswer {
  std::uint16_t status = 0;
  Json body;  // null when there was no body that reads as JSON

  bool success() const { return status >= 200 && status <= 299; }
};

// The answer as it came, for bodies that go to the page as they are: building values of a large
// body only to write them out again costs more than everything else such a command does.
struct SiteText {
  std::uint16_t status = 0;
  std::optional<std::string> body;  // none when it couldn't be read to its end
};

// A site answer's body is read up to this many bytes; a longer one counts as no body.
inline constexpr std::uint64_t site_answer_cap = 8 * 1024 * 1024;

// Sends `request` on the Profiles client, with "Authorization: Bearer <token>" while
// Accounts::token gives one. No answer at all gives the sentence for "the site".
boost::asio::awaitable<app::Result<SiteAnswer>> site_send(app::App& app, http::Request request);
// site_send, with the body left as text.
boost::asio::awaitable<app::Result<SiteText>> site_send_text(app::App& app, http::Request request);
// site_send, with every status outside 200 to 299 turned into site_error_message's sentence.
boost::asio::awaitable<app::Result<Json>> site_json(app::App& app, http::Request request);

// The sentence for a refused answer.
std::string site_error_message(std::uint16_t status, const Json& body);
// Logs the refusal (warn, "site: answered <status> [(<text>)]") and gives the general sentence.
std::string site_error_fallback(std::uint16_t status, std::optional<std::string_view> text);

// The answer's body as JSON; null when it can't be read to its end or isn't JSON.
Json answer_body(const http::Response& response);
// The text as JSON; none when it isn't.
std::optional<Json> read_json(std::string_view text);

}  // namespace tbn::net
