// The Discord client's side of its local IPC, for tests: it listens on "discord-ipc-<index>" in a
// folder the test chose, reads every frame strictly, keeps it with the connection it came on, and
// answers each from a script that sees the connection and the frame's place on it.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace tbn::testing {

// One thread accepts and each connection has a thread of its own that reads a frame, stores it,
// then carries out the script's steps. `mutex_` guards the lists, the connection count and the two
// flags, and `changed_` announces their changes to waiting tests and held connections. The script
// is called without the lock and, with several connections, from several threads at once, so one
// that keeps state has to guard it.
class DiscordPeer {
 public:
  // `payload` stays null when `json` is false; the frame is stored all the same, so a test can see
  // that it came.
  struct Received {
    int connection = 0;
    std::uint32_t opcode = 0;
    nlohmann::json payload;
    bool json = true;  // false when the payload wasn't strict JSON
  };
  struct Step {
    enum Kind { send, hang_up, hold } kind = send;
    // Used by `send` alone, and sent as it is, so a script can split a frame over several steps or
    // send a broken one.
    std::string bytes;
  };
  // The steps after frame `n` (from 0) of connection `connection` (from 0); none is silence.
  using Script = std::function<std::vector<Step>(int connection, std::size_t n, const Received& frame)>;

  // Eight bytes, opcode then payload length, each lowest byte first: opcode 1 and length 15 give
  // 01 00 00 00 0f 00 00 00.
  static std::string header(std::uint32_t opcode, std::uint32_t length) {
    std::string out;
    for (std::uint32_t v : {opcode, length})
      for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
    return out;
  }
  static std::string frame(std::uint32_t opcode, const nlohmann::json& payload) {
    const std::string text = payload.dump();
    return header(opcode, static_cast<std::uint32_t>(text.size())) + text;
  }
  // Takes any text as payload, so a test can send what isn't JSON under a correct length.
  static std::string raw(std::uint32_t opcode, std::string_view payload) {
    return header(opcode, static_cast<std::uint32_t>(payload.size())) + std::string(payload);
  }
  static std::string ready() { return frame(1, {{"cmd", "DISPATCH"}, {"evt", "READY"}}); }
  static Step send_bytes(std::string bytes) { return {Step::send, std::move(bytes)}; }
  static Step hang_up() { return {Step::hang_up, {}}; }
  // Waits until release() before the steps after it.
  static Step hold() { return {Step::hold, {}}; }

  // READY to a handshake, an answer naming the nonce to a request, nothing to a pong.
  static std::vector<Step> plain(int, std::size_t, const Received& frame) {
    if (frame.opcode == 0) return {send_bytes(ready())};
    if (frame.opcode == 1) {
      // The class name is needed because the parameter `frame` hides the function of that name.
      return {send_bytes(DiscordPeer::frame(
          1, {{"cmd", "SET_ACTIVITY"}, {"evt", nullptr}, {"nonce", frame.payload.value("nonce", "")}}))};
    }
    return {};
  }

  // The socket is listening before the constructor returns, so a client may connect at once, even
  // before the accepting thread first runs.
  DiscordPeer(const std::filesystem::path& folder, int index, Script script = plain)
      : path_(folder / ("discord-ipc-" + std::to_string(index))), script_(std::move(script)) {
    std::filesystem::create_directories(folder);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies one byte less than fits; the address was zeroed, so the path stays terminated.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0)
      throw std::runtime_error("the Discord peer can't listen at " + path_.string());
    accepting_ = std::thread([this] { accept_loop(); });
  }

  // The order matters: shutting the connections down ends reads that are blocked, the notification
  // frees held scripts, and the listener's shutdown ends the blocked accept. The threads can be
  // joined only after that.
  ~DiscordPeer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    // Joined first, because the accepting thread is the one that adds to `serving_`; afterwards
    // the list can be walked without the lock.
    accepting_.join();
    for (auto& t : serving_) t.join();
    ::close(listener_);
    std::filesystem::remove(path_);
  }

  void release() {
    std::lock_guard lock(mutex_);
    // Never set back: holds reached later, on any connection, pass straight through.
    released_ = true;
    changed_.notify_all();
  }

  std::vector<Received> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  int connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Waits until `n` frames came, or `limit` passed.
  bool wait_frames(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return frames_.size() >= n; });
  }
  // Waits until the client closed connection `connection`.
  bool wait_closed(int connection, std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(
        lock, limit, [&] { return std::find(closed_.begin(), closed_.end(), connection) != closed_.end(); });
  }

 private:
  void accept_loop() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // Taken after the accept, so that checking `stopping_` and adding to `open_` are one step. A
      // connection arriving during destruction is either in the list the destructor shuts down or
      // closed here.
      std::lock_guard lock(mutex_);
      if (fd < 0 || stopping_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      open_.push_back(fd);
      // The number is taken under the lock before the thread starts, so connections are numbered
      // in the order they were accepted.
      serving_.emplace_back([this, fd, connection = connections_++] { serve(fd, connection); });
    }
  }

  // A stream may hand over a frame in pieces, so it reads until `n` bytes are there. False when
  // the client closes, on an error, or after the destructor's shutdown; a length of 0 succeeds at
  // once.
  static bool read_exact(int fd, char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::recv(fd, out + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  void serve(int fd, int connection) {
    for (std::size_t n = 0;; ++n) {
      char head[8];
      if (!read_exact(fd, head, 8)) break;
      std::uint32_t v[2] = {0, 0};
      // Builds each number from its highest byte down, the reverse of `header`: 0f 00 00 00 gives
      // 15.
      for (int k = 0; k < 2; ++k)
        for (int i = 3; i >= 0; --i) v[k] = (v[k] << 8) | static_cast<unsigned char>(head[k * 4 + i]);
      // Checked before the body is allocated, so a garbled length ends the connection instead of
      // asking for up to 4 GiB.
      if (v[1] > 1'048'576) break;
      std::string body(v[1], '\0');
      if (!read_exact(fd, body.data(), body.size())) break;
      Received got{connection, v[0], nullptr, true};
      try {
        got.payload = nlohmann::json::parse(body);
      } catch (const std::exception&) {
        got.json = false;
      }
      {
        std::lock_guard lock(mutex_);
        // Stored before the script runs, so `wait_frames` can return while the answer to that
        // frame is still unsent or held.
        frames_.push_back(got);
      }
      changed_.notify_all();
      if (!follow(fd, script_(connection, n, got))) break;
    }
    // Leaving `open_` and closing happen under one lock; otherwise the destructor could shut down
    // a descriptor number already reused for something else.
    std::lock_guard lock(mutex_);
    std::erase(open_, fd);
    ::close(fd);
    // Recorded however the connection ended, so a `hang_up` step satisfies `wait_closed` too.
    closed_.push_back(connection);
    changed_.notify_all();
  }

  // False once the connection is to end.
  bool follow(int fd, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      if (step.kind == Step::hang_up) return false;
      if (step.kind == Step::hold) {
        std::unique_lock lock(mutex_);
        // `stopping_` is part of the condition so that a test which never calls `release` can
        // still destroy the peer.
        changed_.wait(lock, [&] { return released_ || stopping_; });
        if (stopping_) return false;
        continue;
      }
      // MSG_NOSIGNAL turns a write to a client that has gone into an error here, where SIGPIPE
      // would end the whole test program. A partial send also ends the connection.
      if (::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(step.bytes.size()))
        return false;
    }
    return true;
  }

  std::filesystem::path path_;
  Script script_;
  int listener_ = -1;
  // Mutable because `frames` and `connections` are const and still have to lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> frames_;
  std::vector<int> open_;
  std::vector<int> closed_;
  int connections_ = 0;
  bool stopping_ = false;
  bool released_ = false;
  std::thread accepting_;
  std::vector<std::thread> serving_;
};

}  // namespace tbn::testing
