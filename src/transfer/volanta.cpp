/*
 * Keeps a WebSocket open to the overlay on this computer while the switch is on, and shows what it
 * hears in the State. volanta_follow loops over attempts; follow_once opens a socket against a
 * deadline, then reads until the connection ends or the switch goes off. Each JSON text frame is
 * answered if it asks for that, taken into the connection's Memory and, unless it came too soon,
 * rebuilt into the flight shown. set_volanta steers the follower through the Switch alone, whose
 * watch wakes it. manage_volanta has to run before either, since both fetch the Switch from the
 * app.
 */
#include "transfer/volanta.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <exception>
#include <string_view>
#include <variant>

#include "app/state.h"
#include "core/files.h"
#include "core/log.h"
#include "core/runtime.h"
#include "platform/paths.h"

namespace tbn::volanta {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::awaitable;
using asio::ip::tcp;
using Socket = websocket::stream<tcp::socket>;
using Mono = std::chrono::steady_clock::time_point;

constexpr std::string_view kLog = "volanta";
constexpr const char* kPath = "/listen/overlay";

// Read afresh at each opening, so a new port takes effect at the next attempt and leaves an open
// connection alone.
std::atomic<std::uint16_t> g_port{kPort};

state::Store& store_of(app::App& app) {
  return app.state<state::Store>();
}

void show_enabled(app::App& app, bool on) {
  store_of(app).update(app, [on](state::State& s) { s.volanta.enabled = on; });
}

// Leaves enabled as it is, because the switch may well be on between two attempts.
void show_gone(app::App& app) {
  store_of(app).update(app, [](state::State& s) {
    s.volanta.connected = false;
    s.volanta.flight = nullptr;
  });
}

// Arrays and objects count as asking, even empty ones.
bool asks_for_answer(const Json& seq) {
  if (seq.is_null()) return false;
  if (seq.is_boolean()) return seq.get<bool>();
  if (seq.is_number()) return seq.get<double>() != 0;
  if (seq.is_string()) return !seq.get_ref<const std::string&>().empty();
  return true;
}

// Opens the WebSocket; false when it was refused or failed.
awaitable<bool> open(Socket& socket) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), g_port.load());
  // as_tuple hands the error back as a value instead of throwing, so a refused connection becomes
  // a plain false and the follower tries again later.
  auto [connect_error] =
      co_await beast::get_lowest_layer(socket).async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
  bool opened = !connect_error;
  if (opened) {
    const std::string host = "127.0.0.1:" + std::to_string(endpoint.port());
    auto [handshake_error] =
        co_await socket.async_handshake(host, kPath, asio::as_tuple(asio::use_awaitable));
    opened = !handshake_error;
  }
  co_return opened;
}

// Closing the socket ends whatever waits on it, whether or not the operation heeds cancellation.
awaitable<void> deadline(VolantaPause& pause, Socket& socket) {
  auto waiting = pause(connect_deadline);
  co_await std::move(waiting);
  boost::system::error_code ignored;
  beast::get_lowest_layer(socket).close(ignored);
}

// Ends when the switch reads off after a change.
awaitable<void> until_off(Switch& follow, Watch::Subscriber& changes) {
  for (;;) {
    auto changing = changes.changed();
    co_await std::move(changing);
    // A wake-up alone proves nothing, since setting the switch to on again also bumps the watch.
    if (!follow.on()) break;
  }
  co_return;
}

// Reads until the connection ends; gives the read error worth logging, if any.
awaitable<std::optional<std::string>> read_frames(app::App& app, Socket& socket) {
  // Both start empty with each connection: nothing heard on an earlier one is mixed in, and the
  // first position is shown at once.
  Memory memory;
  std::optional<Mono> rebuilt;
  beast::flat_buffer buffer;
  std::optional<std::string> failure;
  for (;;) {
    auto [error, size] = co_await socket.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (error) {
      // These are ordinary ends of a connection and leave the failure empty.
      const bool closed = error == websocket::error::closed || error == asio::error::eof ||
                          error == beast::http::error::end_of_stream;
      if (!closed) failure = error.message();
      break;
    }
    const bool text = socket.got_text();
    // The frame is copied out before its bytes are consumed. Without the consume, the next read
    // would append to this message.
    const std::string frame = beast::buffers_to_string(buffer.data());
    buffer.consume(size);
    if (!text) continue;
    Json message;
    try {
      message = rec::parse(frame);
    } catch (const std::exception&) {
      // A frame that isn't valid JSON is passed over; the connection stays open.
      continue;
    }
    // The answer goes out before the message is sorted by kind, so messages of no interest, and
    // positions held back below, are answered too.
    if (auto answer = acknowledgement(message)) {
      socket.text(true);
      auto [write_error, written] =
          co_await socket.async_write(asio::buffer(*answer), asio::as_tuple(asio::use_awaitable));
      if (write_error) break;
    }
    const MessageKind kind = read_overlay_message(memory, message);
    if (kind == MessageKind::other) continue;
    const Mono now = app.clock().mono_now();
    // Only positions are held back, and they are already in the memory by now. After a rebuild at
    // 0 s, positions at 2 s and 4 s are just remembered and one at 5 s is shown. A state message
    // is shown at once and restarts the interval.
    if (kind == MessageKind::position && rebuilt && now - *rebuilt < rebuild_interval) continue;
    rebuilt = now;
    Json flight = rebuild(memory);
    store_of(app).update(app, [&flight](state::State& s) { s.volanta.flight = std::move(flight); });
  }
  co_return failure;
}

// One connection, from the attempt to its end.
awaitable<void> follow_once(app::App& app, Switch& follow, Watch::Subscriber& changes, VolantaPause& pause) {
  Socket socket(co_await asio::this_coro::executor);
  socket.read_message_max(read_message_max);
  // The standard opening and nothing more: no program name.
  socket.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
  auto opening = open(socket);
  auto timing = deadline(pause, socket);
  // Index 0 means the opening ended first, with its result; index 1 means the deadline passed. A
  // refused opening is index 0 holding false, and gets no log line of its own.
  const std::variant<bool, std::monostate> attempt = co_await (std::move(opening) || std::move(timing));
  if (attempt.index() == 1) {
    log::target(kLog).debug("volanta: no answer");
  } else if (std::get<0>(attempt)) {
    log::info(kLog, "volanta: connected");
    store_of(app).update(app, [](state::State& s) { s.volanta.connected = true; });
    auto reading = read_frames(app, socket);
    auto watching = until_off(follow, changes);
    const auto ended = co_await (std::move(reading) || std::move(watching));
    // Index 0 is the reader's end, perhaps with an error to log; index 1 means the switch went
    // off.
    if (ended.index() == 0 && std::get<0>(ended)) log::target(kLog).debug("volanta: {}", *std::get<0>(ended));
    boost::system::error_code ignored;
    beast::get_lowest_layer(socket).close(ignored);
    log::info(kLog, "volanta: disconnected");
  }
  // Reached after a failed attempt as well as a lost connection, so no old flight stays on show.
  show_gone(app);
  co_return;
}

}  // namespace

void set_volanta_port(std::uint16_t port) {
  g_port.store(port);
}

MessageKind read_overlay_message(Memory& memory, const Json& message) {
  if (!message.is_object()) return MessageKind::other;
  auto data = message.find("data");
  auto name = message.find("name");
  if (data == message.end() || !data->is_object() || name == message.end() || !name->is_string())
    return MessageKind::other;
  const std::string& called = name->get_ref<const std::string&>();
  if (called == "SET_OVERLAY_STATE") {
    // A missing key reads as null, so a state message without "flight" or "richStatus" clears what
    // was held. The position is treated differently and is kept.
    auto value = [&data](const char* key) {
      auto it = data->find(key);
      return it == data->end() ? Json() : *it;
    };
    memory.flight = value("flight");
    memory.richStatus = value("richStatus");
    // A position already held is newer than the one the overlay's state carries.
    if (Json position = value("latestPosition"); !memory.latestPosition.is_object() && position.is_object())
      memory.latestPosition = std::move(position);
    return MessageKind::state;
  }
  if (called == "POSITION_UPDATE") {
    // The new position replaces the old one whole; fields it lacks aren't carried over.
    memory.latestPosition = *data;
    return MessageKind::position;
  }
  return MessageKind::other;
}

std::optional<std::string> acknowledgement(const Json& message) {
  if (!message.is_object()) return std::nullopt;
  auto seq = message.find("seq_id");
  if (seq == message.end() || !asks_for_answer(*seq)) return std::nullopt;
  Json answer = Json::object();
  // The id goes back with the JSON type it came in: 7 gives {"seq_id":7,"type":"MESSAGE"}, and "7"
  // stays a string.
  answer["seq_id"] = *seq;
  answer["type"] = "MESSAGE";
  return answer.dump();
}

Json rebuild(const Memory& memory) {
  return flight_value(read_volanta_flight(memory.flight, memory.richStatus, memory.latestPosition));
}

std::optional<std::filesystem::path> volanta_file() {
  if (auto data = platform::data_dir()) return *data / "volanta.json";
  return std::nullopt;
}

bool read_enabled(const std::optional<std::filesystem::path>& file) {
  if (!file) return false;
  const auto saved = load_json<Saved>(*file);
  return saved && saved->enabled;
}

void manage_volanta(app::App& app, const std::optional<std::filesystem::path>& file) {
  const bool on = read_enabled(file);
  app.manage<Switch>(on);
  show_enabled(app, on);
}

void set_volanta(app::App& app, const std::optional<std::filesystem::path>& file, bool on) {
  if (file) {
    // After a failed save the choice still holds for this run, but the next start goes by what the
    // file then contains.
    if (auto error = save_json(*file, Saved{on}))
      log::warn(kLog, "volanta: can't save {}: {}", file->string(), error.message());
  }
  app.state<Switch>().set(on);
  show_enabled(app, on);
}

awaitable<void> volanta_follow(app::App& app, VolantaPause pause) {
  Switch& follow = app.state<Switch>();
  for (;;) {
    // A new subscriber is taken each round, before the switch is read. In the other order, a flip
    // between the two steps could go unnoticed until the following one.
    Watch::Subscriber changes = follow.watch().subscribe();
    if (!follow.on()) {
      store_of(app).update(app, [](state::State& s) { s.volanta = {}; });
      auto changing = changes.changed();
      co_await std::move(changing);
      continue;
    }
    show_enabled(app, true);
    auto connection = follow_once(app, follow, changes, pause);
    co_await std::move(connection);
    // Switched off during the connection: go round at once, so the State's section is cleared
    // without the retry wait.
    if (!follow.on()) continue;
    auto waiting = pause(retry_wait);
    auto changing = changes.changed();
    // Either one ends the wait, so touching the switch brings the next attempt forward.
    co_await (std::move(waiting) || std::move(changing));
  }
}

void spawn_volanta_follow(app::App& app, VolantaPause pause) {
  if (!pause) pause = [](std::chrono::steady_clock::duration wait) { return sleep_for(wait); };
  // The pause is moved into the coroutine's own parameter because the follower outlives this call.
  // The app is held by reference and must outlive the follower.
  app.runtime().spawn(volanta_follow(app, std::move(pause)));
}

void start_volanta(app::App& app) {
  manage_volanta(app, volanta_file());
  spawn_volanta_follow(app);
}

void register_volanta_commands(app::Commands& commands) {
  commands.sync_blocking("set_volanta", {"on"},
                         [](app::App& app, bool on) { set_volanta(app, volanta_file(), on); });
}

}  // namespace tbn::volanta
