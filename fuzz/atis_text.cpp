// Feeds arbitrary bytes, invalid UTF-8 included, to the ATIS text reader and to the merging of two
// broadcasts: it must never crash, and every runway it answers must be a designator as the airport
// tables write them.
#include "weather/atis_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "airports/airports.h"
#include "weather/atis.h"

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
  const auto split = text.find('\n');
  const auto atis = tbn::weather::build_atis(
      "vatsim", "X",
      {{std::string(text.substr(0, split)), tbn::weather::AtisKind::Arrival},
       {std::string(split == std::string_view::npos ? std::string_view() : text.substr(split + 1)),
        tbn::weather::AtisKind::Departure}});
  if (!atis) std::abort();
  check(atis->arrivals);
  check(atis->departures);
  return 0;
}
