// Feeds arbitrary bytes to both ATIS sources' readers, as the VATSIM feed's body and as the
// digital-ATIS service's answer: nothing may crash, and an ATIS answered always names a runway.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "weather/atis.h"

namespace {

void check(const std::optional<tbn::weather::Atis>& atis) {
  if (atis && atis->arrivals.empty() && atis->departures.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  check(tbn::weather::datis_atis("KJFK", body));
  if (const auto atis = tbn::weather::read_feed_atis(body)) {
    check(tbn::weather::vatsim_atis(*atis, "EDDF"));
    check(tbn::weather::vatsim_atis(*atis, ""));
  }
  return 0;
}
