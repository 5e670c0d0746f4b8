// Feeds arbitrary bytes as the site's answer to the planes request: whatever the answer, the list
// holds only placed planes that aren't the pilot's own, each with a kind, and a blog post keeps
// its rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/requests.h"
#include "social/planes.h"

namespace {

using tbn::pilots::Json;

void check_planes(const Json& planes) {
  if (!planes.is_array()) std::abort();
  for (const Json& plane : planes) {
    if (!plane.is_object() || !plane.contains("kind")) std::abort();
    if (!plane.at("lat").is_number() || !plane.at("lon").is_number()) std::abort();
    if (plane.contains("mine") && plane.at("mine") == true) std::abort();
    if (plane.contains("code") && plane.at("code") == "QWERTY") std::abort();
  }
}

void check_post(const Json& post) {
  const auto& id = post.at("id").get_ref<const std::string&>();
  const auto& title = post.at("title").get_ref<const std::string&>();
  if (id.size() != 13 || id.front() != 'p' || title.empty()) std::abort();
  if (!tbn::pilots::is_blog_slug(post.at("slug").get_ref<const std::string&>())) std::abort();
  if (!post.at("t").is_number_unsigned()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto answer = tbn::net::read_json(body);
  if (!answer) return 0;
  if (auto post = tbn::pilots::read_blog_entry(*answer)) check_post(*post);
  if (auto year = tbn::pilots::read_debrief(*answer); year && (*year < 2026 || *year > 2999)) std::abort();
  if (answer->is_object() && answer->contains("planes") && answer->at("planes").is_array())
    check_planes(tbn::pilots::prepare_planes(Json(answer->at("planes")), "QWERTY"));
  return 0;
}
