// Signing in through the browser: the site is asked for a sign-in, the pilot types its code on the
// site's login page in the default browser, and the program asks every 2 s, for at most 900 s,
// whether it has been finished there.
//
// The secret of a sign-in lives only in the running sign_in; neither it nor the site's answers
// reach a log.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "account/sign_in_answers.h"
#include "app/app.h"
#include "app/commands.h"

namespace tbn::account {

inline constexpr std::chrono::seconds sign_in_poll{2};
inline constexpr std::chrono::seconds sign_in_limit{900};

// Where the sign-in's time comes from, so that a test can drive the deadline and the pauses.
struct SignInClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<boost::asio::awaitable<void>(std::chrono::steady_clock::duration)> sleep;
};
SignInClock real_sign_in_clock(app::App& app);
// Opens an address in the browser; the failure's text, or none.
using BrowserOpener = std::function<std::optional<std::string>(const std::string& address)>;

// One poll of sign-in `generation`: the generation checked, then the finish request and its answer.
boost::asio::awaitable<FinishRead> poll_finish(app::App& app, std::uint64_t generation, SignInStart start);

boost::asio::awaitable<app::Result<>> sign_in(app::App& app, SignInClock clock, BrowserOpener open);
void cancel_sign_in(app::App& app);
app::Result<> reopen_sign_in(app::App& app, const BrowserOpener& open);

void register_sign_in_commands(app::Commands& commands);

}  // namespace tbn::account
