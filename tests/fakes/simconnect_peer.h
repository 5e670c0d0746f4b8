// A SimConnect simulator at the far end of its named pipe, which on this system is a Unix-domain
// socket in the folder standing in for the pipe namespace. It takes one client at a time and keeps
// every packet that client sends (16-byte header: size, protocol version, 0xF0000000 plus the
// request's id, packet id). It answers the Open with its Open answer; it learns the data
// definitions it is sent and, while it answers requests, answers each one-off tagged
// RequestDataOnSimObject with the values it holds for that definition's datums (datums it has no
// value for are left out). On cue it sends any message, an exception, or QUIT.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakes/simconnect_fake/messages.h"

namespace tbn::testing {

class SimConnectPeer {
 public:
  using Bytes = simconnect_messages::Bytes;

  enum Request : std::uint32_t {
    OPEN = 0x01,
    MAP_CLIENT_EVENT = 0x04,
    TRANSMIT_CLIENT_EVENT = 0x05,
    ADD_CLIENT_EVENT_TO_GROUP = 0x07,
    SET_GROUP_PRIORITY = 0x09,
    ADD_TO_DATA_DEFINITION = 0x0C,
    REQUEST_DATA_ON_SIM_OBJECT = 0x0E,
    SUBSCRIBE_TO_SYSTEM_EVENT = 0x17,
  };

  struct Packet {
    Bytes bytes;
    std::uint32_t word(std::size_t offset) const {
      std::uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = v << 8 | (offset + i < bytes.size() ? bytes[offset + i] : 0);
      return v;
    }
    std::uint32_t version() const { return word(4); }
    // The request's id, without 0xF0000000.
    std::uint32_t request() const { return word(8) - 0xF0000000u; }
    std::uint32_t packet_id() const { return word(12); }
    // The text field at `offset`, up to its first zero byte.
    std::string text(std::size_t offset) const {
      std::string out;
      for (std::size_t i = offset; i < bytes.size() && i < offset + 256 && bytes[i] != 0; ++i)
        out += static_cast<char>(bytes[i]);
      return out;
    }
  };

  // Prepar3D v5.3 as it introduces itself.
  static Bytes prepar3d_v5_answer() {
    return simconnect_messages::open_answer("Lockheed Martin\xae Prepar3D\xae v5", {5, 3, 17, 28160},
                                            {5, 3, 0, 0});
  }

  // Listens at `path`; a socket file already there is replaced.
  explicit SimConnectPeer(std::filesystem::path path, Bytes open_answer = prepar3d_v5_answer())
      : path_(std::move(path)), open_answer_(std::move(open_answer)) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path_.string();
    std::memcpy(address.sun_path, text.data(), std::min(text.size(), sizeof(address.sun_path) - 1));
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 4) != 0) {
      ::close(listener_);
      listener_ = -1;
      return;
    }
    thread_ = std::thread([this] { serve(); });
  }

  ~SimConnectPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) ::close(client_);
    if (listener_ >= 0) ::close(listener_);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }

  SimConnectPeer(const SimConnectPeer&) = delete;
  SimConnectPeer& operator=(const SimConnectPeer&) = delete;

  bool listening() const { return listener_ >= 0; }

  void set_number(const std::string& datum, double value) {
    const std::lock_guard lock(mutex_);
    numbers_[datum] = value;
  }
  void set_text(const std::string& datum, const std::string& value) {
    const std::lock_guard lock(mutex_);
    texts_[datum] = value;
  }
  // Whether one-off data requests are answered (they are at the start).
  void answer_requests(bool on) { answering_ = on; }
  // Whether the Open is answered (it is at the start).
  void answer_open(bool on) { answer_open_ = on; }

  // Sends a message to the connected client, as it is; false without one.
  bool send(const Bytes& message) {
    const std::lock_guard lock(mutex_);
    return send_locked(message);
  }
  bool quit() { return send(simconnect_messages::quit()); }
  bool exception(std::uint32_t code, std::uint32_t send_id, std::uint32_t index = 0) {
    return send(simconnect_messages::exception(code, send_id, index));
  }
  // Hangs up on the connected client.
  void hang_up() {
    const std::lock_guard lock(mutex_);
    drop_client_locked();
  }

  // Every packet received, from every client, in order.
  std::vector<Packet> packets() const {
    const std::lock_guard lock(mutex_);
    return packets_;
  }
  int connections() const { return connections_; }

  static bool wait_until(const std::function<bool()>& done,
                         std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private:
  struct Datum {
    std::string name;
    std::uint32_t type;
    std::uint32_t id;
  };

  void serve() {
    while (!stop_) {
      int client = -1;
      {
        const std::lock_guard lock(mutex_);
        client = client_;
      }
      pollfd fds[2] = {{listener_, POLLIN, 0}, {client, POLLIN, 0}};
      if (::poll(fds, client >= 0 ? 2 : 1, 20) <= 0) continue;
      if (fds[0].revents & POLLIN) accept_client();
      if (client >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) read_client(client);
    }
  }

  void accept_client() {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    const std::lock_guard lock(mutex_);
    drop_client_locked();
    client_ = fd;
    ++connections_;
  }

  void read_client(int fd) {
    std::uint8_t chunk[65536];
    const auto n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    const std::lock_guard lock(mutex_);
    if (fd != client_) return;
    if (n <= 0) {
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) drop_client_locked();
      return;
    }
    inbox_.insert(inbox_.end(), chunk, chunk + n);
    while (inbox_.size() >= 4) {
      Packet head{Bytes(inbox_.begin(), inbox_.begin() + 4)};
      const std::uint32_t size = head.word(0);
      if (size < 16) {
        drop_client_locked();  // no packet is that short: the stream is lost
        return;
      }
      if (inbox_.size() < size) return;
      Packet packet{Bytes(inbox_.begin(), inbox_.begin() + size)};
      inbox_.erase(inbox_.begin(), inbox_.begin() + size);
      packets_.push_back(packet);
      take_locked(packet);
    }
  }

  void take_locked(const Packet& packet) {
    switch (packet.request()) {
      case OPEN:
        if (answer_open_) send_locked(open_answer_);
        break;
      case ADD_TO_DATA_DEFINITION:
        definitions_[packet.word(16)].push_back({packet.text(20), packet.word(532), packet.word(540)});
        break;
      case REQUEST_DATA_ON_SIM_OBJECT:
        if (answering_ && packet.word(28) == 1 && packet.word(32) == 2) answer_request_locked(packet);
        break;
      default:
        break;
    }
  }

  void answer_request_locked(const Packet& packet) {
    const std::uint32_t request = packet.word(16);
    const std::uint32_t definition = packet.word(20);
    std::vector<simconnect_messages::Datum> datums;
    for (const Datum& datum : definitions_[definition]) {
      if (datum.type == 4) {
        if (auto it = numbers_.find(datum.name); it != numbers_.end())
          datums.emplace_back(datum.id, it->second);
      } else if (datum.type == 9) {
        if (auto it = texts_.find(datum.name); it != texts_.end()) datums.emplace_back(datum.id, it->second);
      }
    }
    if (!datums.empty()) send_locked(simconnect_messages::data(request, definition, datums));
  }

  bool send_locked(const Bytes& message) {
    if (client_ < 0) return false;
    std::size_t sent = 0;
    while (sent < message.size()) {
      const auto n = ::send(client_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  void drop_client_locked() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
    inbox_.clear();
    definitions_.clear();
  }

  std::filesystem::path path_;
  Bytes open_answer_;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> answering_{true};
  std::atomic<bool> answer_open_{true};
  std::atomic<int> connections_{0};

  mutable std::mutex mutex_;
  int client_ = -1;
  Bytes inbox_;
  std::vector<Packet> packets_;
  std::map<std::uint32_t, std::vector<Datum>> definitions_;
  std::map<std::string, double> numbers_;
  std::map<std::string, std::string> texts_;
};

}  // namespace tbn::testing
