/*
 * Parses a service's JSON text as it stands and, only when that is refused, scans it for numbers
 * beyond a double and parses once more with null in their place. The scan is lexical: it steps
 * over strings, cuts out runs of number characters and copies the remaining bytes untouched. Text
 * with nothing to replace is not copied.
 */
#include "weather/answer_json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tbn::weather {
namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

bool number_char(char c) {
  return digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// JSON's number grammar, so that a token JSON refuses (01e999) stays refused.
bool json_number(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && digit(token[i])) ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

bool overflows(std::string_view token) {
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error != std::errc::result_out_of_range) return false;
  // Out of range is also an underflow, which reads as 0 and is kept.
  const std::string copy(token);
  // strtod needs a terminated string, hence the copy. It gives infinity for 1e999 but about zero
  // for 1e-999, which from_chars reports with the same error.
  return std::isinf(std::strtod(copy.c_str(), nullptr));
}

}  // namespace

std::optional<std::string> overflow_as_null(std::string_view text) {
  std::optional<std::string> tamed;
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // The character after a backslash is stepped over, so an escaped quote doesn't close the
        // string and expose its digits to the number scan.
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && !digit(c)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && number_char(text[i])) ++i;
    const std::string_view token = text.substr(start, i - start);
    if (!json_number(token) || !overflows(token)) continue;
    if (!tamed) tamed.emplace();
    tamed->append(text.substr(copied, start - copied));
    tamed->append("null");
    // Input before this point is already written out: for [1,1e999,2] the result now holds [1,null
    // and the tail from the second comma follows after the loop.
    copied = i;
  }
  if (tamed) tamed->append(text.substr(copied));
  return tamed;
}

nlohmann::json parse_answer(std::string_view text, bool allow_exceptions) {
  auto answer = nlohmann::json::parse(text, nullptr, false);
  if (!answer.is_discarded()) return answer;
  if (const auto tamed = overflow_as_null(text)) {
    answer = nlohmann::json::parse(*tamed, nullptr, false);
    if (!answer.is_discarded()) return answer;
  }
  if (!allow_exceptions) return answer;
  return nlohmann::json::parse(text);
}

}  // namespace tbn::weather
