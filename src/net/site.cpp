/*
 * Keeps the site's base address, builds HTTP clients from it and words failed requests for the
 * pilot. The address is read under a lock at each call, but a client copies it into its user agent
 * when built, so a later set_site_url leaves existing clients naming the old one. A failure is
 * logged and cut down to its kind and status, from which the sentence and then its hint are made.
 */
#include "net/site.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include "build_settings.h"
#include "core/log.h"

namespace tbn::net {
namespace {

std::mutex base_mutex;
std::optional<std::string> base_override;

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::string site_url() {
  std::lock_guard lock(base_mutex);
  // The override is stored as given and trimmed on each read, so a path starting with "/" can be
  // appended without doubling the slash.
  return without_trailing_slashes(base_override.value_or(build::site_url));
}

void set_site_url(std::string base) {
  std::lock_guard lock(base_mutex);
  base_override = std::move(base);
}

std::string user_agent() {
  // site_url takes base_mutex, which is not recursive, so this must not be called with that lock
  // held.
  return std::string("tailbeacon/") + build::version + " (+" + site_url() + ")";
}

http::Client http_client(std::chrono::seconds timeout) {
  http::ClientOptions options;
  options.user_agent = user_agent();
  options.timeout = timeout;
  return http::Client(std::move(options));
}

http::Client site_client(std::chrono::seconds timeout) {
  http::ClientOptions options;
  options.user_agent = user_agent();
  options.timeout = timeout;
  // Covers requests whose secret travels outside an Authorization header, which the HTTP layer
  // holds to one origin by itself.
  options.redirects.same_origin = true;
  return http::Client(std::move(options));
}

// site_send_text takes its client from this state, so it has to be registered before the first
// site request.
void manage_http_client(app::App& app) {
  app.manage<Profiles>(Profiles{site_client(std::chrono::seconds(30))});
}

// Writes a log line on each call, so call it once per failure. The error's text stays out of the
// returned value and so out of the pilot's sentence.
RequestFailure request_failure_kind(std::string_view service, const http::Error& error) {
  log::warn("link", "{}: {}", service, error.text());
  return {error.kind(), error.status()};
}

std::string request_failure_text(const RequestFailure& failure, std::string_view service) {
  using Kind = http::Error::Kind;
  const std::string name = capitalise_the(service);
  switch (failure.kind) {
    case Kind::unreachable:
      return "Can't reach " + std::string(service);
    case Kind::timed_out:
      return name + " took too long to answer";
    case Kind::unreadable:
      return name + "'s answer made no sense";
    case Kind::status:
      // A 404 gives "The site turned it down (404)", a 503 "The site couldn't answer just now".
      if (failure.status < 500) return name + " turned it down (" + std::to_string(failure.status) + ")";
      return name + " couldn't answer just now";
  }
  return "Can't reach " + std::string(service);
}

std::string request_error_message(std::string_view service, const http::Error& error) {
  const RequestFailure failure = request_failure_kind(service, error);
  const bool never_answered =
      failure.kind == http::Error::Kind::unreachable || failure.kind == http::Error::Kind::timed_out;
  return request_failure_text(failure, service) +
         (never_answered ? ": check your connection" : ": try again later");
}

std::string capitalise_the(std::string_view text) {
  if (!text.starts_with("the ")) return std::string(text);
  return "The " + std::string(text.substr(4));
}

// Decodes one UTF-8 character, upper-cases it as UTF-16 and puts it back before the remaining
// bytes. The result can be longer than the input: "ßa" has a two-byte first character, so `end` is
// 2 and the result is "SSa".
std::string capitalise_first(std::string_view text) {
  if (text.empty()) return {};
  std::int32_t end = 0;
  UChar32 first = 0;
  U8_NEXT(text.data(), end, static_cast<std::int32_t>(text.size()), first);
  // U8_NEXT gives a negative value for ill-formed UTF-8; such text is returned as it came.
  if (first < 0) return std::string(text);

  // Two units hold any code point, as a surrogate pair where needed.
  std::array<UChar, 2> source{};
  std::int32_t source_length = 0;
  UBool error = false;
  U16_APPEND(source.data(), source_length, 2, first, error);
  std::array<UChar, 16> upper{};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t upper_length = u_strToUpper(upper.data(), static_cast<std::int32_t>(upper.size()),
                                                 source.data(), source_length, "", &status);
  std::array<char, 64> bytes{};
  std::int32_t byte_length = 0;
  if (U_SUCCESS(status)) {
    u_strToUTF8(bytes.data(), static_cast<std::int32_t>(bytes.size()), &byte_length, upper.data(),
                upper_length, &status);
  }
  if (error || U_FAILURE(status)) return std::string(text);
  return std::string(bytes.data(), static_cast<std::size_t>(byte_length)) +
         std::string(text.substr(static_cast<std::size_t>(end)));
}

app::Result<std::string> read_body_limited(const http::Response& response, std::uint64_t cap,
                                           std::string_view service) {
  const auto too_long = [&] { return app::Failure(capitalise_the(service) + "'s answer was too long"); };
  if (response.content_length && *response.content_length > cap) return too_long();
  if (response.too_long) return too_long();
  if (response.body_error) return app::Failure(request_error_message(service, *response.body_error));
  // Still needed when the request was sent with a larger body_cap: with a cap of 100, a body of
  // 100 bytes passes and one of 101 does not.
  if (response.body.size() > cap) return too_long();
  return response.body;
}

}  // namespace tbn::net
