// The numbers of SimConnect the program uses with either client: message ids, where the words of
// the received messages lie, datum types and the argument values of its requests. Every received
// message is a run of 32-bit little-endian words led by its size, protocol version and id.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tbn::simconnect {

enum class MessageId : std::uint32_t {
  exception = 1,
  open = 2,
  quit = 3,
  event = 4,
  event_frame = 7,
  simobject_data = 8,
};

// Byte offsets in a received message.
namespace at {
inline constexpr std::size_t size = 0;
inline constexpr std::size_t version = 4;
inline constexpr std::size_t id = 8;
inline constexpr std::size_t header_end = 12;

inline constexpr std::size_t exception_code = 12;
inline constexpr std::size_t exception_send_id = 16;
inline constexpr std::size_t exception_index = 20;

inline constexpr std::size_t open_application_name = 12;
inline constexpr std::size_t open_application_version = 268;  // major, minor, build major, build minor
inline constexpr std::size_t open_simconnect_version = 284;   // the same four

inline constexpr std::size_t event_id = 16;
inline constexpr std::size_t event_data = 20;
inline constexpr std::size_t frame_sim_speed = 28;

inline constexpr std::size_t data_request_id = 12;
inline constexpr std::size_t data_define_count = 36;
inline constexpr std::size_t data_first_datum = 40;
}  // namespace at

// A text field of a received message or a request.
inline constexpr std::size_t kTextField = 256;

enum class DatumType : std::uint32_t { float64 = 4, string256 = 9 };

// The program's own ids: its data definitions, each asked for under a request id of the same
// number, its events and its notification group.
inline constexpr std::uint32_t kNumbersDefinition = 1;
inline constexpr std::uint32_t kTextsDefinition = 2;
namespace event {
inline constexpr std::uint32_t sim = 1;
inline constexpr std::uint32_t pause = 2;
inline constexpr std::uint32_t pause_ex1 = 3;
inline constexpr std::uint32_t pause_set = 4;
inline constexpr std::uint32_t pause_toggle = 5;
inline constexpr std::uint32_t pause_off = 6;
inline constexpr std::uint32_t frame = 7;
}  // namespace event
inline constexpr std::uint32_t kPauseKeyGroup = 1;
// SimConnect's highest priority; also what a client event is sent with, as a group.
inline constexpr std::uint32_t kHighestPriority = 1;

// Argument values of the requests.
inline constexpr std::uint32_t kUserAircraft = 0;
inline constexpr std::uint32_t kPeriodOnce = 1;
inline constexpr std::uint32_t kDataTagged = 2;
inline constexpr std::uint32_t kGroupIsPriority = 0x10;

// The 32-bit word at `offset`; none when the message ends before it does.
inline std::optional<std::uint32_t> word_at(std::span<const std::uint8_t> message, std::size_t offset) {
  if (message.size() < offset || message.size() - offset < 4) return std::nullopt;
  return static_cast<std::uint32_t>(message[offset]) | static_cast<std::uint32_t>(message[offset + 1]) << 8 |
         static_cast<std::uint32_t>(message[offset + 2]) << 16 |
         static_cast<std::uint32_t>(message[offset + 3]) << 24;
}

// The same read as 0 past the message's end; the reals as their bits.
inline std::uint32_t word_or_zero(std::span<const std::uint8_t> message, std::size_t offset) {
  return word_at(message, offset).value_or(0);
}
inline float real32_or_zero(std::span<const std::uint8_t> message, std::size_t offset) {
  return std::bit_cast<float>(word_or_zero(message, offset));
}
inline double real64_or_zero(std::span<const std::uint8_t> message, std::size_t offset) {
  const std::uint64_t low = word_or_zero(message, offset);
  const std::uint64_t high = word_or_zero(message, offset + 4);
  return std::bit_cast<double>(high << 32 | low);
}

}  // namespace tbn::simconnect
