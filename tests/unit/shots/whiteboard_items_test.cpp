// The drawings' JSON form: lenient reading one drawing at a time, the byte-exact writing, and the
// stored text's length counted without making it.
#include "shots/whiteboard_items.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tbn::whiteboard {
namespace {

// nullopt stands for a value read_item refuses. The text itself must be valid JSON, because
// Json::parse throws on anything else and the test would fail for the wrong reason.
std::optional<std::string> read_and_write(const std::string& text) {
  auto item = read_item(Json::parse(text));
  if (!item) return std::nullopt;
  std::string out;
  write_item(out, *item);
  return out;
}

// The five members between id and the shape, in the order and number form the writer uses. A
// changed default has to be changed here too.
constexpr std::string_view kPlain =
    R"("flight":null,"colour":"#ffffff","width":3.0,"opacity":1.0,"dash":"solid")";

std::string plain(std::string_view id, std::string_view shape) {
  return "{\"id\":\"" + std::string(id) + "\"," + std::string(kPlain) + "," + std::string(shape) + "}";
}

TEST(WhiteboardItems, MissingMembersTakeTheirDefaultsAndEveryMemberIsWrittenBack) {
  // Each pair is the text read and the exact text written. Coordinates and sizes gain a point (5
  // becomes 5.0) while px stays whole, and a member the form doesn't know, such as "extra", is
  // lost. Among the older forms, kind 1 reads as line, kind 5 as image and head 2 as both.
  // 4294967295 is the largest px side that fits 32 bits.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"id":"a","kind":"pen","points":[[1,2]]})", plain("a", R"("kind":"pen","points":[[1.0,2.0]])")},
      {R"({"id":"a","kind":"text","at":[1,2],"text":"hi"})",
       plain("a", R"("kind":"text","at":[1.0,2.0],"text":"hi","size":16.0)")},
      {R"({"id":"a","kind":"image","image":"1.png","px":[800,600],"at":[0,0],"widthM":5})",
       plain("a",
             R"("kind":"image","image":"1.png","px":[800,600],"at":[0.0,0.0],"widthM":5.0,"rotation":0.0)")},
      {R"({"id":"a","kind":"line","points":[[0,0],[1,1]]})",
       plain("a", R"("kind":"line","points":[[0.0,0.0],[1.0,1.0]],"head":"none","measure":false)")},
      {R"({"id":"a","kind":"circle","centre":[0,0],"radiusNm":2,"fill":null})",
       plain("a", R"("kind":"circle","centre":[0.0,0.0],"radiusNm":2.0,"fill":null)")},
      {R"({"id":"a","kind":"circle","centre":[0,0],"radiusNm":2})",
       plain("a", R"("kind":"circle","centre":[0.0,0.0],"radiusNm":2.0,"fill":null)")},
      {R"({"id":"a","kind":"rect","corners":[[0,0],[1,1]],"fill":0.25,"extra":[1]})",
       plain("a", R"("kind":"rect","corners":[[0.0,0.0],[1.0,1.0]],"fill":0.25)")},
      {R"({"id":"a","flight":"20240101-120000","colour":"red","width":4,"opacity":0.5,"dash":"dot","kind":"pen","points":[]})",
       R"({"id":"a","flight":"20240101-120000","colour":"red","width":4.0,"opacity":0.5,"dash":"dot","kind":"pen","points":[]})"},
      // Older files: numbers for kind and head, one-key objects for head and dash.
      {R"({"id":"a","kind":1,"points":[],"head":2,"measure":true})",
       plain("a", R"("kind":"line","points":[],"head":"both","measure":true)")},
      {R"({"id":"a","dash":{"dash":null},"kind":"line","points":[],"head":{"end":null}})",
       R"({"id":"a","flight":null,"colour":"#ffffff","width":3.0,"opacity":1.0,"dash":"dash","kind":"line","points":[],"head":"end","measure":false})"},
      {R"({"id":"a\"\u0001é","kind":5,"image":"x","px":[0,4294967295],"at":[0,0],"widthM":1e300})",
       plain(
           "a\\\"\\u0001é",
           R"("kind":"image","image":"x","px":[0,4294967295],"at":[0.0,0.0],"widthM":1e300,"rotation":0.0)")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(read_and_write(in), out) << in;
}

TEST(WhiteboardItems, AValueThatMakesNoGoodItemIsRefusedAlone) {
  // Each value has one fault, so a failure points at one rule. Several sit just past an accepted
  // neighbour: kind 6 after 5, head 3 after 2, px 4294967296 after 4294967295. A colour of null is
  // refused although a colour left out takes its default, and dash takes no number although kind
  // and head do.
  const std::vector<std::string> refused = {
      R"([1,2])",
      R"({"kind":"pen","points":[]})",
      R"({"id":7,"kind":"pen","points":[]})",
      R"({"id":"a","flight":5,"kind":"pen","points":[]})",
      R"({"id":"a","colour":null,"kind":"pen","points":[]})",
      R"({"id":"a","width":"3","kind":"pen","points":[]})",
      R"({"id":"a","dash":1,"kind":"pen","points":[]})",
      R"({"id":"a","dash":{"dot":null,"dash":null},"kind":"pen","points":[]})",
      R"({"id":"a","kind":"star","points":[]})",
      R"({"id":"a","kind":6,"points":[]})",
      R"({"id":"a","points":[]})",
      R"({"id":"a","kind":"pen","points":[[1,2,3]]})",
      R"({"id":"a","kind":"pen"})",
      R"({"id":"a","kind":"rect","corners":[[0,0]]})",
      R"({"id":"a","kind":"rect","corners":[[0,0],[1,1],[2,2]]})",
      R"({"id":"a","kind":"line","points":[],"head":3})",
      R"({"id":"a","kind":"line","points":[],"measure":1})",
      R"({"id":"a","kind":"circle","centre":[0,0],"fill":0.5})",
      R"({"id":"a","kind":"circle","centre":[0,0],"radiusNm":1,"fill":"half"})",
      R"({"id":"a","kind":"text","at":[0,0]})",
      R"({"id":"a","kind":"image","image":"1.png","px":[800.5,600],"at":[0,0],"widthM":5})",
      R"({"id":"a","kind":"image","image":"1.png","px":[-1,600],"at":[0,0],"widthM":5})",
      R"({"id":"a","kind":"image","image":"1.png","px":[4294967296,1],"at":[0,0],"widthM":5})",
      R"({"id":"a","kind":"image","image":"1.png","px":[1,1],"at":[0,0]})",
  };
  for (const std::string& in : refused) EXPECT_EQ(read_and_write(in), std::nullopt) << in;
}

TEST(WhiteboardItems, TheIndexReadsOnlyItsItemsArray) {
  // The count is of raw values, good drawings or not: [1,{"id":"a"},null] gives 3, and read_item
  // judges them later. An object without items is an empty board, but items of another type, items
  // given twice, or text after the end makes the whole index unreadable. The array form holds the
  // list as its single element.
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
      {R"({"version":7,"other":{"deep":[1,{"x":null}]},"items":[1,{"id":"a"},null]})", 3},
      {R"({"version":1})", 0},
      {R"( [[{"id":"a"}]] )", 1},
      {R"([])", 0},
      {R"({"items":{}})", std::nullopt},
      {R"({"items":null})", std::nullopt},
      {R"({"items":[],"items":[]})", std::nullopt},
      {R"([[],[]])", std::nullopt},
      {R"({"items":[]} x)", std::nullopt},
      {R"("items")", std::nullopt},
      {R"({"items":[)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, count] : cases) {
    // Compared as optionals, so an unreadable index (nullopt) can't pass for an empty one (0).
    const auto values = read_board_index(text);
    EXPECT_EQ(values ? std::optional<std::size_t>(values->size()) : std::nullopt, count) << text;
  }
}

// Awkward values of every kind the form holds, drawn from one seed.
class RandomItems {
 public:
  explicit RandomItems(bool finite) : finite_(finite) {}
  // Nothing here keeps to the board's limits: ids may hold control characters and widths may be
  // negative. That suits read_item, which checks form, while accept_items does the cleaning. The
  // brace lists below draw their values from left to right, so the order of the random draws is
  // fixed there.
  Item item() {
    Item it;
    it.id = text();
    if (coin()) it.flight = text();
    it.colour = text();
    it.width = real();
    it.opacity = real();
    it.dash = static_cast<Dashes>(pick(3));
    switch (pick(6)) {
      case 0:
        it.shape = shape::Pen{points()};
        break;
      case 1:
        it.shape = shape::Line{points(), static_cast<Heads>(pick(3)), coin()};
        break;
      case 2:
        it.shape = shape::Circle{point(), real(), fill()};
        break;
      case 3:
        it.shape = shape::Rect{{point(), point()}, fill()};
        break;
      case 4:
        it.shape = shape::Text{point(), text(), real()};
        break;
      default:
        it.shape = shape::Image{text(), {whole(), whole()}, point(), real(), real()};
    }
    return it;
  }

 private:
  // Gives 0 to n - 1. n must be at least 1, since 0 - 1 would wrap round to the largest size_t.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool coin() { return pick(2) == 1; }
  // Half the draws span 32 bits and half stay within 0 to 10, so both long and short numbers are
  // counted; a draw over the full range would seldom be short.
  std::uint32_t whole() {
    return coin() ? static_cast<std::uint32_t>(rng_()) : static_cast<std::uint32_t>(pick(11));
  }
  // Half the values come from the list and half are 64 random bits read as a double, which reaches
  // very large and very small exponents. The random bits can also form a NaN or an infinity, so
  // the loop guards both sources when finite values are asked for.
  double real() {
    static const double awkward[] = {0.0,
                                     -0.0,
                                     3,
                                     0.1,
                                     -12.345679,
                                     1e16,
                                     1e-5,
                                     9.999999999999999e15,
                                     123456789.123,
                                     std::numeric_limits<double>::denorm_min(),
                                     std::numeric_limits<double>::max(),
                                     std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::infinity()};
    double v;
    do {
      v = coin() ? awkward[pick(std::size(awkward))]
                 : std::bit_cast<double>(std::uint64_t{rng_()} << 32 | rng_());
    } while (finite_ && !std::isfinite(v));
    return v;
  }
  std::optional<double> fill() {
    if (coin()) return std::nullopt;
    return real();
  }
  Point point() { return {real(), real()}; }
  // 0 to 3 points, so the empty list and the commas between points are both met.
  std::vector<Point> points() {
    std::vector<Point> out(pick(4));
    for (Point& p : out) p = point();
    return out;
  }
  std::string text() {
    // The zero byte is built with a length because the literal "\0" would convert to an empty
    // string. The pieces take from one to four bytes in UTF-8, which tells a count of bytes from a
    // count of characters.
    static const std::string pieces[] = {
        "a",    "\"",   "\\", "\b", "\t", "\n", "\f", "\r", std::string(1, '\0'),
        "\x1f", "\x7f", "é",  "→",  "😀",  "/",  "<"};
    std::string out;
    for (std::size_t n = pick(8); n > 0; --n) out += pieces[pick(std::size(pieces))];
    return out;
  }

  // When set, real() draws again until it has a number JSON can hold.
  bool finite_;
  // The fixed seed makes a failing board come back on the next run.
  std::mt19937 rng_{20240601};
};

TEST(WhiteboardItems, TheCountedSizeIsTheWrittenLength) {
  for (const bool finite : {false, true}) {
    // A new generator for each mode, so both start from the same seed.
    RandomItems random(finite);
    for (int round = 0; round < 300; ++round) {
      // Sizes run from 0 to 6 and round again: round 0 writes an empty board, round 6 one of six
      // drawings, round 7 an empty one again.
      std::vector<Item> items(round % 7);
      for (Item& item : items) item = random.item();
      const std::string text = write_board_index(items);
      // The size is worked out without making the text, so it has to agree with the writer to the
      // byte, through escapes, number forms and commas. Whoever changes how write_board_index
      // writes something changes board_index_size with it.
      ASSERT_EQ(board_index_size(items), text.size()) << text;
      const auto values = read_board_index(text);
      ASSERT_TRUE(values) << text;
      ASSERT_EQ(values->size(), items.size());
      if (!finite) continue;  // a real that isn't finite is written as null, which reads as no number
      std::vector<Item> again;
      for (const Json& v : *values) {
        auto item = read_item(v);
        ASSERT_TRUE(item) << v.dump();
        again.push_back(std::move(*item));
      }
      // Equal text after a second writing shows that reading lost nothing, down to the last digit
      // of each real.
      EXPECT_EQ(write_board_index(again), text);
    }
  }
}

TEST(WhiteboardItems, PicturesAndDropsHaveTheirOwnSmallForms) {
  std::string picture;
  // Pixel sizes and the count are written whole, while the drop's x and y are reals and keep their
  // point.
  write_board_picture(picture, {"1700000000000.jpg", 4096, 2048});
  EXPECT_EQ(picture, R"({"image":"1700000000000.jpg","w":4096,"h":2048})");
  EXPECT_EQ(write_board_drop({200, 100, 10}), R"({"x":200.0,"y":100.0,"count":10})");
}

}  // namespace
}  // namespace tbn::whiteboard
