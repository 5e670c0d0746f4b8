// What the program asks of a SimConnect simulator, whichever client carries it: the simulator's
// client library, or the program's own client over the simulator's named pipe. One session runs
// unchanged over either.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tbn::simconnect {

// As a flag, true is Resume.
enum class PauseCommand : bool { pause = false, resume = true };

constexpr std::string_view pause_command_text(PauseCommand command) {
  return command == PauseCommand::resume ? "Resume" : "Pause";
}
// What goes with the PAUSE_SET event.
constexpr std::uint32_t pause_command_value(PauseCommand command) {
  return command == PauseCommand::resume ? 0 : 1;
}

// One open client. Destroying it closes it. Used by one thread at a time.
//
// The optional packet ids are the numbers under which requests went to the simulator, when the
// client can tell; they only serve to name the call an exception refers to, so none stands both
// for a request that was not sent and for one whose number is unknown.
class SimConnectApi {
 public:
  virtual ~SimConnectApi() = default;

  // Names the client in the log.
  virtual std::string transport_name() const = 0;
  // Adds one datum to a data definition; `units` none for a datum without units.
  virtual std::optional<std::uint32_t> add_to_data_definition(std::uint32_t definition,
                                                              std::string_view datum,
                                                              std::optional<std::string_view> units,
                                                              std::uint32_t datum_type,
                                                              std::uint32_t datum_id) = 0;
  // Asks once for definition `id` of the user's aircraft, tagged, under request id `id`. False when
  // the request could not go out, which is how a dead client shows.
  virtual bool request_data(std::uint32_t id) = 0;
  virtual std::optional<std::uint32_t> subscribe_to_system_event(std::uint32_t event,
                                                                 std::string_view name) = 0;
  virtual std::optional<std::uint32_t> map_client_event_to_sim_event(std::uint32_t event,
                                                                     std::string_view name) = 0;
  virtual std::optional<std::uint32_t> add_client_event_to_notification_group(std::uint32_t group,
                                                                              std::uint32_t event) = 0;
  virtual std::optional<std::uint32_t> set_notification_group_priority(std::uint32_t group,
                                                                       std::uint32_t priority) = 0;
  // PAUSE_SET to the user's aircraft; none when it went out, else the error text for the log.
  virtual std::optional<std::string> transmit_pause(PauseCommand command) = 0;
  // The next message from the simulator, valid until the next call on this client; none when
  // nothing waits. Never blocks.
  virtual std::optional<std::span<const std::uint8_t>> next_dispatch() = 0;
};

}  // namespace tbn::simconnect
