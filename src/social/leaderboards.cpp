#include "social/leaderboards.h"

#include <utility>

#include "account/profile.h"
#include "account/requests.h"

namespace tbn::leaderboards {
namespace {

using boost::asio::awaitable;

constexpr std::string_view kPublic = "public";
constexpr std::string_view kFriends = "friends";

app::Failure refusal(std::string_view sentence) {
  return app::Failure(std::string(sentence));
}

// A site without Friends boards answers with its public ones.
bool friends_boards(const Json& answer) {
  if (!answer.is_object()) return false;
  auto it = answer.find("scope");
  return it != answer.end() && it->is_string() && it->get_ref<const std::string&>() == kFriends;
}

}  // namespace

app::Result<std::string> leaderboard_query(std::string_view period, std::string_view scope) {
  if (period != "7d" && period != "30d" && period != "all") return refusal(kNoSuchPeriod);
  if (scope != kPublic && scope != kFriends) return refusal(kNoSuchBoard);
  std::string query = "period=" + std::string(period);
  if (scope == kFriends) query += "&scope=friends";
  return query;
}

app::Result<Json> leaderboard_answer(std::string_view scope, std::uint16_t status, Json answer) {
  if (status == 404) return refusal(kNoBoards);
  if (scope == kFriends) {
    if (status == 200) {
      if (!friends_boards(answer)) return refusal(NO_FRIENDS);
      return answer;
    }
    if (status == 400 || status == 401) return refusal(NO_FRIENDS);
  } else if (status == 200) {
    return answer;
  }
  return app::Failure(account::site_error_message(status, answer));
}

awaitable<app::Result<Json>> leaderboards(app::App& app, std::string period,
                                          std::optional<std::string> scope) {
  const std::string whose = scope.value_or(std::string(kPublic));
  app::Result<std::string> query = leaderboard_query(period, whose);
  app::Result<Json> result = app::Failure(query.ok() ? std::string() : query.sentence());
  if (query.ok()) {
    auto sending = account::site_send(
        app, account::site_request(http::Method::get, "/api/leaderboards?" + query.value()));
    app::Result<account::SiteAnswer> answer = co_await std::move(sending);
    result = answer.ok() ? leaderboard_answer(whose, answer.value().status, std::move(answer.value().body))
                         : app::Result<Json>(app::Failure(answer.sentence()));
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
