// SimConnect's own protocol (version 4) as bytes: the request packets the program's client sends,
// the framing of what the simulator sends back, and the wait for the answer to the Open. No pipe
// here, so every packet can be checked as bytes. Everything on the wire is little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/simconnect_api.h"

namespace tbn::simconnect::wire {

inline constexpr std::uint32_t kProtocolVersion = 4;
inline constexpr std::size_t kPacketHeader = 16;
// Bounds of a received message's size; anything outside can't be a message.
inline constexpr std::uint32_t kSmallestMessage = 12;
inline constexpr std::uint32_t kLargestMessage = 0x100000;
// The most one read takes from the pipe.
inline constexpr std::size_t kReadChunk = 65536;
inline constexpr std::string_view kClientName = "Tailbeacon";

// A request's packet type is this plus its id.
inline constexpr std::uint32_t kRequestBase = 0xF0000000;
enum class Request : std::uint32_t {
  open = 0x01,
  map_client_event_to_sim_event = 0x04,
  transmit_client_event = 0x05,
  add_client_event_to_notification_group = 0x07,
  set_notification_group_priority = 0x09,
  add_to_data_definition = 0x0C,
  request_data_on_sim_object = 0x0E,
  subscribe_to_system_event = 0x17,
};

using Packet = std::vector<std::uint8_t>;

// The request packets, with size and packet id left zero until `stamp`.
Packet open_packet(std::string_view client_name);
Packet map_client_event_packet(std::uint32_t event, std::string_view sim_event);
Packet transmit_pause_packet(PauseCommand command);
Packet add_client_event_to_group_packet(std::uint32_t group, std::uint32_t event);
Packet set_group_priority_packet(std::uint32_t group, std::uint32_t priority);
Packet add_to_data_definition_packet(std::uint32_t definition, std::string_view datum,
                                     std::optional<std::string_view> units, std::uint32_t datum_type,
                                     std::uint32_t datum_id);
Packet request_data_packet(std::uint32_t id);
Packet subscribe_packet(std::uint32_t event, std::string_view system_event);

// Writes the packet's length and its id into its header, just before it goes out.
void stamp(Packet& packet, std::uint32_t packet_id);

// The packet ids handed out: a packet that was not sent uses up no number.
class SendCounter {
 public:
  std::uint32_t next() const { return last_ + 1; }
  void sent(std::uint32_t id) { last_ = id; }
  std::uint32_t last() const { return last_; }

 private:
  std::uint32_t last_ = 0;
};

// The received byte stream cut into messages, each framed by its own size word. Fed only while it
// `wants_bytes`, it never holds more than one message still coming and one read.
class Inbox {
 public:
  struct Impossible {
    std::uint32_t size;
  };
  // Bytes read from the pipe, appended at the end; the message handed out last is let go first.
  void append(std::span<const std::uint8_t> bytes);
  // Drops the message handed out last, then hands out the next whole one: none while it is
  // incomplete. A size outside the bounds sets `impossible` and stops the inbox for good.
  std::optional<std::span<const std::uint8_t>> next();
  // Whether a read is due: what follows the message handed out last is no whole message yet.
  bool wants_bytes() const;
  const std::optional<Impossible>& impossible() const { return impossible_; }
  // The bytes not handed out yet.
  std::size_t buffered() const { return buffer_.size() - start_ - handed_out_; }

 private:
  std::span<const std::uint8_t> rest() const;

  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;  // where the message handed out last begins
  std::size_t handed_out_ = 0;
  std::optional<Impossible> impossible_;
};
// The most an inbox fed that way holds.
inline constexpr std::size_t kMostBuffered = kLargestMessage + kReadChunk;

// "a message of {} bytes": what the client logs before giving up on an impossible size.
std::string impossible_size_text(std::uint32_t size);

// The wait for the simulator's answer to the Open: the messages are kept for the session to
// replay, and the exceptions heard meanwhile end up in the reason when no answer comes. A real
// simulator says little before its answer, so messages beyond `kOpenWaitKept` bytes are dropped
// and exceptions beyond `kOpenWaitNames` only counted; the answer itself is always kept.
class OpenWait {
 public:
  enum class Outcome { waiting, answered, quit };
  Outcome take(std::span<const std::uint8_t> message);
  std::vector<std::vector<std::uint8_t>> take_messages() { return std::move(messages_); }
  // Why there was no answer: the pipe closed (`closed`), or `seconds` passed.
  std::string failure(bool closed, int seconds) const;
  std::size_t kept_bytes() const { return kept_bytes_; }

 private:
  void keep(std::span<const std::uint8_t> message);

  std::vector<std::vector<std::uint8_t>> messages_;
  std::size_t kept_bytes_ = 0;
  std::vector<std::string> exceptions_;
  std::size_t exceptions_untold_ = 0;
};
inline constexpr std::size_t kOpenWaitKept = 64 * 1024;
inline constexpr std::size_t kOpenWaitNames = 16;

inline constexpr int kOpenWaitSeconds = 5;

}  // namespace tbn::simconnect::wire
