// Arbitrary bytes as the photo service's answer: a photo, when there is one, is an https picture on
// the image domain, and its link a page on the web host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "core/record.h"
#include "hangar/photos.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tbn::hangar::PhotoHosts hosts{"api.example.test", "example.test", "img.test", "www.example.test",
                                             "Example"};
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  nlohmann::ordered_json answer;
  try {
    answer = tbn::rec::parse(body);
  } catch (const std::exception&) {
    return 0;
  }
  const auto photo = tbn::hangar::read_photo(answer, hosts);
  if (!photo) return 0;
  if (!tbn::hangar::https_url_on_hosts(photo->url, {hosts.image_domain})) std::abort();
  if (photo->link && !photo->link->starts_with("https://www.example.test/")) std::abort();
  tbn::rec::to_text(*photo);
  return 0;
}
