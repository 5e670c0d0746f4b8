// Following Volanta's live flight: while the pilot's switch is on, one connection to the WebSocket
// Volanta's stream overlay serves on this computer, the last flight, status and position it sent,
// and the State's "volanta" section built from them. The switch is kept in volanta.json.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/commands.h"
#include "core/record.h"
#include "core/sync.h"
#include "transfer/volanta_flight.h"

namespace tbn::volanta {

inline constexpr std::uint16_t kPort = 6745;
inline constexpr std::chrono::seconds connect_deadline{3};
inline constexpr std::chrono::seconds retry_wait{10};
inline constexpr std::chrono::seconds rebuild_interval{5};
// Anything on this computer may answer on the port: a longer message ends the connection.
inline constexpr std::size_t read_message_max = 1 << 20;

// The tests' fake listens on a port of its own.
void set_volanta_port(std::uint16_t port);

// volanta.json.
struct Saved {
  bool enabled = false;
  static constexpr auto describe() { return rec::record("Saved", rec::member("enabled", &Saved::enabled)); }
};

// The pilot's switch. Every setting wakes the follower, also one that changes nothing.
class Switch {
 public:
  explicit Switch(bool on) : on_(on) {}
  void set(bool on) {
    on_.store(on);
    watch_.bump();
  }
  bool on() const { return on_.load(); }
  Watch& watch() { return watch_; }

 private:
  std::atomic<bool> on_;
  Watch watch_;
};

// What the open connection has heard; all null at its start.
struct Memory {
  Json flight;
  Json richStatus;
  Json latestPosition;
};

enum class MessageKind { state, position, other };

// Takes a "SET_OVERLAY_STATE" or "POSITION_UPDATE" into the memory; anything else leaves it.
MessageKind read_overlay_message(Memory& memory, const Json& message);
// The answer a message asks for with its "seq_id": none for no "seq_id", null, false, 0 or "".
std::optional<std::string> acknowledgement(const Json& message);

// The flight built from the memory, in the State's form.
Json rebuild(const Memory& memory);

std::optional<std::filesystem::path> volanta_file();
// Off without a file, and after putting an unreadable one aside.
bool read_enabled(const std::optional<std::filesystem::path>& file);

// Registers the Switch with the stored choice and shows it in the State.
void manage_volanta(app::App& app, const std::optional<std::filesystem::path>& file);
// Saves the choice (a failure is logged and passed over), sets the switch, shows it.
void set_volanta(app::App& app, const std::optional<std::filesystem::path>& file, bool on);

// The waits between attempts and for an opening; the tests drive them.
using VolantaPause = std::function<boost::asio::awaitable<void>(std::chrono::steady_clock::duration)>;
// The follower, for the life of the process.
boost::asio::awaitable<void> volanta_follow(app::App& app, VolantaPause pause);
void spawn_volanta_follow(app::App& app, VolantaPause pause = {});
// manage_volanta with volanta.json, then the follower.
void start_volanta(app::App& app);

void register_volanta_commands(app::Commands& commands);

}  // namespace tbn::volanta
