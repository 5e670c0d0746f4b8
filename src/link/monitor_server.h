// The monitor server's transport: binding the first free port, accepting with the peer filter and
// the connection limit, one request per connection (the head within its time and size), the answer,
// and the two event streams that keep the monitor and overlay pages up to date.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.h"
#include "core/sync.h"
#include "link/monitor.h"

namespace tbn::monitor {

// The connections whose request's head hasn't all come yet, oldest first. A new connection that
// finds every place taken takes the oldest one's place, and that one ends: peers that connect and
// send nothing can't keep out a tablet that knows the secret, whose head comes at once.
class HeadWaits {
 public:
  struct Wait {
    explicit Wait(const boost::asio::any_io_executor& connection)
        : evicted(connection, std::chrono::steady_clock::time_point::max()) {}
    std::optional<Semaphore::Permit> place;  // none once a newer connection took it
    std::atomic<bool> taken{false};
    // Cancelled on the connection's executor once its place is taken. A timer's wait lies in the
    // I/O context, not here, so a connection still waiting when the runtime stops goes with it.
    boost::asio::steady_timer evicted;
  };
  std::shared_ptr<Wait> enter(Semaphore::Permit place, const boost::asio::any_io_executor& connection);
  // The oldest waiting connection's place, that connection told to end; none when none waits.
  std::optional<Semaphore::Permit> take_oldest();
  // The connection's place, now that its head has come or it ends; none when it was taken.
  std::optional<Semaphore::Permit> leave(const std::shared_ptr<Wait>& wait);

 private:
  std::mutex mutex_;
  std::deque<std::shared_ptr<Wait>> waits_;
};

// The limits every connection of one server shares.
struct Limits {
  Limits(std::size_t connections_, std::size_t monitor_, std::size_t overlay_)
      : connections(connections_), monitor_streams(monitor_), overlay_streams(overlay_) {}
  Semaphore connections;
  Semaphore monitor_streams;
  Semaphore overlay_streams;
  HeadWaits heads;
};

// A connection's place while its head comes, which keeps the limits it came from alive.
struct ConnectionPermit {
  std::shared_ptr<Limits> limits;
  std::shared_ptr<HeadWaits::Wait> wait;
};

// Only private and loopback IPv4 peers are served.
bool served_peer(const boost::asio::ip::address& peer);

// The listening task: binds, accepts, refreshes the links, and ends when stopped or when no port
// could be bound.
boost::asio::awaitable<void> monitor_server(app::App& app, Listen listen, StopReceiver stop);

// One accepted connection: one request, one answer or one event stream, then closed.
boost::asio::awaitable<void> monitor_connection(app::App& app, boost::asio::ip::tcp::socket socket,
                                                ConnectionPermit permit, StopReceiver stop);

enum class HeadRead { complete, failed, timed_out, evicted };
boost::asio::awaitable<HeadRead> read_request_head(boost::asio::ip::tcp::socket& socket, std::string& buffer,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   HeadWaits::Wait& wait);

// Writes every byte within `timeout`; false when a write failed or ran late.
boost::asio::awaitable<bool> monitor_send(boost::asio::ip::tcp::socket& socket, std::string_view bytes,
                                          std::chrono::steady_clock::duration timeout);

}  // namespace tbn::monitor
