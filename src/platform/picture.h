// Pictures the desktop shows for the program: decoded from PNG bytes with gdk-pixbuf.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tbn::platform {

// 8-bit RGBA, rows top to bottom, no padding.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// The picture, or the decoder's error text.
std::variant<Picture, std::string> decode_png(std::string_view bytes);

}  // namespace tbn::platform
