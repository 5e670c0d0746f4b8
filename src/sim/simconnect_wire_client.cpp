/*
 * Turns each session call into one numbered request packet on the simulator's pipe, and hands what
 * comes back to the session one message at a time. Requests go out through `wire_send` and bytes
 * come in through `next_dispatch`; either can set `dead_`, after which neither touches the pipe
 * again. `open_wire_client` runs them in the order a connection needs: open the pipe, send the
 * Open, then poll until the simulator answers, quits or runs out of time.
 */
#include "sim/simconnect_wire_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/log.h"

namespace tbn::simconnect {

namespace {

constexpr std::string_view kLog = "simconnect_wire";

}  // namespace

WireSimConnect::WireSimConnect(Pipe pipe, std::string path)
    : pipe_(std::move(pipe)), label_(fmt::format("the app's own client, pipe {}", path)) {}

// The id is booked only once the write succeeded: with 7 as the last id, the packet is stamped 8,
// and after a failed write the counter still says 7. A failure is final, since `dead_` turns away
// every later request.
std::optional<std::uint32_t> WireSimConnect::wire_send(wire::Packet packet) {
  if (dead_) return std::nullopt;
  const std::uint32_t id = counter_.next();
  wire::stamp(packet, id);
  if (const auto error = pipe_.write_all(packet); !error.empty()) {
    log::info(kLog, "simconnect: {}: can't send: {}", label_, error);
    dead_ = true;
    return std::nullopt;
  }
  counter_.sent(id);
  return id;
}

std::optional<std::uint32_t> WireSimConnect::add_to_data_definition(std::uint32_t definition,
                                                                    std::string_view datum,
                                                                    std::optional<std::string_view> units,
                                                                    std::uint32_t datum_type,
                                                                    std::uint32_t datum_id) {
  return wire_send(wire::add_to_data_definition_packet(definition, datum, units, datum_type, datum_id));
}

bool WireSimConnect::request_data(std::uint32_t id) {
  return wire_send(wire::request_data_packet(id)).has_value();
}

std::optional<std::uint32_t> WireSimConnect::subscribe_to_system_event(std::uint32_t event,
                                                                       std::string_view name) {
  return wire_send(wire::subscribe_packet(event, name));
}

std::optional<std::uint32_t> WireSimConnect::map_client_event_to_sim_event(std::uint32_t event,
                                                                           std::string_view name) {
  return wire_send(wire::map_client_event_packet(event, name));
}

std::optional<std::uint32_t> WireSimConnect::add_client_event_to_notification_group(std::uint32_t group,
                                                                                    std::uint32_t event) {
  return wire_send(wire::add_client_event_to_group_packet(group, event));
}

std::optional<std::uint32_t> WireSimConnect::set_notification_group_priority(std::uint32_t group,
                                                                             std::uint32_t priority) {
  return wire_send(wire::set_group_priority_packet(group, priority));
}

// The other way round from the other requests: none means the command went out, a text says why it
// didn't. Success tells only that the pipe took the bytes, not that the simulator paused.
std::optional<std::string> WireSimConnect::transmit_pause(PauseCommand command) {
  if (wire_send(wire::transmit_pause_packet(command))) return std::nullopt;
  return "the sim's gone";
}

// The span points into the inbox's buffer and holds only until the next call, so a caller that
// needs the message longer must copy it. None can mean that no whole message is there yet or that
// the client is dead; `dead()` tells which.
std::optional<std::span<const std::uint8_t>> WireSimConnect::next_dispatch() {
  if (dead_) return std::nullopt;
  // Read only while no whole message waits, so that a peer sending faster than the session takes
  // can't make the buffer grow.
  if (inbox_.wants_bytes()) {
    std::string error;
    const long waiting = pipe_.waiting(error);
    if (waiting > 0) {
      chunk_.resize(wire::kReadChunk);
      // With 100000 bytes waiting, 65536 are taken now and the rest stays in the pipe for a later
      // call.
      const auto want = std::min<std::size_t>(static_cast<std::size_t>(waiting), chunk_.size());
      const long got = pipe_.read(std::span(chunk_).first(want), error);
      if (got > 0) inbox_.append(std::span(chunk_).first(static_cast<std::size_t>(got)));
    }
    if (!error.empty()) {
      log::info(kLog, "simconnect: {}: closed ({})", label_, error);
      dead_ = true;  // what is already buffered still counts
    }
  }
  const bool was_impossible = inbox_.impossible().has_value();
  auto message = inbox_.next();
  if (!was_impossible && inbox_.impossible()) {
    // Messages are found only by their size words, so after a size such as 8, below the smallest
    // of 12, nothing tells where the next one begins.
    log::warn(kLog, "simconnect: {}: {}, which can't be: giving up on it", label_,
              wire::impossible_size_text(inbox_.impossible()->size));
    dead_ = true;
  }
  return message;
}

// A steady clock, so that setting the computer's time can't stretch or cut the wait. The pipe's 5
// s and the answer's 5 s are separate limits, so a whole attempt can take longer than either.
ConnectTiming real_connect_timing() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
          std::chrono::seconds(wire::kOpenWaitSeconds)};
}

std::variant<WireOpened, std::string> open_wire_client(const std::string& path, const ConnectTiming& timing) {
  auto opened = Pipe::open(path, timing.pipe_wait);
  if (auto* reason = std::get_if<std::string>(&opened)) return std::move(*reason);
  auto client = std::make_unique<WireSimConnect>(std::move(std::get<Pipe>(opened)), path);
  if (!client->wire_send(wire::open_packet(wire::kClientName)))
    return std::string("the open couldn't be sent");

  wire::OpenWait wait;
  // Looked at after every message too: a peer that never stops sending can't hold the wait open.
  const auto deadline = timing.now() + std::chrono::seconds(wire::kOpenWaitSeconds);
  while (timing.now() < deadline) {
    const auto message = client->next_dispatch();
    if (!message) {
      // A dead client can't receive an answer any more, so the rest of the time isn't sat out. The
      // idle comes only when nothing was handed out; queued messages are taken without a pause.
      if (client->dead()) break;
      timing.idle(std::chrono::milliseconds(20));
      continue;
    }
    switch (wait.take(*message)) {
      case wire::OpenWait::Outcome::answered:
        return WireOpened{std::move(client), wait.take_messages()};
      case wire::OpenWait::Outcome::quit:
        return std::string("the sim quit");
      case wire::OpenWait::Outcome::waiting:
        // Leaves the switch only; the loop goes on to the next message.
        break;
    }
  }
  return wait.failure(client->dead(), wire::kOpenWaitSeconds);
}

}  // namespace tbn::simconnect
