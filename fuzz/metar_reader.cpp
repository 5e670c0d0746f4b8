// Feeds arbitrary bytes to the weather readers as a METAR answer (by station and by box) and as the
// forecast model's answer: nothing may crash, every report kept has a station and a raw report, and
// the nearest report chosen lies within 100 nm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/record.h"
#include "core/text.h"
#include "weather/answer_json.h"
#include "weather/metar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn::weather;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto answer = read_metar_answer(body);
  for (const auto& metar : answer.reports) {
    if (metar.station.empty() || metar.raw.empty()) std::abort();
    for (const auto& layer : metar.clouds) {
      if (layer.cover.empty()) std::abort();
    }
    tbn::rec::to_text(metar);
  }
  const auto items = read_box_items(body);
  if (const auto weather = weather_from_report(items, 51.47, -0.45, "EGLL")) {
    if (!(weather->from && weather->from->nm <= 100) || weather->from->station == "EGLL") std::abort();
    tbn::rec::to_text(*weather);
  }
  const auto model = parse_answer(tbn::text::lossy_utf8(body), false);
  if (const auto weather = read_local_weather(model)) {
    if (weather->from) std::abort();
    tbn::rec::to_text(*weather);
  }
  return 0;
}
