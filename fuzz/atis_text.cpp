// Feeds arbitrary bytes, invalid UTF-8 included, to the ATIS text reader: it must never crash, and
// every runway it answers must be a designator as the airport tables write them.
#include "weather/atis_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "airports/airports.h"

namespace {

void check(const std::vector<std::string>& runways) {
  for (const auto& runway : runways) {
    if (tbn::airports::split_runway_name(runway) != runway) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto kind : {tbn::weather::AtisKind::Arrival, tbn::weather::AtisKind::Departure,
                    tbn::weather::AtisKind::Combined}) {
    const auto read = tbn::weather::parse_atis(text, kind);
    check(read.arrivals);
    check(read.departures);
  }
  tbn::weather::information_letter(text);
  return 0;
}
