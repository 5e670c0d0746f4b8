// Arbitrary text as the whiteboard's index.json: read, accepted as the board would keep it, and
// written back, whose counted size must be its length.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shots/whiteboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tbn::whiteboard;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto values = read_board_index(text);
  if (!values) return 0;
  std::vector<Item> read;
  for (const Json& value : *values) {
    if (auto item = read_item(value)) read.push_back(std::move(*item));
  }
  const std::vector<Item> kept = accept_items(*values, std::nullopt);
  for (const std::vector<Item>* items : {static_cast<const std::vector<Item>*>(&read), &kept}) {
    if (board_index_size(*items) != write_board_index(*items).size()) __builtin_trap();
  }
  // What the board keeps reads back as itself.
  const std::string written = write_board_index(kept);
  const auto again = read_board_index(written);
  if (!again || accept_items(*again, std::nullopt).size() != kept.size()) __builtin_trap();
  return 0;
}
