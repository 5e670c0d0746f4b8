// Feeds arbitrary bytes to the airport answer as a report's text, an ATIS's text and the runways a
// page sends back (read strictly), split at the first two zero bytes: nothing may crash, the answer
// always writes, and every end's "active" is its arrivals or departures.
#include "airports/airport_answer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "core/text.h"

namespace {

std::string_view take_part(std::string_view& rest) {
  const std::size_t cut = rest.find('\0');
  const std::string_view part = rest.substr(0, cut);
  rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::uint8_t wind = size > 0 ? data[0] : 0;
  const std::string raw = text::lossy_utf8(take_part(rest));
  const std::string spoken = text::lossy_utf8(take_part(rest));

  airports::AirportRecord record;
  record.place = airports::Place{"KTST", "TST", "Test", "Town", 40, -100};
  try {
    rec::Reader reader(rest, rec::Source::value, rec::ReadOptions{.null_real_is_nan = false});
    rec::Codec<std::vector<airports::Runway>>::read(reader, record.runways);
    reader.finish();
  } catch (const rec::Error&) {
    record.runways.clear();
  }

  airports::Heard heard;
  weather::Metar metar;
  metar.station = "KTST";
  metar.raw = raw;
  metar.windFrom = wind * 10 % 370;
  if (wind % 3 != 0) metar.windKt = wind % 45;
  metar.visibilitySm = wind % 11;
  heard.metar = metar;
  if (wind % 2 == 0) {
    const std::vector<std::string> named = airports::report_runways(spoken);
    heard.atis = weather::Atis{"faa", "KTST", "A", spoken, named, {}};
  }

  const nlohmann::json answer = airports::airport_answer(record, heard);
  rec::to_text(answer);
  const nlohmann::json& from = answer["airport"]["inUseFrom"];
  if (!(from.is_null() || from == "faa" || from == "report" || from == "wind" || from == "calm"))
    std::abort();
  for (const auto& runway : answer["airport"]["runways"]) {
    for (const auto& end : runway["ends"]) {
      if (end["active"] != (end["arrivals"].get<bool>() || end["departures"].get<bool>())) std::abort();
    }
  }
  if (answer["conditions"]["byType"].size() != 6) std::abort();
  return 0;
}
