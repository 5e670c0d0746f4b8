// The commands the pages call by name, and the glue between a call and a command's body.
//
// Every command is in one table (name, synchronous or asynchronous, owner). A module attaches the
// body of each of its commands once at start, naming the argument keys in the order of the body's
// parameters; the parameters' C++ types say how each argument is taken:
//
//   commands.sync("waypoint_estimate", {"index"}, [](App& app, std::uint64_t index) { ... });
//   commands.sync_blocking("set_sharing", {"on"}, [](App& app, bool on) { link::set_sharing(app, on); });
//   commands.sync("set_app_icon", {"id"}, [](App& app, std::string id) -> Result<> { ... });
//   commands.async("landing_report", {"id"},
//                  [](App& app, std::string id) -> awaitable<std::optional<LandingScore>> { ... });
//
// Parameters that are not arguments take no key: `App&` (the application handle),
// `CallingWindow` (the window whose page called) and `RawBody` (the bytes and headers of a call
// that sends a body instead of JSON). Argument types: bool (flag), double (number),
// std::uint64_t (count), std::uint32_t (32-bit count), std::string (text), std::vector<T> (list),
// nlohmann::json (any JSON, null allowed), a named enum or a described record (read by its own
// declaration), and std::optional<T> of any of them (absent when the key is missing or null).
// `Strict<T>` reads T from the call's own text rather than from the parsed arguments, so that a key
// given twice anywhere inside it is refused instead of the last one winning.
//
// A body answers nothing (null), a value written by the record encoding, `JsonText` (already
// written), or `Result<T>` when it may refuse with a sentence. Asynchronous bodies return
// boost::asio::awaitable of the same and run as tasks on the runtime; synchronous ones run on the
// GUI thread and must not wait: one whose work touches files, D-Bus or the credential store is
// attached with `sync_blocking` and answers once that work is done on the blocking pool.
#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "app/app.h"
#include "core/log.h"
#include "core/record.h"
#include "platform/shell.h"

namespace tbn::app {

enum class CommandKind { sync, async };

struct CommandInfo {
  std::string_view name;
  CommandKind kind;
  std::string_view owner;  // the module that supplies the body
};

// All 163 commands, whether their module is built yet or not.
std::span<const CommandInfo> command_table();

// The sentence a body refuses with; the page shows it. Not an aggregate: g++ 12 destroys a braced
// aggregate temporary twice when it stands in a co_await expression.
struct Failure {
  explicit Failure(std::string text) : sentence(std::move(text)) {}
  std::string sentence;
};

// A body's answer when it may refuse: its value, or a Failure.
template <class T = void>
class Result {
 public:
  template <class U = T>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Failure> &&
           !std::is_same_v<std::remove_cvref_t<U>, Result>) Result(U&& value)
      : value_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Failure failure) : value_(std::in_place_index<1>, std::move(failure)) {}
  bool ok() const { return value_.index() == 0; }
  T& value() { return std::get<0>(value_); }
  const T& value() const { return std::get<0>(value_); }
  const std::string& sentence() const { return std::get<1>(value_).sentence; }

 private:
  std::variant<T, Failure> value_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}
  bool ok() const { return !failure_; }
  const std::string& sentence() const { return failure_->sentence; }

 private:
  std::optional<Failure> failure_;
};

// The window whose page made the call.
struct CallingWindow {
  std::string label;
};

// A call's raw body (empty when the call carried JSON) and its request headers.
struct RawBody {
  std::string bytes;
  std::map<std::string, std::string> headers;
  // The header's value, its name compared without regard to ASCII case; none when it wasn't sent or
  // holds a byte other than visible ASCII or a tab, so that no such byte reaches another request.
  std::optional<std::string> header(std::string_view name) const;
};

// An argument read from the call's text as it came (see the top of this file).
template <class T>
struct Strict {
  T value;
};

// JSON text answered as it stands.
struct JsonText {
  std::string text;
};

// JSON text that answers the call, or refuses it as a value the page takes apart (a form's refusal
// naming its fields) rather than as a sentence.
struct JsonVerdict {
  std::string text;
  bool refused = false;
};

// A command's answer as compact JSON in one buffer that starts at 128 bytes. Throws what the
// writer throws.
template <class T>
std::string command_json_body(const T& value) {
  std::string out;
  out.reserve(128);
  rec::append_text(out, value);
  return out;
}

class Commands;

// The shell's call handler: false, with the call untouched, for a name that no attached command
// has; otherwise it has answered the call (synchronous) or started the task that will.
bool dispatch_command(App& app, const Commands& commands, platform::Call& call,
                      const platform::Answer& answer);

namespace detail {

template <class... P>
struct Params {};

template <class F>
struct BodyTraits : BodyTraits<decltype(&F::operator())> {};
template <class R, class... P>
struct BodyTraits<R (*)(P...)> {
  using result = R;
  using params = Params<P...>;
};
template <class C, class R, class... P>
struct BodyTraits<R (C::*)(P...) const> : BodyTraits<R (*)(P...)> {};
template <class C, class R, class... P>
struct BodyTraits<R (C::*)(P...)> : BodyTraits<R (*)(P...)> {};

template <class P>
inline constexpr bool is_argument =
    !std::is_same_v<std::remove_cvref_t<P>, App> && !std::is_same_v<std::remove_cvref_t<P>, CallingWindow> &&
    !std::is_same_v<std::remove_cvref_t<P>, RawBody>;

template <class... P>
constexpr std::size_t argument_count(Params<P...>) {
  return (std::size_t{is_argument<P>} + ... + std::size_t{0});
}

// What a parameter is kept as between taking it and calling the body.
template <class P>
using Stored = std::conditional_t<std::is_same_v<std::remove_cvref_t<P>, App>, App&, std::remove_cvref_t<P>>;

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};

template <class T>
struct awaited;
template <class T>
struct awaited<boost::asio::awaitable<T>> {
  using type = T;
};

template <class T>
struct is_strict : std::false_type {};
template <class T>
struct is_strict<Strict<T>> : std::true_type {};

// An argument refused: the whole text the page gets.
struct Refusal {
  std::string text;
};

// Takes a body's parameters from one call, in order.
class Taker {
 public:
  Taker(App& app, const platform::Call& call, std::span<const std::string_view> keys)
      : app_(app), call_(call), keys_(keys) {}

  template <class P>
  Stored<P> take() {
    using T = std::remove_cvref_t<P>;
    if constexpr (std::is_same_v<T, App>) {
      return app_;
    } else if constexpr (std::is_same_v<T, CallingWindow>) {
      return CallingWindow{call_.window};
    } else if constexpr (std::is_same_v<T, RawBody>) {
      return RawBody{call_.body.value_or(std::string()), call_.headers};
    } else {
      return argument<T>(keys_[next_++]);
    }
  }

 private:
  template <class T>
  T argument(std::string_view key) {
    if (call_.body)
      refuse(key, "command " + call_.command + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
    if constexpr (is_strict<T>::value) {
      const std::optional<std::string_view> text = member_text(key);
      if (!text) refuse(key, "command " + call_.command + " missing required key " + std::string(key));
      return T{strict_read<decltype(T::value)>(key, *text)};
    } else if constexpr (rec::detail::is_optional<T>::value) {
      const nlohmann::ordered_json* value = find(key);
      if (value == nullptr || value->is_null()) return T{};
      return T{read<typename T::value_type>(key, *value)};
    } else {
      const nlohmann::ordered_json* value = find(key);
      if (value == nullptr)
        refuse(key, "command " + call_.command + " missing required key " + std::string(key));
      return read<T>(key, *value);
    }
  }

  template <class T>
  T read(std::string_view key, const nlohmann::ordered_json& value) {
    try {
      return rec::read_value<T>(value, rec::ReadOptions{.null_real_is_nan = false});
    } catch (const rec::Error& e) {
      refuse(key, e.what());
    }
  }

  template <class T>
  T strict_read(std::string_view key, std::string_view text) {
    try {
      rec::Reader r(text, rec::Source::value, rec::ReadOptions{.null_real_is_nan = false});
      T v{};
      rec::Codec<T>::read(r, v);
      r.finish();
      return v;
    } catch (const rec::Error& e) {
      refuse(key, e.what());
    }
  }

  const nlohmann::ordered_json* find(std::string_view key);
  // The text of the last member named `key` of the call's argument object, as the page wrote it.
  std::optional<std::string_view> member_text(std::string_view key) const;
  [[noreturn]] void refuse(std::string_view key, const std::string& cause) const;

  App& app_;
  const platform::Call& call_;
  std::span<const std::string_view> keys_;
  std::size_t next_ = 0;
  std::optional<nlohmann::ordered_json> args_;  // read at the first argument
};

void log_body_failure(std::string_view command, const std::exception& error);

// Hands a body's outcome to the answer. `json_error_prefix` goes before the writer's error text.
template <class R>
void give(const platform::Answer& answer, R&& outcome, std::string_view json_error_prefix) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_result<T>::value) {
    if (!outcome.ok()) {
      answer.reject(outcome.sentence());
    } else if constexpr (std::is_same_v<T, Result<void>>) {
      answer.resolve("null");
    } else {
      give(answer, std::move(outcome.value()), json_error_prefix);
    }
  } else if constexpr (std::is_same_v<T, JsonText>) {
    answer.resolve(std::move(outcome.text));
  } else if constexpr (std::is_same_v<T, JsonVerdict>) {
    if (outcome.refused) {
      answer.reject_with_value(std::move(outcome.text));
    } else {
      answer.resolve(std::move(outcome.text));
    }
  } else {
    std::string body;
    try {
      body = command_json_body(outcome);
    } catch (const std::exception& e) {
      answer.reject(std::string(json_error_prefix) + e.what());
      return;
    }
    answer.resolve(std::move(body));
  }
}

// The call's arguments in their order, or none once the page has been told why they were refused.
template <std::size_t N, class... P>
std::optional<std::tuple<Stored<P>...>> take_params(App& app, platform::Call& call,
                                                    const std::array<std::string_view, N>& keys,
                                                    const platform::Answer& answer, Params<P...>) {
  try {
    Taker taker(app, call, keys);
    // Braces take the parameters in their order.
    return std::tuple<Stored<P>...>{taker.template take<P>()...};
  } catch (const Refusal& refusal) {
    answer.reject(refusal.text);
    return std::nullopt;
  }
}

// A synchronous body run on its arguments; the page gets what it gives, or why it failed.
template <class Body, class Tuple>
void answer_with(Body& body, Tuple params, const platform::Answer& answer, std::string_view command) {
  try {
    if constexpr (std::is_void_v<typename BodyTraits<Body>::result>) {
      std::apply(body, std::move(params));
      answer.resolve("null");
    } else {
      give(answer, std::apply(body, std::move(params)), "JSON error: ");
    }
  } catch (const std::exception& e) {
    log_body_failure(command, e);
    answer.reject(log::error_chain(e));
  }
}

template <class Body, std::size_t N, class... P>
void run_sync(Body& body, const std::array<std::string_view, N>& keys, App& app, platform::Call& call,
              const platform::Answer& answer, Params<P...> params) {
  if (auto taken = take_params(app, call, keys, answer, params))
    answer_with(body, std::move(*taken), answer, call.command);
}

// run_sync with the body on the blocking pool: the arguments are taken (or refused) on the calling
// thread, then the body runs in the lane's order and answers when it is done.
template <class Body, std::size_t N, class... P>
void run_sync_blocking(std::shared_ptr<Body> body, const std::array<std::string_view, N>& keys,
                       std::string_view lane, App& app, platform::Call& call, const platform::Answer& answer,
                       Params<P...> params) {
  auto taken = take_params(app, call, keys, answer, params);
  if (!taken) return;
  app.runtime().in_order(
      lane, [body = std::move(body), taken = std::move(*taken), answer, command = call.command]() mutable {
        answer_with(*body, std::move(taken), answer, command);
      });
}

template <class Body, std::size_t N, class... P>
boost::asio::awaitable<void> run_async(Body body, std::array<std::string_view, N> keys, App& app,
                                       platform::Call call, platform::Answer answer, Params<P...>) {
  using Value = typename awaited<typename BodyTraits<Body>::result>::type;
  auto params = take_params(app, call, keys, answer, Params<P...>{});
  if (!params) co_return;
  std::optional<std::string> failure;
  try {
    if constexpr (std::is_void_v<Value>) {
      co_await std::apply(body, std::move(*params));
      answer.resolve("null");
    } else {
      give(answer, co_await std::apply(body, std::move(*params)), "");
    }
  } catch (const std::exception& e) {
    log_body_failure(call.command, e);
    failure = log::error_chain(e);
  }
  if (failure) answer.reject(std::move(*failure));
}

}  // namespace detail

class Commands {
 public:
  // Every command of the table, none attached yet.
  Commands();
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  // Attach a body to a command of the table. The keys (string literals) name the body's
  // arguments in the order of its parameters. A name that isn't in the table, one of the other
  // kind, or one attached already is a programming error (std::logic_error).
  template <class Body>
  void sync(std::string_view name, Body body) {
    attach_sync(name, std::array<std::string_view, 0>{}, std::move(body));
  }
  template <class Body, std::size_t N>
  void sync(std::string_view name, const std::string_view (&keys)[N], Body body) {
    attach_sync(name, std::to_array(keys), std::move(body));
  }
  // A synchronous command whose body waits on files, D-Bus or the credential store, which the GUI
  // thread must never do: its arguments are taken at once, and the body runs on the blocking pool
  // after every earlier call of its module's commands attached this way, answering when done.
  template <class Body>
  void sync_blocking(std::string_view name, Body body) {
    attach_sync_blocking(name, std::array<std::string_view, 0>{}, std::move(body));
  }
  template <class Body, std::size_t N>
  void sync_blocking(std::string_view name, const std::string_view (&keys)[N], Body body) {
    attach_sync_blocking(name, std::to_array(keys), std::move(body));
  }
  template <class Body>
  void async(std::string_view name, Body body) {
    attach_async(name, std::array<std::string_view, 0>{}, std::move(body));
  }
  template <class Body, std::size_t N>
  void async(std::string_view name, const std::string_view (&keys)[N], Body body) {
    attach_async(name, std::to_array(keys), std::move(body));
  }

  bool attached(std::string_view name) const;

 private:
  friend bool dispatch_command(App&, const Commands&, platform::Call&, const platform::Answer&);

  using SyncGlue = std::function<void(App&, platform::Call&, const platform::Answer&)>;
  using AsyncGlue = std::function<boost::asio::awaitable<void>(App&, platform::Call, platform::Answer)>;

  struct Entry {
    const CommandInfo* info;
    SyncGlue sync;
    AsyncGlue async;
  };

  // The entry for a name of the table that nothing is attached to yet.
  Entry& vacant(std::string_view name, CommandKind kind);
  // The attached entry with exactly this name, or nullptr.
  const Entry* find(std::string_view name) const;

  template <std::size_t N, class Body>
  void attach_sync(std::string_view name, std::array<std::string_view, N> keys, Body body) {
    using Traits = detail::BodyTraits<Body>;
    static_assert(detail::argument_count(typename Traits::params{}) == N,
                  "one key for every argument of the body");
    vacant(name, CommandKind::sync).sync = [body = std::move(body), keys](
                                               App& app, platform::Call& call,
                                               const platform::Answer& answer) mutable {
      detail::run_sync(body, keys, app, call, answer, typename Traits::params{});
    };
  }

  template <std::size_t N, class Body>
  void attach_sync_blocking(std::string_view name, std::array<std::string_view, N> keys, Body body) {
    using Traits = detail::BodyTraits<Body>;
    static_assert(detail::argument_count(typename Traits::params{}) == N,
                  "one key for every argument of the body");
    Entry& entry = vacant(name, CommandKind::sync);
    entry.sync = [body = std::make_shared<Body>(std::move(body)), keys, lane = entry.info->owner](
                     App& app, platform::Call& call, const platform::Answer& answer) {
      detail::run_sync_blocking(body, keys, lane, app, call, answer, typename Traits::params{});
    };
  }

  template <std::size_t N, class Body>
  void attach_async(std::string_view name, std::array<std::string_view, N> keys, Body body) {
    using Traits = detail::BodyTraits<Body>;
    static_assert(detail::argument_count(typename Traits::params{}) == N,
                  "one key for every argument of the body");
    vacant(name, CommandKind::async).async = [body = std::move(body), keys](App& app, platform::Call call,
                                                                            platform::Answer answer) {
      return detail::run_async(body, keys, app, std::move(call), std::move(answer),
                               typename Traits::params{});
    };
  }

  std::unordered_map<std::string_view, Entry> entries_;
};

// The commands of the application core itself: get_state, quit_app, build_info.
void register_core_commands(Commands& commands);

// The "channel" of build_info: "release" for the product's own application identifier, else "dev".
std::string_view release_channel(std::string_view app_id);

}  // namespace tbn::app

namespace tbn::state {

namespace detail {
template <class R>
struct as_result {
  using type = app::Result<R>;
};
template <class T>
struct as_result<app::Result<T>> {
  using type = app::Result<T>;
};
}  // namespace detail

// In a coroutine, name a capturing lambda before handing it to these: g++ 12 destroys a lambda or
// braced aggregate temporary twice when it stands in a co_await expression.

// Runs a command's work on the blocking pool and gives its answer; when the work breaks off with an
// exception, `on_fault` (the command's own failure sentence or empty answer) stands in for it.
template <class Work, class R = std::invoke_result_t<Work&>>
requires(!std::is_void_v<R>) boost::asio::awaitable<R> blocking(app::App& app, Work work,
                                                                std::type_identity_t<R> on_fault) {
  std::optional<R> answer;
  try {
    answer.emplace(co_await app.runtime().blocking(std::move(work)));
  } catch (const std::exception& e) {
    log::warn("state", "state: work on the blocking pool broke off: {}", log::error_chain(e));
  }
  if (!answer) answer.emplace(std::move(on_fault));
  co_return std::move(*answer);
}

// The same where the fault's own description is the command's failure sentence.
template <class Work, class R = std::invoke_result_t<Work&>>
boost::asio::awaitable<typename detail::as_result<R>::type> blocking(app::App& app, Work work) {
  using Answer = typename detail::as_result<R>::type;
  std::optional<Answer> answer;
  std::string fault;
  try {
    if constexpr (std::is_void_v<R>) {
      co_await app.runtime().blocking(std::move(work));
      answer.emplace();
    } else {
      answer.emplace(co_await app.runtime().blocking(std::move(work)));
    }
  } catch (const std::exception& e) {
    fault = log::error_chain(e);
    log::warn("state", "state: work on the blocking pool broke off: {}", fault);
  }
  if (!answer) answer.emplace(app::Failure{std::move(fault)});
  co_return std::move(*answer);
}

}  // namespace tbn::state
