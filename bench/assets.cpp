// Serving assets from the embedded table as the shell does for a window's request: resolve the
// path, decompress the brotli stream, answer with bytes and a content type.
#include "platform/assets.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {
using namespace tbn::platform;

// `request` is the path a window asks for, `key` the asset that answers it.
void serve_asset(benchmark::State& state, const std::string& request, const std::string& key) {
  const auto& table = AssetTable::embedded();
  const AssetEntry* entry = table.find(key);
  if (entry == nullptr) {
    state.SkipWithError(("no asset " + key).c_str());
    return;
  }
  for (auto _ : state) {
    auto served = serve(table, request);
    benchmark::DoNotOptimize(served->body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry->size));
  state.counters["bytes"] = static_cast<double>(entry->size);
  state.counters["compressed"] = static_cast<double>(entry->compressed_size);
}

// The map library: a text asset of about 1 MB, packed at the build's highest quality.
BENCHMARK_CAPTURE(serve_asset, map_library_1MB, std::string("/vendor/maplibre/maplibre-gl.js"),
                  std::string("/vendor/maplibre/maplibre-gl.js"))
    ->Unit(benchmark::kMillisecond);
// The biggest script, the picture filter's model.
BENCHMARK_CAPTURE(serve_asset, model_shard,
                  std::string("/vendor/nsfwjs/mobilenet_v2/group1-shard1of1.min.js"),
                  std::string("/vendor/nsfwjs/mobilenet_v2/group1-shard1of1.min.js"))
    ->Unit(benchmark::kMillisecond);
// A font: compressed already, so its stream is packed fast and mostly copied out.
BENCHMARK_CAPTURE(serve_asset, icon_font, std::string("/vendor/fonts/material-symbols-rounded.ttf"),
                  std::string("/vendor/fonts/material-symbols-rounded.ttf"))
    ->Unit(benchmark::kMillisecond);
// The main page through the fallbacks ("/" ends on "/index.html").
BENCHMARK_CAPTURE(serve_asset, main_page, std::string("/"), std::string("/index.html"))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
