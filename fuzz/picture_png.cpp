// Arbitrary bytes to the PNG reader under small limits.
#include "picture_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tbn::fuzzing::decode_one(tbn::picture::Format::png, data, size);
}
