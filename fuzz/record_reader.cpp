// Feeds arbitrary bytes to the strict record reader: it must refuse or read, never crash, and what it
// reads must write and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/record.h"

namespace {
// Runs one input through the strict reader by three routes: as a described record, as free-form
// JSON, and as a value parsed first and then read into the record. Fuzzed mixes numbers, text, an
// enum, a fixed array and nested records, so one input can reach many kinds of member. Refused
// input ends a route quietly; on the first two, input that was taken must survive a compact and a
// pretty rewrite.
enum class Kind { one, two, three };
constexpr std::array<std::string_view, 3> enum_names(Kind) { return {"one", "two", "three"}; }

struct Inner {
  std::string name;
  std::optional<double> value;
  static constexpr auto describe() {
    using namespace tbn::rec;
    return record("Inner", member("name", &Inner::name), member("value", &Inner::value));
  }
};

struct Fuzzed {
  std::uint32_t u = 0;
  std::int32_t i = 0;
  std::int64_t l = 0;
  double d = 0;
  bool b = false;
  std::string s;
  Kind k = Kind::one;
  std::vector<Inner> list;
  std::array<double, 2> pair{};
  std::optional<Inner> inner;
  nlohmann::ordered_json any;
  static constexpr auto describe() {
    using namespace tbn::rec;
    return record("Fuzzed", member("u", &Fuzzed::u, defaulted), member("i", &Fuzzed::i, defaulted),
                  member("l", &Fuzzed::l, defaulted), member("d", &Fuzzed::d, defaulted),
                  member("b", &Fuzzed::b, defaulted | skip), member("s", &Fuzzed::s, defaulted),
                  member("k", &Fuzzed::k, defaulted), member("list", &Fuzzed::list, defaulted | skip),
                  member("pair", &Fuzzed::pair, defaulted), member("inner", &Fuzzed::inner, defaulted),
                  member("any", &Fuzzed::any, defaulted));
  }
};

template <class T>
void round_trip(std::string_view text) {
  T first;
  try {
    first = tbn::rec::read_text<T>(text);
  } catch (const tbn::rec::Error&) {
    return;
  }
  std::string written = tbn::rec::to_text(first);
  // Stands outside the try, so if the reader refuses what the writer just produced, the Error
  // escapes and the fuzzer reports a crash. Comparing texts spares the types an equality operator.
  std::string again = tbn::rec::to_text(tbn::rec::read_text<T>(written));
  if (again != written) __builtin_trap();
  // The pretty form is read back but rewritten compact, so the two styles may differ in layout
  // alone.
  std::string pretty = tbn::rec::to_text(first, tbn::rec::Style::pretty);
  if (tbn::rec::to_text(tbn::rec::read_text<T>(pretty)) != written) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<Fuzzed>(text);
  round_trip<nlohmann::ordered_json>(text);
  try {
    tbn::rec::read_value<Fuzzed>(tbn::rec::parse(text));
  } catch (const tbn::rec::Error&) {
  }
  return 0;
}
