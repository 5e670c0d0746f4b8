// Saving a full whiteboard: 2,000 pen strokes from the page, about 16 MiB of index.json, taken from
// the page's values to the text ready to write (read, cleaned, counted, written). Held to 200 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "shots/whiteboard.h"

namespace {

using namespace tbn::whiteboard;

// Strokes wandering over the map, the coordinates as a page sends them: 6 decimals, a few whole.
std::vector<Json> page_values() {
  std::vector<Json> values;
  std::uint32_t noise = 12345;
  for (int i = 0; i < 2000; ++i) {
    Json points = Json::array();
    double lon = -170 + i % 340;
    double lat = -60 + i % 120;
    for (int p = 0; p < 430; ++p) {
      noise = noise * 1103515245u + 12345u;
      lon += (static_cast<int>(noise >> 20 & 0x3ff) - 512) / 1e4;
      lat += (static_cast<int>(noise >> 10 & 0x3ff) - 512) / 1e4;
      points.push_back({std::round(lon * 1e6) / 1e6, std::round(lat * 1e6) / 1e6});
    }
    values.push_back({{"id", "stroke-" + std::to_string(i)},
                      {"flight", i % 3 == 0 ? Json("20240101-120000") : Json()},
                      {"colour", "#ff8800"},
                      {"width", 3},
                      {"opacity", 0.8},
                      {"dash", "solid"},
                      {"kind", "pen"},
                      {"points", std::move(points)}});
  }
  return values;
}

void BM_SaveFullBoard(benchmark::State& state) {
  const std::vector<Json> values = page_values();
  Board board;
  std::size_t size = 0;
  for (auto _ : state) {
    replace_items(board, values);
    size = board_index_size(board.items);
    if (size > kMostIndexBytes) {
      state.SkipWithError("the board is over the limit");
      break;
    }
    std::string text = write_board_index(board.items, size);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["drawings"] = static_cast<double>(board.items.size());
  state.counters["MiB"] = static_cast<double>(size) / (1 << 20);
}
BENCHMARK(BM_SaveFullBoard)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
