// The site's HTTP API on a loopback port, as a client sees it: HTTP/1.1 with persistent
// connections. It records every request (method, target, headers, body, the connection it came on)
// and answers each path from a queue of scripted answers, then with that path's standing answer
// (or one worked out from the request), else 404. An answer can come late (past a client's
// time-out), not at all (the connection closes), announce a length other than its body's, end with
// the connection instead of a length, or close the connection after it. Its bytes go over plain TCP
// unless it is given another channel (the TLS fake, tls_site.h).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tbn::testing {

class FakeSite {
 public:
  struct Request {
    std::string method;
    std::string target;  // the path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::size_t connection = 0;  // 1 for the first connection accepted, and so on
    std::chrono::steady_clock::time_point at;

    std::string path() const { return target.substr(0, target.find('?')); }
    // The header's value, its name compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const {
      for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return value;
      }
      return std::nullopt;
    }
  };

  struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Content-Length sent in place of the body's own size; the connection closes after the body.
    std::optional<std::uint64_t> announced;
    // false: no Content-Length; the body ends when the connection closes.
    bool length = true;
    // Waited before anything is sent.
    std::chrono::milliseconds delay{0};
    // The connection closes without an answer.
    bool hang_up = false;
    // The connection closes after the answer.
    bool close = false;

    static Answer json(int status, std::string body) {
      Answer answer;
      answer.status = status;
      answer.body = std::move(body);
      answer.headers = {{"Content-Type", "application/json"}};
      return answer;
    }
  };

  // One accepted connection's bytes, both ways; read and write answer as recv and send do.
  class Channel {
   public:
    virtual ~Channel() = default;
    virtual long read(char* data, std::size_t size) = 0;
    virtual long write(const char* data, std::size_t size) = 0;
  };
  // Makes the channel of an accepted socket; none when the connection can't go on.
  using ChannelMaker = std::function<std::unique_ptr<Channel>(int fd)>;

  explicit FakeSite(ChannelMaker channels = {}) : channels_(std::move(channels)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(listener_, 64) != 0) {
      ::close(listener_);
      listener_ = -1;
      return;
    }
    socklen_t size = sizeof local;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &size);
    port_ = ntohs(local.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  ~FakeSite() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    wake_.notify_all();
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& thread : connections_) thread.join();
    if (listener_ >= 0) ::close(listener_);
  }

  FakeSite(const FakeSite&) = delete;
  FakeSite& operator=(const FakeSite&) = delete;

  bool listening() const { return listener_ >= 0; }
  std::uint16_t port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The next answer to a request for `path`, after those queued before it.
  void queue(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    queued_[path].push_back(std::move(answer));
  }
  // The answer for `path` whenever nothing is queued for it.
  void otherwise(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    standing_[path] = std::move(answer);
  }

  // Answers for `path` worked out from each request, whenever nothing is queued for it.
  void respond(const std::string& path, std::function<Answer(const Request&)> answer) {
    std::lock_guard lock(mutex_);
    responders_[path] = std::move(answer);
  }

  // Answers for every path under `prefix` (a path of its own, queued or standing, comes first; of
  // two prefixes the longer): for an API whose paths carry ids.
  void respond_under(const std::string& prefix, std::function<Answer(const Request&)> answer) {
    std::lock_guard lock(mutex_);
    under_[prefix] = std::move(answer);
  }

  // Answers every request in place of the queues: for a peer whose answers depend on the request.
  // Called with the site's lock held, so it mustn't call back into the site.
  void respond_with(std::function<Answer(const Request&)> responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<Request> requests_to(std::string_view path) const {
    std::vector<Request> found;
    for (auto& request : requests()) {
      if (request.path() == path) found.push_back(std::move(request));
    }
    return found;
  }

  // Polls `done` until it holds; false when it still doesn't after `give_up`.
  static bool wait_until(const std::function<bool()>& done,
                         std::chrono::steady_clock::duration give_up = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + give_up;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  static bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) ==
                    std::tolower(static_cast<unsigned char>(y));
           });
  }

  void accept_loop() {
    std::size_t count = 0;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
      }
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_.push_back(fd);
      connections_.emplace_back([this, fd, id = ++count] { serve(fd, id); });
    }
  }

  // Reads up to the end of a request's head and its body; false when the connection ended first.
  bool read_request(Channel& peer, std::string& pending, Request& request) {
    std::size_t head_end;
    while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (!read_more(peer, pending)) return false;
    }
    const std::string head = pending.substr(0, head_end);
    pending.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const auto space = first.find(' ');
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    while (line_end != std::string::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string line =
          head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    if (auto expect = request.header("expect"); expect && same_name(*expect, "100-continue"))
      send_all(peer, "HTTP/1.1 100 Continue\r\n\r\n");
    const std::size_t length = std::stoul(request.header("content-length").value_or("0"));
    while (pending.size() < length) {
      if (!read_more(peer, pending)) return false;
    }
    request.body = pending.substr(0, length);
    pending.erase(0, length);
    return true;
  }

  static bool read_more(Channel& peer, std::string& pending) {
    char chunk[4096];
    const long n = peer.read(chunk, sizeof chunk);
    if (n <= 0) return false;
    pending.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  static void send_all(Channel& peer, std::string_view bytes) {
    while (!bytes.empty()) {
      const long n = peer.write(bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  Answer answer_for(const Request& request) {
    const std::string path = request.path();
    auto queued = queued_.find(path);
    if (queued != queued_.end() && !queued->second.empty()) {
      Answer answer = std::move(queued->second.front());
      queued->second.pop_front();
      return answer;
    }
    if (auto responder = responders_.find(path); responder != responders_.end())
      return responder->second(request);
    if (auto standing = standing_.find(path); standing != standing_.end()) return standing->second;
    for (auto under = under_.rbegin(); under != under_.rend(); ++under) {
      if (path.starts_with(under->first)) return under->second(request);
    }
    return Answer::json(404, R"({"error":"not found"})");
  }

  class Plain final : public Channel {
   public:
    explicit Plain(int fd) : fd_(fd) {}
    long read(char* data, std::size_t size) override { return ::recv(fd_, data, size, 0); }
    long write(const char* data, std::size_t size) override { return ::send(fd_, data, size, MSG_NOSIGNAL); }

   private:
    int fd_;
  };

  void serve(int fd, std::size_t id) {
    const std::unique_ptr<Channel> channel = channels_ ? channels_(fd) : std::make_unique<Plain>(fd);
    if (channel) converse(*channel, id);
    std::lock_guard lock(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  void converse(Channel& peer, std::size_t id) {
    std::string pending;
    for (;;) {
      Request request;
      if (!read_request(peer, pending, request)) break;
      request.connection = id;
      request.at = std::chrono::steady_clock::now();
      Answer answer;
      {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        answer = responder_ ? responder_(request) : answer_for(request);
        if (wake_.wait_for(lock, answer.delay, [this] { return stopping_; })) break;
      }
      if (answer.hang_up) break;
      std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " Fake\r\n";
      for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
      const bool closes = answer.close || !answer.length || answer.announced.has_value();
      if (answer.length)
        out += "Content-Length: " + std::to_string(answer.announced.value_or(answer.body.size())) + "\r\n";
      if (closes) out += "Connection: close\r\n";
      out += "\r\n";
      if (request.method != "HEAD") out += answer.body;
      send_all(peer, out);
      if (closes) break;
    }
  }

  ChannelMaker channels_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
  std::vector<Request> requests_;
  std::map<std::string, std::deque<Answer>> queued_;
  std::map<std::string, Answer> standing_;
  std::map<std::string, std::function<Answer(const Request&)>> responders_;
  std::map<std::string, std::function<Answer(const Request&)>> under_;
  std::function<Answer(const Request&)> responder_;
};

}  // namespace tbn::testing
