/*
 * Fetches the pilot's friends and their news from the site, and keeps the number of waiting
 * requests in the State. friends and friends_feed first check for a token, then send one GET and
 * turn its status into either the site's JSON or a sentence for the pilot. The count is stored
 * inside friends itself, so the page's own call and the background loop both refresh it.
 */
#include "social/friends.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

#include "account/accounts.h"
#include "account/profile.h"
#include "core/runtime.h"
#include "net/requests.h"

namespace tbn::friends {
namespace {

using boost::asio::awaitable;

app::Failure refusal(std::string_view sentence) {
  return app::Failure(std::string(sentence));
}

bool has_handle(const Json& entry) {
  if (!entry.is_object()) return false;
  auto it = entry.find("handle");
  // The type is tested before get_ref, which throws on a value of another type.
  return it != entry.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

bool has_items(const Json& answer) {
  if (!answer.is_object()) return false;
  auto it = answer.find("items");
  return it != answer.end() && it->is_array();
}

// GET of the site's path with the pilot's token; the answer, or the sentence of a failed request.
awaitable<app::Result<net::SiteAnswer>> ask_site(app::App& app, std::string path) {
  return net::site_send(app, account::site_request(http::Method::get, std::move(path)));
}

}  // namespace

std::uint32_t asking_count(const Json& answer) {
  if (!answer.is_object()) return 0;
  auto asking = answer.find("asking");
  if (asking == answer.end() || !asking->is_array()) return 0;
  std::uint32_t count = 0;
  // Entries that aren't usable are skipped, not refused: a list of {"handle":"ann"}, {"handle":""}
  // and 5 counts 1.
  for (const Json& entry : *asking)
    if (has_handle(entry)) ++count;
  return count;
}

void set_asking_count(app::App& app, const Json& answer) {
  const std::uint32_t count = asking_count(answer);
  app.state<state::Store>().update(app, [count](state::State& s) { s.friends.requests = count; });
}

app::Result<std::string> feed_path(std::optional<double> before) {
  std::string path = "/api/feed";
  if (!before) return path;
  // Refused before formatting, since to_chars would write infinity and NaN as words into the
  // query.
  if (!std::isfinite(*before) || *before <= 0) return refusal(kNotATime);
  // Fixed notation at its shortest: the digits that read back as the number, no exponent, and no
  // point at all for a whole number.
  char digits[400];
  // No double needs 400 characters in this form, so the error code isn't looked at. 1700000000.5
  // gives "?before=1700000000.5".
  const auto written = std::to_chars(std::begin(digits), std::end(digits), *before, std::chars_format::fixed);
  path += "?before=";
  path.append(digits, written.ptr);
  return path;
}

app::Result<Json> feed_answer(std::uint16_t status, Json answer) {
  if (status == 404) return refusal(kNoNews);
  if (status == 200) {
    // A success without an "items" array gets the same sentence as a 404, so a page that receives
    // an answer can count on the array.
    if (!has_items(answer)) return refusal(kNoNews);
    return answer;
  }
  return app::Failure(net::site_error_message(status, answer));
}

awaitable<app::Result<Json>> friends(app::App& app) {
  // Stands as the result unless a token is found; without one, no request is sent.
  app::Result<Json> result = refusal(kNotSignedIn);
  if (account::Accounts::token(app)) {
    auto asking = ask_site(app, "/api/friends");
    app::Result<net::SiteAnswer> answer = co_await std::move(asking);
    if (!answer.ok()) {
      result = app::Failure(answer.sentence());
    } else if (answer.value().status == 404) {
      result = refusal(kNoFriendsList);
    } else if (answer.value().status == 200) {
      // Must come before the next line, which moves the body away. Only a 200 touches the count; a
      // 200 without an "asking" list sets it to 0.
      set_asking_count(app, answer.value().body);
      result = std::move(answer.value().body);
    } else {
      result = app::Failure(net::site_error_message(answer.value().status, answer.value().body));
    }
  }
  co_return result;
}

awaitable<app::Result<Json>> friends_feed(app::App& app, std::optional<double> before) {
  // Signed out says so whatever the time.
  app::Result<Json> result = refusal(kNotSignedIn);
  if (account::Accounts::token(app)) {
    // A time that is refused ends here, before anything is sent.
    app::Result<std::string> path = feed_path(before);
    if (!path.ok()) {
      result = app::Failure(path.sentence());
    } else {
      auto asking = ask_site(app, std::move(path.value()));
      app::Result<net::SiteAnswer> answer = co_await std::move(asking);
      result = answer.ok() ? feed_answer(answer.value().status, std::move(answer.value().body))
                           : app::Result<Json>(app::Failure(answer.sentence()));
    }
  }
  co_return result;
}

awaitable<void> friends_poll_loop(app::App& app, FriendsPause pause) {
  for (;;) {
    // The wait comes first, so the loop's own first count arrives one full pause after the start.
    auto waiting = pause(refresh_wait);
    co_await std::move(waiting);
    if (!account::Accounts::token(app)) {
      // After a sign-out the old count goes at the next pass, not at once.
      app.state<state::Store>().update(app, [](state::State& s) { s.friends.requests = 0; });
      continue;
    }
    // A failure keeps the count; the next refresh tries again.
    auto asking = friends(app);
    // The answer itself is dropped; what the loop needs is the count that friends stores on the
    // way.
    co_await std::move(asking);
  }
}

void spawn_friends_poll_loop(app::App& app, FriendsPause pause) {
  // The pause moves into the coroutine and lives as long as it does, but the app is held by
  // reference and must outlive the loop.
  app.runtime().spawn(friends_poll_loop(app, std::move(pause)));
}

void start_friends(app::App& app) {
  spawn_friends_poll_loop(app, [](std::chrono::seconds wait) { return sleep_for(wait); });
}

void register_friends_commands(app::Commands& commands) {
  commands.async("friends", [](app::App& app) { return friends(app); });
  commands.async("friends_feed", {"before"},
                 [](app::App& app, std::optional<double> before) { return friends_feed(app, before); });
}

}  // namespace tbn::friends
