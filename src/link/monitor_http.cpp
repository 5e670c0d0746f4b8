/*
 * Turns buffered request bytes into a request line and builds the heads of answers, on strings
 * alone with no socket in sight. head_fits and head_complete judge a growing buffer, and
 * parse_request_line then slices it without copying. Both head builders add the shared security
 * lines and then the empty line; a body is left for the caller to send.
 */
#include "link/monitor_http.h"

#include <array>
#include <cstdint>

#include "build_settings.h"
#include "core/text.h"

namespace tbn::monitor {
namespace {

constexpr std::string_view kCrlf = "\r\n";

// The build settings hold "https://host"; the policy names them the same way.
std::string host(const char* url) {
  return url;
}

}  // namespace

// `status` is kept as a view, so its text must outlive the Reply; a string literal does.
Reply empty_reply(std::string_view status) {
  return Reply{status, kPlainText, {}, std::nullopt};
}

bool head_complete(std::string_view buffered) {
  return buffered.find("\r\n\r\n") != std::string_view::npos;
}

// The limit itself still passes: 14336 + 2048 = 16384 fits, one byte more doesn't.
bool head_fits(std::size_t buffered, std::size_t more) {
  return buffered + more <= kMaxHead;
}

// The result's views point into `head`, so the buffer must stay unchanged while they are used.
// "GET /a?b=1 HTTP/1.1" has its spaces at 3 and 10, which gives the path "/a" and the query "b=1".
std::optional<RequestLine> parse_request_line(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  // A third space is refused, so a target can't hold a raw space.
  if (line.find(' ', second + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (method.empty() || target.empty() || !version.starts_with("HTTP/1.")) return std::nullopt;
  const auto question = target.find('?');
  if (question == std::string_view::npos) return RequestLine{method, target, {}};
  return RequestLine{method, target.substr(0, question), target.substr(question + 1)};
}

std::string content_security_policy() {
  const std::array<std::string, 12> directives = {
      "default-src 'self'",
      "script-src 'self'",
      "style-src 'self' 'unsafe-inline' " + host(build::font_styles_url),
      "font-src 'self' data: " + host(build::font_files_url),
      "img-src 'self' data: blob: https:",
      "connect-src 'self' " + host(build::vector_tiles_url) + " " + host(build::landcover_tiles_url) + " " +
          host(build::satellite_tiles_url) + " " + host(build::font_styles_url),
      "worker-src 'self' blob:",
      "child-src blob:",
      "object-src 'none'",
      "base-uri 'none'",
      "form-action 'none'",
      "frame-ancestors 'none'",
  };
  std::string policy;
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

// Built at the first call and then shared by reference. It ends after its last line's CR LF,
// without the empty line, so each head builder adds that itself.
const std::string& security_lines() {
  static const std::string lines = [] {
    std::string out;
    out += "Connection: close\r\n";
    out += "Cache-Control: no-store\r\n";
    out += "X-Content-Type-Options: nosniff\r\n";
    out += "Referrer-Policy: no-referrer\r\n";
    out += "Content-Security-Policy: " + content_security_policy() + "\r\n";
    return out;
  }();
  return lines;
}

std::string monitor_response_head(const Reply& reply) {
  std::string head;
  head.reserve(512 + security_lines().size());
  head.append("HTTP/1.1 ").append(reply.status).append(kCrlf);
  if (reply.location) head.append("Location: ").append(*reply.location).append(kCrlf);
  head.append("Content-Type: ").append(reply.content_type).append(kCrlf);
  // The length is counted in bytes from the body, so the body must not change between this head
  // and its sending.
  head.append("Content-Length: ").append(std::to_string(reply.body.size())).append(kCrlf);
  head.append(security_lines());
  head.append(kCrlf);
  return head;
}

std::string event_stream_head() {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
  head.append(security_lines());
  head.append(kCrlf);
  return head;
}

}  // namespace tbn::monitor
