/*
 * Answers the page's requests for screenshot pictures. A request arrives at the shell's handler,
 * is carried to a blocking call by a coroutine, and there goes either to the whiteboard or to
 * serve_shot. That splits the path into kind and id, looks the record up under shots.mutex, and
 * reads the file after letting go of it. shot_response puts the same set of headers on pictures
 * and failures.
 */
#include "shots/scheme.h"

#include <strings.h>

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <system_error>
#include <utility>

#include "core/files.h"
#include "core/runtime.h"
#include "platform/assets.h"
#include "shots/keep.h"
#include "shots/shots.h"
#include "shots/whiteboard.h"

namespace tbn::shots {
namespace fs = std::filesystem;

namespace {

bool header_text(std::string_view value) {
  // Passes tabs and printable ASCII only; line breaks and bytes above 0x7e fail whether char is
  // signed or not.
  return std::all_of(value.begin(), value.end(),
                     [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

// The query and fragment are no part of what is asked for.
std::string_view path_only(std::string_view path) {
  return path.substr(0, path.find_first_of("?#"));
}

}  // namespace

// "/library/ab12?x=1" gives "library" and "ab12"; "/thumb" gives an empty id. Further slashes stay
// in the id. Both are views into path, which must outlive them.
ShotAsked shot_asked(std::string_view path) {
  std::string_view rest = path_only(path);
  // A path of nothing but slashes finds npos, so the minimum removes the whole text.
  rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return {rest, {}};
  return {rest.substr(0, slash), rest.substr(slash + 1)};
}

std::optional<std::string> allowed_origin(const platform::SchemeRequest& request) {
  // Header names are compared without regard to case, as HTTP has it; the first Origin found
  // decides.
  auto it = std::find_if(request.headers.begin(), request.headers.end(),
                         [](const auto& h) { return ::strcasecmp(h.first.c_str(), "Origin") == 0; });
  if (it == request.headers.end() || !header_text(it->second)) return std::nullopt;
  // The match must be exact. Without one the request is still answered, but shot_response leaves
  // out Access-Control-Allow-Origin.
  if (it->second != platform::page_origin) return std::nullopt;
  return it->second;
}

platform::SchemeResponse shot_response(int status, std::string_view content_type, std::string body,
                                       const std::optional<std::string>& origin) {
  platform::SchemeResponse response{status, std::string(content_type), std::move(body), {}};
  response.headers.emplace_back("Content-Type", content_type);
  if (origin) response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  // The answer differs by origin, so a cache must not reuse one origin's answer for another.
  response.headers.emplace_back("Vary", "Origin");
  // A picture may be kept for 31536000 seconds, which is 365 days; a failure isn't stored, so a
  // later request asks again.
  response.headers.emplace_back("Cache-Control", status == 200 ? "max-age=31536000, immutable" : "no-store");
  return response;
}

platform::SchemeResponse serve_shot(app::App& app, const platform::SchemeRequest& request) {
  const std::optional<std::string> origin = allowed_origin(request);
  auto failed = [&origin](int status) { return shot_response(status, "text/plain", "", origin); };
  const auto [kind, id] = shot_asked(request.path);

  Shots* shots = app.try_state<Shots>();
  if (shots == nullptr) return failed(404);
  std::optional<fs::path> path;
  {
    std::lock_guard lock(shots->mutex);
    const Shot* shot = nullptr;
    // A thumbnail may belong to either list, with the library first. An unknown kind leaves shot
    // null and ends in 404.
    if (kind == "thumb") {
      shot = find_shot(shots->library, id);
      if (shot == nullptr) shot = find_shot(shots->pending, id);
    } else if (kind == "pending") {
      shot = find_shot(shots->pending, id);
    } else if (kind == "library") {
      shot = find_shot(shots->library, id);
    }
    if (shot == nullptr) return failed(404);
    path = shot_file_path(*shots, kind, *shot);
  }
  if (!path) return failed(404);
  PickedFile file = read_picked_file(*path, kMostFileBytes);
  // The file is read without the lock, so it may have gone since the look-up; that is a 404 like
  // an unknown id, while other read failures are a 500.
  if (file.error == std::errc::no_such_file_or_directory) return failed(404);
  if (file.error || file.too_big) return failed(500);
  return shot_response(200, picture_content_type(*path), std::move(file.bytes), origin);
}

platform::SchemeResponse answer_shot_request(app::App& app, const platform::SchemeRequest& request) {
  const std::string_view path = request.path.empty() ? std::string_view("/") : std::string_view(request.path);
  if (path.starts_with("/board/")) return whiteboard::serve_board_picture(app, request);
  return serve_shot(app, request);
}

void serve_shot_scheme(app::App& app) {
  app.shell().set_shot_handler([&app](platform::SchemeRequest request, platform::SchemeResponder responder) {
    // The coroutine's lambda captures nothing and takes everything as parameters: they live in the
    // coroutine's frame, while captures would go with the temporary lambda.
    app.runtime().spawn([](app::App& app, platform::SchemeRequest request,
                           platform::SchemeResponder responder) -> boost::asio::awaitable<void> {
      // Borrowing request is enough, since the frame that holds it waits until the work is done.
      auto work = [&app, &request] { return answer_shot_request(app, request); };
      platform::SchemeResponse response = co_await app.runtime().blocking(work);
      responder.respond(std::move(response));
    }(app, std::move(request), std::move(responder)));
  });
}

}  // namespace tbn::shots
