// A box answer of 2,000 METAR items around a place: read from its text, every item measured, and
// the nearest made into the place's weather (held to 10 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "weather/metar.h"

namespace {

// Item 0 lies 0.2 degrees due east of the centre, at 40.64, -73.58; reach stays from 0.2 up to
// just under 1.8 degrees.
std::string box_answer(int count) {
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    const double angle = i * 2.399963;  // spread round the place, nearer and farther
    const double reach = 0.2 + 1.6 * std::fmod(i * 0.618034, 1.0);
    // Number and letter together repeat only after 11,700 items, so 2,000 ids are all different:
    // item 0 is K100A, item 900 K100Q. The digit after the K keeps every id from equalling KJFK.
    const std::string id = "K" + std::to_string(100 + i % 900) + static_cast<char>('A' + i % 26);
    // wdir, wgst and visib change type between items: item 0 has "VRB", 12 and "10+", item 1 has
    // 1, null and 6.
    items.push_back({{"icaoId", id},
                     {"receiptTime", "2026-12-15 09:54:21"},
                     {"obsTime", 1718000000 + i},
                     {"reportTime", "2026-12-15 09:53:00"},
                     {"temp", 18.3},
                     {"dewp", 9.4},
                     {"wdir", i % 7 == 0 ? nlohmann::json("VRB") : nlohmann::json(i % 360)},
                     {"wspd", i % 30},
                     {"wgst", i % 5 == 0 ? nlohmann::json(i % 30 + 12) : nlohmann::json()},
                     {"visib", i % 3 == 0 ? nlohmann::json("10+") : nlohmann::json(6)},
                     {"altim", 1013.2},
                     {"metarType", "METAR"},
                     {"rawOb", id + " 150953Z 27010G22KT 10SM -SHRA BKN025 OVC080 18/09 A2992 RMK AO2"},
                     {"lat", 40.64 + reach * std::sin(angle)},
                     {"lon", -73.78 + reach * std::cos(angle)},
                     {"elev", 4},
                     {"name", "Somewhere Intl, NY, US"},
                     {"wxString", "-SHRA"},
                     {"fltCat", "MVFR"},
                     {"clouds", {{{"cover", "BKN"}, {"base", 2500}}, {{"cover", "OVC"}, {"base", 8000}}}}});
  }
  return items.dump();
}

void nearest_of_a_box(benchmark::State& state) {
  // Built before the loop, so making the text is not timed.
  const std::string answer = box_answer(2'000);
  state.counters["answer MB"] = static_cast<double>(answer.size()) / 1e6;
  for (auto _ : state) {
    // Parsed anew each round, since reading the text is part of the measured cost.
    const auto items = tbn::weather::read_box_items(answer);
    // The coordinates must match the centre written into box_answer.
    benchmark::DoNotOptimize(tbn::weather::weather_from_report(items, 40.64, -73.78, "KJFK"));
  }
}
BENCHMARK(nearest_of_a_box)->Unit(benchmark::kMillisecond);

}  // namespace
