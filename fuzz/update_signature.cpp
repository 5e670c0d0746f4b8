// Arbitrary bytes as a public key and as a signature file, each base64-encoded as they come: what
// reads as a signature carries its trusted comment without a line break, and checking it against a
// key made from the same bytes never passes a download it wasn't made for.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updates/update_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string encoded(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(encoded.size() - 1);
  for (const std::string_view given : {text, std::string_view(encoded)}) {
    const auto key = tbn::updates::read_public_key(given);
    const auto signature = tbn::updates::read_signature(given);
    if (!signature.ok()) continue;
    if (signature.value().trusted_comment.find('\n') != std::string::npos) std::abort();
    tbn::updates::signed_version(signature.value());
    if (key.ok()) {
      const tbn::app::Version running{0, 5, 1, "", ""};
      if (tbn::updates::verify_download(key.value(), signature.value(), "a download of its own", "9.9.9", running).ok())
        std::abort();
    }
  }
  return 0;
}
