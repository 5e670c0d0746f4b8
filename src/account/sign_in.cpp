/*
 * Carries a browser sign-in from the site's code to a saved session. sign_in takes a new
 * generation number from Accounts, asks the site for a code, shows it, opens the login page and
 * polls until an answer or the deadline. The generation is how a sign-in learns that it is out of
 * date: a newer sign_in or cancel_sign_in raises it, and the older one's next poll reads
 * superseded. The code in the state store doubles as the mark that a sign-in is waiting, which
 * reopen_sign_in reads.
 */
#include "account/sign_in.h"

#include <utility>

#include "account/accounts.h"
#include "account/neighbours.h"
#include "app/state.h"
#include "core/log.h"
#include "core/runtime.h"
#include "net/site.h"
#include "platform/browser.h"

namespace tbn::account {
namespace {

constexpr std::string_view kCancelled = "Signing in was cancelled in the browser";
constexpr std::string_view kTooLong = "Signing in took too long; try again";
constexpr std::string_view kNothingWaiting = "There's no sign-in waiting: sign in again";
constexpr std::string_view kNoBrowser = "Windows wouldn't open the browser";

void show_code(app::App& app, std::optional<std::string> code) {
  app.state<state::Store>().update(app, [&code](state::State& s) { s.account.code = std::move(code); });
}

// The code goes only while no newer sign-in shows its own.
void clear_code_if_newest(app::App& app, std::uint64_t generation) {
  // If sign-in 4 times out after sign-in 5 has begun, the numbers differ and the code on show is
  // left alone.
  if (app.state<Accounts>().sign_in_generation() == generation) show_code(app, std::nullopt);
}

boost::asio::awaitable<app::Result<SignInStart>> start_sign_in(app::App& app) {
  http::Request request = http::Request::post_json(net::site_url() + "/api/account/start", "{}");
  auto sending = app.state<Accounts>().client().request(app.runtime(), std::move(request));
  http::Outcome outcome = co_await std::move(sending);
  // A placeholder: either the request's error or what read_start_answer makes of the body replaces
  // it.
  app::Result<SignInStart> result = app::Failure("");
  if (!outcome.ok()) {
    result = app::Failure(net::request_error_message("the site", outcome.error()));
  } else {
    result = read_start_answer(net::answer_body(outcome.response()));
  }
  co_return result;
}

boost::asio::awaitable<void> keep_session(app::App& app, Saved session) {
  // `mutable` lets the session be moved out of the lambda; a const capture would be copied
  // instead. The work can therefore run only once.
  auto save = [&app, session = std::move(session)]() mutable { Accounts::save(app, std::move(session)); };
  auto saving = state::blocking(app, std::move(save));
  co_await std::move(saving);
}

// `start` and `clock` are references held across every wait, so the caller must keep both alive
// until this ends; sign_in does, in its own frame.
boost::asio::awaitable<app::Result<>> wait_for_finish(app::App& app, std::uint64_t generation,
                                                      const SignInStart& start, const SignInClock& clock) {
  // The limit counts from here, not from the start request. With 900 s and a 2 s pause there are
  // at most 450 polls, fewer as the requests take time of their own.
  const auto deadline = clock.now() + sign_in_limit;
  FinishRead read;
  while (clock.now() < deadline) {
    // The pause comes first, so the site is first asked 2 s after the page was opened.
    auto pause = clock.sleep(sign_in_poll);
    co_await std::move(pause);
    auto polling = poll_finish(app, generation, start);
    read = co_await std::move(polling);
    if (read.finish != Finish::waiting) break;
  }
  app::Result<> result;
  switch (read.finish) {
    case Finish::superseded:
      // Ends without a failure and leaves the code alone, since by now it is the business of
      // whoever raised the generation.
      break;
    case Finish::cancelled:
      clear_code_if_newest(app, generation);
      result = app::Failure(std::string(kCancelled));
      break;
    // A poll still reading waiting gets this far only when the deadline has ended the loop.
    case Finish::waiting:
    case Finish::unreadable:
      clear_code_if_newest(app, generation);
      result = app::Failure(std::string(kTooLong));
      break;
    case Finish::finished: {
      // A reference into `read`, which is emptied by the move below. The log line must stay before
      // that move, and `deleting` is copied out because it is needed after it.
      const Saved& session = *read.session;
      const bool deleting = session.pendingDeletion.has_value();
      log::info("account", "account: signed in as @{}{}", session.account->handle,
                deleting ? ", which is set to be deleted" : "");
      // The save is awaited before anything is woken, so the account sync and the groups poller
      // don't start ahead of the session they need.
      auto keeping = keep_session(app, std::move(*read.session));
      co_await std::move(keeping);
      show_code(app, std::nullopt);
      // An account set to be deleted is signed in, but neither its sync nor the groups poller is
      // woken.
      if (!deleting) {
        Accounts::wake(app);
        wake_groups(app);
      }
      break;
    }
  }
  co_return result;
}

}  // namespace

SignInClock real_sign_in_clock(app::App& app) {
  // Both the clock and its copies refer to `app`, so they must not outlive it.
  return {[&app] { return app.clock().mono_now(); },
          [](std::chrono::steady_clock::duration pause) { return sleep_for(pause); }};
}

boost::asio::awaitable<FinishRead> poll_finish(app::App& app, std::uint64_t generation, SignInStart start) {
  Accounts& accounts = app.state<Accounts>();
  FinishRead read;
  // The generation is compared before anything is sent, so an outdated sign-in makes no further
  // request.
  read.finish = Finish::superseded;
  if (accounts.sign_in_generation() == generation) {
    // Stays so when the request itself fails: a lost connection doesn't end the sign-in, and the
    // next poll tries again.
    read.finish = Finish::waiting;
    http::Request request =
        http::Request::post_json(net::site_url() + "/api/account/finish", finish_body(start));
    auto sending = accounts.client().request(app.runtime(), std::move(request));
    http::Outcome outcome = co_await std::move(sending);
    if (outcome.ok()) {
      // Member by member: g++ 12 takes a whole-record assignment here for a mismatched delete.
      FinishRead answered = read_finish_answer(outcome.response().status, net::answer_body(outcome.response()));
      read.finish = answered.finish;
      read.session.swap(answered.session);
    }
  }
  co_return read;
}

boost::asio::awaitable<app::Result<>> sign_in(app::App& app, SignInClock clock, BrowserOpener open) {
  Accounts& accounts = app.state<Accounts>();
  // Taking a number retires any sign-in still polling, which finds out at its next poll.
  const std::uint64_t generation = accounts.next_sign_in_generation();
  auto starting = start_sign_in(app);
  app::Result<SignInStart> start = co_await std::move(starting);
  app::Result<> result;
  if (!start.ok()) {
    result = app::Failure(start.sentence());
  } else {
    // The reference was checked to be hexadecimal digits, so the address holds nothing else.
    std::string page = net::site_url() + "/login?app=" + start.value().reference;
    // Before the code shows, so that opening the page again from it opens this one.
    accounts.set_sign_in_page(page);
    // The new code and the removal of the last error go in one update, so the old error isn't
    // shown beside the new code.
    app.state<state::Store>().update(app, [&start](state::State& s) {
      s.account.code = start.value().code;
      s.account.error.reset();
    });
    // The pilot can open it again with reopen_sign_in, which tells why it fails.
    open(page);
    auto waiting = wait_for_finish(app, generation, start.value(), clock);
    result = co_await std::move(waiting);
  }
  co_return result;
}

void cancel_sign_in(app::App& app) {
  // The number isn't needed, only the raise. A running sign_in isn't interrupted: it ends by
  // itself at its next poll, and the code is taken down here without waiting for that.
  app.state<Accounts>().next_sign_in_generation();
  show_code(app, std::nullopt);
}

app::Result<> reopen_sign_in(app::App& app, const BrowserOpener& open) {
  const bool waiting =
      app.state<state::Store>().read([](const state::State& s) { return s.account.code.has_value(); });
  // The page's address is used only while a code shows, because nothing here clears it when a
  // sign-in ends.
  const std::optional<std::string> page = waiting ? app.state<Accounts>().sign_in_page() : std::nullopt;
  if (!page) return app::Failure(std::string(kNothingWaiting));
  // A returned text means failure: it goes to the log, while the pilot gets the fixed sentence.
  if (auto error = open(*page)) {
    log::warn("account", "account: the browser didn't open: {}", *error);
    return app::Failure(std::string(kNoBrowser));
  }
  return {};
}

// sign_in is registered async as it can wait up to 900 s; the other two do their work without
// waiting. The real clock and browser are chosen here, so sign_in itself can run with others.
void register_sign_in_commands(app::Commands& commands) {
  commands.async("sign_in", [](app::App& app) {
    return sign_in(app, real_sign_in_clock(app), platform::open_in_browser);
  });
  commands.sync("cancel_sign_in", [](app::App& app) { cancel_sign_in(app); });
  commands.sync("reopen_sign_in",
                [](app::App& app) { return reopen_sign_in(app, platform::open_in_browser); });
}

}  // namespace tbn::account
