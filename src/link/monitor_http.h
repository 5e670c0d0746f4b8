// The monitor server's HTTP codec, on bytes alone: finding the end of a request head, the request
// line, and the head of an answer with the security lines every answer carries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tbn::monitor {

// A request head may not be longer than this; one of exactly this size is still taken.
inline constexpr std::size_t kMaxHead = 16384;
// One read of the head takes at most this much.
inline constexpr std::size_t kHeadChunk = 2048;

// An ordinary answer.
struct Reply {
  std::string_view status;  // "200 OK", "404 Not Found", ...
  std::string_view content_type;
  std::string body;
  std::optional<std::string> location;
};

inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

Reply empty_reply(std::string_view status);

// Slices of the head: nothing is decoded.
struct RequestLine {
  std::string_view method;
  std::string_view path;   // the target up to its first "?"
  std::string_view query;  // after that "?", empty without one
};

// Whether the bytes so far hold a whole head (CR LF CR LF anywhere).
bool head_complete(std::string_view buffered);
// Whether `more` bytes may still be added to `buffered` bytes of head.
bool head_fits(std::size_t buffered, std::size_t more);

// The request line: exactly "METHOD TARGET HTTP/1.x", parts split by single spaces.
std::optional<RequestLine> parse_request_line(std::string_view head);

// "Connection: close" to the Content-Security-Policy, each line ending CR LF; the same for every answer.
const std::string& security_lines();
// The policy, with the outside hosts the pages load from.
std::string content_security_policy();

// The answer's head for a reply, ending with the empty line. Content-Length is the body's even when
// the body won't follow (HEAD).
std::string monitor_response_head(const Reply& reply);
// The head of an event stream: no length, the stream ends when the connection does.
std::string event_stream_head();

}  // namespace tbn::monitor
