/*
 * Sends the pilot's account requests to the site and applies the answers to the local session.
 * Each coroutine first copies the token or session, builds its request with own_request, and hands
 * whatever touches files or the keyring to the blocking pool. Signing out clears the session
 * before the request goes, while deleting clears it only once the site has agreed. Deleting and
 * restoring go through own_call, which signs out here on a 401. An answer's account reaches the
 * session as an Accounts::Change, applied under the writer lock.
 */
#include "account/account_commands.h"

#include <string_view>
#include <utility>

#include "account/accounts.h"
#include "account/neighbours.h"
#include "core/log.h"
#include "net/requests.h"
#include "net/site.h"

namespace tbn::account {

using net::Json;
namespace {

constexpr std::string_view kSite = "the site";
constexpr std::string_view kNotSignedIn = "Not signed in";

// A request of the account's own, with its token set here rather than by site_send, so that an
// account set to be deleted can still be acted on.
http::Request own_request(http::Method method, std::string_view path, const std::string& token,
                          std::optional<std::string> json) {
  http::Request request;
  request.method = method;
  request.url = net::site_url() + std::string(path);
  request.headers.push_back({"Authorization", "Bearer " + token});
  // An empty optional sends neither body nor Content-Type. The deletion passes {} for that, which
  // is not the same as the "{}" other callers pass, an empty JSON object as text.
  if (json) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::move(*json);
  }
  return request;
}

// Gives nothing for a body that isn't an object, one without "account", or a record
// Account::from_json refuses with rec::Error. Callers take all three alike, as an answer that
// holds no account.
std::optional<Account> account_in(const Json& body) {
  if (!body.is_object() || !body.contains("account")) return std::nullopt;
  try {
    return Account::from_json(body.at("account"));
  } catch (const rec::Error&) {
    return std::nullopt;
  }
}

// What an answer's account does to the session still signed in then; empty when the answer holds
// none. Made outside the commands' coroutines: g++ 12 takes an optional record in their frames for a
// mismatched delete.
Accounts::Change taking_account(const Json& body, bool calls_off_deleting) {
  std::optional<Account> account = account_in(body);
  if (!account) return {};
  if (calls_off_deleting) log::info("account", "account: deleting @{} called off", account->handle);
  // Runs later, on the session as it is by then. If the pilot signed out while the request was
  // under way, returning false keeps a late answer from bringing a session back. The account is
  // copied in, since the captured one is const inside the call.
  return [account = std::move(*account), calls_off_deleting](std::optional<Saved>& current) {
    if (!current) return false;
    current->account = account;
    if (calls_off_deleting) current->pendingDeletion.reset();
    return true;
  };
}

boost::asio::awaitable<void> sign_out_on_pool(app::App& app) {
  auto work = [&app] { sign_out_here(app); };
  auto signing_out = state::blocking(app, std::move(work));
  co_await std::move(signing_out);
}

// Awaiting this does more than fetch a sentence: token_refused signs out here, removing the
// session's file and token, which is why it runs on the blocking pool.
boost::asio::awaitable<std::string> refused_token(app::App& app) {
  auto work = [&app] { return token_refused(app); };
  auto refusing =
      state::blocking(app, std::move(work), std::string("The site turned the account's token down"));
  co_return co_await std::move(refusing);
}

// The answer to one of the account's own requests that a 401 signs out of; no answer, and the 401,
// as the sentence for the pilot.
boost::asio::awaitable<app::Result<net::SiteAnswer>> own_call(app::App& app, const http::Client& client,
                                                         http::Request request) {
  auto sending = client.request(app.runtime(), std::move(request));
  const http::Outcome outcome = co_await std::move(sending);
  app::Result<net::SiteAnswer> result = app::Failure("");
  // An ok result means only that an answer other than 401 came. A 403 or a 500 arrives as a
  // SiteAnswer too, so callers must still ask success() before they read the body as agreement.
  if (!outcome.ok()) {
    result = app::Failure(net::request_error_message(kSite, outcome.error()));
  } else if (outcome.response().status == 401) {
    auto refusing = refused_token(app);
    std::string sentence = co_await std::move(refusing);
    result = app::Failure(std::move(sentence));
  } else {
    result = net::SiteAnswer{outcome.response().status, net::answer_body(outcome.response())};
  }
  co_return result;
}

// Calling off a deletion has its own wording for a refusal.
std::string restore_refusal(std::uint16_t status, const Json& body) {
  log::warn("account", "account: the site answered {} to calling off deleting", http::status_line(status));
  // The site's own words come first, whatever the status: a 429 with {"error": "Too late"} gives
  // "The site says Too late". Without a text error, 429 and 500 to 599 count as passing trouble,
  // and a 404 gives "The site turned it down (error 404)".
  if (body.is_object()) {
    if (auto error = body.find("error"); error != body.end() && error->is_string())
      return "The site says " + error->get<std::string>();
  }
  if (status == 429 || (status >= 500 && status <= 599)) return "The site's having trouble just now";
  return "The site turned it down (error " + std::to_string(status) + ")";
}

}  // namespace

// Reads the whole session because Accounts::token gives nothing while a deletion is pending. The
// token is moved out of a copy, so the live session keeps its own.
std::optional<std::string> session_token(app::App& app) {
  auto session = Accounts::session(app);
  if (!session) return std::nullopt;
  return std::move(session->token);
}

boost::asio::awaitable<void> sign_out(app::App& app) {
  // The token has to be copied before signing out, which drops the session that holds it; the
  // request below still needs it.
  const std::optional<std::string> token = session_token(app);
  if (token) {
    auto signing_out = sign_out_on_pool(app);
    co_await std::move(signing_out);
    http::Request request = own_request(http::Method::post, "/api/account/signout", *token, "{}");
    auto sending = app.state<Accounts>().client().request(app.runtime(), std::move(request));
    const http::Outcome outcome = co_await std::move(sending);
    // Just a missing answer is logged. Any status that does arrive, a 401 included, passes without
    // a word, as the pilot is already signed out here.
    if (!outcome.ok())
      log::warn("account", "account: couldn't tell the site about signing out: {}", outcome.error().text());
  }
}

boost::asio::awaitable<app::Result<>> set_account_private(app::App& app, bool on) {
  const std::optional<Saved> session = Accounts::session(app);
  app::Result<> result;
  // A session whose deletion is pending counts as signed out here, though its token still exists.
  if (!session || session->pendingDeletion) {
    result = app::Failure(std::string(kNotSignedIn));
  } else {
    const Json body = {{"private", on}};
    http::Request request = own_request(http::Method::patch, "/api/account", session->token, body.dump());
    auto sending = app.state<Accounts>().client().request(app.runtime(), std::move(request));
    const http::Outcome outcome = co_await std::move(sending);
    // Stays empty when sending, reading the body or parsing fails, and each of those has then set
    // its own failure in result.
    std::optional<net::Json> answer;
    if (!outcome.ok()) {
      result = app::Failure(net::request_error_message(kSite, outcome.error()));
    } else if (const auto& response = outcome.response(); response.body_error) {
      result = app::Failure(net::request_error_message(kSite, *response.body_error));
    } else if (answer = net::read_json(response.body); !answer) {
      result =
          app::Failure(net::request_error_message(kSite, http::Error::unreadable("the answer isn't JSON")));
    }
    // The status isn't looked at: a refusal holds no account.
    Accounts::Change change = answer ? taking_account(*answer, false) : Accounts::Change();
    // Reached with valid JSON that holds no usable account, such as {"error": "no"}. The test on
    // answer keeps this sentence from replacing the more exact one set above when there was no
    // JSON at all.
    if (answer && !change) result = app::Failure("The site didn't change it");
    if (change) {
      auto keeping = modify_session(app, std::move(change));
      co_await std::move(keeping);
    }
  }
  co_return result;
}

boost::asio::awaitable<app::Result<app::JsonText>> delete_account(app::App& app, bool now) {
  const std::optional<std::string> token = session_token(app);
  app::Result<app::JsonText> result = app::Failure(std::string(kNotSignedIn));
  if (token) {
    http::Request request =
        own_request(http::Method::del, now ? "/api/account?now=1" : "/api/account", *token, {});
    auto calling = own_call(app, app.state<net::Profiles>().client, std::move(request));
    const app::Result<net::SiteAnswer> answer = co_await std::move(calling);
    if (!answer.ok()) {
      result = app::Failure(answer.sentence());
    } else if (!answer.value().success()) {
      result = app::Failure(net::site_error_message(answer.value().status, answer.value().body));
    } else {
      const Json& body = answer.value().body;
      // Points into the answer's body, so answer must stay alive and unchanged until the dump
      // below, across the wait for signing out.
      const Json* purge = nullptr;
      if (auto deleting = body.is_object() ? body.find("deleting") : body.end();
          deleting != body.end() && deleting->is_object()) {
        if (auto found = deleting->find("purge"); found != deleting->end() && found->is_number())
          purge = &*found;
      }
      log::info("profile", "profile: the account's {}", purge ? "set to be deleted" : "deleted");
      // Signs out here whether the deletion is set for later or already done. A refusal or a lost
      // connection never gets this far and leaves the session as it was, apart from the 401
      // handled in own_call.
      auto signing_out = sign_out_on_pool(app);
      co_await std::move(signing_out);
      // The purge time goes on as JSON text: {"deleting": {"purge": 1718452800}} gives 1718452800,
      // and a body without a numeric purge gives null.
      result = app::JsonText{purge ? purge->dump() : "null"};
    }
  }
  co_return result;
}

boost::asio::awaitable<app::Result<>> restore_account(app::App& app) {
  const std::optional<Saved> session = Accounts::session(app);
  app::Result<> result = app::Failure("It isn't set to be deleted");
  if (session && session->pendingDeletion) {
    http::Request request = own_request(http::Method::post, "/api/account/restore", session->token, "{}");
    auto calling = own_call(app, app.state<Accounts>().client(), std::move(request));
    const app::Result<net::SiteAnswer> answer = co_await std::move(calling);
    Accounts::Change change;
    if (!answer.ok()) {
      result = app::Failure(answer.sentence());
    } else if (!answer.value().success()) {
      result = app::Failure(restore_refusal(answer.value().status, answer.value().body));
    } else if (change = taking_account(answer.value().body, true); !change) {
      result = app::Failure("The site didn't call it off");
    } else {
      // The wake-ups wait for this save, so that what they start finds the pending mark already
      // cleared; before it, Accounts::token would still give nothing.
      auto keeping = modify_session(app, std::move(change));
      co_await std::move(keeping);
      Accounts::wake(app);
      wake_groups(app);
      result = app::Result<>();
    }
  }
  co_return result;
}

void register_account_commands(app::Commands& commands) {
  commands.async("sign_out", [](app::App& app) { return sign_out(app); });
  commands.async("set_account_private", {"on"},
                 [](app::App& app, bool on) { return set_account_private(app, on); });
  commands.async("delete_account", {"now"}, [](app::App& app, std::optional<bool> now) {
    // A call without "now" asks for the deletion without ?now=1.
    return delete_account(app, now.value_or(false));
  });
  commands.async("restore_account", [](app::App& app) { return restore_account(app); });
}

}  // namespace tbn::account
