/*
 * Runs one session by polling on the calling thread. Each pass first takes every waiting message
 * into state_, then lets idle() send the requests that are due; their answers come back as
 * ordinary messages through next_dispatch. A changed state_.last_data makes a new reading, which
 * take_sim_data builds and hands on. Pause requests go the other way, from the program to the
 * client. An empty optional from pass() or idle() means carry on, and a value ends the session.
 */
#include "sim/simconnect_session.h"

#include <fmt/format.h>

#include <thread>
#include <utility>

#include "app/app.h"
#include "logbook/descent_pause.h"
#include "core/log.h"
#include "sim/sim.h"
#include "sim/simconnect_types.h"

namespace tbn::simconnect {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLog = "sim";

// Cuts fractions off: 9.9 s counts as 9, so a test for 10 holds only after ten full seconds.
std::int64_t whole_seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// Near the ground at speed the readings quicken, for the landing.
std::chrono::steady_clock::duration numbers_interval(const SessionState& state) {
  // Until both values have come the pace stays at 1 s. A height of 250 at speed 60 gives 200 ms;
  // exactly 300, or exactly 30, is still slow.
  const auto height = numeric_value(state, "PLANE ALT ABOVE GROUND");
  const auto speed = numeric_value(state, "GROUND VELOCITY");
  const bool low_and_fast = height && speed && *speed > 30 && *height < 300;
  return low_and_fast ? std::chrono::steady_clock::duration(200ms) : 1s;
}

}  // namespace

void take_sim_data(app::App& app, SessionState& state) {
  const Mono now = app.clock().mono_now();
  SimReading reading = build_reading(state, now, app.clock().now_unix_seconds());
  // Must stay before the sample is moved from below. The level is asked first so that the line
  // isn't built for nothing.
  if (reading.log_flying && reading.sample && log::target(kLog).should_log(spdlog::level::info)) {
    log::info(kLog, "simconnect: {}", flying_line(state, *reading.sample, now));
  }
  sim::reading_arrived(app, sim::SimSource::simconnect, std::move(reading.sample), reading.touchdown_fpm,
                       state.sim_name, reading.stopped_flying);
}

SimConnectSession::SimConnectSession(app::App& app, SimConnectApi& client,
                                     std::span<const std::vector<std::uint8_t>> pending)
    : app_(app), clock_(app.clock()), client_(client) {
  log::info(kLog, "simconnect: connected through {}", client_.transport_name());
  for (const auto& message : pending) simlog::take_message(state_, message, clock_.mono_now());
  define_sim_data(client_, state_);
  const Mono now = clock_.mono_now();
  // Dated back by a full interval each, so the first idle() asks for numbers and texts at once.
  numbers_asked_ = now - 1s;
  texts_asked_ = now - 10s;
  stamp_taken_ = state_.last_data;
  take_sim_data(app_, state_);
}

std::optional<bool> SimConnectSession::pass() {
  while (const auto message = client_.next_dispatch()) {
    if (simlog::take_message(state_, *message, clock_.mono_now())) return end(true);
  }
  return idle();
}

std::optional<bool> SimConnectSession::idle() {
  subscribe_frame();
  const Mono now = clock_.mono_now();
  if (now - numbers_asked_ >= numbers_interval(state_)) {
    // Counted from this pass, not from when the request fell due, so a late pass doesn't cause a
    // burst of catching up.
    numbers_asked_ = now;
    if (!client_.request_data(kNumbersDefinition)) return end(false);
  }
  if (whole_seconds(now - texts_asked_) >= 10) {
    texts_asked_ = now;
    if (!client_.request_data(kTextsDefinition)) return end(false);
  }
  take_reading_if_due(now);
  // While another source is being read, a pause request isn't taken here and a key press stays
  // noted in state_.
  if (sim::reading_sim.load() == sim::SimSource::simconnect) serve_pause(now);
  return std::nullopt;
}

// Only a simulator other than MSFS tells its speed through "Frame"; asked once, after its Open
// answer named it.
void SimConnectSession::subscribe_frame() {
  if (!state_.not_msfs || state_.frame_subscribed) return;
  // Set before the call, so a subscription that fails isn't tried again on every pass.
  state_.frame_subscribed = true;
  if (const auto id = client_.subscribe_to_system_event(event::frame, "Frame")) {
    state_.sent_calls[*id] = "SubscribeToSystemEvent Frame";
  }
}

// On new data, and on every pass once the data is 5 s old, so that the silence is reported.
void SimConnectSession::take_reading_if_due(Mono now) {
  const auto stamp = state_.last_data;
  const bool changed = stamp != stamp_taken_;
  // With no stamp yet nothing is due: the constructor's reading stands until the first data.
  if (!changed && !(stamp && whole_seconds(now - *stamp) >= 5)) return;
  stamp_taken_ = stamp;
  take_sim_data(app_, state_);
}

void SimConnectSession::serve_pause(Mono now) {
  // Reading the flag clears it, so several presses between two passes count as one.
  if (std::exchange(state_.pause_key_pressed, false)) descent::sim_pause_key_pressed(app_);
  const auto resume = sim::take_pause_request(now);
  if (!resume) return;
  const auto command = static_cast<PauseCommand>(*resume);
  const std::string sent = fmt::format("PAUSE_SET {}", pause_command_value(command));
  // A failed send is only logged: the session goes on, and the request, already taken, isn't
  // repeated.
  if (const auto error = client_.transmit_pause(command)) {
    log::warn(kLog, "simconnect: {} ({}) couldn't be sent: {}", pause_command_text(command), sent, *error);
  } else {
    log::info(kLog, "simconnect: sent {} ({})", pause_command_text(command), sent);
  }
}

bool SimConnectSession::end(bool quit) {
  const std::uint32_t unlogged = state_.exceptions_not_logged;
  log::info(kLog, "simconnect: disconnected{}{}", quit ? " (the sim quit)" : "",
            unlogged > 0 ? fmt::format("; {} more exceptions not logged", unlogged) : "");
  return quit;
}

bool simconnect_session(app::App& app, SimConnectApi& client,
                        std::span<const std::vector<std::uint8_t>> pending, const std::atomic<bool>* closing) {
  SimConnectSession session(app, client, pending);
  for (;;) {
    // Looked at between passes only, so a pass under way finishes first.
    if (closing != nullptr && closing->load()) return false;
    // Tests whether there is a value, not which: false also ends the session.
    if (const auto ended = session.pass()) return *ended;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace tbn::simconnect
