// One SimConnect session on an open client, whichever client it is: it defines what the program
// reads, asks for the aircraft at its pace (once a second, five times a second near the ground at
// speed), takes every message in, hands each reading on and carries pause requests to the
// simulator. It ends when the simulator quits or a request can't be sent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/simconnect_api.h"
#include "sim/simconnect_decode.h"

namespace tbn {
class Clock;
}
namespace tbn::app {
class App;
}

namespace tbn::simconnect {

// Builds the reading due now from what the session has heard and hands it to reading_arrived.
void take_sim_data(app::App& app, SessionState& state);

class SimConnectSession {
 public:
  // Starts the session: logs the client's name, replays the messages that came while the client
  // was being opened, defines the data and reports once, so that the simulator shows as connected
  // before its first answer.
  SimConnectSession(app::App& app, SimConnectApi& client, std::span<const std::vector<std::uint8_t>> pending);

  // Takes every waiting message, then does the idle work once: the Frame subscription, the
  // requests that are due, the reading and the pause requests. Set once the session has ended (and
  // said so in the log): true when the simulator quit, false when a request couldn't be sent.
  std::optional<bool> pass();

  const SessionState& state() const { return state_; }

 private:
  std::optional<bool> idle();
  void subscribe_frame();
  void take_reading_if_due(Mono now);
  void serve_pause(Mono now);
  bool end(bool quit);

  app::App& app_;
  const Clock& clock_;
  SimConnectApi& client_;
  SessionState state_;
  Mono numbers_asked_;
  Mono texts_asked_;
  std::optional<Mono> stamp_taken_;  // the data stamp at the last reading
};

// Runs a session to its end, sleeping 50 ms after each pass that found nothing to do, or until
// `closing` is set (then false, with nothing more done). The caller closes the client.
bool simconnect_session(app::App& app, SimConnectApi& client,
                        std::span<const std::vector<std::uint8_t>> pending,
                        const std::atomic<bool>* closing = nullptr);

}  // namespace tbn::simconnect
