/*
 * Writes the requests and commands sent to X-Plane and reads its replies, byte by byte. The
 * layouts start with four letters and one more byte, and the numbers go through put_u32 and
 * get_u32. decode_reply checks the header and returns an RrefReply that only points into the
 * received bytes, so the buffer must outlive it and stay unchanged while pairs are read.
 */
#include "sim/xplane_wire.h"

#include <algorithm>
#include <bit>

namespace tbn::xplane {
namespace {

constexpr std::string_view kRref = "RREF";
constexpr std::string_view kCmnd = "CMND";
constexpr std::size_t kHeaderSize = 5;

// The wire is little-endian whatever the host is.
void put_u32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t get_u32(const std::uint8_t* in) {
  // Widened before shifting: a byte would otherwise become a signed int, and 0x80 or more shifted
  // by 24 would reach its sign bit.
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

}  // namespace

std::array<std::uint8_t, kSubscriptionSize> subscription_datagram(std::int32_t rate, std::int32_t index,
                                                                  std::string_view path) {
  // The zero fill supplies byte 4 and the padding after the path. The layout is 5 + 4 + 4 + 400 =
  // 413 bytes.
  std::array<std::uint8_t, kSubscriptionSize> out{};
  std::copy(kRref.begin(), kRref.end(), out.begin());
  put_u32(&out[5], static_cast<std::uint32_t>(rate));
  put_u32(&out[9], static_cast<std::uint32_t>(index));
  const std::string_view kept = path.substr(0, kPathSize);
  std::copy(kept.begin(), kept.end(), out.begin() + 13);
  return out;
}

std::string_view pause_command_path(bool resume) {
  return resume ? "sim/operation/pause_off" : "sim/operation/pause_on";
}

std::vector<std::uint8_t> pause_command_datagram(bool resume) {
  const std::string_view path = pause_command_path(resume);
  // The datagram ends with the path's last letter, with no closing zero: 5 + 22 = 27 bytes for
  // "sim/operation/pause_on".
  std::vector<std::uint8_t> out(kHeaderSize + path.size(), 0);
  std::copy(kCmnd.begin(), kCmnd.end(), out.begin());
  std::copy(path.begin(), path.end(), out.begin() + kHeaderSize);
  return out;
}

RrefPair RrefReply::operator[](std::size_t i) const {
  // Not checked against the end, so `i` must be below size().
  const std::uint8_t* pair = pairs_.data() + i * kPairSize;
  return {static_cast<std::int32_t>(get_u32(pair)), std::bit_cast<float>(get_u32(pair + 4))};
}

std::optional<RrefReply> decode_reply(std::span<const std::uint8_t> datagram) {
  // The length is tested first because the comparison reads four bytes.
  if (datagram.size() < kHeaderSize || !std::equal(kRref.begin(), kRref.end(), datagram.begin())) {
    return std::nullopt;
  }
  // Byte 4 is X-Plane's own and carries nothing for us.
  return RrefReply(datagram.subspan(kHeaderSize));
}

}  // namespace tbn::xplane
