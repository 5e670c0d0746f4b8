// Arbitrary bytes as a request of the pictures' scheme: the path up to the first newline, the
// Origin after it. The kind never holds a "/", kind and id put back together are the path asked
// for, and only the pages' own origin is ever allowed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/assets.h"
#include "shots/scheme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t line = bytes.find('\n');
  const std::string_view path = bytes.substr(0, line);
  const auto [kind, id] = tbn::shots::shot_asked(path);
  if (kind.find('/') != std::string_view::npos) __builtin_trap();
  std::string_view asked = path.substr(0, path.find_first_of("?#"));
  asked.remove_prefix(std::min(asked.find_first_not_of('/'), asked.size()));
  const std::string again = id.empty() && asked.find('/') == std::string_view::npos
                                ? std::string(kind)
                                : std::string(kind) + "/" + std::string(id);
  if (again != asked) __builtin_trap();

  tbn::platform::SchemeRequest request;
  request.path = std::string(path);
  if (line != std::string_view::npos)
    request.headers.emplace_back("Origin", std::string(bytes.substr(line + 1)));
  const auto origin = tbn::shots::allowed_origin(request);
  if (origin && *origin != tbn::platform::page_origin) __builtin_trap();
  const auto response = tbn::shots::shot_response(404, "text/plain", "", origin);
  if (response.headers.size() != (origin ? 4u : 3u)) __builtin_trap();
  return 0;
}
