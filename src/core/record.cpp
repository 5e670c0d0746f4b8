/*
 * Writes values as JSON, compact or indented, and reads JSON strictly, refusing bad input with an
 * exception. Writer appends to one string and keeps a flag for each open container that decides on
 * commas and line breaks, so calls must come in document order, a key before each member's value.
 * Reader is a cursor: peek passes white space and shows the next character, the read functions
 * consume one value, and next_key or next_element steps through a container until its closing
 * bracket. The first failure throws and ends the read.
 */
#include "core/record.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/helpers.h"
#include "core/text.h"

namespace tbn::rec {

// ---------------------------------------------------------------------------------------------
// Writing

namespace {
// The longest result takes 24 bytes, such as a sign, 17 digits, a point and e-308, so the
// formatting code can write without testing bounds.
constexpr std::size_t real_room = 40;

// Most stored figures are short decimals (rounded coordinates, tenths of seconds). When v is a
// multiple of 10^-k (k at most 6) well inside the range where such decimals are exact, that decimal is
// its shortest form: another of at most k places lies a whole 10^-k away. Null when v is not one.
// Within that range v*10^6 rounds to a whole number below 2^53, so v is such a decimal for some k
// exactly when it is for k = 6, and the smallest k is 6 less the trailing zeros of that number.
char* format_short_decimal(char* o, double v) {
  const double magnitude = std::fabs(v);
  // Written as a negation so that NaN fails it too. Zero is also turned away and gets its "0.0"
  // from the general path.
  if (!(magnitude >= 1e-4 && magnitude < 1e9)) return nullptr;
  const double n = std::round(v * 1e6);
  // Dividing back shows whether rounding changed the value; if it did, six places aren't enough.
  if (n / 1e6 != v) return nullptr;
  std::uint64_t digits = static_cast<std::uint64_t>(std::fabs(n));
  int k = 6;
  // For 12.5 the scaled number 12500000 loses five zeros, which leaves 125 and k = 1, hence "12"
  // and "5". The test on k stops a whole number such as 3 at "3.0" after six zeros.
  while (k > 0 && digits % 10 == 0) {
    digits /= 10;
    --k;
  }
  static constexpr std::uint64_t units[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  const std::uint64_t unit = units[k];
  if (v < 0) *o++ = '-';
  o = std::to_chars(o, o + 20, digits / unit).ptr;
  *o++ = '.';
  if (k == 0) {
    *o++ = '0';
    return o;
  }
  std::uint64_t rest = digits % unit;
  // Filled from the right so that zeros after the point are kept: 0.05 has rest 5 and k = 2 and
  // gives "05".
  for (int i = k - 1; i >= 0; --i, rest /= 10) o[i] = static_cast<char>('0' + rest % 10);
  return o + k;
}

// Writes v at o (at most real_room bytes) and gives the end.
char* format_real(char* o, double v) {
  // JSON has no notation for NaN or the infinities. A null written here reads back as NaN when
  // null_real_is_nan is set.
  if (!std::isfinite(v)) {
    std::memcpy(o, "null", 4);
    return o + 4;
  }
  if (char* end = format_short_decimal(o, v)) return end;
  // Shortest round-trip digits, then laid out as the stored files have always had them: plain
  // notation for 1e-5 <= |v| < 1e16, an exponent beyond.
  char sci[32];
  // The form is like -1.234e-05. The loops below take it apart into the digits without the point
  // and the exponent as a number.
  const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') *o++ = *p++;
  char digits[20];
  int n = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  ++p;
  bool negative_exponent = *p++ == '-';
  int exp10 = 0;
  for (; p < end; ++p) exp10 = exp10 * 10 + (*p - '0');
  if (negative_exponent) exp10 = -exp10;
  // For 1.234e-05 there are n = 4 digits and exp10 is -5, so kk = -4 and k = -8. The branches
  // below choose the layout from where the point falls among the digits.
  const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
  const int k = kk - n;      // exponent of the last digit
  auto put = [&](const char* from, int count) {
    std::memcpy(o, from, static_cast<std::size_t>(count));
    o += count;
  };
  // The point falls at or after the last digit: 1e15 has kk = 16 and k = 15, so 15 zeros and ".0"
  // follow the 1.
  if (k >= 0 && kk <= 16) {
    put(digits, n);
    std::memset(o, '0', static_cast<std::size_t>(k));
    o += k;
    put(".0", 2);
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 1234567890.5 has kk = 10, so ten digits go before it and
    // one after.
    put(digits, kk);
    *o++ = '.';
    put(digits + kk, n - kk);
  } else if (kk > -5 && kk <= 0) {
    // The point falls before the first digit: with kk = -4, four zeros come first and 1.234e-05
    // becomes 0.00001234.
    put("0.", 2);
    std::memset(o, '0', static_cast<std::size_t>(-kk));
    o += -kk;
    put(digits, n);
  } else {
    *o++ = digits[0];
    // A single digit takes no point, so 1e16 stays "1e16". The exponent is written without a plus
    // sign or padding: 1.5e-7.
    if (n > 1) {
      *o++ = '.';
      put(digits + 1, n - 1);
    }
    *o++ = 'e';
    o = std::to_chars(o, o + 8, kk - 1).ptr;
  }
  return o;
}
}  // namespace

void append_real(std::string& out, double v) {
  char buf[real_room];
  out.append(buf, format_real(buf, v));
}

// Copies the stretches between escapes in one piece each. Bytes from 0x80 up pass through
// unchecked, so the output is valid UTF-8 only if the input is.
void append_string(std::string& out, std::string_view v) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(v.data() + run, i - run);
    // The next stretch starts after the escaped byte; the append behind the loop adds what follows
    // the last escape.
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
  }
  out.append(v.data() + run, v.size() - run);
  out += '"';
}

// The indent follows the number of open containers, so a closing bracket lines up with its opening
// line only if the container has been popped first, as close does.
void Writer::newline_indent() {
  out_ += '\n';
  out_.append(filled_.size() * 2, ' ');
}

// Called before each key and value. A value after its key needs nothing, and neither does a
// top-level value. Otherwise the container's flag tells whether a comma is due: in {"a":1,"b":2}
// it is false at "a", which sets it, and true at "b".
void Writer::separate() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (filled_.empty()) return;
  if (filled_.back()) out_ += ',';
  filled_.back() = true;
  if (style_ == Style::pretty) newline_indent();
}

void Writer::open(char bracket) {
  // Must come before the push: the comma belongs to the enclosing container, not to the one being
  // opened.
  separate();
  out_ += bracket;
  filled_.push_back(false);
}

// Needs an open container, as the flag stack may not be empty here. A container without members
// closes on the same line even in the pretty style.
void Writer::close(char bracket) {
  bool filled = filled_.back();
  filled_.pop_back();
  if (filled && style_ == Style::pretty) newline_indent();
  out_ += bracket;
}

void Writer::key(std::string_view k) {
  separate();
  append_string(out_, k);
  out_ += style_ == Style::pretty ? ": " : ":";
  after_key_ = true;
}

// Copies the key without escaping, so it must hold no quotation mark, backslash or control
// character. The four extra bytes are for two quotation marks, the colon and the pretty style's
// space.
void Writer::plain_key(std::string_view k) {
  separate();
  char* o = grow(k.size() + 4);
  *o++ = '"';
  std::memcpy(o, k.data(), k.size());
  o += k.size();
  *o++ = '"';
  *o++ = ':';
  if (style_ == Style::pretty) *o++ = ' ';
  out_.resize(static_cast<std::size_t>(o - out_.data()));
  after_key_ = true;
}

// Lengthens the output by `most` bytes and returns where they start. The caller writes there and
// then cuts the string to what it used. The pointer is good only until the string next changes.
char* Writer::grow(std::size_t most) {
  std::size_t size = out_.size();
  // Capacity is at least doubled when it runs out, so that many small additions don't each move
  // the whole text.
  if (out_.capacity() < size + most) out_.reserve(std::max(out_.capacity() * 2, size + most));
  out_.resize(size + most);
  return out_.data() + size;
}

void Writer::integer(std::int64_t v) {
  separate();
  // Both 64-bit extremes take 20 characters, sign included, so the conversion can't run out of
  // room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::unsigned_integer(std::uint64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::real(double v) {
  separate();
  char* o = format_real(grow(real_room), v);
  out_.resize(static_cast<std::size_t>(o - out_.data()));
}

void Writer::string(std::string_view v) {
  separate();
  append_string(out_, v);
}

namespace {
// Recurses once for each level of nesting. Members come in the container's own order: sorted by
// key for json, as inserted for ordered_json.
template <class J>
void write_json_value(Writer& w, const J& v) {
  using T = nlohmann::detail::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      w.null();
      break;
    case T::boolean:
      w.boolean(v.template get<bool>());
      break;
    case T::number_integer:
      w.integer(v.template get<std::int64_t>());
      break;
    case T::number_unsigned:
      w.unsigned_integer(v.template get<std::uint64_t>());
      break;
    case T::number_float:
      w.real(v.template get<double>());
      break;
    case T::string:
      w.string(v.template get_ref<const std::string&>());
      break;
    case T::array:
      w.begin_array();
      for (const auto& e : v) write_json_value(w, e);
      w.end_array();
      break;
    case T::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write_json_value(w, it.value());
      }
      w.end_object();
      break;
    // Binary data has no JSON form, so it is written as null rather than refused.
    case T::binary:
      w.null();
      break;
  }
}
}  // namespace

void Writer::value(const nlohmann::json& v) {
  write_json_value(*this, v);
}
void Writer::value(const nlohmann::ordered_json& v) {
  write_json_value(*this, v);
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {
// Bounds the call stack used by read_any and skip_value: 127 open containers are accepted and the
// next one is refused.
constexpr int max_depth = 127;

// What a refusal shows of a text: Rust-style debug quoting.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string real_text(double v) {
  std::string s;
  append_real(s, v);
  return s;
}

}  // namespace

// Works out the position only when a read fails, by counting line ends up to `end`, so good input
// pays nothing for it. Callers pass the offset just past the offending character, which makes its
// column count from 1. A source that isn't text gets the bare message.
void Reader::fail_at(std::string message, std::size_t end) {
  if (source_ == Source::text) {
    // Callers often pass pos_ + 1, which may lie beyond the end of the text.
    end = std::min(end, text_.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < end; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    message += " at line " + std::to_string(line) + " column " + std::to_string(end - line_start);
  }
  throw Error(message);
}

void Reader::fail(std::string message) {
  fail_at(std::move(message), pos_);
}

// Gives '\0' at the end of the text but also for a real NUL byte, so callers that must tell them
// apart compare pos_ with the size.
char Reader::peek() {
  skip_ws();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

// To be called after the outermost value: only white space may follow it.
void Reader::finish() {
  peek();
  if (pos_ < text_.size()) fail_at("trailing characters", pos_ + 1);
}

void Reader::fail_at_key(std::string message) {
  // Refers to the key read last, nested ones included, so it names the right member only until
  // that member's value has been read into.
  fail_at(std::move(message), key_end_);
}

void Reader::descend() {
  // Each call is matched by an ascend when the closing bracket is read.
  if (++depth_ > max_depth) fail_at("recursion limit exceeded", pos_ + 1);
}

void Reader::expect_literal(std::string_view rest) {
  for (char c : rest) {
    if (pos_ >= text_.size()) fail_at("EOF while parsing a value", pos_);
    if (text_[pos_++] != c) fail_at("expected ident", pos_);
  }
}

// Once an n is seen the rest must spell null or the read fails; false leaves the cursor on the
// value for another reader.
bool Reader::take_null() {
  if (peek() != 'n') return false;
  ++pos_;
  expect_literal("ull");
  return true;
}

// Starts on the opening quotation mark and ends past the closing one. With a null `out` the string
// is checked just as strictly but not stored. Plain ASCII is taken in stretches; the loop stops
// for the end, control characters, escapes and multi-byte characters.
void Reader::scan_string(std::string* out) {
  ++pos_;  // the opening quotation mark
  for (;;) {
    std::size_t start = pos_;
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (out) out->append(text_.data() + start, pos_ - start);
    if (pos_ >= text_.size()) fail_at("EOF while parsing a string", pos_);
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return;
    }
    if (c < 0x20) fail_at("control character (\\u0000-\\u001F) found while parsing a string", pos_ + 1);
    if (c >= 0x80) {
      // A length of 0 marks a malformed sequence, which is refused rather than replaced.
      std::size_t len = text::utf8_sequence(text_, pos_);
      if (len == 0) fail_at("invalid unicode code point", pos_ + 1);
      if (out) out->append(text_.data() + pos_, len);
      pos_ += len;
      continue;
    }
    // An escape.
    ++pos_;
    if (pos_ >= text_.size()) fail_at("EOF while parsing a string", pos_);
    char e = text_[pos_++];
    char plain = 0;
    switch (e) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        break;
      default:
        fail_at("invalid escape", pos_);
    }
    if (plain) {
      if (out) *out += plain;
      continue;
    }
    auto hex4 = [&]() -> std::uint32_t {
      // One test covers the four digits read below.
      if (pos_ + 4 > text_.size()) fail_at("EOF while parsing a string", text_.size());
      std::uint32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        int d = text::hex_digit(text_[pos_++]);
        if (d < 0) fail_at("invalid escape", pos_);
        v = v * 16 + static_cast<std::uint32_t>(d);
      }
      return v;
    };
    std::uint32_t cp = hex4();
    if (cp >= 0xDC00 && cp <= 0xDFFF) fail_at("lone leading surrogate in hex escape", pos_);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (pos_ + 2 > text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        fail_at("unexpected end of hex escape", pos_ + 1);
      }
      pos_ += 2;
      std::uint32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail_at("lone leading surrogate in hex escape", pos_);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out) append_utf8(*out, cp);
  }
}

// The caller has already seen a minus sign or a digit. The token is a view into the text, and
// `integral` goes by spelling, not value: 1.0 and 1e2 aren't integral, so the integer readers
// refuse them.
Reader::Number Reader::scan_number() {
  std::size_t start = pos_;
  bool integral = true;
  if (text_[pos_] == '-') ++pos_;
  auto digit = [&] { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
  auto need_digit = [&] {
    if (pos_ >= text_.size()) fail_at("EOF while parsing a value", pos_);
    if (!digit()) fail_at("invalid number", pos_ + 1);
  };
  need_digit();
  if (text_[pos_] == '0') {
    ++pos_;
    // A zero may not be followed by another digit, so 01 is refused while 0.1 passes.
    if (digit()) fail_at("invalid number", pos_ + 1);
  } else {
    while (digit()) ++pos_;
  }
  if (pos_ < text_.size() && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    need_digit();
    while (digit()) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    need_digit();
    while (digit()) ++pos_;
  }
  return {text_.substr(start, pos_ - start), integral};
}

namespace {
// Parses a token of scan_number as a double; nullopt when it overflows.
std::optional<double> token_to_double(std::string_view token) {
  double v = 0;
  auto r = std::from_chars(token.data(), token.data() + token.size(), v);
  if (r.ec == std::errc()) return v;
  // from_chars reports overflow and underflow alike, so strtod, which needs a terminated copy,
  // tells them apart: 1e-400 becomes 0 and 1e400 is refused.
  std::string copy(token);
  v = std::strtod(copy.c_str(), nullptr);  // underflow gives 0, overflow infinity
  if (std::isinf(v)) return std::nullopt;
  return v;
}

struct Integer {
  bool negative;
  std::uint64_t magnitude;
  bool fits;  // within 64 bits (u64 for positive, i64 for negative)
};

Integer token_to_integer(std::string_view token) {
  bool negative = token.front() == '-';
  std::uint64_t m = 0;
  // Adding the bool skips the minus sign. The magnitude is read unsigned so that the lowest signed
  // value, whose magnitude is 2^63, still fits.
  auto r = std::from_chars(token.data() + negative, token.data() + token.size(), m);
  bool fits = r.ec == std::errc() && (!negative || m <= (std::uint64_t{1} << 63));
  return {negative, m, fits};
}

std::string integer_text(const Integer& i) {
  std::string s = i.negative && i.magnitude ? "-" : "";
  s += std::to_string(i.magnitude);
  return s;
}
}  // namespace

// Names the value at the cursor for a refusal. Scalars are consumed and checked on the way, so a
// malformed one raises its own error instead; containers are only named.
std::string Reader::describe_found() {
  char c = peek();
  switch (c) {
    case 'n':
      take_null();
      return "null";
    case 't':
      ++pos_;
      expect_literal("rue");
      return "boolean `true`";
    case 'f':
      ++pos_;
      expect_literal("alse");
      return "boolean `false`";
    case '"': {
      std::string s;
      scan_string(&s);
      return "string " + debug_quoted(s);
    }
    case '[':
      return "sequence";
    case '{':
      return "map";
    case '\0':
      // A NUL byte inside the text also arrives here and goes on to be refused as no value.
      if (pos_ >= text_.size()) fail_at("EOF while parsing a value", pos_);
      [[fallthrough]];
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n = scan_number();
        if (n.integral) {
          Integer i = token_to_integer(n.token);
          // An integer beyond 64 bits isn't returned here and is described as a floating point
          // number below.
          if (i.fits) return "integer `" + integer_text(i) + "`";
        }
        auto d = token_to_double(n.token);
        if (!d) fail_at("number out of range", pos_);
        return "floating point `" + real_text(*d) + "`";
      }
      fail_at("expected value", pos_ + 1);
  }
}

void Reader::invalid_type(std::string_view expected) {
  char c = peek();
  // Noted before describe_found moves the cursor past a scalar. The refusal points at a scalar's
  // end but at a container's opening bracket.
  std::size_t at = pos_;
  std::string found = describe_found();
  // Containers are not consumed: the refusal points at their bracket.
  std::size_t end = (c == '[' || c == '{') ? at + 1 : pos_;
  fail_at("invalid type: " + found + ", expected " + std::string(expected), end);
}

void Reader::invalid_length(std::size_t n, std::string_view expected) {
  fail("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

bool Reader::read_bool(std::string_view expected) {
  char c = peek();
  if (c == 't') {
    ++pos_;
    expect_literal("rue");
    return true;
  }
  if (c == 'f') {
    ++pos_;
    expect_literal("alse");
    return false;
  }
  invalid_type(expected);
}

std::string Reader::read_string(std::string_view expected) {
  if (peek() != '"') invalid_type(expected);
  std::string s;
  scan_string(&s);
  return s;
}

std::int64_t Reader::read_signed(std::int64_t lo, std::int64_t hi, std::string_view expected) {
  char c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) invalid_type(expected);
  std::size_t at = pos_;
  Number n = scan_number();
  if (n.integral) {
    Integer i = token_to_integer(n.token);
    if (i.fits) {
      // The bound is built as -(lo + 1) + 1 because negating the lowest 64-bit value would
      // overflow. With lo = -128 it is 127 + 1 = 128; with lo = 0 it wraps to 0, which admits only
      // -0.
      bool in_range = i.negative ? i.magnitude <= std::uint64_t(-(lo + 1)) + 1
                                 : i.magnitude <= static_cast<std::uint64_t>(hi);
      if (!in_range) {
        fail("invalid value: integer `" + integer_text(i) + "`, expected " + std::string(expected));
      }
      // Subtracting from 0 wraps to the two's complement, so the magnitude 2^63 becomes the lowest
      // value without overflow.
      return i.negative ? static_cast<std::int64_t>(0 - i.magnitude) : static_cast<std::int64_t>(i.magnitude);
    }
  }
  // Fractions, exponents and integers beyond 64 bits get here. The cursor goes back to the start
  // of the number because invalid_type reads it again to describe it.
  pos_ = at;
  invalid_type(expected);
}

std::uint64_t Reader::read_unsigned(std::uint64_t hi, std::string_view expected) {
  char c = peek();
  if (c != '-' && !(c >= '0' && c <= '9')) invalid_type(expected);
  std::size_t at = pos_;
  Number n = scan_number();
  if (n.integral) {
    Integer i = token_to_integer(n.token);
    if (i.fits) {
      // -0 counts as 0 and is accepted; other negative numbers are out of range.
      if ((i.negative && i.magnitude != 0) || i.magnitude > hi) {
        fail("invalid value: integer `" + integer_text(i) + "`, expected " + std::string(expected));
      }
      return i.magnitude;
    }
  }
  pos_ = at;
  invalid_type(expected);
}

double Reader::read_real(std::string_view expected) {
  char c = peek();
  // Without the option a null goes on to be refused as a wrong type. Whole numbers such as 5 are
  // accepted as reals.
  if (c == 'n' && options_.null_real_is_nan) {
    take_null();
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (c != '-' && !(c >= '0' && c <= '9')) invalid_type(expected);
  Number n = scan_number();
  auto d = token_to_double(n.token);
  if (!d) fail_at("number out of range", pos_);
  return *d;
}

// The caller has peeked the opening brace. The flag pushed here tells next_key that no comma is
// due yet, and next_key pops it at the closing brace.
void Reader::begin_object() {
  descend();
  ++pos_;
  first_.push_back(true);
}

// Leaves the cursor behind the colon, so the caller must read or skip exactly one value before the
// next call. At the closing brace it returns none and the object is finished, so it must not be
// called for it again.
std::optional<std::string> Reader::next_key() {
  char c = peek();
  if (pos_ >= text_.size()) fail_at("EOF while parsing an object", pos_);
  if (c == '}') {
    ++pos_;
    first_.pop_back();
    ascend();
    return std::nullopt;
  }
  if (!first_.back()) {
    if (c != ',') fail_at("expected `,` or `}`", pos_ + 1);
    ++pos_;
    c = peek();
    if (pos_ >= text_.size()) fail_at("EOF while parsing a value", pos_);
    // After a comma another key has to follow.
    if (c == '}') fail_at("trailing comma", pos_ + 1);
  }
  if (c != '"') fail_at("key must be a string", pos_ + 1);
  std::string key;
  scan_string(&key);
  key_end_ = pos_;
  if (peek() != ':') {
    if (pos_ >= text_.size()) fail_at("EOF while parsing an object", pos_);
    fail_at("expected `:`", pos_ + 1);
  }
  ++pos_;
  first_.back() = false;
  return key;
}

void Reader::begin_array() {
  descend();
  ++pos_;
  first_.push_back(true);
}

// Moves to the next element without consuming it; the caller must read or skip it before asking
// again. For "[,1]" it returns true on the first call, and reading the element then fails on the
// comma.
bool Reader::next_element() {
  char c = peek();
  if (pos_ >= text_.size()) fail_at("EOF while parsing a list", pos_);
  if (c == ']') {
    ++pos_;
    first_.pop_back();
    ascend();
    return false;
  }
  if (!first_.back()) {
    if (c != ',') fail_at("expected `,` or `]`", pos_ + 1);
    ++pos_;
    if (peek() == ']') fail_at("trailing comma", pos_ + 1);
  }
  first_.back() = false;
  return true;
}

// Called once the expected members have been read. A value source counts the surplus elements to
// report the real length: five where three were expected gives "invalid length 5". Text is refused
// at the first surplus element.
void Reader::end_fixed_array(std::size_t members) {
  if (source_ == Source::value) {
    std::size_t n = members;
    while (next_element()) {
      skip_value();
      ++n;
    }
    if (n > members) fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    return;
  }
  char c = peek();
  if (c == ']') {
    ++pos_;
    first_.pop_back();
    ascend();
    return;
  }
  if (pos_ >= text_.size()) fail_at("EOF while parsing a list", pos_);
  if (c == ',') {
    ++pos_;
    if (peek() == ']') fail_at("trailing comma", pos_ + 1);
  }
  fail_at("trailing characters", pos_ + 1);
}

// The skipped value must still be well-formed. Recursion is bounded by max_depth unless deep_skip
// chooses the loop that doesn't recurse.
void Reader::skip_value() {
  if (options_.deep_skip) {
    skip_any_depth();
    return;
  }
  char c = peek();
  switch (c) {
    case '{':
      begin_object();
      while (next_key()) skip_value();
      return;
    case '[':
      begin_array();
      while (next_element()) skip_value();
      return;
    case '"':
      scan_string(nullptr);
      return;
    default:
      // Called only to consume and check a scalar; its description is dropped. A number too large
      // for a double is refused even here.
      describe_found();
  }
}

void Reader::skip_any_depth() {
  // One byte per open container, so a value nested a million deep costs a megabyte, not the stack.
  std::string open;
  for (;;) {
    char c = peek();
    if (c == '{' || c == '[') {
      // Raised directly, because descend would refuse the container past max_depth. next_key and
      // next_element bring it down again at the closing bracket.
      ++depth_;
      ++pos_;
      first_.push_back(true);
      open += c;
    } else if (c == '"') {
      scan_string(nullptr);
    } else {
      describe_found();
    }
    // After a value or an opening bracket, closes containers until one has another member, which
    // the outer loop then reads. In [[1],2] the inner array ends after 1 and is popped, and the
    // outer one goes on to 2. An empty `open` means that the skipped value is complete.
    for (;;) {
      if (open.empty()) return;
      bool more = open.back() == '{' ? next_key().has_value() : next_element();
      if (more) break;
      open.pop_back();
    }
  }
}

// Builds a tree of whatever follows, recursing once for each open container within max_depth.
nlohmann::ordered_json Reader::read_any() {
  char c = peek();
  switch (c) {
    case '{': {
      // A key that occurs twice keeps its first place and takes the later value.
      auto obj = nlohmann::ordered_json::object();
      begin_object();
      while (auto k = next_key()) obj[*k] = read_any();
      return obj;
    }
    case '[': {
      auto arr = nlohmann::ordered_json::array();
      begin_array();
      while (next_element()) arr.push_back(read_any());
      return arr;
    }
    case '"': {
      std::string s;
      scan_string(&s);
      return s;
    }
    case 'n':
      take_null();
      return nullptr;
    case 't':
    case 'f':
      return read_bool("a boolean");
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n = scan_number();
        if (n.integral) {
          Integer i = token_to_integer(n.token);
          if (i.fits) {
            // Integers without a sign are stored as unsigned and those with one as signed.
            // Integers beyond 64 bits go on to become doubles, which may round them.
            if (!i.negative) return i.magnitude;
            return static_cast<std::int64_t>(0 - i.magnitude);
          }
        }
        auto d = token_to_double(n.token);
        if (!d) fail_at("number out of range", pos_);
        return *d;
      }
      if (pos_ >= text_.size()) fail_at("EOF while parsing a value", pos_);
      fail_at("expected value", pos_ + 1);
  }
}

nlohmann::ordered_json parse(std::string_view text) {
  Reader r(text);
  auto v = r.read_any();
  // Without this, text after the first value would pass unnoticed.
  r.finish();
  return v;
}

namespace detail {
// Words the accepted names for a refusal, each in backquotes: two are joined by "or", and three or
// more are listed after "one of".
std::string enum_expectation(const std::string_view* names, std::size_t count) {
  auto tick = [](std::string_view n) {
    std::string s(1, '`');
    s += n;
    s += '`';
    return s;
  };
  if (count == 0) return "there are no variants";
  if (count == 1) return tick(names[0]);
  if (count == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string s = "one of ";
  for (std::size_t i = 0; i < count; ++i) s += (i ? ", " : "") + tick(names[i]);
  return s;
}

std::string counted_name(std::string_view name, std::size_t members) {
  return std::string(name) + " with " + std::to_string(members) + (members == 1 ? " element" : " elements");
}
}  // namespace detail

}  // namespace tbn::rec
