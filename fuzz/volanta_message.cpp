// Frames from whatever answers on Volanta's port, cut at NUL bytes, taken into one connection's
// memory with the flight rebuilt after each.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/helpers.h"
#include "transfer/volanta.h"

namespace {

// Feeds the frames that parse to a single memory, so later frames meet the state left by earlier
// ones. After each, the rebuilt flight is null or an object of fixed size, whose strings must be
// no longer than 120 characters: cutting them there may not change their byte length.
void check_text(const tbn::volanta::Json& value) {
  if (value.is_string() && tbn::take_chars(value.get_ref<const std::string&>(), 120).size() !=
                               value.get_ref<const std::string&>().size())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tbn::volanta::Memory memory;
  while (!input.empty()) {
    const std::size_t end = input.find('\0');
    const std::string_view frame = input.substr(0, end);
    // Without a NUL, end is npos and end + 1 would wrap to 0, handing back the same input forever.
    // With one, "ab", NUL, "c" gives "ab", then "c".
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    tbn::volanta::Json message;
    try {
      message = tbn::rec::parse(frame);
    } catch (const std::exception&) {
      continue;
    }
    if (auto answer = tbn::volanta::acknowledgement(message); answer && !answer->starts_with("{\"seq_id\":"))
      std::abort();
    tbn::volanta::read_overlay_message(memory, message);
    const auto flight = tbn::volanta::rebuild(memory);
    if (flight.is_null()) continue;
    if (!flight.is_object() || flight.size() != 19) std::abort();
    for (const auto& [key, value] : flight.items()) check_text(value);
    if (const auto& progress = flight.at("progress"); progress.is_number()) {
      const double p = progress.get<double>();
      // Negated so that NaN, which fails both comparisons, aborts too.
      if (!(p >= 0 && p <= 1)) std::abort();
    }
  }
  return 0;
}
