// The program's own SimConnect client: protocol version 4 over the simulator's pipe, serving a
// session exactly as the client library would.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "sim/simconnect_api.h"
#include "sim/simconnect_pipe.h"
#include "sim/simconnect_wire.h"

namespace tbn::simconnect {

class WireSimConnect final : public SimConnectApi {
 public:
  WireSimConnect(Pipe pipe, std::string path);

  std::string transport_name() const override { return label_; }
  std::optional<std::uint32_t> add_to_data_definition(std::uint32_t definition, std::string_view datum,
                                                      std::optional<std::string_view> units,
                                                      std::uint32_t datum_type,
                                                      std::uint32_t datum_id) override;
  bool request_data(std::uint32_t id) override;
  std::optional<std::uint32_t> subscribe_to_system_event(std::uint32_t event, std::string_view name) override;
  std::optional<std::uint32_t> map_client_event_to_sim_event(std::uint32_t event,
                                                             std::string_view name) override;
  std::optional<std::uint32_t> add_client_event_to_notification_group(std::uint32_t group,
                                                                      std::uint32_t event) override;
  std::optional<std::uint32_t> set_notification_group_priority(std::uint32_t group,
                                                               std::uint32_t priority) override;
  std::optional<std::string> transmit_pause(PauseCommand command) override;
  std::optional<std::span<const std::uint8_t>> next_dispatch() override;

  // Sends one request packet: its id when it went out, none when it was dropped.
  std::optional<std::uint32_t> wire_send(wire::Packet packet);
  bool dead() const { return dead_; }

 private:
  Pipe pipe_;
  std::string label_;
  wire::Inbox inbox_;
  std::vector<std::uint8_t> chunk_;
  wire::SendCounter counter_;
  bool dead_ = false;
};

struct WireOpened {
  std::unique_ptr<WireSimConnect> client;
  // Every message received while waiting for the answer to the Open, that answer included.
  std::vector<std::vector<std::uint8_t>> messages;
};

// How a connection attempt is timed: the clock a wait for the simulator's first answer runs on,
// how it idles while nothing waits, and the longest a connect to the pipe or a write on it may
// block. Tests drive all three.
struct ConnectTiming {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> idle;
  std::chrono::milliseconds pipe_wait;
};
ConnectTiming real_connect_timing();

// Opens the pipe at `path`, sends the Open and waits at most 5 s for the simulator's answer,
// however much it sends meanwhile; the reason text when that fails.
std::variant<WireOpened, std::string> open_wire_client(const std::string& path,
                                                       const ConnectTiming& timing = real_connect_timing());

}  // namespace tbn::simconnect
