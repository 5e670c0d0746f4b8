/*
 * Keeps a UDP exchange with X-Plane going from one thread: it asks for the datarefs, gathers the
 * replies into one state and hands the application a reading when one is due. `pass` is one round
 * of that, and `xplane_loop` repeats it without end. The socket sits in a process-wide atomic
 * cell, so pause commands and the exit step can send without the loop. The application pointer is
 * behind a mutex because the exit step clears it while the thread runs on.
 */
#include "sim/xplane.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "app/app.h"
#include "core/log.h"
#include "core/threads.h"
#include "logbook/logbook.h"
#include "sim/sim.h"

namespace tbn::xplane {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kLog = "xplane";
constexpr int kDatagramsPerPass = 256;

// Null until the socket is opened, then set once and not changed again, so a pointer loaded from
// it stays valid without a lock.
std::atomic<const UdpSocket*> socket_cell{nullptr};
// Points at a local of `xplane_loop`, which stays alive because that loop never ends once this is
// set.
std::atomic<XplaneConnection*> running_connection{nullptr};

// `Endpoint` is in host order and the socket calls want network order: port 49000, 0xBF68, is
// stored as the bytes BF 68.
sockaddr_in to_sockaddr(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(endpoint.address);
  address.sin_port = htons(endpoint.port);
  return address;
}

bool is_loopback(const sockaddr_storage& from) {
  if (from.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(from);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (from.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(from);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

// To be called right after the failed call, before another one overwrites `errno`.
std::error_code last_error() {
  return {errno, std::system_category()};
}

}  // namespace

std::optional<Endpoint> parse_endpoint(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // `inet_pton` needs a terminated string, which a view into the text isn't. It takes dotted
  // numbers only, so "localhost:49000" gives none.
  const std::string host(text.substr(0, colon));
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return std::nullopt;
  const std::string_view port_text = text.substr(colon + 1);
  std::uint16_t port = 0;
  // The number must fill the rest of the text and fit 16 bits: "49000x" stops early, "70000" is
  // out of range and an empty port has no digits. Port 0 parses, so it is refused separately.
  const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (error != std::errc() || end != port_text.data() + port_text.size() || port == 0) return std::nullopt;
  return Endpoint{ntohl(address.s_addr), port};
}

namespace {
// Guards address and port as a pair, so that a reader can't get the old one of one and the new one
// of the other.
std::mutex endpoint_mutex;
Endpoint endpoint_in_use;
}  // namespace

Endpoint xplane_endpoint() {
  std::lock_guard lock(endpoint_mutex);
  return endpoint_in_use;
}

void set_xplane_endpoint(Endpoint endpoint) {
  std::lock_guard lock(endpoint_mutex);
  endpoint_in_use = endpoint;
}

// ---------------------------------------------------------------------------------------------

UdpSocket UdpSocket::open(std::error_code& error) {
  UdpSocket socket;
  socket.fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket.fd_ < 0) {
    error = last_error();
    return socket;
  }
  const sockaddr_in local = to_sockaddr(Endpoint{0x7f000001, 0});
  if (::bind(socket.fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    error = last_error();
    // Returning a fresh object lets the destructor of `socket` close the descriptor; the cause is
    // saved before that.
    return UdpSocket();
  }
  error.clear();
  return socket;
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
  // Without this check, assigning a socket to itself would close its descriptor and keep the dead
  // number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UdpSocket::~UdpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

// 0 when the system can't tell, as for a socket that isn't open.
std::uint16_t UdpSocket::port() const {
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

std::error_code UdpSocket::send_to(std::span<const std::uint8_t> bytes, const Endpoint& to) const {
  const sockaddr_in address = to_sockaddr(to);
  const ssize_t sent = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // No error means only that the system took the datagram; UDP doesn't report whether it arrived.
  if (sent < 0) return last_error();
  return {};
}

std::optional<UdpSocket::Received> UdpSocket::receive(std::span<std::uint8_t> buffer,
                                                      std::chrono::milliseconds wait) const {
  pollfd ready{fd_, POLLIN, 0};
  if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
  sockaddr_storage from{};
  socklen_t from_size = sizeof from;
  // `poll` can announce a datagram that the system then discards, and a blocking read would hang
  // there past `wait`. A datagram longer than the buffer is cut to its size.
  const ssize_t size = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &from_size);
  if (size < 0) return std::nullopt;
  return Received{static_cast<std::size_t>(size), is_loopback(from)};
}

const UdpSocket* xplane_socket() {
  return socket_cell.load();
}

const UdpSocket* open_xplane_socket() {
  std::error_code error;
  UdpSocket opened = UdpSocket::open(error);
  if (!opened.is_open()) {
    log::error(kLog, "xplane: can't open a socket: {}", error.message());
    return nullptr;
  }
  // Kept for the life of the process: the exit step and pause requests send through it.
  auto* fresh = new UdpSocket(std::move(opened));
  const UdpSocket* expected = nullptr;
  // When another caller was first, the exchange fails and puts that caller's pointer into
  // `expected`, so both end up with the same socket.
  if (!socket_cell.compare_exchange_strong(expected, fresh)) {
    delete fresh;
    return expected;
  }
  return fresh;
}

void subscribe(const UdpSocket& socket, const Endpoint& address, std::int32_t rate) {
  for (std::size_t index = 0; index < kDatarefCount; ++index) {
    const auto request =
        subscription_datagram(rate, static_cast<std::int32_t>(index), XPLANE_DATAREFS[index]);
    socket.send_to(request, address);
  }
}

void xplane_subscribe(const Endpoint& address, std::int32_t rate) {
  if (const UdpSocket* socket = xplane_socket()) subscribe(*socket, address, rate);
}

// The endpoint is looked up at each call. True means that the command was sent, not that X-Plane
// acted on it.
bool send_pause_command(bool resume) {
  const UdpSocket* socket = xplane_socket();
  if (socket == nullptr) return false;
  const std::string_view name = resume ? "Resume" : "Pause";
  if (const auto error = socket->send_to(pause_command_datagram(resume), xplane_endpoint())) {
    log::warn(kLog, "xplane: {} couldn't be sent: {}", name, error.message());
    return false;
  }
  log::info(kLog, "xplane: sent {} ({})", name, pause_command_path(resume));
  return true;
}

// ---------------------------------------------------------------------------------------------

XplaneConnection::XplaneConnection(app::App& app, const UdpSocket& socket, Endpoint endpoint, Sleep sleep,
                                   std::chrono::milliseconds longest_wait)
    : app_(&app),
      clock_(app.clock()),
      socket_(socket),
      endpoint_(endpoint),
      sleep_(std::move(sleep)),
      longest_wait_(longest_wait) {
  if (!sleep_) sleep_ = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
}

// Waits for a use of the application in progress to end, so once this returns no pass is inside it
// or can enter it.
void XplaneConnection::release_app() {
  const std::lock_guard lock(app_mutex_);
  app_ = nullptr;
}

// `use` runs with the lock held, so it must not lead back into `release_app` or `with_app`, which
// would lock the same mutex again.
template <class F>
void XplaneConnection::with_app(F&& use) {
  const std::lock_guard lock(app_mutex_);
  if (app_ != nullptr) use(*app_);
}

void XplaneConnection::pass() {
  const Mono now = clock_.mono_now();
  const bool fresh = state_.last_data && now - *state_.last_data < kXplaneSilence;

  if (state_.last_data && !fresh) {
    log::info(kLog, "xplane: disconnected");
    // Old values must not mix with those of a new connection; clearing `read_at_` lets the first
    // reading after a reconnect go out without waiting for its turn.
    state_ = XplaneState();
    read_at_.reset();
    with_app([](app::App& app) { sim::xplane_gone(app); });
  }
  // While data flows nothing is re-sent; the subscription time outlives a disconnect.
  if (!fresh && (!subscribed_at_ || now - *subscribed_at_ >= kXplaneResubscribe)) {
    subscribe(socket_, endpoint_, kSubscribeRate);
    subscribed_at_ = now;
  }

  const auto wait = std::min(xplane_wait(state_, read_at_, subscribed_at_, now), longest_wait_);
  // While connected, replies pile up in the socket during the sleep and are then drained without
  // waiting. While silent, the wait is inside the receive, so the first reply ends it at once.
  if (state_.last_data) {
    sleep_(wait);
    take_datagrams(0ms);
  } else {
    take_datagrams(wait);
  }
  if (!state_.last_data) return;
  // The clock is read again because the sleep or wait has made `now` stale.
  const Mono after = clock_.mono_now();
  if (read_at_ && !xplane_due(state_, *read_at_, after)) return;
  hand_on_reading(after);
}

void XplaneConnection::take_datagrams(std::chrono::milliseconds wait) {
  // Bounded, so that a flood of datagrams can't hold the loop.
  for (int taken = 0; taken < kDatagramsPerPass; ++taken) {
    // Only the first receive may wait. With three datagrams queued, the fourth receive finds
    // nothing and ends the loop. Foreign datagrams count toward the limit too.
    const auto received = socket_.receive(buffer_, taken == 0 ? wait : 0ms);
    if (!received) return;
    // Only X-Plane on this computer may speak to us.
    if (!received->loopback) continue;
    const bool was_silent = !state_.last_data;
    const std::span<const std::uint8_t> datagram(buffer_.data(), received->size);
    // The datagram must be taken before `was_silent` is tested: the other way round,
    // short-circuiting would skip each datagram that comes while connected.
    if (xplane_take_datagram(state_, datagram, clock_.mono_now()) && was_silent) {
      log::info(kLog, "xplane: connected");
    }
  }
}

void XplaneConnection::hand_on_reading(Mono now) {
  read_at_ = now;
  std::string name = xplane_sim_name(xplane_value(state_, xplane_internal_version));
  const auto replay = xplane_value(state_, replay_mode);
  // Reported before the reading itself is handed on. The application may be released between the
  // two calls, so each goes through `with_app` on its own.
  if (replay && *replay != 0) with_app([](app::App& app) { logbook::Logbook::replay_seen(app); });
  auto sample = xplane_reading(state_, clock_.now_unix_seconds());
  with_app([&](app::App& app) {
    sim::reading_arrived(app, sim::SimSource::xplane, std::move(sample), state_.touchdown_fpm,
                         std::move(name), true);
  });
}

// ---------------------------------------------------------------------------------------------

void xplane_loop(app::App& app) {
  const UdpSocket* socket = open_xplane_socket();
  if (socket == nullptr) return;
  // The endpoint is copied here, so a later `set_xplane_endpoint` moves the pause commands but not
  // this connection's subscriptions.
  XplaneConnection connection(app, *socket, xplane_endpoint());
  running_connection.store(&connection);
  for (;;) connection.pass();
}

void start_xplane_thread(app::App& app) {
  spawn_named_thread("xplane", [&app] { xplane_loop(app); });
}

void stop_xplane_subscriptions(app::App&) {
  // The application is let go first, so it is out of the thread's reach before anything is sent.
  // Null when the loop never got a socket.
  if (XplaneConnection* connection = running_connection.load()) connection->release_app();
  xplane_subscribe(xplane_endpoint(), 0);
}

}  // namespace tbn::xplane
