// Feeds arbitrary bytes as the site's answer about the pilot's groups: whatever it holds, a group
// taken in has a group id and a link on the site's own page path or none, the plan is only tied to
// a group id, and every invite kept has a group id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/requests.h"
#include "social/groups.h"

namespace {

using tbn::groups::Json;

constexpr std::string_view kSite = "https://site.test";

bool has_group_id(const Json& object) {
  return object.is_object() && object.contains("id") && object.at("id").is_string() &&
         tbn::groups::is_group_id(object.at("id").get_ref<const std::string&>());
}

void check_link(const Json& link) {
  if (link.is_null()) return;
  const std::string prefix = std::string(kSite) + "/group/";
  const auto& text = link.get_ref<const std::string&>();
  if (text.size() != prefix.size() + 16 || !text.starts_with(prefix)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto answer = tbn::net::read_json(body);
  if (!answer) return 0;
  if (auto group = tbn::groups::site_group(*answer, kSite)) {
    if (!has_group_id(*group)) std::abort();
    check_link(group->at("link"));
  }
  const Json group = answer->is_object() && answer->contains("group") ? answer->at("group") : Json(nullptr);
  if (auto info = tbn::groups::group_from_site(group); info && !tbn::groups::is_group_id(info->id))
    std::abort();
  const Json share = group.is_object() && group.contains("share") ? group.at("share") : *answer;
  if (auto url = tbn::groups::group_page_url(share, kSite)) check_link(*url);
  const Json invites = answer->is_object() && answer->contains("invites") ? answer->at("invites") : *answer;
  for (const Json& invite : tbn::groups::site_invites(invites))
    if (!has_group_id(invite)) std::abort();
  return 0;
}
