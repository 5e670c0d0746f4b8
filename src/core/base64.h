// Standard base64 (RFC 4648's alphabet, "=" padding), for bytes that go out as JSON text.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tbn {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace tbn
