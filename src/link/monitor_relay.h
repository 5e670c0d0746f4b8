// The monitor page's read-only commands: the tablet's views ask for data by command name under
// "ask/", and only the commands of a fixed list that read are answered, by the same operation and
// with the same JSON as the app's own command of that name.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/commands.h"
#include "core/record.h"
#include "link/monitor_http.h"

namespace tbn::monitor {

// The arguments of one ask; a missing key takes the default, keys not listed are ignored.
struct AskArgs {
  std::string code;
  std::string id;
  std::uint64_t index = 0;
  std::vector<nlohmann::json> runways;
  std::optional<std::string> aircraft;
  std::string registration;
  std::string query;
  std::string period;
  std::optional<std::string> scope;
  std::optional<std::string> handle;
  std::optional<double> before;
  std::optional<std::vector<std::uint64_t>> sizes;
  std::optional<std::vector<std::uint64_t>> squares;

  static constexpr auto describe() {
    using namespace rec;
    using A = AskArgs;
    return record("AskArgs", member("code", &A::code, defaulted), member("id", &A::id, defaulted),
                  member("index", &A::index, defaulted), member("runways", &A::runways, defaulted),
                  member("aircraft", &A::aircraft, defaulted),
                  member("registration", &A::registration, defaulted), member("query", &A::query, defaulted),
                  member("period", &A::period, defaulted), member("scope", &A::scope, defaulted),
                  member("handle", &A::handle, defaulted), member("before", &A::before, defaulted),
                  member("sizes", &A::sizes, defaulted), member("squares", &A::squares, defaulted));
  }
};

// The form-decoded value of the first pair named `name` in a query ("+" is a space).
std::optional<std::string> form_value(std::string_view query, std::string_view name);
// The ask's arguments from the request's query: all defaults without an "args" pair; none when
// its value can't be read.
std::optional<AskArgs> read_ask_args(std::string_view query);

struct AskAnswer {
  std::string json;
};
struct AskFailure {
  std::string sentence;
};
struct NotAsked {};
using AskOutcome = std::variant<NotAsked, AskAnswer, AskFailure>;

using AskHandler = std::function<boost::asio::awaitable<AskOutcome>(app::App&, const AskArgs&)>;

// The 29 commands the monitor may ask for, whether their module is built yet or not.
std::span<const std::string_view> ask_names();

// From name to the operation that answers it. The program attaches the features' operations; a
// name outside the list, or one attached twice, is a programming error (std::logic_error).
class AskTable {
 public:
  void attach(std::string_view name, AskHandler handler);
  const AskHandler* find(std::string_view name) const;

 private:
  std::map<std::string, AskHandler, std::less<>> handlers_;
};

// The table with every operation built so far. Defined by the program (program/monitor_answers.cpp),
// which sees the features above the link that answer.
const AskTable& monitor_asks();

// An operation's answer as the relay passes it on: the command's JSON, or the sentence it refused
// with (also when its answer can't be written).
template <class T>
AskOutcome ask_outcome(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (app::detail::is_result<V>::value) {
    if (!value.ok()) return AskFailure{value.sentence()};
    if constexpr (std::is_same_v<V, app::Result<void>>) {
      return AskAnswer{"null"};
    } else {
      return ask_outcome(std::move(value.value()));
    }
  } else if constexpr (std::is_same_v<V, app::JsonText>) {
    return AskAnswer{std::move(value.text)};
  } else {
    try {
      return AskAnswer{app::command_json_body(value)};
    } catch (const std::exception& e) {
      return AskFailure{e.what()};
    }
  }
}

// Looks `command` up (exactly, case counting) and waits for its operation, with no limit of its own.
boost::asio::awaitable<AskOutcome> answer_monitor_ask(app::App& app, const AskTable& table,
                                                      std::string command, AskArgs args);

Reply ask_reply(const AskOutcome& outcome);
// 400 with {"error":"That can't be read"}.
Reply unreadable_ask_reply();

// The whole "ask/" route: the arguments from the query, then the relay.
boost::asio::awaitable<Reply> ask_route(app::App& app, const AskTable& table, std::string command,
                                        std::string query);

}  // namespace tbn::monitor
