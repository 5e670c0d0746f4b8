/*
 * Builds requests to the site and turns its answers into what the page expects: JSON text, a
 * failure sentence, or a verdict for an edit. Most calls go through site_answer; profile and
 * edit_profile use net::site_send because they choose by status. When an edit or a picture is
 * accepted, taking_account passes the returned account to Accounts::apply_account before the page
 * gets it. Text from the caller is checked before it is joined to a path.
 */
#include "account/profile.h"

#include <algorithm>
#include <array>
#include <utility>

#include "account/accounts.h"
#include "app/state.h"
#include "net/requests.h"
#include "net/site.h"

namespace tbn::account {

using net::Json;
namespace {

constexpr std::string_view kNotSignedIn = "Not signed in";
constexpr std::string_view kNotAHandle = "That isn't a handle";
// Each kind is also the last part of its picture's path, so a new one here becomes a new address
// on the site.
constexpr std::array<std::string_view, 3> kPictureKinds = {"avatar", "banner", "background"};

bool ascii_alnum(char c) {
  // Written out as ranges because std::isalnum depends on the locale and is undefined for a
  // negative char.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::optional<std::string> own_handle(app::App& app) {
  // The handle is copied out inside the read, so nothing points into the state afterwards. Without
  // an account there is none.
  return app.state<state::Store>().read([](const state::State& s) -> std::optional<std::string> {
    if (!s.account.account) return std::nullopt;
    return s.account.account->handle;
  });
}

// Gives a reference into `answer`, or to one shared null, so `answer` must outlive its use. A
// missing member, a member that is null and an answer that isn't an object all look alike to the
// caller.
const Json& member_or_null(const Json& answer, std::string_view name) {
  static const Json null;
  if (!answer.is_object()) return null;
  auto it = answer.find(std::string(name));
  return it == answer.end() ? null : *it;
}

// The answer's account taken in by the session (file work, so on the blocking pool), then given back.
boost::asio::awaitable<app::JsonText> taking_account(app::App& app, const Json& answer) {
  // Copied because the work runs on another thread; the lambda holds a second copy, leaving this
  // one for the reply. `answer` is a reference and the coroutine starts only when awaited, so the
  // caller keeps it alive until then. With no "account" member, null is passed on and the reply is
  // the text null.
  Json account = member_or_null(answer, "account");
  auto work = [&app, account] { Accounts::apply_account(app, account); };
  auto applying = state::blocking(app, std::move(work));
  co_await std::move(applying);
  co_return app::JsonText{account.dump()};
}

app::JsonVerdict sentence_refusal(const std::string& sentence) {
  // A braced pair whose first part is a string reads as an object, giving for example
  // {"error":"Not signed in"}.
  const Json value = {{"error", sentence}};
  return app::JsonVerdict{value.dump(), true};
}

}  // namespace

app::JsonVerdict edit_refusal(std::uint16_t status, const Json& body) {
  // Only an object under "errors" sends the whole body through: {"errors":{"name":"too long"}}
  // goes as it is, while {"errors":["too long"]} becomes a single sentence.
  if (member_or_null(body, "errors").is_object()) return app::JsonVerdict{body.dump(), true};
  return sentence_refusal(net::site_error_message(status, body));
}

bool is_handle(std::string_view text) {
  // "." and ".." would name another place once in a path of the site.
  if (text == "." || text == "..") return false;
  // "/", "?", "#" and "%" all fail, so a handle stays one part of a path without escaping. "a.b_1"
  // passes; "@ann", an empty text and 41 letters don't.
  return !text.empty() && text.size() <= 40 &&
         std::ranges::all_of(text, [](char c) { return ascii_alnum(c) || c == '.' || c == '_'; });
}

http::Request site_request(http::Method method, std::string path) {
  http::Request request;
  request.method = method;
  // Joined as they stand, with nothing inserted or escaped: callers give a path that starts with
  // "/" and has its variable parts checked.
  request.url = net::site_url() + path;
  return request;
}

http::Request site_request(http::Method method, std::string path, const Json& body) {
  http::Request request = site_request(method, std::move(path));
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = body.dump();
  return request;
}

http::Request picture_request(std::string path, std::string bytes, std::string type) {
  // Empty bytes mean removal, and `type` is then ignored.
  if (bytes.empty()) return site_request(http::Method::del, std::move(path));
  http::Request request = site_request(http::Method::put, std::move(path));
  request.headers.push_back({"Content-Type", std::move(type)});
  request.body = std::move(bytes);
  return request;
}

std::string header_text(const app::RawBody& call, std::string_view name) {
  return call.header(name).value_or(std::string());
}

app::JsonText member_of(const Json& answer, std::string_view name) {
  // A missing member comes out as the text null, not as a failure.
  return app::JsonText{member_or_null(answer, name).dump()};
}

// `member` is a view read after the wait, so it must refer to text that lives that long; the
// callers pass literals.
boost::asio::awaitable<app::Result<app::JsonText>> site_answer(app::App& app, http::Request request,
                                                               std::string_view member) {
  auto sending = net::site_json(app, std::move(request));
  const app::Result<Json> answer = co_await std::move(sending);
  // A placeholder, as the result needs a starting value; each branch below replaces it.
  app::Result<app::JsonText> result = app::Failure("");
  if (!answer.ok()) {
    result = app::Failure(answer.sentence());
  } else if (member.empty()) {
    result = app::JsonText{answer.value().dump()};
  } else {
    result = member_of(answer.value(), member);
  }
  co_return result;
}

boost::asio::awaitable<app::Result<app::JsonText>> profile(app::App& app, std::optional<std::string> handle) {
  // An absent handle becomes the pilot's own and then passes through the same check. If there is
  // still none, the starting "Not signed in" stands and no request is sent.
  if (!handle) handle = own_handle(app);
  app::Result<app::JsonText> result = app::Failure(std::string(kNotSignedIn));
  if (handle && !is_handle(*handle)) {
    result = app::Failure(std::string(kNotAHandle));
  } else if (handle) {
    // site_send leaves the status to be judged here, which the branches below need.
    auto sending = net::site_send(app, site_request(http::Method::get, "/api/profile/" + *handle));
    const app::Result<net::SiteAnswer> answer = co_await std::move(sending);
    if (!answer.ok()) {
      result = app::Failure(answer.sentence());
    } else if (const auto status = answer.value().status; status == 200 || status == 403) {
      // A 403 body goes to the page just as a 200 body does, not as a failure sentence.
      result = app::JsonText{answer.value().body.dump()};
    } else if (status == 404) {
      result = app::Failure("No one's called @" + *handle);
    } else {
      result = app::Failure(net::site_error_message(status, answer.value().body));
    }
  }
  co_return result;
}

// The changes are sent unchecked, leaving the site to judge them. Every outcome comes back inside
// the verdict: no answer gives {"error": sentence}, a success the account, and any other status
// edit_refusal's choice.
boost::asio::awaitable<app::JsonVerdict> edit_profile(app::App& app, Json changes) {
  auto sending = net::site_send(app, site_request(http::Method::patch, "/api/account", changes));
  const app::Result<net::SiteAnswer> answer = co_await std::move(sending);
  app::JsonVerdict result;
  if (!answer.ok()) {
    result = sentence_refusal(answer.sentence());
  } else if (const net::SiteAnswer& site = answer.value(); site.success()) {
    auto taking = taking_account(app, site.body);
    // Only the text is set, so the verdict's other field keeps its default, where the refusals set
    // it to true.
    result.text = (co_await std::move(taking)).text;
  } else {
    result = edit_refusal(site.status, site.body);
  }
  co_return result;
}

boost::asio::awaitable<app::Result<app::JsonText>> profile_picture(app::App& app, app::RawBody call) {
  const std::string kind = header_text(call, "kind");
  app::Result<app::JsonText> result = app::Failure("no such picture");
  // The kind comes from the page's header and is joined to a path, so it must be one of the known
  // kinds. A missing header reads as empty text and fails here too.
  if (std::ranges::find(kPictureKinds, kind) != kPictureKinds.end()) {
    // Only the bytes are moved out of the call; its headers stay readable whichever argument is
    // evaluated first.
    http::Request request =
        picture_request("/api/account/" + kind, std::move(call.bytes), header_text(call, "picture-type"));
    auto sending = net::site_json(app, std::move(request));
    const app::Result<Json> answer = co_await std::move(sending);
    if (!answer.ok()) {
      result = app::Failure(answer.sentence());
    } else {
      // Removing a picture comes this way too, so the session takes in the account after either
      // change.
      auto taking = taking_account(app, answer.value());
      result = co_await std::move(taking);
    }
  }
  co_return result;
}

boost::asio::awaitable<app::Result<app::JsonText>> achievement_tips(app::App& app) {
  app::Result<app::JsonText> result = app::Failure(std::string(kNotSignedIn));
  // The token only serves as a test here: without one, no request is made.
  if (Accounts::token(app)) {
    auto asking = site_answer(app, site_request(http::Method::get, "/api/me/achievement-tips"));
    result = co_await std::move(asking);
  }
  co_return result;
}

boost::asio::awaitable<app::Result<app::JsonText>> set_tester(app::App& app, std::string handle, bool on) {
  app::Result<app::JsonText> result = app::Failure(std::string(kNotAHandle));
  if (is_handle(handle)) {
    // Turning it off sends {"type":null}, an explicit null rather than a body without the member.
    const Json body = {{"type", on ? Json("tester") : Json()}};
    auto sending =
        site_answer(app, site_request(http::Method::patch, "/api/admin/" + handle, body), "account");
    result = co_await std::move(sending);
  }
  co_return result;
}

// profile_picture lists no argument names because it takes the raw call, with its bytes in the
// body and the rest in headers.
void register_profile_commands(app::Commands& commands) {
  commands.async("profile", {"handle"}, [](app::App& app, std::optional<std::string> handle) {
    return profile(app, std::move(handle));
  });
  commands.async("edit_profile", {"changes"},
                 [](app::App& app, Json changes) { return edit_profile(app, std::move(changes)); });
  commands.async("profile_picture",
                 [](app::App& app, app::RawBody call) { return profile_picture(app, std::move(call)); });
  commands.async("achievement_tips", [](app::App& app) { return achievement_tips(app); });
  commands.async("set_tester", {"handle", "on"}, [](app::App& app, std::string handle, bool on) {
    return set_tester(app, std::move(handle), on);
  });
}

}  // namespace tbn::account
