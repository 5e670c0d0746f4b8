/*
 * Checks how records are read from JSON and written back, driven by the member list that each
 * type's describe() returns. The types come first and differ in what is required, defaulted or
 * left out; the tests then read text or parsed values into them and write them out again. Reader
 * tests compare whole error messages, position included, so a change of wording or column fails
 * them. Writer tests compare exact text and often read it back, which ties the two directions
 * together.
 */
#include "core/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace tbn;

enum class Kind { single, twinprop, jet };
// Found through the type of its argument, whose value isn't used. The names must stand in the
// order of the enumerators, so that the third name belongs to Kind::jet.
constexpr std::array<std::string_view, 3> enum_names(Kind) {
  return {"single", "twinprop", "jet"};
}

enum class Side { left, right };
// With two names a refusal says "expected `left` or `right`"; with Kind's three it says "expected
// one of" and lists them.
constexpr std::array<std::string_view, 2> enum_names(Side) {
  return {"left", "right"};
}

struct Place {
  std::string code;
  std::optional<std::string> iata;
  std::optional<std::string> name;
  std::optional<std::string> town;
  double latitude = 0;
  double longitude = 0;
  static constexpr auto describe() {
    using namespace rec;
    // No member has a default. An object may still leave out the optional ones, but not code or
    // the coordinates. The order here is also the order of the array form and of the written text.
    return record("Place", member("code", &Place::code), member("iata", &Place::iata),
                  member("name", &Place::name), member("town", &Place::town),
                  member("latitude", &Place::latitude), member("longitude", &Place::longitude));
  }
};

// Every member defaulted: reads from {} and [] alike.
struct Changes {
  std::optional<std::string> aircraftType, registration, airline, flightNumber, callsign, origin, destination,
      alternate;
  static constexpr auto describe() {
    using namespace rec;
    return record("Changes", member("aircraftType", &Changes::aircraftType, defaulted),
                  member("registration", &Changes::registration, defaulted),
                  member("airline", &Changes::airline, defaulted),
                  member("flightNumber", &Changes::flightNumber, defaulted),
                  member("callsign", &Changes::callsign, defaulted),
                  member("origin", &Changes::origin, defaulted),
                  member("destination", &Changes::destination, defaulted),
                  member("alternate", &Changes::alternate, defaulted));
  }
};

// Has a member of each kind the reader tells apart: both integer types, a real, a flag, an enum, a
// list, a fixed pair, an optional and a text.
struct Sample {
  std::uint32_t count = 0;
  std::int32_t delta = 0;
  double real = 0;
  bool flag = false;
  Kind kind = Kind::single;
  std::vector<double> list;
  std::array<double, 2> pair{};
  std::optional<Side> side;
  std::string text;
  static constexpr auto describe() {
    using namespace rec;
    // Members marked skip are left out of the output while they are false, empty or unset; those
    // that are merely defaulted are written even at zero. The last member can also be read under
    // the key words, but is written as text.
    return record("Sample", member("count", &Sample::count, defaulted),
                  member("delta", &Sample::delta, defaulted), member("real", &Sample::real, defaulted),
                  member("flag", &Sample::flag, defaulted | skip), member("kind", &Sample::kind, defaulted),
                  member("list", &Sample::list, defaulted | skip), member("pair", &Sample::pair, defaulted),
                  member("side", &Sample::side, defaulted | skip),
                  member("text", &Sample::text, defaulted, "words"));
  }
};

struct Outer {
  Place place;
  std::optional<Sample> sample;
  static constexpr auto describe() {
    using namespace rec;
    // Without skip, an unset sample is written as null.
    return record("Outer", member("place", &Outer::place), member("sample", &Outer::sample));
  }
};

// Turns a refusal into its message, so a test can compare texts. The marker "(read)" means that
// the text was accepted.
std::string refusal_of_sample(std::string_view text) {
  try {
    rec::read_text<Sample>(text);
  } catch (const rec::Error& e) {
    return e.what();
  }
  return "(read)";
}

// The same for a type the caller names.
template <class T>
std::string refusal(std::string_view text) {
  try {
    rec::read_text<T>(text);
  } catch (const rec::Error& e) {
    return e.what();
  }
  return "(read)";
}

struct RefusalCase {
  std::string_view text;
  std::string_view message;
};

TEST(RecordReader, RefusesWithExactMessages) {
  // Columns count bytes from 1 and name the place reached when the fault was found. In the first
  // row the second key spans columns 12 to 18, so the duplicate is reported at 18; empty text
  // gives column 0. Numbers are refused by form as well as size: 1.0 is no u32, and 4294967296 is
  // one past its largest value. A pair stops reading after two elements, so a third is reported as
  // trailing characters, not as a wrong length.
  const RefusalCase cases[] = {
      {R"({"count":1,"count":1})", "duplicate field `count` at line 1 column 18"},
      {R"({"count":"x"})", "invalid type: string \"x\", expected u32 at line 1 column 12"},
      {R"({"count":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 12"},
      {R"({"count":3e2})", "invalid type: floating point `300.0`, expected u32 at line 1 column 12"},
      {R"({"count":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 11"},
      {R"({"count":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 19"},
      {R"({"delta":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 19"},
      {R"({"count":null})", "invalid type: null, expected u32 at line 1 column 13"},
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9"},
      {R"({"text":[1]})", "invalid type: sequence, expected a string at line 1 column 9"},
      {R"({"list":{}})", "invalid type: map, expected a sequence at line 1 column 9"},
      {R"({"kind":"quad"})",
       "unknown variant `quad`, expected one of `single`, `twinprop`, `jet` at line 1 column 14"},
      {R"({"side":"up"})", "unknown variant `up`, expected `left` or `right` at line 1 column 12"},
      {R"({"kind":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"pair":[1]})", "invalid length 1, expected a tuple of size 2 at line 1 column 11"},
      {R"({"pair":[1,2,3]})", "trailing characters at line 1 column 14"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
      {R"({"count":1,})", "trailing comma at line 1 column 12"},
      {R"({"list":[1,]})", "trailing comma at line 1 column 12"},
      {R"({"count":1} x)", "trailing characters at line 1 column 13"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"count" 1})", "expected `:` at line 1 column 10"},
      {R"({"count":1 "delta":2})", "expected `,` or `}` at line 1 column 12"},
      {R"({count:1})", "key must be a string at line 1 column 2"},
      {"{\n  \"text\": \"a\tb\"\n}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 13"},
      {R"({"text":"\q"})", "invalid escape at line 1 column 11"},
      {"{\"text\":\"\xff\"}", "invalid unicode code point at line 1 column 10"},
      {R"({"real":1e400})", "number out of range at line 1 column 13"},
      {R"({"real":01})", "invalid number at line 1 column 10"},
      {R"({"real":tru})", "expected ident at line 1 column 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of_sample(c.text), c.message) << c.text;
}

TEST(RecordReader, RecordsFromObjectsAndArrays) {
  // Members can be known to be missing only at the closing brace, here column 2.
  EXPECT_EQ(refusal<Place>("{}"), "missing field `code` at line 1 column 2");
  // Optional members without a default may be missing from an object, not from an array.
  auto p = rec::read_text<Place>(R"({"code":"EGLL","latitude":51.47,"longitude":-0.46})");
  EXPECT_EQ(p.code, "EGLL");
  EXPECT_FALSE(p.iata);
  // The array has no longitude. Its end, at column 39, is where the length is found to be short.
  EXPECT_EQ(refusal<Place>(R"(["EGLL","LHR","Heathrow","London",51.4])"),
            "invalid length 5, expected struct Place with 6 elements at line 1 column 39");
  // In the array form null holds the place of an optional member.
  p = rec::read_text<Place>(R"(["EGLL",null,"Heathrow","London",51.5,-0.5])");
  EXPECT_EQ(p.name, "Heathrow");
  EXPECT_DOUBLE_EQ(p.longitude, -0.5);

  auto c = rec::read_text<Changes>("[]");
  EXPECT_FALSE(c.aircraftType);
  // Values fill members in their described order, and the rest keep their defaults.
  c = rec::read_text<Changes>(R"(["A320","G-EUUU","BAW"])");
  EXPECT_EQ(c.airline, "BAW");
  EXPECT_FALSE(c.flightNumber);
  // Refused at the first element for its type, before the length of nine can matter.
  EXPECT_EQ(refusal<Changes>(R"([1,2,3,4,5,6,7,8,9])"),
            "invalid type: integer `1`, expected a string at line 1 column 2");
  // Eight nulls fill the eight members. Each takes five columns with its comma, so the ninth
  // starts at column 42, where the reader expected the end.
  EXPECT_EQ(refusal<Changes>(R"([null,null,null,null,null,null,null,null,null])"),
            "trailing characters at line 1 column 42");
}

TEST(RecordReader, FromValueHasNoPositionAndCountsLongArrays) {
  // The same nine nulls as a parsed value: its length is known, so the message gives the count,
  // and there is no text whose position could be named.
  nlohmann::json nine = nlohmann::json::array();
  for (int i = 0; i < 9; ++i) nine.push_back(nullptr);
  try {
    rec::read_value<Changes>(nine);
    FAIL();
  } catch (const rec::Error& e) {
    EXPECT_STREQ(e.what(), "invalid length 9, expected fewer elements in array");
  }
  try {
    rec::read_value<Place>(nlohmann::json::object());
    FAIL();
  } catch (const rec::Error& e) {
    EXPECT_STREQ(e.what(), "missing field `code`");
  }
  // The value with ordered keys is read too, and the integer 2 is accepted for a real.
  auto s = rec::read_value<Sample>(nlohmann::ordered_json{{"count", 7}, {"real", 2}});
  EXPECT_EQ(s.count, 7u);
  EXPECT_EQ(s.real, 2.0);
}

TEST(RecordReader, SkipsUnknownKeysAndAcceptsWhatIsValid) {
  // Keys match by exact case, so Count is skipped as unknown and isn't a duplicate of count. The
  // skipped value has a brace inside a string, which must not end the object early. The two
  // integers are the limits of their types, and the line break at the end is allowed.
  auto s = rec::read_text<Sample>(
      R"({"Count":9,"junk":{"a":[1,2,{"b":"}"}],"c":null},"count":4294967295,"delta":-2147483648,)"
      R"("real":3,"flag":true,"kind":"jet","list":[1.5,-2],"pair":[1,2],"side":null,"words":"\u00e9\ud83d\ude00"})"
      "\n");
  EXPECT_EQ(s.count, 4294967295u);
  EXPECT_EQ(s.delta, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(s.real, 3.0);
  EXPECT_TRUE(s.flag);
  EXPECT_EQ(s.kind, Kind::jet);
  EXPECT_EQ(s.list, (std::vector<double>{1.5, -2}));
  EXPECT_EQ(s.pair, (std::array<double, 2>{1, 2}));
  EXPECT_FALSE(s.side);
  EXPECT_EQ(s.text, "\u00e9\U0001F600");  // read through its second key
}

TEST(RecordReader, NestingLimit) {
  // The outer object is one level and the brackets add depth - 1, so the argument is the total
  // depth.
  auto nested = [](int depth) {
    return R"({"junk":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // The brackets stand under an unknown key, so the limit holds for skipped values too: 127 levels
  // pass and 128 don't.
  EXPECT_EQ(refusal_of_sample(nested(127)), "(read)");
  // The first 24 characters are the message without its position.
  EXPECT_EQ(refusal_of_sample(nested(128)).substr(0, 24), "recursion limit exceeded");
}

TEST(RecordWriter, RealsInTheirShortestForms) {
  // Whole numbers get .0 so that they stay reals in the text. 1e15 is still written out in full
  // and 1e16 isn't; on the small side 0.00001 is plain and 1.5e-7 isn't. Minus zero keeps its
  // sign, and NaN and infinity become null.
  const std::pair<double, std::string_view> cases[] = {
      {30, "30.0"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {-0.5, "-0.5"},
      {-0.0, "-0.0"},
      {0.00001, "0.00001"},
      {1.5e-7, "1.5e-7"},
      {1.2345e20, "1.2345e20"},
      {5e-324, "5e-324"},
      {51.4775, "51.4775"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& [v, text] : cases) {
    std::string out;
    rec::append_real(out, v);
    EXPECT_EQ(out, text);
    // Null reads back as NaN, which equals nothing, so such values are checked by their text
    // alone.
    if (std::isfinite(v)) {
      EXPECT_EQ(rec::read_text<double>(out), v) << out;
    }
  }
}

// Short decimals take a quicker road than the general shortest-digits search; both must agree: the
// same value back, and the same significant digits as the shortest scientific form.
TEST(RecordWriter, ShortDecimalsAreStillTheShortestForm) {
  // Reduces a number's text to its significant digits, so that plain and scientific forms can be
  // compared: 1200.0 and 1.2e+03 both give 12.
  auto significant = [](std::string_view text) {
    std::string digits;
    for (char c : text.substr(0, text.find('e'))) {
      if (c >= '0' && c <= '9') digits += c;
    }
    // For zero there is no other digit and the search returns npos; the min then makes the erase
    // cover the whole string.
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
  };
  // A fixed seed, so a failure comes back on the next run.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-1e9, 1e9);
  for (int i = 0; i < 20000; ++i) {
    const double scale = std::pow(10.0, i % 8);
    // Rounds to between 0 and 7 decimals, while the inner division spreads sizes from about 1e9
    // down to 0.01. With i = 3 the number is divided by 1000 and keeps three decimals.
    const double v = std::round(spread(random) / std::pow(10.0, i % 12) * scale) / scale;
    std::string out;
    rec::append_real(out, v);
    ASSERT_EQ(rec::read_text<double>(out), v) << out;
    char sci[32];
    // to_chars writes no closing zero, so the length is taken from the returned end.
    auto end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    ASSERT_EQ(significant(out), significant({sci, static_cast<std::size_t>(end - sci)})) << out;
  }
}

TEST(RecordWriter, StringsEscapeOnlyWhatJsonNeeds) {
  std::string out;
  rec::append_string(out, "Zürich/\t\x01\"\\\x7f\n");
  // Tab, newline, quote, backslash and the control character are escaped; the slash, the byte 0x7F
  // and the non-ASCII letter pass through unchanged.
  EXPECT_EQ(out, "\"Zürich/\\t\\u0001\\\"\\\\\x7f\\n\"");
  EXPECT_EQ(rec::read_text<std::string>(out), "Zürich/\t\x01\"\\\x7f\n");
}

TEST(RecordWriter, CompactAndPrettyForms) {
  Sample s;
  s.count = 3;
  s.list = {1, 2.5};
  s.side = Side::right;
  // The flag is false and marked skip, so it is missing here, while the list and side are set and
  // appear.
  EXPECT_EQ(
      rec::to_text(s),
      R"({"count":3,"delta":0,"real":0.0,"kind":"single","list":[1.0,2.5],"pair":[0.0,0.0],"side":"right","text":""})");
  Outer o;
  o.place.code = "EGLL";
  EXPECT_EQ(rec::to_text(o, rec::Style::pretty),
            "{\n"
            "  \"place\": {\n"
            "    \"code\": \"EGLL\",\n"
            "    \"iata\": null,\n"
            "    \"name\": null,\n"
            "    \"town\": null,\n"
            "    \"latitude\": 0.0,\n"
            "    \"longitude\": 0.0\n"
            "  },\n"
            "  \"sample\": null\n"
            "}");
  nlohmann::ordered_json empty{{"a", nlohmann::ordered_json::object()},
                               {"b", nlohmann::ordered_json::array()}};
  // Empty containers stay on one line even in the pretty form.
  EXPECT_EQ(rec::to_text(empty, rec::Style::pretty), "{\n  \"a\": {},\n  \"b\": []\n}");
  // Pretty text reads back like compact text.
  auto back = rec::read_text<Outer>(rec::to_text(o, rec::Style::pretty));
  // The records are compared through their compact text, as the type declares no equality.
  EXPECT_EQ(rec::to_text(back), rec::to_text(o));
}

TEST(RecordWriter, NonFiniteRealsReadBack) {
  Place p;
  p.code = "XXXX";
  p.latitude = std::numeric_limits<double>::quiet_NaN();
  std::string text = rec::to_text(p);
  EXPECT_EQ(text, R"({"code":"XXXX","iata":null,"name":null,"town":null,"latitude":null,"longitude":0.0})");
  // The null written for the NaN becomes NaN again instead of being refused as a missing number.
  EXPECT_TRUE(std::isnan(rec::read_text<Place>(text).latitude));
  // Where null must stay a refusal (a command's required argument), the caller says so.
  EXPECT_THROW(rec::read_text<double>("null", {.null_real_is_nan = false}), rec::Error);
}

TEST(RecordValue, ValueFormIsKeyedInByteOrder) {
  Sample s;
  s.text = "x";
  // The value form sorts its keys, so pair comes before real, unlike in the described order.
  // Members marked skip are left out here too.
  EXPECT_EQ(rec::to_text(rec::to_value(s)),
            R"({"count":0,"delta":0,"kind":"single","pair":[0.0,0.0],"real":0.0,"text":"x"})");
  // A text parsed without a record type keeps its keys as they came, b before a, and its integers
  // stay integers.
  auto any = rec::parse(R"({"b":1,"a":[true,null,"s",-2,1.5]})");
  EXPECT_EQ(rec::to_text(any), R"({"b":1,"a":[true,null,"s",-2,1.5]})");
}

}  // namespace
