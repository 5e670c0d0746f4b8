// The photo service's hosts in test programs: names under ".test", which never resolve, so only
// the TLS fake (through tls_client_hook.h) answers for them.
#pragma once

#include <string>
#include <vector>

namespace tbn::testing::photo_hosts {

inline const std::string api = "api.planespotters.test";
inline const std::string main_domain = "planespotters.test";
inline const std::string image_domain = "plnspttrs.test";
inline const std::string web_host = "www.planespotters.test";
inline const std::string provider = "Planespotters.test";

// What the fake's certificate names: every host above and their subdomains.
inline std::vector<std::string> certificate_names() {
  return {api, main_domain, "*." + main_domain, image_domain, "*." + image_domain, "*.cdn." + image_domain};
}

}  // namespace tbn::testing::photo_hosts
