// The thread "xplane": reads the aircraft from X-Plane on this computer over its UDP interface,
// subscribing to the datarefs, taking the replies in and handing a sample to reading_arrived at
// the same pace as the SimConnect side. It also carries the pause and resume commands.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "core/clock.h"
#include "sim/xplane_sample.h"

namespace tbn::app {
class App;
}

namespace tbn::xplane {

// An IPv4 address and port, both in host order; X-Plane's own by default.
struct Endpoint {
  std::uint32_t address = 0x7f000001;
  std::uint16_t port = 49000;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// "127.0.0.1:49000" and the like; none for anything else.
std::optional<Endpoint> parse_endpoint(std::string_view text);

// X-Plane's endpoint: port 49000 on the loopback address. Tests and the test harness move it so
// that their peer can take a free port.
Endpoint xplane_endpoint();
void set_xplane_endpoint(Endpoint endpoint);

// A UDP socket bound to the loopback address, on a port the system picks.
class UdpSocket {
 public:
  struct Received {
    std::size_t size;
    bool loopback;  // the sender is on this computer
  };

  // Gives a socket that isn't open, and the cause, when it can't be bound.
  static UdpSocket open(std::error_code& error);

  UdpSocket() = default;
  UdpSocket(UdpSocket&& other) noexcept;
  UdpSocket& operator=(UdpSocket&& other) noexcept;
  ~UdpSocket();

  bool is_open() const { return fd_ >= 0; }
  std::uint16_t port() const;
  std::error_code send_to(std::span<const std::uint8_t> bytes, const Endpoint& to) const;
  // One datagram, waiting at most the receive time-out; none on the time-out or an error.
  // Waits up to `wait` for a datagram; none when none came or it couldn't be read.
  std::optional<Received> receive(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) const;

 private:
  int fd_ = -1;
};

// The program's socket toward X-Plane, once the X-Plane thread opened it. Never closed.
const UdpSocket* xplane_socket();
// Opens the socket into that cell; when the cell is already set, the new socket is closed and the
// cell's is used. None when no socket can be opened (logged).
const UdpSocket* open_xplane_socket();

// The subscription requests for every dataref, index 0 first, at `rate` sends per second (0
// stops them). Send failures are ignored.
void subscribe(const UdpSocket& socket, const Endpoint& address, std::int32_t rate);
// The same through the program's socket; nothing when it isn't open.
void xplane_subscribe(const Endpoint& address, std::int32_t rate);

// Sends X-Plane the pause (false) or resume (true) command, and logs it; false when the socket
// isn't open or the send fails.
bool send_pause_command(bool resume);

// The loop's work, one pass at a time, on a socket it is lent.
class XplaneConnection {
 public:
  // Sleeps the loop's thread while X-Plane answers.
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  // Tests, which drive the clock themselves, put in their own sleep and a shorter longest wait for
  // a datagram.
  XplaneConnection(app::App& app, const UdpSocket& socket, Endpoint endpoint, Sleep sleep = {},
                   std::chrono::milliseconds longest_wait = kXplaneResubscribe);

  // Subscribes when X-Plane is silent, takes in what X-Plane sent, notices a disconnect, and hands
  // on a reading when one is due. While X-Plane is silent it waits for a datagram until X-Plane is
  // to be asked again; while it answers it sleeps until the next reading or the disconnect is due
  // and then takes every reply that came meanwhile, so that the thread wakes once a reading, not
  // once a reply.
  void pass();

  // No later pass reaches the application: it goes away at exit while the thread runs on.
  void release_app();

 private:
  template <class F>
  void with_app(F&& use);
  void take_datagrams(std::chrono::milliseconds wait);
  void hand_on_reading(Mono now);

  std::mutex app_mutex_;
  app::App* app_;
  const Clock& clock_;
  const UdpSocket& socket_;
  Endpoint endpoint_;
  Sleep sleep_;
  std::chrono::milliseconds longest_wait_;
  XplaneState state_;
  std::optional<Mono> subscribed_at_;
  std::optional<Mono> read_at_;
  std::array<std::uint8_t, 4096> buffer_{};
};

// The thread's body: opens the socket, then passes for ever. Returns only when the socket can't be
// opened.
void xplane_loop(app::App& app);

// Start step: the thread "xplane".
void start_xplane_thread(app::App& app);

// Exit step: when the socket was opened, asks X-Plane to stop sending (rate 0), whether or not it
// ever answered.
void stop_xplane_subscriptions(app::App& app);

}  // namespace tbn::xplane
