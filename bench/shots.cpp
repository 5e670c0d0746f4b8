// Keeping a 3840 × 2160 screenshot on one core: the picture read, its fingerprint taken where the
// source asks for one, the picture stored and its 480 × 270 thumbnail written (held to 60 ms from
// JPEG and 150 ms from PNG). The CPU column is that work; the time column also waits for the disk
// to take the stored files (TMPDIR on a memory file system leaves that out).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shots/keep.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace tbn;

// A sky and a horizon with a little grain, as a simulator's picture has.
picture::Image scene() {
  picture::Image image{3840, 2160, 3, {}};
  image.pixels.resize(std::size_t{3840} * 2160 * 3);
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < 2160; ++y) {
    for (std::uint32_t x = 0; x < 3840; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int grain = static_cast<int>(noise >> 30) - 2;
      std::uint8_t* p = &image.pixels[(std::size_t{y} * 3840 + x) * 3];
      const bool sky = y < 1200 + (x / 40) % 60;
      p[0] = static_cast<std::uint8_t>((sky ? 90 + y / 20 : 60 + x / 64) + grain);
      p[1] = static_cast<std::uint8_t>((sky ? 140 + y / 30 : 90 + y / 40) + grain);
      p[2] = static_cast<std::uint8_t>((sky ? 220 - y / 40 : 40 + (x ^ y) % 32) + grain);
    }
  }
  return image;
}

using Folder = bench::TempFolder;

void keep_file(benchmark::State& state, const std::string& bytes, const char* name, shots::Source source) {
  Folder folder;
  const fs::path file = folder.path / name;
  std::ofstream(file, std::ios::binary) << bytes;
  shots::Shots shots(real_clock());
  shots.dir = folder.path / "screenshots";
  double t = 1'700'000'000;
  for (auto _ : state) {
    // Each one later than the one before, so none is the same picture again.
    t += 100;
    auto shot = shots::keep_picture(shots, shots::shot_picture::File{file}, source, t, std::nullopt,
                                    std::nullopt, "pending");
    if (!shot) state.SkipWithError("not kept");
    state.PauseTiming();
    fs::remove_all(*shots.dir);
    state.ResumeTiming();
  }
}

void BM_KeepJpegImported(benchmark::State& state) {
  keep_file(state, picture::encode_jpeg(scene(), 90), "scene.jpg", shots::Source::import);
}
void BM_KeepJpegFromFolder(benchmark::State& state) {
  keep_file(state, picture::encode_jpeg(scene(), 90), "scene.jpg", shots::Source::folder);
}
void BM_KeepPngFromFolder(benchmark::State& state) {
  keep_file(state, picture::encode_png(scene()), "scene.png", shots::Source::folder);
}

BENCHMARK(BM_KeepJpegImported)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepJpegFromFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepPngFromFolder)->Unit(benchmark::kMillisecond);

}  // namespace
