/*
 * Turns bytes into base64 text in one pass: whole groups of three bytes become four characters,
 * and one or two left-over bytes are finished after the loop.
 */
#include "core/base64.h"

namespace tbn {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Filled with '=' first, so the padding is whatever the tail leaves unwritten: 4 bytes give (4 +
  // 2) / 3 * 4 = 8 characters, the last two still '='.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  std::size_t at = 0;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out[at++] = alphabet[v >> 18];
    out[at++] = alphabet[(v >> 12) & 63];
    out[at++] = alphabet[(v >> 6) & 63];
    out[at++] = alphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (rest > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    out[at++] = alphabet[v >> 18];
    out[at++] = alphabet[(v >> 12) & 63];
    if (rest > 1) out[at] = alphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace tbn
