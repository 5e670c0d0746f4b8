// Arbitrary bytes to the JPEG reader under small limits, whole and at a DCT scale.
#include "picture_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tbn::fuzzing::decode_one(tbn::picture::Format::jpeg, data, size);
}
