// The pictures' scheme ("shot://localhost/<kind>/<id>"): screenshots and their thumbnails from the
// library, every response with the same headers and the same rule for the pages' origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "platform/shell.h"

namespace tbn::shots {

// What a path asks for: the kind before its first "/" (leading ones dropped), the id after it, as
// written; the query is no part of it.
struct ShotAsked {
  std::string_view kind;
  std::string_view id;
};
ShotAsked shot_asked(std::string_view path);

// The request's first Origin when it is exactly the pages' own; none for any other, a missing one or
// one with a byte outside tab and visible ASCII.
std::optional<std::string> allowed_origin(const platform::SchemeRequest& request);

// Content-Type, Access-Control-Allow-Origin (when given), Vary, Cache-Control, in that order. A
// missing picture must not stay missing for the page's life, so only a 200 may be kept.
platform::SchemeResponse shot_response(int status, std::string_view content_type, std::string body,
                                       const std::optional<std::string>& origin);

// A picture or thumbnail of the library by kind ("thumb", "pending", "library") and id; 404 or 500
// with an empty body otherwise.
platform::SchemeResponse serve_shot(app::App& app, const platform::SchemeRequest& request);

// Routes one request ("/board/..." is the whiteboard's) and answers it.
platform::SchemeResponse answer_shot_request(app::App& app, const platform::SchemeRequest& request);

// Hands the shell's scheme requests to the blocking pool, each answered from there.
void serve_shot_scheme(app::App& app);

}  // namespace tbn::shots
