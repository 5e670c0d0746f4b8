/*
 * Runs the HTTP server behind the monitor and overlay pages. monitor_server binds a port,
 * publishes it, and runs the accept loop beside the link refresh until the stop comes. Each
 * admitted connection runs monitor_connection on a strand of its own: it reads one request head,
 * answers it and closes. An event stream is an answer that stays open, sending a record after
 * changes until the page leaves, its secret changes or the stop comes. All connections share one
 * Limits; a connection holds a place there, but while it waits for its head a newcomer can take
 * that place over.
 */
#include "link/monitor_server.h"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <exception>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/state.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/text.h"
#include "link/monitor_http.h"
#include "link/monitor_icon.h"
#include "link/monitor_relay.h"
#include "link/monitor_routes.h"
#include "link/neighbours.h"
#include "link/overlay.h"

namespace tbn::monitor {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Errors come back as values beside the result, so a failed or cancelled operation in a race is
// read from its error code instead of being thrown.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr int kBacklog = 64;
constexpr std::size_t kScrap = 256;
constexpr std::string_view kAlive = "event: alive\ndata: 1\n\n";

// The base is in host byte order with every bit below the prefix zero, or served_peer's comparison
// could never match. bits has to be 1 to 32: with 0 the mask's shift would be by 32, which is
// undefined for a 32-bit value.
struct Range {
  std::uint32_t base;
  int bits;
};
constexpr std::array<Range, 6> kServedRanges = {{
    {0x0A000000, 8},   // 10.0.0.0/8
    {0x64400000, 10},  // 100.64.0.0/10
    {0x7F000000, 8},   // 127.0.0.0/8
    {0xA9FE0000, 16},  // 169.254.0.0/16
    {0xAC100000, 12},  // 172.16.0.0/12
    {0xC0A80000, 16},  // 192.168.0.0/16
}};

// Closes first, so that one acceptor can be used for attempt after attempt. Each step runs only if
// those before it succeeded; on failure ec holds the first error and the acceptor is left closed.
bool try_bind(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, boost::system::error_code& ec) {
  boost::system::error_code ignored;
  acceptor.close(ignored);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(kBacklog, ec);
  if (ec) acceptor.close(ignored);
  return !ec;
}

// Ending the send side first tells the peer that the reply is over. Errors don't matter here, as
// the peer may already be gone.
void close(tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

// The completion handler of each spawned connection: null means it ended normally. An exception
// stops here, so one broken connection doesn't disturb the others.
void log_failure(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    log::warn("monitor", "monitor: a connection failed: {}", log::error_chain(e));
  } catch (...) {
    log::warn("monitor", "monitor: a connection failed");
  }
}

// Writes one member under its described key, so a member added to the State's description is sent
// without a change here. Members flagged skip are left out when empty.
template <class M>
void write_for_monitor(rec::Writer& w, const state::State& state, const M& member) {
  const auto& value = state.*(member.ptr);
  if ((member.flags & rec::skip) && rec::detail::is_empty(value)) return;
  w.plain_key(member.key);
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, state::NoteHeard>) {
    w.boolean(false);
  } else {
    rec::write(w, value);
  }
}

// The monitor's event: the State as the monitor's page gets it, member by member, but for the pilot's
// note, which it never hears of: its "noteHeard" is false rather than one of the State's words.
std::string monitor_event(const state::State& sent) {
  // An event is "data: ", the text and a blank line. The record has to stay on one line, since a
  // line break would end the data field.
  std::string event = "data: ";
  rec::Writer w(event);
  w.begin_object();
  std::apply([&](const auto&... member) { (write_for_monitor(w, sent, member), ...); },
             state::State::describe().members);
  w.end_object();
  event += "\n\n";
  return event;
}

// What one event stream last sent.
struct StreamMemory {
  // Both records are empty until one has been sent, which is why a new stream's first turn sends
  // without comparing.
  std::optional<state::State> state;
  std::optional<overlay::OverlayView> view;
  overlay::PhaseMemory phase;
};

// Builds the side's record and sends it when it differs from the last one sent; false ends the stream.
asio::awaitable<bool> build_and_send(app::App& app, tcp::socket& socket, bool overlay_side,
                                     StreamMemory& memory, Clock::duration timeout) {
  const state::State snapshot = app.state<state::Store>().snapshot();
  std::string event;
  if (overlay_side) {
    // A clock set before 1970 counts as 0.
    const double now = std::max(0.0, app.clock().now_unix_seconds());
    overlay::OverlayView view = overlay::overlay_view(snapshot, memory.view, memory.phase, now);
    // An unchanged view ends the turn without sending, though overlay_view has been given the
    // phase memory by then.
    if (memory.view && *memory.view == view) co_return true;
    try {
      event = "data: " + view.serialize() + "\n\n";
    } catch (const std::exception&) {
      co_return false;
    }
    if (!co_await monitor_send(socket, event, timeout)) co_return false;
    // Remembered after the send succeeded, so the memory holds what the page was really sent.
    memory.view = std::move(view);
    co_return true;
  }
  // The comparison is between stripped copies, so a change to something the page doesn't get sends
  // nothing.
  state::State copy = for_monitor(snapshot);
  if (memory.state && state::same(copy, *memory.state)) co_return true;
  try {
    event = monitor_event(state::State::take_parts(copy, memory.state ? &*memory.state : nullptr));
  } catch (const std::exception&) {
    co_return false;
  }
  if (!co_await monitor_send(socket, event, timeout)) co_return false;
  memory.state = std::move(copy);
  co_return true;
}

// Sends the side's record whenever it changes and "alive" every few seconds, until the stream ends.
asio::awaitable<void> stream_events(app::App& app, tcp::socket& socket, bool overlay_side,
                                    const StopReceiver& stop, SecretChannel& secret,
                                    std::uint64_t secret_seen) {
  Monitor& monitor = app.state<Monitor>();
  const MonitorOptions& options = monitor.options;
  // Read before the first record is built: a change that falls between the two still counts as new
  // for the wait below.
  std::uint64_t changes_seen = monitor.store_changes.version();
  asio::steady_timer ticker(co_await asio::this_coro::executor);
  // Due at once, so the first "alive" follows right after the first record, and later ones are
  // timed from there.
  auto next_alive = Clock::now();
  std::array<char, kScrap> scrap{};
  StreamMemory memory;
  for (;;) {
    // A wait that lost a race may have seen the signal; the versions tell.
    if (stop->stopped() || secret.version() != secret_seen) co_return;
    if (!co_await build_and_send(app, socket, overlay_side, memory, options.send_timeout)) co_return;
    ticker.expires_at(next_alive);
    // The wait gets a copy, so that secret_seen keeps the version this stream began with, which
    // the top of the loop compares against.
    std::uint64_t secret_copy = secret_seen;
    auto stopped = stop->wait();
    auto moved = secret.changed(secret_copy);
    auto bytes = socket.async_read_some(asio::buffer(scrap), kTuple);
    auto tick = ticker.async_wait(kTuple);
    auto changed = monitor.store_changes.changed(changes_seen);
    // The order fixes the indexes used below: 0 stop, 1 secret, 2 bytes, 3 tick, 4 change. The
    // losers are cancelled and made anew next turn. No change is lost by that, because each turn
    // starts from a fresh snapshot.
    auto either =
        std::move(stopped) || std::move(moved) || std::move(bytes) || std::move(tick) || std::move(changed);
    auto first = co_await std::move(either);
    switch (first.index()) {
      case 2: {
        // What the page sends is thrown away; the read is there to notice that it has gone, by an
        // error or by zero bytes.
        auto [ec, n] = std::get<2>(first);
        if (ec || n == 0) co_return;
        break;
      }
      case 3: {
        // Counted from now instead of from the missed time, so a stream that was held up doesn't
        // send a burst of them.
        next_alive = Clock::now() + options.alive_every;
        if (!co_await monitor_send(socket, kAlive, options.send_timeout)) co_return;
        break;
      }
      case 4: {
        // Changes made meanwhile go out in the same event.
        std::uint64_t settle_copy = secret_seen;
        auto still_stopped = stop->wait();
        auto still_moved = secret.changed(settle_copy);
        auto pause = sleep_for(options.settle);
        auto settle = std::move(still_stopped) || std::move(still_moved) || std::move(pause);
        // Which of the three ended the pause isn't looked at: the top of the loop checks the stop
        // and the secret before anything more is sent.
        co_await std::move(settle);
        break;
      }
      default:
        co_return;
    }
  }
}

// Keeps one page up to date until the stream ends; answers the refusal when the side is full.
asio::awaitable<std::optional<Reply>> event_stream(app::App& app, tcp::socket& socket, bool overlay_side,
                                                   const StopReceiver& stop, Limits& limits,
                                                   SecretChannel& secret, std::uint64_t secret_seen) {
  const MonitorOptions& options = app.state<Monitor>().options;
  // Taken before the head goes out, while a refusal can still be sent as an ordinary reply. Past
  // that point the function returns none, as the socket has already been written to.
  auto permit = (overlay_side ? limits.overlay_streams : limits.monitor_streams).try_acquire();
  if (!permit) co_return empty_reply("503 Service Unavailable");
  const std::string head = event_stream_head();
  if (!co_await monitor_send(socket, head, options.send_timeout)) co_return std::nullopt;
  // Counted by hand rather than by a guard: a stream torn down with the runtime must not reach the
  // application, which is gone by then.
  const state::ViewerCounter counter =
      overlay_side ? &state::MonitorView::overlays : &state::MonitorView::screens;
  app.state<state::Store>().update(app, [counter](state::State& s) { ++(s.monitor.*counter); });
  co_await stream_events(app, socket, overlay_side, stop, secret, secret_seen);
  // The place is free before the count says so: a page that sees one viewer fewer may take it.
  permit.reset();
  state::Store::viewer_left(app, counter);
  co_return std::nullopt;
}

// Takes the routes left over once streams, asks and shots are dealt with. The secrets serve to
// build the redirect targets.
Reply ordinary_reply(const Route& route, const MonitorOptions& options, std::string_view monitor_secret,
                     std::string_view overlay_secret) {
  if (std::holds_alternative<route::MonitorRedirect>(route)) return redirect_reply(monitor_secret);
  if (std::holds_alternative<route::OverlayRedirect>(route)) return redirect_reply(overlay_secret);
  if (auto* file = std::get_if<route::MonitorFile>(&route)) return file_reply(file->path, options.assets);
  if (auto* file = std::get_if<route::OverlayFile>(&route)) return file_reply(file->path, options.assets);
  if (std::holds_alternative<route::Icon>(route))
    return Reply{"200 OK", "image/png", monitor_icon(), std::nullopt};
  return empty_reply("404 Not Found");
}

// A kept screenshot's picture or thumbnail, read on the blocking pool; never a pending one.
asio::awaitable<Reply> shot_reply(app::App& app, route::Shot shot) {
  // The work owns its copy of the shot, since it runs on another thread than this coroutine.
  auto work = [&app, shot = std::move(shot)] { return shot_picture(app, shot.kind, shot.id); };
  std::optional<ShotPicture> picture =
      co_await state::blocking(app, std::move(work), std::optional<ShotPicture>());
  Reply reply = empty_reply("404 Not Found");
  if (picture) reply = Reply{"200 OK", picture->content_type, std::move(picture->bytes), std::nullopt};
  co_return reply;
}

// Answers one complete head; the connection closes after it.
asio::awaitable<void> answer(app::App& app, tcp::socket& socket, std::string_view head,
                             const StopReceiver& stop, Limits& limits) {
  Monitor& monitor = app.state<Monitor>();
  const MonitorOptions& options = monitor.options;
  std::optional<RequestLine> line = parse_request_line(head);
  std::optional<Reply> reply;
  bool body = true;
  if (!line) {
    reply = empty_reply("400 Bad Request");
  } else if (line->method != "GET" && line->method != "HEAD") {
    reply = empty_reply("405 Method Not Allowed");
  } else {
    body = line->method == "GET";
    // The versions are read before the secrets. If a secret changes in between, the stream starts
    // with an outdated version and ends at its first check; read the other way round, it could run
    // on under a secret that is no longer valid.
    const std::uint64_t monitor_seen = monitor.monitor_secret.version();
    const std::uint64_t overlay_seen = monitor.overlay_secret.version();
    const MonitorSettings settings = monitor.settings.get();
    // A side that is switched off gets an empty secret, which same_secret refuses, so its paths
    // answer 404 like unknown ones.
    const std::string monitor_secret = settings.on ? monitor.monitor_secret.get() : std::string();
    const std::string overlay_secret = settings.overlay ? monitor.overlay_secret.get() : std::string();
    const Route route = monitor_route(line->path, monitor_secret, overlay_secret);
    const bool monitor_stream = std::holds_alternative<route::MonitorStream>(route);
    if (monitor_stream || std::holds_alternative<route::OverlayStream>(route)) {
      SecretChannel& secret = monitor_stream ? monitor.monitor_secret : monitor.overlay_secret;
      const std::uint64_t seen = monitor_stream ? monitor_seen : overlay_seen;
      reply = co_await event_stream(app, socket, !monitor_stream, stop, limits, secret, seen);
    } else if (const auto* ask = std::get_if<route::Ask>(&route)) {
      std::string query(line->query);
      reply = co_await ask_route(app, monitor_asks(), ask->command, std::move(query));
    } else if (const auto* shot = std::get_if<route::Shot>(&route)) {
      reply = co_await shot_reply(app, *shot);
    } else {
      reply = ordinary_reply(route, options, monitor_secret, overlay_secret);
    }
  }
  // None means a stream has already used the socket, so there is nothing left to send.
  if (!reply) co_return;
  const std::string reply_head = monitor_response_head(*reply);
  // The head is kept in a local because monitor_send takes a view, which must stay valid until the
  // write is over.
  if (!co_await monitor_send(socket, reply_head, options.send_timeout)) co_return;
  if (body && !reply->body.empty()) co_await monitor_send(socket, reply->body, options.send_timeout);
}

// Works the links out again now and then, so that a new address of the PC reaches them.
asio::awaitable<void> refresh_links(app::App& app, std::uint16_t port, Clock::duration every) {
  // Has no end of its own; it stops when monitor_server's race cancels it.
  for (;;) {
    monitor_links(app, port);
    co_await sleep_for(every);
  }
}

// Accepts for ever: the peer filter, then a connection permit without waiting, then a task.
asio::awaitable<void> accept_connections(app::App& app, tcp::acceptor& acceptor,
                                         std::shared_ptr<Limits> limits, StopReceiver stop) {
  const MonitorOptions& options = app.state<Monitor>().options;
  for (;;) {
    // A strand for each connection: the socket is made on it, so the connection's reads, writes
    // and timers don't run at the same time as each other.
    const asio::any_io_executor strand = app.runtime().strand();
    auto [accept_error, socket] = co_await acceptor.async_accept(strand, kTuple);
    // The acceptor was closed or the wait cancelled, so the loop is over. Other errors are
    // followed by a pause, which keeps a lasting one from spinning the loop.
    if (accept_error == asio::error::operation_aborted) co_return;
    if (accept_error) {
      co_await sleep_for(options.accept_pause);
      continue;
    }
    boost::system::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec || !served_peer(peer.address())) {
      close(socket);
      continue;
    }
    // When every place is in use, the connection that has waited longest for its head gives up its
    // place. If none is waiting, all places belong to requests being answered, and the newcomer is
    // closed without a reply.
    auto permit = limits->connections.try_acquire();
    if (!permit) permit = limits->heads.take_oldest();
    if (!permit) {
      close(socket);
      continue;
    }
    auto connection_executor = socket.get_executor();
    // Queued before the coroutine is spawned, so the place can be taken over even before the
    // connection has begun to read.
    auto wait = limits->heads.enter(std::move(*permit), connection_executor);
    asio::co_spawn(
        connection_executor,
        monitor_connection(app, std::move(socket), ConnectionPermit{limits, std::move(wait)}, stop),
        log_failure);
  }
}

}  // namespace

// The place is put in before the wait is listed, so take_oldest finds a permit in whatever it
// takes from the list. New waits go to the back, which keeps the oldest in front.
std::shared_ptr<HeadWaits::Wait> HeadWaits::enter(Semaphore::Permit place,
                                                  const asio::any_io_executor& connection) {
  auto wait = std::make_shared<Wait>(connection);
  wait->place = std::move(place);
  const std::lock_guard lock(mutex_);
  waits_.push_back(wait);
  return wait;
}

std::optional<Semaphore::Permit> HeadWaits::take_oldest() {
  std::shared_ptr<Wait> oldest;
  std::optional<Semaphore::Permit> place;
  {
    const std::lock_guard lock(mutex_);
    if (waits_.empty()) return std::nullopt;
    oldest = std::move(waits_.front());
    waits_.pop_front();
    // The permit moves out under the same lock that leave uses, so just one of the two gets it and
    // the place is never counted twice.
    place = std::exchange(oldest->place, std::nullopt);
  }
  // Told by the flag when it isn't waiting yet, by the cancel when it is: both on its executor.
  oldest->taken = true;
  asio::post(oldest->evicted.get_executor(), [oldest] { oldest->evicted.cancel(); });
  return place;
}

// Ends the time in which the place can be taken over. None means take_oldest was quicker, and the
// connection must not answer.
std::optional<Semaphore::Permit> HeadWaits::leave(const std::shared_ptr<Wait>& wait) {
  const std::lock_guard lock(mutex_);
  std::erase(waits_, wait);
  return std::exchange(wait->place, std::nullopt);
}

// IPv6 peers are refused, mapped IPv4 addresses included.
bool served_peer(const asio::ip::address& peer) {
  if (!peer.is_v4()) return false;
  const std::uint32_t address = peer.to_v4().to_uint();
  for (const Range& range : kServedRanges) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - range.bits);
    if ((address & mask) == range.base) return true;
  }
  return false;
}

// Reads until the buffer holds a whole head. The deadline is one point in time for the entire
// head, so a peer that sends byte by byte gains nothing from each read.
asio::awaitable<HeadRead> read_request_head(tcp::socket& socket, std::string& buffer,
                                            Clock::time_point deadline, HeadWaits::Wait& wait) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_at(deadline);
  buffer.reserve(1024);
  std::array<char, kHeadChunk> chunk{};
  for (;;) {
    if (head_complete(buffer)) co_return HeadRead::complete;
    // Catches a place taken while this coroutine wasn't waiting, when cancelling the timer would
    // have had nothing to wake.
    if (wait.taken) co_return HeadRead::evicted;
    auto read = socket.async_read_some(asio::buffer(chunk), kTuple);
    auto late = timer.async_wait(kTuple);
    auto taken = wait.evicted.async_wait(kTuple);
    auto any = std::move(read) || std::move(late) || std::move(taken);
    auto first = co_await std::move(any);
    if (first.index() == 1) co_return HeadRead::timed_out;
    if (first.index() == 2) co_return HeadRead::evicted;
    auto [ec, n] = std::get<0>(first);
    // The size is checked before appending, so the buffer doesn't grow past what head_fits allows.
    // Zero bytes means the peer closed before its head was complete.
    if (ec || n == 0 || !head_fits(buffer.size(), n)) co_return HeadRead::failed;
    buffer.append(chunk.data(), n);
  }
}

// The timeout covers the whole write, not each part of it. After false some of the bytes may have
// gone out, so the caller has to give the connection up. The bytes must stay valid until this
// returns.
asio::awaitable<bool> monitor_send(tcp::socket& socket, std::string_view bytes, Clock::duration timeout) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(timeout);
  auto write = asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()), kTuple);
  auto late = timer.async_wait(kTuple);
  auto either = std::move(write) || std::move(late);
  auto first = co_await std::move(either);
  if (first.index() != 0) co_return false;
  auto [ec, n] = std::get<0>(first);
  co_return !ec && n == bytes.size();
}

// Owns the socket and the permit for the connection's whole life. The permit also keeps Limits
// alive, so a connection can outlast the accept loop that started it.
asio::awaitable<void> monitor_connection(app::App& app, tcp::socket socket, ConnectionPermit permit,
                                         StopReceiver stop) {
  const MonitorOptions& options = app.state<Monitor>().options;
  const auto deadline = Clock::now() + options.head_timeout;
  std::string head;
  const HeadRead read = co_await read_request_head(socket, head, deadline, *permit.wait);
  // Held to the end of the answer; none when a newer connection took the place meanwhile.
  const std::optional<Semaphore::Permit> place = permit.limits->heads.leave(permit.wait);
  // A head that is late, broken or not UTF-8, or whose place was taken, is closed without a reply.
  if (place && read == HeadRead::complete && text::is_utf8(head))
    co_await answer(app, socket, head, stop, *permit.limits);
  close(socket);
}

// Returns when no port could be bound or when the serving race ends. Connections already spawned
// aren't waited for; they hold the stop receiver themselves.
asio::awaitable<void> monitor_server(app::App& app, Listen listen, StopReceiver stop) {
  Monitor& monitor = app.state<Monitor>();
  const MonitorOptions& options = monitor.options;
  auto executor = co_await asio::this_coro::executor;
  const asio::ip::address_v4 address =
      listen == Listen::AllInterfaces ? asio::ip::address_v4::any() : asio::ip::address_v4::loopback();
  tcp::acceptor acceptor(executor);
  // Stays as the reported reason when the list of ports is empty.
  std::string last_error = "no port to try";
  bool bound = false;
  for (std::size_t i = 0; i < options.ports.size() && !bound; ++i) {
    // The first port is tried several times with a pause between, the others once. With
    // first_port_tries 3 and two ports, that is up to three binds of the first and one of the
    // second. Zero or less still gives one try.
    const int tries = i == 0 ? std::max(options.first_port_tries, 1) : 1;
    for (int attempt = 0; attempt < tries && !bound; ++attempt) {
      if (attempt > 0) co_await sleep_for(options.retry_pause);
      boost::system::error_code ec;
      bound = try_bind(acceptor, tcp::endpoint(address, options.ports[i]), ec);
      if (!bound) last_error = ec.message();
    }
  }
  if (!bound) {
    log::warn("monitor", "monitor: can't listen: {}", last_error);
    std::string error = "Couldn't open a port for it: " + last_error;
    // The page's failure is shown through the State; the port stays unpublished.
    app.state<state::Store>().update(app, [&error](state::State& s) { s.monitor.error = std::move(error); });
    co_return;
  }
  boost::system::error_code ec;
  // Asked of the acceptor, so a configured port 0 gives the number the system chose.
  const std::uint16_t port = acceptor.local_endpoint(ec).port();
  log::info("monitor", "monitor: listening on port {}", port);
  // The binding above doesn't watch the stop, so it may have come meanwhile; then the port isn't
  // announced.
  if (!stop->stopped()) monitor.port.set(port);
  // Shared, because each connection keeps a reference and may still be running when this function
  // has returned.
  auto limits =
      std::make_shared<Limits>(options.connections, options.monitor_streams, options.overlay_streams);
  // Each in a loop of its own, so that neither the tick nor the stop can take an accepted
  // connection down with the accept it cancels.
  auto stopped = stop->wait();
  auto refreshing = refresh_links(app, port, options.links_every);
  auto accepting = accept_connections(app, acceptor, limits, stop);
  auto serving = std::move(stopped) || std::move(refreshing) || std::move(accepting);
  co_await std::move(serving);
  log::info("monitor", "monitor: stopped");
  acceptor.close(ec);
}

}  // namespace tbn::monitor
