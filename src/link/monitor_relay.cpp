/*
 * Answers a page's requests for data by command name. ask_route reads the query into AskArgs
 * through form_value and read_ask_args, hands them with the command to answer_monitor_ask, and
 * lets ask_reply turn the outcome into an HTTP reply. The operations come from an AskTable, which
 * takes no lock, so every attach has to be done before the first request looks something up.
 */
#include "link/monitor_relay.h"

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>

#include "core/log.h"
#include "core/text.h"

namespace tbn::monitor {
namespace {

using boost::asio::awaitable;

// The size is written out: with fewer names than that the rest would be empty strings, and attach
// would accept an empty name.
constexpr std::array<std::string_view, 29> kAskNames = {
    "airport_marks",
    "airport_info",
    "airport_heard",
    "airport_chart",
    "find_airports",
    "airport_parking",
    "airport_procedures",
    "airport_procedure",
    "airport_fixes",
    "airport_routes",
    "aircraft_types",
    "simbrief_briefing",
    "waypoint_estimate",
    "aurora",
    "airport_banner",
    "profile",
    "friends",
    "friends_feed",
    "leaderboards",
    "pilot_flight",
    "find_on_site",
    "group",
    "hangar",
    "aircraft_photo",
    "flight_track",
    "logbook_entries",
    "flight",
    "landing_report",
    "shots",
};

// append_string adds the quotes and escapes, so the result reads like {"error":"That can't be
// read"}.
std::string error_body(std::string_view sentence) {
  std::string body = R"({"error":)";
  rec::append_string(body, sentence);
  body += '}';
  return body;
}

}  // namespace

// With "x=1&args=%7B%7D" and the name "args", the first pair is passed over and the second gives
// "{}". A name without "=" gives an empty string, which is not the same as none.
std::optional<std::string> form_value(std::string_view query, std::string_view name) {
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    if (text::percent_decode(pair.substr(0, eq), true) != name) continue;
    return eq == std::string_view::npos ? std::string() : text::percent_decode(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}

// "args=" counts as present: its empty value goes to the reader instead of giving the defaults.
std::optional<AskArgs> read_ask_args(std::string_view query) {
  const std::optional<std::string> text = form_value(query, "args");
  if (!text) return AskArgs{};
  try {
    return rec::read_text<AskArgs>(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::span<const std::string_view> ask_names() {
  return kAskNames;
}

void AskTable::attach(std::string_view name, AskHandler handler) {
  if (std::find(kAskNames.begin(), kAskNames.end(), name) == kAskNames.end())
    throw std::logic_error("not a command the monitor may ask for: " + std::string(name));
  if (!handlers_.emplace(std::string(name), std::move(handler)).second)
    throw std::logic_error("monitor ask attached twice: " + std::string(name));
}

// Null for a listed name with no operation attached as well as for an unlisted one. The pointer
// stays good as more are attached, since a map's entries don't move.
const AskHandler* AskTable::find(std::string_view name) const {
  const auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

// Takes the arguments by value because the operation gets a reference to them and may hold it
// across its waits; this coroutine's frame keeps them alive until it is done.
awaitable<AskOutcome> answer_monitor_ask(app::App& app, const AskTable& table, std::string command,
                                         AskArgs args) {
  const AskHandler* handler = table.find(command);
  if (handler == nullptr) co_return NotAsked{};
  std::optional<AskOutcome> outcome;
  std::string failure;
  try {
    outcome.emplace(co_await (*handler)(app, args));
  } catch (const std::exception& e) {
    // As the app's command would refuse it.
    failure = log::error_chain(e);
    log::warn("monitor", "monitor: asking for {} failed: {}", command, failure);
  }
  if (!outcome) outcome.emplace(AskFailure{std::move(failure)});
  co_return std::move(*outcome);
}

// 502 means the operation was found but refused or threw; a name without an operation gets an
// empty 404.
Reply ask_reply(const AskOutcome& outcome) {
  if (const auto* answer = std::get_if<AskAnswer>(&outcome))
    return Reply{"200 OK", "application/json", answer->json, std::nullopt};
  if (const auto* failure = std::get_if<AskFailure>(&outcome))
    return Reply{"502 Bad Gateway", "application/json", error_body(failure->sentence), std::nullopt};
  return empty_reply("404 Not Found");
}

Reply unreadable_ask_reply() {
  return Reply{"400 Bad Request", "application/json", error_body("That can't be read"), std::nullopt};
}

awaitable<Reply> ask_route(app::App& app, const AskTable& table, std::string command, std::string query) {
  std::optional<AskArgs> args = read_ask_args(query);
  if (!args) co_return unreadable_ask_reply();
  const AskOutcome outcome = co_await answer_monitor_ask(app, table, std::move(command), std::move(*args));
  co_return ask_reply(outcome);
}

}  // namespace tbn::monitor
