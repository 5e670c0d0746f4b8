/*
 * Fetches the leaderboards for a period and a scope and hands them on as the site's own JSON text.
 * leaderboards has leaderboard_query check the arguments, so a refused one costs no request, then
 * leaderboard_answer turns the status and body into that text or a sentence for the pilot.
 */
#include "social/leaderboards.h"

#include <optional>
#include <utility>

#include "account/profile.h"
#include "core/record.h"
#include "net/requests.h"

namespace tbn::leaderboards {
namespace {

using boost::asio::awaitable;

constexpr std::string_view kPublic = "public";
constexpr std::string_view kFriends = "friends";

app::Failure refusal(std::string_view sentence) {
  return app::Failure(std::string(sentence));
}

// The answer is checked as JSON and its "scope" read without building it: the boards can run to a
// megabyte and go to the page as they came. None when it isn't JSON.
std::optional<bool> friends_boards(std::string_view text) {
  try {
    rec::Reader reader(text);
    bool friends = false;
    if (reader.peek() == '{') {
      reader.begin_object();
      while (std::optional<std::string> key = reader.next_key()) {
        if (*key != "scope") {
          reader.skip_value();
        } else if (reader.peek() == '"') {
          friends = reader.read_string("a string") == kFriends;  // a key given twice: the last wins
        } else {
          reader.skip_value();
          friends = false;
        }
      }
    } else {
      // JSON that isn't an object, such as [], has no scope: it gives false, not none.
      reader.skip_value();
    }
    reader.finish();
    return friends;
  } catch (const rec::Error&) {
    return std::nullopt;
  }
}

}  // namespace

// "7d" with "friends" gives "period=7d&scope=friends"; the public scope is left out of the query.
// Only fixed words get through, so nothing needs escaping.
app::Result<std::string> leaderboard_query(std::string_view period, std::string_view scope) {
  if (period != "7d" && period != "30d" && period != "all") return refusal(kNoSuchPeriod);
  if (scope != kPublic && scope != kFriends) return refusal(kNoSuchBoard);
  std::string query = "period=" + std::string(period);
  if (scope == kFriends) query += "&scope=friends";
  return query;
}

app::Result<app::JsonText> leaderboard_answer(std::string_view scope, std::uint16_t status,
                                              std::string body) {
  if (status == 404) return refusal(kNoBoards);
  if (status == 200) {
    const std::optional<bool> friends = friends_boards(body);
    // A 200 alone isn't enough for friends: boards that don't name that scope themselves are
    // refused, so public ones aren't shown in their place.
    if (scope == kFriends && !friends.value_or(false)) return refusal(NO_FRIENDS);
    // Only whether it is JSON matters here: a public request answered with something else gives
    // the text "null".
    return app::JsonText{friends ? std::move(body) : std::string("null")};
  }
  // Both statuses get the friends sentence only when friends were asked for; on a public request
  // they fall through to the site's own message.
  if (scope == kFriends && (status == 400 || status == 401)) return refusal(NO_FRIENDS);
  return app::Failure(net::site_error_message(status, net::read_json(body).value_or(nullptr)));
}

awaitable<app::Result<app::JsonText>> leaderboards(app::App& app, std::string period,
                                                   std::optional<std::string> scope) {
  const std::string whose = scope.value_or(std::string(kPublic));
  app::Result<std::string> query = leaderboard_query(period, whose);
  // Starts as a failure because a refused query ends with it. For a good query the empty sentence
  // is only a placeholder, replaced on both paths below.
  app::Result<app::JsonText> result = app::Failure(query.ok() ? std::string() : query.sentence());
  if (query.ok()) {
    auto sending = net::site_send_text(
        app, account::site_request(http::Method::get, "/api/leaderboards?" + query.value()));
    app::Result<net::SiteText> answer = co_await std::move(sending);
    if (!answer.ok()) {
      result = app::Failure(answer.sentence());
    } else {
      std::optional<std::string>& body = answer.value().body;
      result = leaderboard_answer(whose, answer.value().status, body ? std::move(*body) : std::string());
    }
  }
  co_return result;
}

void register_leaderboards_commands(app::Commands& commands) {
  commands.async("leaderboards", {"period", "scope"},
                 [](app::App& app, std::string period, std::optional<std::string> scope) {
                   return leaderboards(app, std::move(period), std::move(scope));
                 });
}

}  // namespace tbn::leaderboards
