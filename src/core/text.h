// Byte-level text tests and decoders that readers of outside input share: UTF-8 well-formedness,
// hexadecimal digits, percent-encoding, runs of digits and XML escaping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tbn::text {

// How far the UTF-8 sequence that starts at `at` reads: its bytes, and whether they are one
// well-formed character. An ill-formed start reads as its longest part that could still begin a
// character (at least one byte), which a lossy decoder replaces with one U+FFFD.
struct Utf8Step {
  std::size_t length = 1;
  bool whole = false;
};
Utf8Step utf8_step(std::string_view bytes, std::size_t at);

// The length of the well-formed UTF-8 sequence that starts at `at` (1 for ASCII), or 0 where the
// bytes there are ill-formed: a stray or overlong lead, a surrogate, a point past U+10FFFF, or a
// sequence cut short.
std::size_t utf8_sequence(std::string_view bytes, std::size_t at);

// Every byte belongs to a well-formed UTF-8 sequence.
bool is_utf8(std::string_view bytes);

// Well-formed sequences kept; each ill-formed one (a stray byte, or the longest start of a sequence
// that breaks off) becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// 0 to 15, or -1 for a character that is no hexadecimal digit.
int hex_digit(char c);

// Each "%" followed by two hexadecimal digits becomes its byte; any other "%" stays as it is, as URL
// parsers leave it. With `plus_is_space` (form bodies and query strings) "+" is a blank.
std::string percent_decode(std::string_view encoded, bool plus_is_space = false);

// One or more ASCII digits and nothing else.
bool all_digits(std::string_view text);

// UTF-8 text made safe for XML content and attribute values: & < > " ' as entities, and the control
// characters (below U+0020, U+007F to U+009F) XML 1.0 doesn't allow left out; tab, line feed and
// carriage return are kept when `keep_line_breaks` is set.
std::string xml_escape(std::string_view text, bool keep_line_breaks);

// Unicode white space trimmed from both ends.
std::string trim_text(std::string_view text);
// The same, as a part of the text.
std::string_view trimmed_view(std::string_view text);

// The pieces between runs of Unicode white space.
std::vector<std::string> white_space_words(std::string_view text);

// The words between runs of Unicode white space joined by one space: ends trimmed, inner runs made
// one space.
std::string squeeze_white_space(std::string_view text);

// The full Unicode upper case (ß becomes SS); the text as it was when it isn't UTF-8 ICU can read.
std::string upper_text(std::string_view text);
// The full Unicode lower case, likewise.
std::string lower_text(std::string_view text);

// The text cut before every upper-case letter (Unicode's, not only A to Z): "TaxiToRunway" gives
// "Taxi", "To", "Runway". The first character always starts a word.
std::vector<std::string> capital_words(std::string_view text);

}  // namespace tbn::text
