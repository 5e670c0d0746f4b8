// Arbitrary bytes as the screenshots' index.json and screenshots.json: each must refuse or read,
// never crash, and what reads must write and read back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shots/shots.h"

namespace {

template <class T>
void round_trip(std::string_view text) {
  T first;
  try {
    first = tbn::rec::read_text<T>(text, tbn::shots::kShotReading);
  } catch (const tbn::rec::Error&) {
    return;
  }
  const std::string written = tbn::rec::to_text(first);
  if (tbn::rec::to_text(tbn::rec::read_text<T>(written, tbn::shots::kShotReading)) != written)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<tbn::shots::Index>(text);
  round_trip<tbn::shots::Settings>(text);
  return 0;
}
