// The HTTP client every module shares for the site and the outside services: libcurl with TLS
// verified, one client object per use with its user agent, its time-outs and its redirect rule, an
// answer's body read under a byte cap. A request waits on the network, so it runs on the runtime's
// blocking pool (`Client::request`); `Client::send` is the same on the calling thread.
//
// No text this layer makes holds the request's address, its headers or its body, so a token sent
// with a request never reaches a log line or an error.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/runtime.h"

namespace tbn::http {

enum class Method { get, head, post, put, patch, del };

struct Header {
  std::string name;
  std::string value;
};

// An answer's body is never kept past this many bytes unless the request says otherwise.
inline constexpr std::uint64_t default_body_cap = 16 * 1024 * 1024;

// Takes an answer's body piece by piece as it comes, with the length the answer announced; false
// stops the transfer, which then ends as a body over the cap.
class BodySink {
 public:
  virtual bool take(std::string_view piece, std::optional<std::uint64_t> announced) = 0;

 protected:
  ~BodySink() = default;
};

struct Request {
  Method method = Method::get;
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Bytes of the answer's body kept at most; a longer body (or one announced longer) is dropped
  // and the answer marked `too_long`. Set it to the cap the answer is later read under.
  std::uint64_t body_cap = default_body_cap;
  // For this request in place of the client's time-out; zero sets no limit on the whole request.
  std::optional<std::chrono::milliseconds> timeout{};
  // Fails the request (timed out) once no byte of it has come for this long.
  std::optional<std::chrono::seconds> stall_timeout{};
  // When set, a successful answer's body goes there instead of into Response::body. The announced
  // length is still held to `body_cap` before any piece comes. Must outlive the request.
  BodySink* body_sink = nullptr;

  // A POST of JSON text.
  static Request post_json(std::string url, std::string json);
};

// Why a request has no usable answer. The text says what went wrong, for the log.
class Error {
 public:
  enum class Kind {
    unreachable,  // no answer: no connection, a name that doesn't resolve, TLS, a refused redirect
    timed_out,    // the client's time-out ran out, before or during the answer
    unreadable,   // the answer's body couldn't be read or decoded
    status,       // the caller refused the answer's status
  };

  Error(Kind kind, std::string text, std::uint16_t status = 0)
      : kind_(kind), status_(status), text_(std::move(text)) {}
  // For a caller that turns an answer down by its status.
  static Error refused(std::uint16_t status);
  // For a caller whose decoding of the body failed.
  static Error unreadable(std::string text) { return {Kind::unreadable, std::move(text)}; }

  Kind kind() const { return kind_; }
  std::uint16_t status() const { return status_; }
  // The failure and its causes, joined by ": ".
  const std::string& text() const { return text_; }

 private:
  Kind kind_;
  std::uint16_t status_;
  std::string text_;
};

struct Response {
  std::uint16_t status = 0;
  std::vector<Header> headers;  // the final answer's, in the order they came
  std::string body;
  // Content-Length as the answer announced it.
  std::optional<std::uint64_t> content_length;
  // The body passed the request's cap and was dropped (`body` then holds what came before).
  bool too_long = false;
  // The answer came but reading its body failed (unreadable or timed out).
  std::optional<Error> body_error;

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
};

// A request's outcome: the answer (whatever its status), or the error that left it without one.
class Outcome {
 public:
  Outcome(Response response) : value_(std::move(response)) {}
  Outcome(Error error) : value_(std::move(error)) {}
  bool ok() const { return value_.index() == 0; }
  Response& response() { return std::get<0>(value_); }
  const Response& response() const { return std::get<0>(value_); }
  const Error& error() const { return std::get<1>(value_); }

 private:
  std::variant<Response, Error> value_;
};

// "503 Service Unavailable": the status and its standard reason phrase.
std::string status_line(std::uint16_t status);

struct Redirects {
  // Redirects followed at most; 0 follows none (the 3xx answer is then the answer).
  std::size_t most = 10;
  // When set, asked before each redirect with its absolute target and the number of addresses
  // visited before it; a text refuses the redirect and fails the request (as unreachable) with it.
  std::function<std::optional<std::string>(std::string_view target, std::size_t visited)> check;
  // Followed only to the first address's own scheme, host and port: for a client whose requests
  // carry a secret (a token, a key) that must go nowhere else. A request with an Authorization
  // header is held to this whatever the client says.
  bool same_origin = false;
};

struct ClientOptions {
  std::string user_agent;
  // For the whole request: connecting, sending and reading the whole answer.
  std::chrono::milliseconds timeout{30'000};
  std::optional<std::chrono::milliseconds> connect_timeout;
  Redirects redirects;
};

// One shared client: its requests may run on many threads at once and reuse its connections.
class Client {
 public:
  // Loads nothing: the process's first request loads and sets up libcurl. Where that fails, every
  // request fails (unreachable) saying why.
  explicit Client(ClientOptions options);
  ~Client();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;

  const ClientOptions& options() const;

  // Waits for the answer on the calling thread, up to the time-out.
  Outcome send(const Request& request) const;
  // The same on the runtime's blocking pool.
  boost::asio::awaitable<Outcome> request(Runtime& runtime, Request request) const;

 private:
  struct Pool;
  ClientOptions options_;
  std::unique_ptr<Pool> pool_;
};

// For the exit: every transfer under way stops within about a second and every later one fails
// at once, so that no answer still to come keeps the process waiting. Never undone.
void cancel_transfers();

}  // namespace tbn::http
