// The Flight card's photo tint from a 1024 × 768 JPEG, as the photo service serves them: the picture
// decoded a row at a time and the mean colour of its lower part taken (held to 10 ms).
#include <benchmark/benchmark.h>

#include <string>

#include "hangar/photos.h"
#include "shots/picture.h"

namespace {

using namespace tbn;

// An aircraft on an apron under a sky, with a little grain.
std::string photo_jpeg() {
  picture::Image image{1024, 768, 3, {}};
  image.pixels.resize(std::size_t{1024} * 768 * 3);
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < 768; ++y) {
    for (std::uint32_t x = 0; x < 1024; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int grain = static_cast<int>(noise >> 29) - 4;
      std::uint8_t* p = &image.pixels[(std::size_t{y} * 1024 + x) * 3];
      const bool sky = y < 300;
      const bool body = y >= 300 && y < 480 && x > 150 && x < 880;
      p[0] = static_cast<std::uint8_t>((sky ? 110 + y / 8 : body ? 230 : 70 + x / 32) + grain);
      p[1] = static_cast<std::uint8_t>((sky ? 150 + y / 10 : body ? 232 : 72 + y / 40) + grain);
      p[2] = static_cast<std::uint8_t>((sky ? 220 - y / 12 : body ? 236 : 68) + grain);
    }
  }
  return picture::encode_jpeg(image, 85);
}

void BM_PhotoTint(benchmark::State& state) {
  const std::string bytes = photo_jpeg();
  for (auto _ : state) benchmark::DoNotOptimize(hangar::picture_tint(bytes));
  state.SetLabel(hangar::picture_tint(bytes).value_or("no tint"));
}
BENCHMARK(BM_PhotoTint)->Unit(benchmark::kMillisecond);

}  // namespace
