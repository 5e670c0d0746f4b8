// X-Plane's UDP interface on a loopback port, as a client sees it. It keeps every datagram it is
// sent; a client's "RREF" request (rate, index, dataref path) subscribes it to that dataref at
// that many sends a second, and rate 0 ends the subscription; each subscribed client is sent, at
// the highest rate it asked for, "RREF" replies of (index, value) pairs for the datarefs it
// subscribed to that have a value in the flight. It can fall silent and speak again.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tbn::testing {

// Datarefs of an aircraft flying over Zurich, for tests that need a flight under way.
inline const std::map<std::string, float> kAirborneOverZurich = {
    {"sim/flightmodel/position/latitude", 47.4582f},
    {"sim/flightmodel/position/longitude", 8.5555f},
    {"sim/flightmodel/position/elevation", 1066.8f},
    {"sim/cockpit2/gauges/indicators/altitude_ft_pilot", 3512.4f},
    {"sim/flightmodel/position/y_agl", 609.6f},
    {"sim/flightmodel/position/groundspeed", 102.9f},
    {"sim/flightmodel/position/psi", 359.6f},
    {"sim/flightmodel/failures/onground_any", 0},
    {"sim/aircraft/engine/acf_num_engines", 2},
    {"sim/version/xplane_internal_version", 121000},
};

class XplanePeer {
 public:
  // One "RREF" request as it came.
  struct Request {
    std::uint16_t from;  // the client's port
    std::size_t size;
    std::int32_t rate;
    std::int32_t index;
    std::string path;
  };
  // One "CMND" datagram.
  struct Command {
    std::uint16_t from;
    std::string path;
  };

  // On 127.0.0.1 at `port`, or at a free port when it is 0. When the port is taken, bound() is false.
  // A peer on a port that others may use too starts silent, so that it answers nobody unasked.
  explicit XplanePeer(std::uint16_t port = 0, bool answering = true) : answering_(answering) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = loopback(port);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      return;
    }
    socklen_t size = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size);
    port_ = ntohs(local.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~XplanePeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }

  XplanePeer(const XplanePeer&) = delete;
  XplanePeer& operator=(const XplanePeer&) = delete;

  bool bound() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }

  // The flight's value of a dataref from now on; a path never set has no value and isn't sent.
  void set(const std::string& path, float value) {
    const std::lock_guard lock(mutex_);
    flight_[path] = value;
  }
  void set(const std::map<std::string, float>& values) {
    const std::lock_guard lock(mutex_);
    for (const auto& [path, value] : values) flight_[path] = value;
  }

  // Silent: requests are still kept, but nothing is sent.
  void answer(bool on) { answering_ = on; }
  // Answers only the client at this port (others may share a well-known port).
  void answer_only(std::uint16_t client) {
    const std::lock_guard lock(mutex_);
    only_ = client;
  }

  // Bytes of the test's own choosing to a client, as from X-Plane.
  void send_raw(std::uint16_t client, std::span<const std::uint8_t> bytes) const {
    const sockaddr_in to = loopback(client);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  // One reply to `client` now, answering or not.
  void reply_now(std::uint16_t client) {
    std::vector<std::uint8_t> reply;
    {
      const std::lock_guard lock(mutex_);
      reply = reply_for(clients_[client]);
    }
    send_raw(client, reply);
    ++replies_;
  }

  std::vector<Request> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<Request> requests_from(std::uint16_t client) const {
    std::vector<Request> out;
    for (auto& request : requests()) {
      if (request.from == client) out.push_back(request);
    }
    return out;
  }
  std::vector<Command> commands() const {
    const std::lock_guard lock(mutex_);
    return commands_;
  }
  // The datarefs a client is subscribed to now, by index.
  std::map<std::int32_t, std::string> subscribed(std::uint16_t client) const {
    const std::lock_guard lock(mutex_);
    std::map<std::int32_t, std::string> out;
    if (auto it = clients_.find(client); it != clients_.end()) {
      for (const auto& [index, subscription] : it->second) out[index] = subscription.path;
    }
    return out;
  }
  std::size_t replies_sent() const { return replies_; }

  // Waits until `done` holds; false after a minute without, a bound against hangs rather than a
  // measure.
  static bool wait_until(const std::function<bool()>& done) {
    const auto give_up_at = Clock::now() + std::chrono::minutes(1);
    while (!done()) {
      if (Clock::now() > give_up_at) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  struct Subscription {
    std::string path;
    std::int32_t rate;
  };
  using Clock = std::chrono::steady_clock;

  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
  }

  static std::uint32_t u32_at(const std::uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  }

  static void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  }

  void serve() {
    std::vector<std::uint8_t> buffer(65536);
    while (!stop_) {
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, 5) > 0) {
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t size =
            ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (size >= 0) take(ntohs(from.sin_port), std::span(buffer.data(), static_cast<std::size_t>(size)));
      }
      send_due_replies();
    }
  }

  void take(std::uint16_t from, std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::lock_guard lock(mutex_);
    if (text.starts_with(std::string_view("RREF\0", 5)) && bytes.size() >= 13) {
      const auto rate = static_cast<std::int32_t>(u32_at(&bytes[5]));
      const auto index = static_cast<std::int32_t>(u32_at(&bytes[9]));
      const std::string_view field = text.substr(13, 400);
      const std::string path(field.substr(0, field.find('\0')));
      requests_.push_back({from, bytes.size(), rate, index, path});
      auto& subscriptions = clients_[from];
      if (rate > 0) {
        subscriptions[index] = {path, rate};
      } else {
        subscriptions.erase(index);
      }
    } else if (text.starts_with(std::string_view("CMND\0", 5))) {
      commands_.push_back({from, std::string(text.substr(5))});
    }
  }

  // The client's subscribed values that the flight has. Called with the lock held.
  std::vector<std::uint8_t> reply_for(const std::map<std::int32_t, Subscription>& subscriptions) const {
    std::vector<std::uint8_t> reply = {'R', 'R', 'E', 'F', ','};
    for (const auto& [index, subscription] : subscriptions) {
      auto value = flight_.find(subscription.path);
      if (value == flight_.end()) continue;
      append_u32(reply, static_cast<std::uint32_t>(index));
      append_u32(reply, std::bit_cast<std::uint32_t>(value->second));
    }
    return reply;
  }

  void send_due_replies() {
    if (!answering_) return;
    const auto now = Clock::now();
    std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> replies;
    {
      const std::lock_guard lock(mutex_);
      for (const auto& [client, subscriptions] : clients_) {
        if (subscriptions.empty() || (only_ && *only_ != client)) continue;
        std::int32_t rate = 0;
        for (const auto& [index, subscription] : subscriptions) rate = std::max(rate, subscription.rate);
        auto& last = last_sent_[client];
        if (now - last < std::chrono::milliseconds(1000 / rate)) continue;
        last = now;
        replies.emplace_back(client, reply_for(subscriptions));
      }
    }
    for (const auto& [client, reply] : replies) {
      send_raw(client, reply);
      ++replies_;
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answering_{true};
  std::atomic<std::size_t> replies_{0};

  mutable std::mutex mutex_;
  std::optional<std::uint16_t> only_;
  std::map<std::string, float> flight_;
  std::map<std::uint16_t, std::map<std::int32_t, Subscription>> clients_;
  std::map<std::uint16_t, Clock::time_point> last_sent_;
  std::vector<Request> requests_;
  std::vector<Command> commands_;
};

}  // namespace tbn::testing
