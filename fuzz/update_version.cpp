// Arbitrary text as a release version: one that parses reads back as itself (less its "v"s), equals
// itself, and orders against 0.5.1 the same way both ways round.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updates/update_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto version = tbn::updates::parse_release_version(text);
  if (!version) return 0;
  const auto again = tbn::updates::parse_release_version(tbn::updates::version_text(*version));
  if (!again || tbn::updates::compare_versions(*again, *version) != std::strong_ordering::equal) std::abort();
  const tbn::app::Version running{0, 5, 1, "", ""};
  const auto there = tbn::updates::compare_versions(*version, running);
  const auto back = tbn::updates::compare_versions(running, *version);
  if ((there < 0) != (back > 0) || (there == 0) != (back == 0)) std::abort();
  return 0;
}
