// Feeds arbitrary request heads to the monitor server's reader, as the connection does: the head's
// end, the UTF-8 check, the request line and the route. None may crash, and what the request line
// gives must lie inside the head.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text.h"
#include "link/monitor_http.h"
#include "link/monitor_routes.h"

namespace {

constexpr std::string_view kMonitor = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kOverlay = "fedcba9876543210fedcba9876543210";

bool inside(std::string_view part, std::string_view whole) {
  return part.empty() ||
         (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn::monitor;
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  static_cast<void>(head_complete(head));
  if (!tbn::text::is_utf8(head)) return 0;
  const auto line = parse_request_line(head);
  if (!line) return 0;
  if (!inside(line->method, head) || !inside(line->path, head) || !inside(line->query, head))
    __builtin_trap();
  if (line->path.find('?') != std::string_view::npos) __builtin_trap();
  const Route route = monitor_route(line->path, kMonitor, kOverlay);
  if (const auto* file = std::get_if<route::MonitorFile>(&route)) {
    if (!safe_asset_path(file->path) && file->path != "monitor.html") __builtin_trap();
    static_cast<void>(asset_content_type(file->path));
  }
  static_cast<void>(monitor_response_head(empty_reply("404 Not Found")));
  return 0;
}
