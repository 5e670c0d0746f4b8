/*
 * Builds the request packets for the pipe and cuts the received byte stream back into messages.
 * Every builder begins with start(), which leaves size and packet id at zero; stamp() has to fill
 * them in once the packet is complete. Received bytes go into Inbox::append and come out of next()
 * one whole message at a time, as views into the Inbox's own buffer. OpenWait judges the messages
 * that come before the simulator's open answer, keeps copies of them within a limit and words the
 * failure if the answer doesn't come.
 */
#include "sim/simconnect_wire.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "sim/simconnect_decode.h"
#include "sim/simconnect_types.h"

namespace tbn::simconnect::wire {

namespace {

// Lowest byte first whatever the machine's own order: 61259 is 0xEF4B and goes out as 4B EF 00 00.
void put_u32(Packet& packet, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) packet.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Overwrites in place, so the packet must already hold the four bytes at the offset; start() sees
// to that for both stamped words.
void write_u32(Packet& packet, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) packet[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// At most 255 bytes of the text, then zeros to the field's end: always at least one zero.
void put_text(Packet& packet, std::string_view text) {
  // The field is 256 bytes for any text, so what follows keeps its offset: a name of 5 bytes gets
  // 251 zeros.
  const std::size_t kept = std::min(text.size(), kTextField - 1);
  packet.insert(packet.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept));
  packet.insert(packet.end(), kTextField - kept, 0);
}

Packet start(Request request) {
  Packet packet;
  // Room for the longest packet, the data definition: header, two texts and four words.
  packet.reserve(kPacketHeader + 2 * kTextField + 16);
  put_u32(packet, 0);  // size, stamped when sent
  put_u32(packet, kProtocolVersion);
  put_u32(packet, kRequestBase + static_cast<std::uint32_t>(request));
  put_u32(packet, 0);  // packet id, stamped when sent
  return packet;
}

}  // namespace

Packet open_packet(std::string_view client_name) {
  Packet packet = start(Request::open);
  put_text(packet, client_name);
  put_u32(packet, 0);
  // The client presents itself as one of simulator version 10.0, build 61259.0.
  packet.insert(packet.end(), {0x00, 'X', 'S', 'F'});
  put_u32(packet, 10);
  put_u32(packet, 0);
  put_u32(packet, 61259);
  put_u32(packet, 0);
  return packet;
}

Packet map_client_event_packet(std::uint32_t event, std::string_view sim_event) {
  Packet packet = start(Request::map_client_event_to_sim_event);
  put_u32(packet, event);
  put_text(packet, sim_event);
  return packet;
}

// The event number means something to the simulator only after a map_client_event_packet has tied
// it to a simulator event. The last word says that the one before it is a priority and not a group
// id.
Packet transmit_pause_packet(PauseCommand command) {
  Packet packet = start(Request::transmit_client_event);
  put_u32(packet, kUserAircraft);
  put_u32(packet, event::pause_set);
  put_u32(packet, pause_command_value(command));
  put_u32(packet, kHighestPriority);
  put_u32(packet, kGroupIsPriority);
  return packet;
}

Packet add_client_event_to_group_packet(std::uint32_t group, std::uint32_t event) {
  Packet packet = start(Request::add_client_event_to_notification_group);
  put_u32(packet, group);
  put_u32(packet, event);
  put_u32(packet, 0);  // not maskable
  return packet;
}

Packet set_group_priority_packet(std::uint32_t group, std::uint32_t priority) {
  Packet packet = start(Request::set_notification_group_priority);
  put_u32(packet, group);
  put_u32(packet, priority);
  return packet;
}

Packet add_to_data_definition_packet(std::uint32_t definition, std::string_view datum,
                                     std::optional<std::string_view> units, std::uint32_t datum_type,
                                     std::uint32_t datum_id) {
  Packet packet = start(Request::add_to_data_definition);
  put_u32(packet, definition);
  put_text(packet, datum);
  // Missing units still fill a whole field of zeros, which keeps the datum type where the
  // simulator looks for it.
  put_text(packet, units.value_or(std::string_view{}));
  put_u32(packet, datum_type);
  put_u32(packet, std::bit_cast<std::uint32_t>(0.0f));  // epsilon
  put_u32(packet, datum_id);
  return packet;
}

Packet request_data_packet(std::uint32_t id) {
  Packet packet = start(Request::request_data_on_sim_object);
  put_u32(packet, id);
  put_u32(packet, id);  // each definition is asked for under a request id of its own number
  put_u32(packet, kUserAircraft);
  // One answer per request, so the session sets the pace by asking again.
  put_u32(packet, kPeriodOnce);
  // Tagged: each value in the answer carries the datum_id it was defined with, so it is known by
  // that and not by its position.
  put_u32(packet, kDataTagged);
  put_u32(packet, 0);  // origin
  put_u32(packet, 0);  // interval
  put_u32(packet, 0);  // limit
  return packet;
}

Packet subscribe_packet(std::uint32_t event, std::string_view system_event) {
  Packet packet = start(Request::subscribe_to_system_event);
  put_u32(packet, event);
  put_text(packet, system_event);
  return packet;
}

// Call it after the last field is in, since the size is taken from the packet as it stands.
void stamp(Packet& packet, std::uint32_t packet_id) {
  write_u32(packet, 0, static_cast<std::uint32_t>(packet.size()));
  write_u32(packet, 12, packet_id);
}

void Inbox::append(std::span<const std::uint8_t> bytes) {
  // Once the stream lost its framing nothing more is kept.
  if (impossible_) return;
  // Moves the bytes, so a span from next() or rest() is no longer valid after this. With start_ 40
  // and handed_out_ 24, the first 64 bytes go and the unread rest moves to the front.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + handed_out_));
  start_ = 0;
  handed_out_ = 0;
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> Inbox::rest() const {
  return std::span(buffer_).subspan(start_ + handed_out_);
}

bool Inbox::wants_bytes() const {
  if (impossible_) return false;
  const auto waiting = rest();
  const auto size = word_at(waiting, at::size);
  // True when next() would find no whole message: under 4 bytes, or a size of 40 with 24 there. An
  // impossible size gives false, so that next() gets to see it and record it.
  return !size || (*size >= kSmallestMessage && *size <= kLargestMessage && waiting.size() < *size);
}

std::optional<std::span<const std::uint8_t>> Inbox::next() {
  // Handed-out bytes are let go lazily, at the next append, so that a run of small messages
  // doesn't move the rest of the buffer once per message.
  start_ += handed_out_;
  handed_out_ = 0;
  if (impossible_) return std::nullopt;
  const auto waiting = rest();
  const auto size = word_at(waiting, at::size);
  if (!size) return std::nullopt;
  // The size is all that separates one message from the next, so after a wrong one no later
  // boundary can be found and the stream is given up for good. A size of 0 would also hand out
  // empty messages without end.
  if (*size < kSmallestMessage || *size > kLargestMessage) {
    impossible_ = Impossible{*size};
    buffer_.clear();
    buffer_.shrink_to_fit();
    start_ = 0;
    return std::nullopt;
  }
  // Nothing is consumed: the same message is tried again once more bytes are in.
  if (waiting.size() < *size) return std::nullopt;
  handed_out_ = *size;
  return waiting.first(*size);
}

std::string impossible_size_text(std::uint32_t size) {
  return fmt::format("a message of {} bytes", size);
}

void OpenWait::keep(std::span<const std::uint8_t> message) {
  messages_.emplace_back(message.begin(), message.end());
  kept_bytes_ += message.size();
}

OpenWait::Outcome OpenWait::take(std::span<const std::uint8_t> message) {
  const auto id = message.size() >= at::header_end ? word_at(message, at::id) : std::nullopt;
  if (id == static_cast<std::uint32_t>(MessageId::open)) {
    // Kept even when the limit is used up, since the session replays this answer.
    keep(message);
    return Outcome::answered;
  }
  // A message over the limit is not kept but still judged below, so a quit or an exception counts
  // all the same.
  if (kept_bytes_ + message.size() <= kOpenWaitKept) keep(message);
  if (!id) return Outcome::waiting;
  switch (static_cast<MessageId>(*id)) {
    case MessageId::exception:
      if (exceptions_.size() < kOpenWaitNames) {
        exceptions_.push_back(exception_name(word_at(message, at::exception_code).value_or(0)));
      } else {
        ++exceptions_untold_;
      }
      return Outcome::waiting;
    case MessageId::quit:
      return Outcome::quit;
    default:
      return Outcome::waiting;
  }
}

std::string OpenWait::failure(bool closed, int seconds) const {
  // With exceptions A and B named and 3 untold, a wait of 10 s gives "no answer in 10 s, having
  // said A, B and 3 more". For a closed pipe the seconds are left out.
  std::string heard =
      exceptions_.empty() ? std::string{} : fmt::format(", having said {}", fmt::join(exceptions_, ", "));
  if (exceptions_untold_ > 0) heard += fmt::format(" and {} more", exceptions_untold_);
  if (closed) return "the sim closed the pipe" + heard;
  return fmt::format("no answer in {} s{}", seconds, heard);
}

}  // namespace tbn::simconnect::wire
