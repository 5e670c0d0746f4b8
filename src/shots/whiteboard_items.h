// The whiteboard's drawings and their one JSON form: in index.json, in the `whiteboard` answer and in
// what the page saves. Read leniently one drawing at a time, written byte for byte with every member,
// and the stored text's length known before it is made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tbn::whiteboard {

enum class Dashes { solid, dash, dot };
enum class Heads { none, end, both };

// [longitude, latitude] in degrees; a drawing's longitudes run on from its first point.
using Point = std::array<double, 2>;

namespace shape {
struct Pen {
  std::vector<Point> points;
};
struct Line {
  std::vector<Point> points;
  Heads head = Heads::none;
  bool measure = false;
};
struct Circle {
  Point centre{};
  double radiusNm = 0;
  std::optional<double> fill;
};
struct Rect {
  std::array<Point, 2> corners{};
  std::optional<double> fill;
};
struct Text {
  Point at{};
  std::string text;
  double size = 16;
};
struct Image {
  std::string image;
  std::array<std::uint32_t, 2> px{};
  Point at{};
  double widthM = 0;
  double rotation = 0;
};
}  // namespace shape

// In the order of the variants' numbers in older files: pen, line, circle, rect, text, image.
using Shape = std::variant<shape::Pen, shape::Line, shape::Circle, shape::Rect, shape::Text, shape::Image>;

struct Item {
  std::string id;
  std::optional<std::string> flight;
  std::string colour = "#ffffff";
  double width = 3;
  double opacity = 1;
  Dashes dash = Dashes::solid;
  Shape shape;
};

using Json = nlohmann::ordered_json;

// Appends the item's compact object, every member written (null for a missing flight or fill).
void write_item(std::string& out, const Item& item);
// A JSON array of the items.
void write_items(std::string& out, const std::vector<Item>& items);
// {"version":1,"items":[...]}; `size`, when known, makes room for the text at once.
std::string write_board_index(const std::vector<Item>& items, std::size_t size = 0);
// The length write_board_index would give, counted without making the text.
std::size_t board_index_size(const std::vector<Item>& items);

// The item values of index.json, unread; none when the text isn't JSON of the stored form.
std::optional<std::vector<Json>> read_board_index(std::string_view text);
// One drawing from one JSON object; none when it doesn't make one.
std::optional<Item> read_item(const Json& value);
// The shape from an item object's keys (the item's own keys are not the shape's and are passed over).
std::optional<Shape> read_shape(const Json& object);

// A picture brought onto the board, as the page is told of it.
struct BoardPicture {
  std::string image;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
};
void write_board_picture(std::string& out, const BoardPicture& picture);

// Where files were dropped on the main window, in page pixels, and how many pictures were kept.
struct BoardDrop {
  double x = 0;
  double y = 0;
  std::uint64_t count = 0;
};
std::string write_board_drop(const BoardDrop& drop);

}  // namespace tbn::whiteboard
