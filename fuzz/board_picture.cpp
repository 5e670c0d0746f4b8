// Arbitrary bytes as a picture brought onto the whiteboard: refused with a sentence or stored within
// 4,096 pixels a side, and never a temporary left behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "shots/whiteboard.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path folder = fs::temp_directory_path() / ("tbn-fuzz-board-" + std::to_string(::getpid()));
  static const fs::path input = folder / "input";
  fs::create_directories(folder);
  std::ofstream(input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  const auto taken = tbn::whiteboard::take_board_picture(folder, input, 1);
  if (taken.ok()) {
    const auto& picture = taken.value();
    if (picture.w == 0 || picture.h == 0 || picture.w > 4096 || picture.h > 4096) __builtin_trap();
    if (!tbn::whiteboard::is_board_picture_name(picture.image)) __builtin_trap();
  } else if (taken.sentence().empty()) {
    __builtin_trap();
  }
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder / "images", ignored)) {
    if (entry.path().extension() == ".tmp") __builtin_trap();
  }
  fs::remove_all(folder / "images", ignored);
  return 0;
}
