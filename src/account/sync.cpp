/*
 * Runs the account sync as a chain of coroutine steps, each handing on a SyncOutcome.
 * account_sync_loop takes a snapshot of the session, and account_sync_once goes through account,
 * plane, screenshots, flights and hangar with that one token, each of the first four starting only
 * if the one before it was done. The steps send through sync_send, which sorts out missing answers
 * and 401s, and change the saved session through modify_session. The loop alone turns the final
 * outcome into a sign-out and into what the state store shows.
 */
#include "account/sync.h"

#include <exception>
#include <utility>

#include "account/accounts.h"
#include "account/neighbours.h"
#include "app/state.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/sync.h"
#include "link/link.h"
#include "logbook/logbook.h"
#include "net/site.h"

namespace tbn::account {
namespace {

constexpr std::string_view kSite = "the site";
constexpr std::string_view kModule = "account";
constexpr std::string_view kSignedOut = "Signed out: from the site, or the account's been deleted";

// Work that touches the account's files, the keyring or the logbook, awaited on the blocking pool.
template <class Work>
boost::asio::awaitable<void> on_pool(app::App& app, Work work) {
  // Takes work that returns nothing; the caller goes on only when the work has ended, so the work
  // may refer to the caller's locals.
  auto working = state::blocking(app, std::move(work));
  co_await std::move(working);
}

// The account from the site, and its creation time when it has one, into the session still signed in.
Accounts::Change taking(AccountAnswer read) {
  // The change runs on the session as it is after the request, which may be gone by then. It
  // returns false when nothing was altered. An answer without a creation time leaves the saved one
  // standing, and one whose account couldn't be read changes nothing at all.
  return [read = std::move(read)](std::optional<Saved>& session) {
    if (!session || !read.account) return false;
    const bool other_account = session->account != read.account;
    const bool other_created = read.created && session->created != read.created;
    if (!other_account && !other_created) return false;
    session->account = read.account;
    if (read.created) session->created = read.created;
    return true;
  };
}

// No session, no account or an empty handle all give the empty key. A creation time is never
// passed on without a handle.
AccountKey key_of(const std::optional<Saved>& session) {
  if (!session || !session->account || session->account->handle.empty()) return {};
  return {session->created, session->account->handle};
}

SyncHangar& hangar_of(app::App& app) {
  struct Empty final : SyncHangar {
    std::vector<std::string> fleet(app::App&) override { return {}; }
    std::optional<std::vector<std::string>> take_site_adds(
        app::App&, const Json&, const std::vector<std::pair<std::string, double>>&) override {
      return std::nullopt;
    }
  };
  static Empty empty;
  const auto* seat = app.try_state<HangarSeat>();
  return seat && seat->hangar ? *seat->hangar : empty;
}

// Read anew at each call, so a body made after the site's adds were taken lists the fleet as it is
// then.
Json fleet_body(app::App& app) {
  Json have = Json::array();
  for (std::string& registration : hangar_of(app).fleet(app)) have.push_back(std::move(registration));
  return Json{{"have", std::move(have)}};
}

boost::asio::awaitable<SyncOutcome> sync_account(app::App& app, const std::string& token) {
  auto asking = sync_send(app, sync_request(http::Method::get, "/api/account", token));
  const SyncReply reply = co_await std::move(asking);
  SyncOutcome outcome = reply.outcome;
  if (reply.answered()) {
    std::string failure;
    if (const auto answer = read_answer(reply.response, &failure)) {
      AccountAnswer read = read_account_answer(*answer);
      // Has to come before `read` is moved into the change below. The moderator flag is told even
      // when the account itself couldn't be read.
      tell_moderator(app, read.moderator);
      auto taking_account = modify_session(app, taking(std::move(read)));
      co_await std::move(taking_account);
    } else {
      outcome = SyncOutcome::failed(std::move(failure));
    }
  }
  co_return outcome;
}

// With no saved claim there's nothing to tell and the step counts as done. A status such as 404 or
// 500 is only logged, so the later steps still run; just a missing answer or a 401 ends the sync
// here.
boost::asio::awaitable<SyncOutcome> sync_plane(app::App& app, const std::string& token) {
  std::optional<link::Claim> claim;
  if (const auto* link = app.try_state<link::Link>()) claim = link->saved();
  SyncOutcome outcome = SyncOutcome::done();
  if (claim) {
    const Json body{{"code", claim->code}, {"token", claim->token}};
    auto telling = sync_send(app, sync_request(http::Method::post, "/api/account/plane", token, body.dump()));
    const SyncReply reply = co_await std::move(telling);
    outcome = reply.outcome;
    if (reply.answered() && !reply.response.success())
      log::warn(kModule, "account: the site answered {} to the plane's code", reply.response.status);
  }
  co_return outcome;
}

boost::asio::awaitable<SyncOutcome> sync_screenshots(app::App& app, const std::string& token,
                                                     Achievements& achievements) {
  // Counted once, before the request, and the same number is sent and later saved. If 12 is sent
  // and a 13th shot comes meanwhile, shotsTold becomes 12 and the next sync sends 13.
  const std::uint64_t counted = counted_shot_total(app);
  const std::optional<Saved> session = Accounts::session(app);
  SyncOutcome outcome = SyncOutcome::done();
  if (session && session->shotsTold != counted) {
    const Json body{{"count", counted}};
    auto telling =
        sync_send(app, sync_request(http::Method::put, "/api/account/screenshots", token, body.dump()));
    const SyncReply reply = co_await std::move(telling);
    outcome = reply.outcome;
    // Any other status leaves shotsTold as it was, so the next sync sends the count again, and the
    // outcome stays done.
    if (reply.answered() && reply.response.success()) {
      Accounts::Change told = [counted](std::optional<Saved>& s) {
        if (!s) return false;
        s->shotsTold = counted;
        return true;
      };
      auto telling_told = modify_session(app, std::move(told));
      co_await std::move(telling_told);
      // Read only after the count is saved: an answer that can't be read costs the level and the
      // achievements, but doesn't make the count go out again.
      if (const auto answer = read_answer(reply.response)) {
        auto level = [&app, xp = member_of(*answer, "xp")] { Accounts::apply_level(app, xp); };
        auto levelling = on_pool(app, std::move(level));
        co_await std::move(levelling);
        take_achievements(*answer, achievements);
      }
    }
  }
  co_return outcome;
}

// Up to two pushes: the first tells the fleet and brings back "adds", the second reports the adds
// taken. It returns nothing, so trouble with the hangar never changes the sync's outcome.
boost::asio::awaitable<void> sync_hangar(app::App& app, const std::string& token) {
  auto pushing = push_hangar(app, token, fleet_body(app));
  const std::optional<Json> answer = co_await std::move(pushing);
  const Json adds = answer ? member_of(*answer, "adds") : Json();
  if (adds.is_array() && !adds.empty()) {
    // `adds` is held by reference, which works because this coroutine keeps it until the work has
    // ended. The logbook's registrations are read on the pool as well.
    auto take = [&app, &adds]() -> std::optional<std::vector<std::string>> {
      return hangar_of(app).take_site_adds(app, adds, logbook::Logbook::registrations(app));
    };
    auto taking = state::blocking(app, std::move(take),
                                  std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    const std::optional<std::vector<std::string>> done = co_await std::move(taking);
    // None means the hangar took no part, and nothing more is sent. An empty list still goes out
    // as "done", with the fleet read again after the adds.
    if (done) {
      log::info(kModule, "hangar: {} from the site", done->size());
      Json body = fleet_body(app);
      body["done"] = *done;
      auto again = push_hangar(app, token, std::move(body));
      co_await std::move(again);
    }
  }
}

}  // namespace

http::Request sync_request(http::Method method, const std::string& path, const std::string& token,
                           std::string json_body) {
  http::Request request;
  request.method = method;
  request.url = net::site_url() + path;
  request.headers.push_back({"Authorization", "Bearer " + token});
  // Looks at the body before the next line moves it away. A GET or DELETE without a body gets no
  // content type.
  if (!json_body.empty()) request.headers.push_back({"Content-Type", "application/json"});
  request.body = std::move(json_body);
  return request;
}

// Gives one of three things: a failed outcome when no answer came, refused for a 401, or the
// response. Every other status, a 404 or 500 included, counts as answered, so callers that care
// must check success() themselves.
boost::asio::awaitable<SyncReply> sync_send(app::App& app, http::Request request) {
  auto sending = app.state<Accounts>().client().request(app.runtime(), std::move(request));
  http::Outcome outcome = co_await std::move(sending);
  SyncReply reply;
  if (!outcome.ok()) {
    const net::RequestFailure failure = net::request_failure_kind(kSite, outcome.error());
    reply.outcome = SyncOutcome::failed(net::request_failure_text(failure, kSite) + ": trying again later");
  } else if (outcome.response().status == 401) {
    reply.outcome = SyncOutcome::refused();
  } else {
    reply.response = std::move(outcome.response());
  }
  co_return reply;
}

std::optional<Json> read_answer(const http::Response& response, std::string* failure) {
  // The first trouble wins: a transfer error, then a body over the cap, then text that isn't JSON.
  // A body cut short is therefore never parsed. `failure` is written only when there's an error.
  std::optional<http::Error> error = response.body_error;
  if (!error && response.too_long) error = http::Error::unreadable("the answer was too long");
  std::optional<Json> body;
  if (!error) {
    body = net::read_json(response.body);
    if (!body) error = http::Error::unreadable("the answer isn't JSON");
  }
  if (error && failure) *failure = net::request_error_message(kSite, *error);
  return body;
}

boost::asio::awaitable<void> apply_xp_answer(app::App& app, const Json& answer, std::optional<std::string> id,
                                             Achievements& achievements) {
  auto awards = awards_in(answer, id);
  // The closure holds its own copy of "xp" and the awards. Flights' awards and the account's level
  // are written in one job, awards first, and the logbook is left alone when there are none.
  auto keep = [&app, awards = std::move(awards), xp = member_of(answer, "xp")] {
    if (!awards.empty()) logbook::Logbook::keep_xp(app, awards);
    Accounts::apply_level(app, xp);
  };
  auto keeping = on_pool(app, std::move(keep));
  co_await std::move(keeping);
  take_achievements(answer, achievements);
}

// None stands for every ending but a successful answer that could be read. The reason goes to the
// log rather than to the caller; a 404 passes without a word.
boost::asio::awaitable<std::optional<Json>> push_hangar(app::App& app, const std::string& token, Json body) {
  auto pushing = sync_send(app, sync_request(http::Method::put, "/api/account/hangar", token, body.dump()));
  const SyncReply reply = co_await std::move(pushing);
  std::optional<Json> value;
  if (reply.outcome.kind() == SyncOutcome::Kind::failed) {
    log::info(kModule, "hangar: the site couldn't be told ({})", reply.outcome.sentence());
  } else if (reply.outcome.kind() == SyncOutcome::Kind::refused) {
    log::info(kModule, "hangar: the site answered {}", 401);
  } else if (reply.response.success()) {
    value = read_answer(reply.response);
  } else if (reply.response.status != 404) {
    log::info(kModule, "hangar: the site answered {}", reply.response.status);
  }
  co_return value;
}

// The token is taken by value, so this coroutine's frame keeps it alive for the steps, which hold
// it by reference across their waits.
boost::asio::awaitable<SyncOutcome> account_sync_once(app::App& app, std::string token,
                                                      Achievements& achievements) {
  auto account_step = sync_account(app, token);
  SyncOutcome outcome = co_await std::move(account_step);
  if (outcome.is_done()) outcome = co_await sync_plane(app, token);
  if (outcome.is_done()) outcome = co_await sync_screenshots(app, token, achievements);
  if (outcome.is_done()) {
    // Made after the account step, which may just have saved a new handle or creation time.
    const AccountKey key = key_of(Accounts::session(app));
    auto flights = sync_flights(app, token, key, achievements);
    const FlightsOutcome stage = co_await std::move(flights);
    outcome = stage.outcome;
    // Depends on the list of flights having been read, not on the flights' success: a full account
    // still gets its hangar synced, a refused token doesn't.
    if (stage.listed && outcome.kind() != SyncOutcome::Kind::refused) co_await sync_hangar(app, token);
  }
  co_return outcome;
}

boost::asio::awaitable<void> account_sync_loop(app::App& app, SyncPause pause) {
  Accounts& accounts = app.state<Accounts>();
  state::Store& store = app.state<state::Store>();
  for (;;) {
    const std::optional<Saved> session = Accounts::session(app);
    // An account waiting to be deleted isn't synced, but the loop keeps waiting, so a later
    // sign-in or a cancelled deletion is picked up on a following round.
    if (session && !session->pendingDeletion) {
      store.update(app, [](state::State& s) { s.account.syncing = true; });
      // Declared outside the try, so achievements gathered before a step failed or threw are still
      // shown.
      Achievements achievements;
      SyncOutcome outcome = SyncOutcome::done();
      try {
        auto syncing = account_sync_once(app, session->token, achievements);
        outcome = co_await std::move(syncing);
      } catch (const std::exception& e) {
        // An exception ends this round only: it becomes a failed outcome, `syncing` is still reset
        // below and the loop goes on.
        log::warn(kModule, "account: the sync broke off: {}", log::error_chain(e));
        outcome = SyncOutcome::failed("The account couldn't be synced: trying again later");
      }
      if (!achievements.empty()) app.shell().emit_all("achievements", Json(achievements).dump());
      if (outcome.kind() == SyncOutcome::Kind::refused) {
        log::info(kModule, "account: signed out on the site");
        auto forget = [&app] { Accounts::save(app, std::nullopt); };
        auto forgetting = on_pool(app, std::move(forget));
        co_await std::move(forgetting);
      }
      const double now = std::max(0.0, app.clock().now_unix_seconds());
      store.update(app, [&outcome, now](state::State& s) {
        s.account.syncing = false;
        // `synced` moves only on success. After a failure it keeps the time of the last good sync
        // beside the new error.
        if (outcome.is_done()) {
          s.account.synced = now;
          s.account.error.reset();
        } else {
          s.account.error =
              outcome.kind() == SyncOutcome::Kind::refused ? std::string(kSignedOut) : outcome.sentence();
        }
      });
    }
    auto pausing = pause(sync_period);
    auto woken = accounts.wake_notifier().wait();
    // Whichever ends first cancels the other. The period runs from the end of a sync, so one that
    // takes 60 s is followed by the next 960 s after it began.
    co_await (std::move(pausing) || std::move(woken));
  }
}

}  // namespace tbn::account
