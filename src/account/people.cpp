/*
 * Sends the site requests for sessions, blocks and friendships and hands back what site_answer
 * makes of the reply. Handles and session ids are checked before they become part of a path, and a
 * failed check ends the call with a sentence and no request. The coroutines start from that
 * failure and replace it only once the check has passed. The commands registered at the end are
 * thin wrappers over these functions.
 */
#include "account/people.h"

#include <algorithm>
#include <utility>

#include "account/profile.h"
#include "core/text.h"
#include "net/requests.h"

namespace tbn::account {

using net::Json;
namespace {

constexpr std::string_view kNotAHandle = "That isn't a handle";

// POST with {} to ask for it, DELETE with no body to undo it.
http::Request on_or_off(std::string path, bool on) {
  // The body overload of site_request also adds the JSON content type; the DELETE below carries
  // neither.
  if (on) return site_request(http::Method::post, std::move(path), Json::object());
  return site_request(http::Method::del, std::move(path));
}

}  // namespace

bool is_session_id(std::string_view text) {
  // With the length fixed and only hexadecimal digits let through, the id can be joined to a path
  // without escaping.
  return text.size() == 16 && std::ranges::all_of(text, [](char c) { return text::hex_digit(c) >= 0; });
}

boost::asio::awaitable<app::Result<app::JsonText>> account_sessions(app::App& app) {
  // Not a coroutine itself: it passes on site_answer's awaitable, which answers with the
  // "sessions" member alone.
  return site_answer(app, site_request(http::Method::get, "/api/account/sessions"), "sessions");
}

boost::asio::awaitable<app::Result<app::JsonText>> sign_out_session(app::App& app,
                                                                    std::optional<std::string> id) {
  app::Result<app::JsonText> result = app::Failure("That isn't one of them");
  // No id and a bad id must stay apart, because the path without an id signs out all the other
  // sessions. An empty string is a bad id: its length is 0, not 16, so it ends in the failure
  // above and sends nothing.
  if (!id || is_session_id(*id)) {
    auto sending = site_answer(
        app, site_request(http::Method::del, id ? "/api/account/sessions/" + *id : "/api/account/sessions"));
    result = co_await std::move(sending);
  }
  co_return result;
}

boost::asio::awaitable<app::Result<app::JsonText>> blocked_people(app::App& app) {
  return site_answer(app, site_request(http::Method::get, "/api/blocks"), "blocked");
}

boost::asio::awaitable<app::Result<>> block(app::App& app, std::string handle, bool on) {
  app::Result<> result = app::Failure(std::string(kNotAHandle));
  if (is_handle(handle)) {
    auto sending = site_answer(app, on_or_off("/api/blocks/" + handle, on));
    const app::Result<app::JsonText> answer = co_await std::move(sending);
    // The site's JSON is dropped here; the caller learns only whether it worked or the sentence
    // saying why not.
    result = answer.ok() ? app::Result<>() : app::Result<>(app::Failure(answer.sentence()));
  }
  co_return result;
}

boost::asio::awaitable<app::Result<app::JsonText>> befriend(app::App& app, std::string handle,
                                                            bool ask_them) {
  app::Result<app::JsonText> result = app::Failure(std::string(kNotAHandle));
  if (is_handle(handle)) {
    // Unlike block, the whole answer goes back to the caller, as no member is named.
    auto sending = site_answer(app, on_or_off("/api/friends/" + handle, ask_them));
    result = co_await std::move(sending);
  }
  co_return result;
}

// The names in braces stand in the same order as the lambda's parameters after `app`, so a change
// to one list needs the same change in the other.
void register_people_commands(app::Commands& commands) {
  commands.async("account_sessions", [](app::App& app) { return account_sessions(app); });
  commands.async("sign_out_session", {"id"}, [](app::App& app, std::optional<std::string> id) {
    return sign_out_session(app, std::move(id));
  });
  commands.async("blocked_people", [](app::App& app) { return blocked_people(app); });
  commands.async("block", {"handle", "on"}, [](app::App& app, std::string handle, bool on) {
    return block(app, std::move(handle), on);
  });
  commands.async("befriend", {"handle", "askThem"}, [](app::App& app, std::string handle, bool ask_them) {
    return befriend(app, std::move(handle), ask_them);
  });
}

}  // namespace tbn::account
