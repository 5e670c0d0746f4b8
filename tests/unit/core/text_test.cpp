/*
 * Pins down the text helpers with tables of input and expected output: UTF-8 checking, percent
 * decoding, digits, Unicode trimming and case, word splitting and XML escaping. The functions are
 * called directly and share no state, so the cases are independent of each other. Many rows sit on
 * either side of a limit, such as the last code point before the surrogates and the first one
 * within them. Rows with a NUL inside use the s suffix, since a plain literal would end there.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tbn::text {
namespace {

using namespace std::string_literals;

TEST(Utf8, WellFormedAndIllFormed) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"\xC3\xA9t\xC3\xA9", true},  // été
      {"\xE2\x82\xAC", true},       // U+20AC
      {"\xF0\x9F\x9B\xA9", true},   // U+1F6E9
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xED\x9F\xBF", true},       // U+D7FF, just below the surrogates
      {"nul\0inside"s, true},
      {"\x80", false},      // a stray continuation byte
      {"\xC0\xAF", false},  // overlong "/"
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},      // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xC3", false},  // cut short at the end
      {"\xE2\x82", false},
      {"\xE2\x82x", false},  // cut short by ASCII
      {"ok \xF0\x9F\x9B", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_utf8(c.bytes), c.valid);
  }
  // Gives the length of the sequence that begins at the index: three bytes for U+20AC at 1, one
  // for the letter at 0, and zero at a continuation byte, where none begins.
  EXPECT_EQ(utf8_sequence("a\xE2\x82\xAC", 1), 3u);
  EXPECT_EQ(utf8_sequence("a\xE2\x82\xAC", 0), 1u);
  EXPECT_EQ(utf8_sequence("\xE2\x82\xAC", 1), 0u);
}

// What isn't a complete escape is copied as it stands, and decoding resumes at the very next
// character: "%%41" keeps the first % and then reads %41 as A. A plus sign that comes from %2B
// stays a plus, even when the flag turns literal ones into spaces.
TEST(PercentDecode, Table) {
  const struct {
    std::string encoded;
    bool plus_is_space;
    std::string decoded;
  } cases[] = {
      {"", false, ""},          {"a%20b", false, "a b"},       {"%41%4a%4A", false, "AJJ"},
      {"%2", false, "%2"},  // too short to be an escape
      {"%", false, "%"},        {"%zz%4", false, "%zz%4"},     {"100%", false, "100%"},
      {"%00", false, "\0"s},    {"%C3%A9", false, "\xC3\xA9"}, {"a+b", false, "a+b"},
      {"a+b%2B", true, "a b+"}, {"%%41", false, "%A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(percent_decode(c.encoded, c.plus_is_space), c.decoded);
  }
}

TEST(Digits, HexAndDecimal) {
  EXPECT_EQ(hex_digit('0'), 0);
  EXPECT_EQ(hex_digit('9'), 9);
  EXPECT_EQ(hex_digit('a'), 10);
  EXPECT_EQ(hex_digit('F'), 15);
  // 'g' and '/' lie just outside the ranges, one past 'f' and one before '0'.
  EXPECT_EQ(hex_digit('g'), -1);
  EXPECT_EQ(hex_digit('/'), -1);
  EXPECT_TRUE(all_digits("0123456789"));
  // Empty text counts as having no digits, not as trivially all digits.
  EXPECT_FALSE(all_digits(""));
  EXPECT_FALSE(all_digits("12a"));
  EXPECT_FALSE(all_digits("+1"));
  EXPECT_FALSE(all_digits(" 1"));
}

// The plan files clear the flag, the GPX and KML files set it; either way the result is XML 1.0
// character data.
TEST(UnicodeText, TrimsCasesAndCutsAtWhiteSpace) {
  const std::string spaced = "\u3000\t klax\u00a0\u2003";
  EXPECT_EQ(trim_text(spaced), "klax");
  // U+3000 takes three bytes, the tab and the space one each, hence 5.
  EXPECT_EQ(trimmed_view(spaced).data(), spaced.data() + 5) << "a part of the text, not a copy";
  EXPECT_EQ(trim_text(" \u2028 "), "");
  EXPECT_EQ(trim_text("\xff a\xff"), "\xff a\xff") << "a byte that is no UTF-8 is no white space";

  // Upper-casing can lengthen the text: ß becomes two letters.
  EXPECT_EQ(upper_text("straße é"), "STRASSE É");
  EXPECT_EQ(lower_text("ÉCOLE KLAX"), "école klax");

  // A run of mixed white space is one separator, and white space at either end adds no empty word.
  EXPECT_EQ(white_space_words("  24L \t 24R\u00a0\u300006L\n"),
            (std::vector<std::string>{"24L", "24R", "06L"}));
  EXPECT_TRUE(white_space_words(" \u2003 ").empty());
  EXPECT_EQ(white_space_words("a\xff b"), (std::vector<std::string>{"a\xff", "b"}));
}

// The flag decides only about tab, line feed and carriage return. Other control characters are
// dropped either way, including DEL and U+0080 to U+009F, which take two bytes each in UTF-8.
TEST(XmlEscape, EntitiesAndControlCharacters) {
  const struct {
    std::string text;
    std::string kept;     // keep_line_breaks set
    std::string dropped;  // cleared
  } cases[] = {
      {"Tom & Jerry's <\"jet\">", "Tom &amp; Jerry&apos;s &lt;&quot;jet&quot;&gt;",
       "Tom &amp; Jerry&apos;s &lt;&quot;jet&quot;&gt;"},
      {"line\none\ttab\rcr", "line\none\ttab\rcr", "lineonetabcr"},
      {"nul\0esc\x1B del\x7F"s, "nulesc del", "nulesc del"},
      {"c1 \xC2\x80\xC2\x9F end", "c1  end", "c1  end"},  // U+0080, U+009F
      {"\xC2\xA0nbsp \xC3\xA9t\xC3\xA9 \xE2\x86\x92", "\xC2\xA0nbsp \xC3\xA9t\xC3\xA9 \xE2\x86\x92",
       "\xC2\xA0nbsp \xC3\xA9t\xC3\xA9 \xE2\x86\x92"},  // U+00A0 and beyond are copied
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(xml_escape(c.text, true), c.kept);
    EXPECT_EQ(xml_escape(c.text, false), c.dropped);
  }
}

}  // namespace
}  // namespace tbn::text
