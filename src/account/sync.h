// The account sync: while the pilot is signed in, one task keeps the account, the plane's code, the
// screenshot count, the flights and the hangar in step with the site, at once when started, 900 s
// after each sync and whenever the account's wake-up is notified. Every request carries the
// session's token as it was when the sync started; a 401 to any of them signs the pilot out here.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "account/sync_answers.h"
#include "app/app.h"
#include "net/http.h"
#include "net/requests.h"

namespace tbn::account {

using net::Json;

inline constexpr std::chrono::seconds sync_period{900};

class SyncOutcome {
 public:
  enum class Kind { done, refused, failed };

  static SyncOutcome done() { return {Kind::done, {}}; }
  // The site answered 401: it doesn't know the token any more.
  static SyncOutcome refused() { return {Kind::refused, {}}; }
  static SyncOutcome failed(std::string sentence) { return {Kind::failed, std::move(sentence)}; }

  Kind kind() const { return kind_; }
  bool is_done() const { return kind_ == Kind::done; }
  // The sentence of a failed sync.
  const std::string& sentence() const { return sentence_; }

 private:
  SyncOutcome(Kind kind, std::string sentence) : kind_(kind), sentence_(std::move(sentence)) {}
  Kind kind_;
  std::string sentence_;
};

// One request's answer with its body unread, or the outcome that ends the step.
struct SyncReply {
  SyncOutcome outcome = SyncOutcome::done();
  http::Response response;
  bool answered() const { return outcome.is_done(); }
};

// The account's key as the flights stage needs it.
struct AccountKey {
  std::optional<double> created;
  std::string handle;
};

// A request of the sync: the site's address with `path`, the bearer header.
http::Request sync_request(http::Method method, const std::string& path, const std::string& token,
                           std::string json_body = {});
// Sends on the account's client: no answer is a failure worded for "the site", a 401 is refused.
boost::asio::awaitable<SyncReply> sync_send(app::App& app, http::Request request);
// The answer's body as JSON, or the failure for a body that can't be read or isn't JSON.
std::optional<net::Json> read_answer(const http::Response& response, std::string* failure = nullptr);

// Takes in an experience answer: the flights' awards into the logbook, the account's level, the
// achievements appended.
boost::asio::awaitable<void> apply_xp_answer(app::App& app, const Json& answer, std::optional<std::string> id,
                                             Achievements& achievements);
// PUT /api/account/hangar; the answer's JSON when it was taken.
boost::asio::awaitable<std::optional<net::Json>> push_hangar(app::App& app, const std::string& token, Json body);

// The flights stage: its outcome, and whether it got as far as the account's list of flights.
struct FlightsOutcome {
  SyncOutcome outcome = SyncOutcome::done();
  bool listed = false;
};
boost::asio::awaitable<FlightsOutcome> sync_flights(app::App& app, const std::string& token,
                                                    const AccountKey& key, Achievements& achievements);
// Logs the refusal and gives the pilot's sentence for it.
std::string sync_error_message(std::string_view what, std::uint16_t status);

boost::asio::awaitable<SyncOutcome> account_sync_once(app::App& app, std::string token,
                                                      Achievements& achievements);

// The wait between syncs, ended early by the account's wake-up: sleep_for unless a test drives it.
using SyncPause = std::function<boost::asio::awaitable<void>(std::chrono::steady_clock::duration)>;
// Never returns. The times it shows come from the App's clock.
boost::asio::awaitable<void> account_sync_loop(app::App& app, SyncPause pause);

}  // namespace tbn::account
