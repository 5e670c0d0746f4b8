/*
 * Checks, repairs, decodes, escapes, trims, splits and changes the case of UTF-8 text. utf8_step
 * is the base of the functions that check or repair encoding; those that need character properties
 * or case mappings use ICU. The functions keep no state between calls, and what they do with
 * malformed bytes differs: replace them, report them, or carry them along as ordinary text.
 */
#include "core/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tbn::text {

// Measures the sequence starting at `at`, which must be inside `bytes`. When it is broken, the
// length covers the part that was still valid, at least 1, so a caller adding it always moves on.
// E2 82 41 gives 2 and not whole, leaving 41 to be read as a letter; ED A0 80, a surrogate, gives
// 1, because A0 is above the 9F allowed after ED.
Utf8Step utf8_step(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {1, true};
  std::size_t length = 0;
  // The second byte's range rules out overlong forms, surrogates and points past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t taken = 1;
  // Only the second byte has the narrowed range; later ones may be anything from 80 to BF. Text
  // that ends early stops the loop too, and counts as not whole.
  while (taken < length && at + taken < bytes.size()) {
    const unsigned char next = byte(at + taken);
    if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF)) break;
    ++taken;
  }
  return {taken, taken == length};
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    if (step.whole) {
      out.append(bytes, i, step.length);
    } else {
      // U+FFFD, one for each broken piece rather than for each byte: E2 82 41 becomes one
      // replacement and an A. It takes three bytes, so the result can outgrow the space reserved.
      out += "\xEF\xBF\xBD";
    }
    i += step.length;
  }
  return out;
}

// 0 stands for a broken sequence, which no valid one can return.
std::size_t utf8_sequence(std::string_view bytes, std::size_t at) {
  const Utf8Step step = utf8_step(bytes, at);
  return step.whole ? step.length : 0;
}

bool is_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = utf8_sequence(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape that is cut short or has a wrong digit stays as written: "100%" and "%zz" come back
// unchanged. Decoded bytes aren't looked at again, so "%2541" gives "%41" and "%2B" gives a plus
// even when plus_is_space is set. The result may hold any bytes, also ones that aren't UTF-8.
std::string percent_decode(std::string_view encoded, bool plus_is_space) {
  std::string out;
  out.reserve(encoded.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '%' && i + 2 < encoded.size() && hex_digit(encoded[i + 1]) >= 0 &&
        hex_digit(encoded[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(encoded[i + 1]) * 16 + hex_digit(encoded[i + 2]));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Besides escaping, this drops control characters. Tabs and line breaks go too unless
// keep_line_breaks is set, and nothing takes their place: "a", a line break and "b" then give
// "ab".
std::string xml_escape(std::string_view text, bool keep_line_breaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\t':
      case '\n':
      case '\r':
        if (keep_line_breaks) out += static_cast<char>(c);
        break;
      default:
        // U+0080 to U+009F are C2 80 to C2 9F.
        if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
          // Steps over the second byte, so the pair goes as a whole. C2 85 is dropped, as 85 & E0
          // is 80; C2 A0, the no-break space, gives A0 and is kept.
          ++i;
        } else if (c >= 0x20 && c != 0x7F) {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string trim_text(std::string_view text) {
  return std::string(trimmed_view(text));
}

// The result points into `text` and lives no longer than it. ICU reports a malformed sequence as a
// negative c, which ends the trimming, so broken bytes at either end are kept.
std::string_view trimmed_view(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  std::int32_t end = length;
  while (end > start) {
    std::int32_t before = end;
    UChar32 c = 0;
    // Steps back over one character, moving `before` to its first byte and never below `start`.
    U8_PREV(bytes, start, before, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = before;
  }
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// `start` is where the current word began, `here` where the character just read begins. In "a  b"
// the first space ends "a" and the second finds here equal to start, so no empty word is added.
// Malformed bytes count as part of a word.
std::vector<std::string> white_space_words(std::string_view text) {
  std::vector<std::string> words;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  std::int32_t at = 0;
  while (at < length) {
    const std::int32_t here = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      if (here > start)
        words.emplace_back(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(here - start)));
      start = at;
    }
  }
  // The last word has no white space after it to end it.
  if (length > start) words.emplace_back(text.substr(static_cast<std::size_t>(start)));
  return words;
}

std::string squeeze_white_space(std::string_view text) {
  std::string out;
  for (const std::string& word : white_space_words(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

namespace {

using CaseMap = std::int32_t (*)(UChar*, std::int32_t, const UChar*, std::int32_t, const char*, UErrorCode*);

// Goes from UTF-8 to UTF-16, maps, and goes back. Malformed input becomes U+FFFD on the way in; if
// a step fails, the text is returned unchanged.
std::string map_case(std::string_view text, CaseMap map) {
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t units = 0;
  // With no buffer given, this only counts the UTF-16 units. ICU reports that as an overflow, and
  // its functions do nothing when handed a failed status, hence the reset before the real
  // conversion.
  u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  status = U_ZERO_ERROR;
  std::u16string source(static_cast<std::size_t>(units), u'\0');
  u_strFromUTF8WithSub(source.data(), units, nullptr, text.data(), static_cast<std::int32_t>(text.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string(text);
  // The full mapping may grow a text (ß becomes SS): three times the length always suffices.
  std::u16string mapped(source.size() * 3 + 1, u'\0');
  // The empty locale name is ICU's root locale, so the result doesn't change with the user's
  // language settings.
  const std::int32_t mapped_units = map(mapped.data(), static_cast<std::int32_t>(mapped.size()),
                                        source.data(), static_cast<std::int32_t>(source.size()), "", &status);
  if (U_FAILURE(status)) return std::string(text);
  // One UTF-16 unit needs at most three bytes of UTF-8; a surrogate pair needs four for its two
  // units.
  std::string out(static_cast<std::size_t>(mapped_units) * 3, '\0');
  std::int32_t out_bytes = 0;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &out_bytes, mapped.data(), mapped_units,
              &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(out_bytes));
  return out;
}

}  // namespace

std::string upper_text(std::string_view text) {
  return map_case(text, &u_strToUpper);
}

std::string lower_text(std::string_view text) {
  return map_case(text, &u_strToLower);
}

// A new word begins at each capital, and the words put together give the text again: "fooBar"
// gives "foo" and "Bar", "ABc" gives "A" and "Bc". Empty text gives no words.
std::vector<std::string> capital_words(std::string_view text) {
  std::vector<std::string> words;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    const std::int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(bytes, at, length, c);
    // The first character opens a word whatever it is, so back() below has one to add to.
    if (words.empty() || (c >= 0 && u_isupper(c))) words.emplace_back();
    words.back().append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
  }
  return words;
}

}  // namespace tbn::text
