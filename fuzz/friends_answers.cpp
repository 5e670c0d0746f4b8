// Feeds arbitrary bytes as the site's answers about friends, their news and the leaderboards:
// whatever they hold, the count is never more than the "asking" entries, an answer passed on is the
// one that came (with its "items" list or, for Friends boards, "scope" "friends"), the boards' text
// is passed on exactly when it reads as JSON, and a refusal is a sentence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "net/requests.h"
#include "social/friends.h"
#include "social/leaderboards.h"

namespace {

using tbn::friends::Json;

void check(const tbn::app::Result<Json>& outcome, const Json& answer, bool (*kept)(const Json&)) {
  if (outcome.ok()) {
    if (outcome.value() != answer || !kept(answer)) std::abort();
  } else if (outcome.sentence().empty()) {
    std::abort();
  }
}

bool has_items(const Json& answer) {
  return answer.is_object() && answer.contains("items") && answer.at("items").is_array();
}

bool friends_scope(const Json& answer) {
  return answer.is_object() && answer.contains("scope") && answer.at("scope") == "friends";
}

bool anything(const Json&) {
  return true;
}

// The boards go on as text: the body itself when it reads as JSON, else null.
void check_boards(std::string_view scope, std::uint16_t status, std::string_view body,
                  const std::optional<Json>& answer, bool (*kept)(const Json&)) {
  const auto outcome = tbn::leaderboards::leaderboard_answer(scope, status, std::string(body));
  if (!outcome.ok()) {
    if (outcome.sentence().empty()) std::abort();
    return;
  }
  const std::string& text = outcome.value().text;
  if (answer ? text != body || !kept(*answer) : text != "null") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes are the status.
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  const auto answer = tbn::net::read_json(body);
  check_boards("friends", status, body, answer, friends_scope);
  check_boards("public", status, body, answer, anything);
  if (!answer) return 0;

  const std::uint32_t count = tbn::friends::asking_count(*answer);
  if (count > 0 &&
      (!answer->is_object() || !answer->at("asking").is_array() || count > answer->at("asking").size()))
    std::abort();

  check(tbn::friends::feed_answer(status, *answer), *answer, has_items);
  return 0;
}
