// Volanta's stream overlay on a loopback port: a WebSocket server at "/listen/overlay" that sends
// what the test gives it, records every text frame it receives and the opening request, and can
// close, hang up or leave openings unanswered.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tbn::testing {

// Runs a WebSocket server on its own io thread: accept takes connections and spawns a serve
// coroutine for each, which answers the handshake and reads until the connection ends. What they
// see goes into counters and lists under mutex_, where the wait methods sleep until enough has
// happened. Traffic the other way goes through run, which posts work to the io thread and blocks
// for its result, because open_ belongs to that thread. A test should wait for a connection before
// it sends, as a send without one returns false.
class FakeVolanta {
 public:
  struct Opening {
    std::string target;
    std::vector<std::string> headers;  // names, lower-cased, in order
  };

  // Port 0 lets the system pick a free port, which port() reads back.
  FakeVolanta() : acceptor_(io_, {boost::asio::ip::address_v4::loopback(), 0}) {
    boost::asio::co_spawn(io_, accept(), boost::asio::detached);
    // Started last, when the members exist and accept is already queued; with no work queued, run
    // would return at once.
    thread_ = std::thread([this] { io_.run(); });
  }
  ~FakeVolanta() {
    // stop makes run return although an accept is still pending; the join must come before the
    // members that thread uses are destroyed.
    io_.stop();
    thread_.join();
  }
  FakeVolanta(const FakeVolanta&) = delete;
  FakeVolanta& operator=(const FakeVolanta&) = delete;

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  // Later openings get TCP but never an answer to their handshake.
  void stall_openings() {
    const std::lock_guard lock(mutex_);
    stall_ = true;
  }

  // Sends a text frame on the open connection; false when there is none or the write failed.
  bool send(std::string text) {
    return run([this, text = std::move(text)](std::promise<bool>& done) {
      if (!open_) return done.set_value(false);
      // The write finishes after this lambda returns, so its handler keeps both the text and the
      // socket alive.
      auto keep = std::make_shared<std::string>(text);
      auto socket = open_;
      socket->text(true);
      socket->async_write(
          boost::asio::buffer(*keep),
          [keep, socket, &done](boost::system::error_code error, std::size_t) { done.set_value(!error); });
    });
  }
  // A close frame, as Volanta sends when its overlay stops.
  bool close() {
    return run([this](std::promise<bool>& done) {
      if (!open_) return done.set_value(false);
      auto socket = open_;
      socket->async_close(boost::beast::websocket::close_code::normal,
                          [socket, &done](boost::system::error_code error) { done.set_value(!error); });
    });
  }

  // Each wait is bounded only against hangs.
  bool wait_connections(std::size_t count) {
    return wait([&] { return openings_.size() >= count; });
  }
  bool wait_received(std::size_t count) {
    return wait([&] { return received_.size() >= count; });
  }
  bool wait_ended(std::size_t count) {
    return wait([&] { return ended_ >= count; });
  }
  // Counts accepted sockets, answered or not: one stalled opening brings this to 1 while
  // wait_connections(1) still waits.
  bool wait_tcp(std::size_t count) {
    return wait([&] { return accepted_ >= count; });
  }

  std::vector<std::string> received() const {
    const std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<Opening> openings() const {
    const std::lock_guard lock(mutex_);
    return openings_;
  }

 private:
  using Socket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

  template <class Predicate>
  bool wait(Predicate ready) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), ready);
  }

  // Capturing by reference works because get() holds this frame until the body, or the handler it
  // started, sets the promise. Called on the io thread it would block the very thread that has to
  // answer.
  template <class Body>
  bool run(Body body) {
    std::promise<bool> done;
    auto answer = done.get_future();
    boost::asio::post(io_, [&] { body(done); });
    return answer.get();
  }

  void note(auto change) {
    {
      const std::lock_guard lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

  boost::asio::awaitable<void> accept() {
    for (;;) {
      auto [error, socket] =
          co_await acceptor_.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (error) break;
      bool stall = false;
      note([&] {
        ++accepted_;
        stall = stall_;
      });
      if (stall) {
        // Kept because destroying the socket would close it, and the client would see a hang-up
        // instead of silence.
        stalled_.push_back(std::move(socket));
      } else {
        boost::asio::co_spawn(io_, serve(std::move(socket)), boost::asio::detached);
      }
    }
  }

  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket tcp) {
    namespace http = boost::beast::http;
    auto socket = std::make_shared<Socket>(std::move(tcp));
    boost::beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    // The request is read here, not by the WebSocket stream, so that its target and headers can be
    // recorded; async_accept then takes the parsed request.
    auto [read_error, read] = co_await http::async_read(socket->next_layer(), buffer, request,
                                                        boost::asio::as_tuple(boost::asio::use_awaitable));
    if (read_error) co_return;
    Opening opening{std::string(request.target()), {}};
    for (const auto& field : request) {
      std::string name(field.name_string());
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      opening.headers.push_back(std::move(name));
    }
    auto [accept_error] =
        co_await socket->async_accept(request, boost::asio::as_tuple(boost::asio::use_awaitable));
    if (accept_error) co_return;
    // Set before the note, so that a test woken by wait_connections finds a socket to send on.
    open_ = socket;
    note([&] { openings_.push_back(std::move(opening)); });
    for (;;) {
      boost::beast::flat_buffer frame;
      auto [error, size] =
          co_await socket->async_read(frame, boost::asio::as_tuple(boost::asio::use_awaitable));
      if (error) break;
      note([&] { received_.push_back(boost::beast::buffers_to_string(frame.data())); });
    }
    // If B connected while A was open, open_ is already B, and A's end must not clear it.
    if (open_ == socket) open_.reset();
    note([&] { ++ended_; });
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  // Touched only on the io thread.
  std::shared_ptr<Socket> open_;
  std::vector<boost::asio::ip::tcp::socket> stalled_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stall_ = false;
  std::size_t accepted_ = 0;
  std::size_t ended_ = 0;
  std::vector<Opening> openings_;
  std::vector<std::string> received_;
};

}  // namespace tbn::testing
