#include "link/monitor_http.h"

#include <array>
#include <cstdint>

#include "build_settings.h"

namespace tbn::monitor {
namespace {

constexpr std::string_view kCrlf = "\r\n";

// The build settings hold "https://host"; the policy names them the same way.
std::string host(const char* url) {
  return url;
}

}  // namespace

Reply empty_reply(std::string_view status) {
  return Reply{status, kPlainText, {}, std::nullopt};
}

bool head_complete(std::string_view buffered) {
  return buffered.find("\r\n\r\n") != std::string_view::npos;
}

bool head_fits(std::size_t buffered, std::size_t more) {
  return buffered + more <= kMaxHead;
}

bool valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::optional<RequestLine> parse_request_line(std::string_view head) {
  std::string_view line = head.substr(0, head.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  const auto first = line.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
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
