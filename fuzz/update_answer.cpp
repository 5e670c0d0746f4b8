// Arbitrary bytes as the update endpoint's answer: a release, when there is one, is newer than the
// running version and its version reads back as itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updates/update_answer.h"
#include "updates/update_version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const tbn::app::Version running{0, 5, 1, "", ""};
  const auto read = tbn::updates::read_update_answer(200, body, running);
  if (!read.ok() || !read.value()) return 0;
  const auto& release = *read.value();
  const auto version = tbn::updates::parse_release_version(release.version);
  if (!version || tbn::updates::version_text(*version) != release.version) std::abort();
  if (tbn::updates::compare_versions(*version, running) != std::strong_ordering::greater) std::abort();
  return 0;
}
