// The record encoding: a strict JSON reader and an exact JSON writer that every stored or sent record
// goes through. A record declares its members once (see `describe` below); reading and writing follow
// from that declaration, so every record gets the same refusals and the same byte-exact output.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace tbn::rec {

// A failed read. The text names the first fault and, when read from text, where the reader stopped.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------------------------
// Writing

enum class Style { compact, pretty };

class Writer {
 public:
  explicit Writer(std::string& out, Style style = Style::compact) : out_(out), style_(style) {}

  void null() {
    separate();
    out_ += "null";
  }
  void boolean(bool v) {
    separate();
    out_ += v ? "true" : "false";
  }
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void real(double v);  // a value that is not finite is written as null
  void string(std::string_view v);

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view k);
  // A key known to need no escaping (a record's own member keys).
  void plain_key(std::string_view k);

  void value(const nlohmann::json& v);
  void value(const nlohmann::ordered_json& v);

 private:
  void separate();
  void open(char bracket);
  void close(char bracket);
  void newline_indent();
  // Makes room for at most `most` more bytes and gives where they go; the caller trims with resize.
  char* grow(std::size_t most);

  std::string& out_;
  Style style_;
  // Per open bracket: whether it holds an element yet. A key sets after_key_ so that its value is
  // written on the same line.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

// Appends the shortest decimal that reads back to v, always with a decimal point or an exponent
// (1.0, 0.001, 1e16, 1.5e-7); not finite gives null.
void append_real(std::string& out, double v);
// Appends v as a JSON string: only the quotation mark, backslash and U+0000..U+001F are escaped.
void append_string(std::string& out, std::string_view v);

// ---------------------------------------------------------------------------------------------
// Reading

enum class Source {
  text,   // errors name line and column; an array too long is "trailing characters"
  value,  // read from a JSON value: no position; an array too long names its length
};

struct ReadOptions {
  // A real member given null reads as not-a-number, so that a record written with a non-finite
  // real (written as null) reads back.
  bool null_real_is_nan = true;
  // Values passed over (unknown members) may nest to any depth and are skipped without recursion;
  // otherwise they count towards the depth limit like values read.
  bool deep_skip = false;
};

class Reader {
 public:
  explicit Reader(std::string_view text, Source source = Source::text, ReadOptions options = {})
      : text_(text), source_(source), options_(options) {}

  // The next byte that is not white space, or 0 at the end. Consumes nothing else.
  char peek();
  // Fails unless only white space remains.
  void finish();

  bool take_null();  // consumes null when it is next
  bool read_bool(std::string_view expected);
  std::string read_string(std::string_view expected);
  std::int64_t read_signed(std::int64_t lo, std::int64_t hi, std::string_view expected);
  std::uint64_t read_unsigned(std::uint64_t hi, std::string_view expected);
  double read_real(std::string_view expected);
  nlohmann::ordered_json read_any();
  void skip_value();

  // Objects: begin_object consumes "{"; next_key gives the next key, or nullopt after consuming "}".
  void begin_object();
  std::optional<std::string> next_key();
  // Arrays: begin_array consumes "["; next_element says whether another element follows, consuming
  // "]" when not.
  void begin_array();
  bool next_element();
  // After a record read from an array has taken all its members: the closing bracket, or the
  // too-long refusal.
  void end_fixed_array(std::size_t members);
  Source source() const { return source_; }
  const ReadOptions& options() const { return options_; }
  // Where the next value starts, after white space; with seek, a value passed over can be read later
  // at the same depth, its refusals pointing into it.
  std::size_t offset() {
    skip_ws();
    return pos_;
  }
  void seek(std::size_t offset) { pos_ = offset; }

  // Refusals. Each throws Error with the position appended when reading text.
  [[noreturn]] void fail(std::string message);
  // A refusal that points just after the key last read.
  [[noreturn]] void fail_at_key(std::string message);
  // Consumes the value at hand to describe what was found: "invalid type: <found>, expected <what>".
  [[noreturn]] void invalid_type(std::string_view expected);
  [[noreturn]] void invalid_length(std::size_t n, std::string_view expected);

 private:
  void skip_ws() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
      ++pos_;
    }
  }
  [[noreturn]] void fail_at(std::string message, std::size_t end);
  void descend();
  void ascend() { --depth_; }
  void expect_literal(std::string_view rest);
  void skip_any_depth();
  void scan_string(std::string* out);
  struct Number {
    std::string_view token;
    bool integral;
  };
  Number scan_number();
  std::string describe_found();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t key_end_ = 0;
  int depth_ = 0;
  // After a key inside an object: true while the comma before the next key has not been read.
  std::vector<bool> first_;
  Source source_;
  ReadOptions options_;
};

// ---------------------------------------------------------------------------------------------
// Declaring records

enum Flags : unsigned {
  none = 0,
  defaulted = 1,  // missing: keeps the value the record's default construction gives it
  skip = 2,       // written only when present, non-empty or true
};

template <class Owner, class T>
struct Member {
  std::string_view key;
  T Owner::*ptr;
  unsigned flags = none;
  std::string_view alias = {};  // a second key also read (never written)
};

template <class Owner, class T>
constexpr Member<Owner, T> member(std::string_view key, T Owner::*ptr, unsigned flags = none,
                                  std::string_view alias = {}) {
  return {key, ptr, flags, alias};
}

template <class... M>
struct Description {
  std::string_view name;
  std::tuple<M...> members;
};

// A record declares itself with a static member function:
//   static constexpr auto describe() {
//     return rec::record("Place", rec::member("code", &Place::code), ...);
//   }
template <class... M>
constexpr Description<M...> record(std::string_view name, M... members) {
  return {name, std::tuple<M...>{members...}};
}

template <class T>
concept Described = requires { T::describe(); };

// A name-only enum declares its names, in the order of its variants (0, 1, ...), with an
// `enum_names` function found by argument-dependent lookup:
//   constexpr std::array<std::string_view, 3> enum_names(Kind) { return {"a", "b", "c"}; }
template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) { enum_names(e); };

// Codec<T>: how one kind of value is written and read. Specialise it for a kind with its own form.
template <class T, class = void>
struct Codec;

namespace detail {
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
bool is_empty(const T& v) {
  if constexpr (is_optional<T>::value) {
    return !v.has_value();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !v;
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

constexpr bool plain(std::string_view key) {
  for (char c : key) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::string enum_expectation(const std::string_view* names, std::size_t count);
std::string counted_name(std::string_view name, std::size_t members);
}  // namespace detail

template <>
struct Codec<bool> {
  static std::string expecting() { return "a boolean"; }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static void read(Reader& r, bool& v) { v = r.read_bool(expecting()); }
};

template <>
struct Codec<std::string> {
  static std::string expecting() { return "a string"; }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static void read(Reader& r, std::string& v) { v = r.read_string(expecting()); }
};

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string expecting() { return (std::is_signed_v<T> ? "i" : "u") + std::to_string(sizeof(T) * 8); }
  static void write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.integer(v);
    } else {
      w.unsigned_integer(v);
    }
  }
  static void read(Reader& r, T& v) {
    if constexpr (std::is_signed_v<T>) {
      v = static_cast<T>(
          r.read_signed(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), expecting()));
    } else {
      v = static_cast<T>(r.read_unsigned(std::numeric_limits<T>::max(), expecting()));
    }
  }
};

template <>
struct Codec<double> {
  static std::string expecting() { return "f64"; }
  static void write(Writer& w, double v) { w.real(v); }
  static void read(Reader& r, double& v) { v = r.read_real(expecting()); }
};

template <>
struct Codec<float> {
  static std::string expecting() { return "f32"; }
  static void write(Writer& w, float v) { w.real(v); }
  static void read(Reader& r, float& v) { v = static_cast<float>(r.read_real(expecting())); }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::string expecting() { return Codec<T>::expecting(); }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static void read(Reader& r, std::optional<T>& v) {
    if (r.take_null()) {
      v.reset();
      return;
    }
    T inner{};
    Codec<T>::read(r, inner);
    v = std::move(inner);
  }
};

template <class T, class A>
struct Codec<std::vector<T, A>> {
  static std::string expecting() { return "a sequence"; }
  static void write(Writer& w, const std::vector<T, A>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static void read(Reader& r, std::vector<T, A>& v) {
    if (r.peek() != '[') r.invalid_type(expecting());
    v.clear();
    r.begin_array();
    while (r.next_element()) Codec<T>::read(r, v.emplace_back());
  }
};

// A fixed tuple of N values of one kind, as a JSON array of exactly N.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static std::string expecting() { return "a tuple of size " + std::to_string(N); }
  static void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static void read(Reader& r, std::array<T, N>& v) {
    if (r.peek() != '[') r.invalid_type(expecting());
    r.begin_array();
    for (std::size_t i = 0; i < N; ++i) {
      if (!r.next_element()) r.invalid_length(i, expecting());
      Codec<T>::read(r, v[i]);
    }
    r.end_fixed_array(N);
  }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static std::string expecting() { return "a map"; }
  static void write(Writer& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<T>::write(w, e);
    }
    w.end_object();
  }
  static void read(Reader& r, std::map<std::string, T>& v) {
    if (r.peek() != '{') r.invalid_type(expecting());
    v.clear();
    r.begin_object();
    while (auto k = r.next_key()) Codec<T>::read(r, v[std::move(*k)]);
  }
};

template <class J>
struct Codec<J, std::enable_if_t<std::is_same_v<J, nlohmann::json> || std::is_same_v<J, nlohmann::ordered_json>>> {
  static std::string expecting() { return "any valid JSON value"; }
  static void write(Writer& w, const J& v) { w.value(v); }
  static void read(Reader& r, J& v) { v = r.read_any(); }
};

template <NamedEnum E>
struct Codec<E> {
  static constexpr auto names = enum_names(E{});
  static std::string expecting() { return "variant identifier"; }
  static void write(Writer& w, E v) { w.string(names[static_cast<std::size_t>(v)]); }
  static void read(Reader& r, E& v) {
    if (r.peek() != '"') r.invalid_type(expecting());
    std::string name = r.read_string(expecting());
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        v = static_cast<E>(i);
        return;
      }
    }
    r.fail("unknown variant `" + name + "`, expected " + detail::enum_expectation(names.data(), names.size()));
  }
};

template <Described T>
struct Codec<T> {
  static constexpr auto desc = T::describe();
  static constexpr std::size_t count = std::tuple_size_v<decltype(desc.members)>;
  static_assert(std::apply([](const auto&... m) { return (detail::plain(m.key) && ...); }, desc.members),
                "member keys are written without escaping");

  static constexpr bool all_defaulted() {
    return std::apply([](const auto&... m) { return ((m.flags & defaulted) && ...); }, desc.members);
  }

  static std::string expecting() { return "struct " + std::string(desc.name); }

  static void write(Writer& w, const T& v) {
    w.begin_object();
    std::apply([&](const auto&... m) { (write_member(w, v, m), ...); }, desc.members);
    w.end_object();
  }

  static void read(Reader& r, T& v) {
    char c = r.peek();
    if (c == '{') {
      read_object(r, v);
    } else if (c == '[') {
      read_array(r, v);
    } else {
      r.invalid_type(expecting());
    }
  }

 private:
  template <class M>
  static void write_member(Writer& w, const T& v, const M& m) {
    const auto& field = v.*(m.ptr);
    if ((m.flags & skip) && detail::is_empty(field)) return;
    w.plain_key(m.key);
    Codec<std::remove_cvref_t<decltype(field)>>::write(w, field);
  }

  template <std::size_t I>
  static void read_member(Reader& r, T& v) {
    const auto& m = std::get<I>(desc.members);
    auto& field = v.*(m.ptr);
    Codec<std::remove_cvref_t<decltype(field)>>::read(r, field);
  }

  template <std::size_t... I>
  static constexpr auto member_readers(std::index_sequence<I...>) {
    return std::array<void (*)(Reader&, T&), count>{&read_member<I>...};
  }
  static constexpr auto readers = member_readers(std::make_index_sequence<count>{});

  template <std::size_t... I>
  static constexpr auto member_keys(std::index_sequence<I...>) {
    return std::array<std::string_view, count>{std::get<I>(desc.members).key...};
  }
  static constexpr auto keys = member_keys(std::make_index_sequence<count>{});

  template <std::size_t... I>
  static constexpr auto member_aliases(std::index_sequence<I...>) {
    return std::array<std::string_view, count>{std::get<I>(desc.members).alias...};
  }
  static constexpr auto aliases = member_aliases(std::make_index_sequence<count>{});

  template <std::size_t... I>
  static constexpr auto member_flags(std::index_sequence<I...>) {
    return std::array<unsigned, count>{std::get<I>(desc.members).flags...};
  }
  static constexpr auto flags = member_flags(std::make_index_sequence<count>{});

  template <std::size_t... I>
  static constexpr auto member_optional(std::index_sequence<I...>) {
    return std::array<bool, count>{detail::is_optional<
        std::remove_cvref_t<decltype(std::declval<T&>().*(std::get<I>(desc.members).ptr))>>::value...};
  }
  static constexpr auto optional = member_optional(std::make_index_sequence<count>{});

  static std::size_t find(std::string_view key) {
    for (std::size_t i = 0; i < count; ++i) {
      if (keys[i] == key || (!aliases[i].empty() && aliases[i] == key)) return i;
    }
    return count;
  }

  static void read_object(Reader& r, T& v) {
    v = T{};
    std::array<bool, count> seen{};
    r.begin_object();
    while (auto key = r.next_key()) {
      std::size_t i = find(*key);
      if (i == count) {
        r.skip_value();
        continue;
      }
      if (seen[i]) r.fail_at_key("duplicate field `" + *key + "`");
      seen[i] = true;
      readers[i](r, v);
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!seen[i] && !(flags[i] & defaulted) && !optional[i]) {
        r.fail("missing field `" + std::string(keys[i]) + "`");
      }
    }
  }

  static void read_array(Reader& r, T& v) {
    v = T{};
    r.begin_array();
    std::size_t i = 0;
    for (; i < count; ++i) {
      if (!r.next_element()) break;
      readers[i](r, v);
    }
    if (i < count) {
      for (std::size_t j = i; j < count; ++j) {
        if (!(flags[j] & defaulted)) r.invalid_length(i, detail::counted_name(expecting(), count));
      }
      return;
    }
    r.end_fixed_array(count);
  }
};

// ---------------------------------------------------------------------------------------------
// Entry points

template <class T>
void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}

template <class T>
std::string to_text(const T& v, Style style = Style::compact) {
  std::string out;
  out.reserve(128);
  Writer w(out, style);
  Codec<T>::write(w, v);
  return out;
}

template <class T>
void append_text(std::string& out, const T& v, Style style = Style::compact) {
  Writer w(out, style);
  Codec<T>::write(w, v);
}

template <class T>
T read_text(std::string_view text, ReadOptions options = {}) {
  Reader r(text, Source::text, options);
  T v{};
  Codec<T>::read(r, v);
  r.finish();
  return v;
}

// The value form: members keyed in the byte order of their keys when written out.
template <class T>
nlohmann::json to_value(const T& v) {
  return nlohmann::json::parse(to_text(v));
}

template <class T, class J>
T read_value(const J& value, ReadOptions options = {}) {
  std::string text;
  Writer w(text);
  w.value(value);
  Reader r(text, Source::value, options);
  T v{};
  Codec<T>::read(r, v);
  r.finish();
  return v;
}

// Strict parse of any JSON text into a value (duplicate keys: the last wins, as for plain values).
nlohmann::ordered_json parse(std::string_view text);

}  // namespace tbn::rec
