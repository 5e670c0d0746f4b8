/*
 * Runs the whole monitor server on loopback and talks to it through real sockets: settings and
 * secrets, the choice of port, plain answers, refusals and event streams. The fixture holds the
 * app, a temporary settings file and fake secret stores; a test first adjusts options or files and
 * then starts the server, which reads them at that point. Commands are run on the runtime's strand
 * through run(), while the server works on other threads, so results that come later are polled
 * for with eventually(). Client keeps every byte it has received, which lets the stream tests mark
 * a position and wait for something new after it.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/state.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "fakes/hanging_secrets.h"
#include "fakes/memory_secrets.h"
#include "fakes/recording_shell.h"
#include "link/monitor.h"
#include "link/monitor_http.h"
#include "link/monitor_icon.h"
#include "platform/assets.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace tbn::monitor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Known secrets for start(). They have the length and digits that start-up requires, or it would
// replace them.
const std::string kMonitor = "0123456789abcdef0123456789abcdef";
const std::string kOverlay = "fedcba9876543210fedcba9876543210";

using tbn::testing::MemorySecrets;

// A file that can't be opened gives an empty string, so a comparison with the expected text still
// fails clearly.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls until `done` holds; false after a minute (a loaded machine can take seconds).
bool eventually(const std::function<bool()>& done) {
  // The steady clock keeps a change of the system time from shortening or stretching the wait.
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A plain blocking client on 127.0.0.1.
class Client {
 public:
  // A failed connection leaves fd_ negative. The test can ask connected(), and the destructor then
  // has nothing to close.
  explicit Client(std::uint16_t port) : fd_(tbn::testing::connect_loopback(port)), connected_(fd_ >= 0) {}
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor, and a copy would close the same one a second time.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  void send(std::string_view bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it the signal could
    // end the whole test program.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Everything until the server closes (or the wait runs out).
  std::string read_all() {
    while (read_some()) {
    }
    // This is all that has come since the connection opened, including what earlier calls read.
    return got_;
  }
  // Reads until `text` has come; false when the connection ended first.
  bool read_until(std::string_view text, std::size_t from = 0) {
    // The search runs over the whole buffer from the given position, so a text split between two
    // reads is still found. Passing the size seen so far waits for a new occurrence and skips old
    // ones.
    while (got_.find(text, from) == std::string::npos) {
      if (!read_some()) return false;
    }
    return true;
  }
  // True just when the next read meets the orderly end of the connection. Bytes that arrive, a
  // timeout or a reset all give false.
  bool closed() { return !read_some() && eof_; }
  const std::string& got() const { return got_; }

 private:
  bool read_some() {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      // Zero means that the server closed its side; a negative result is an error or a wait that
      // ran out, which isn't an end of file.
      eof_ = n == 0;
      return false;
    }
    got_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  bool connected_ = false;
  bool eof_ = false;
  std::string got_;
};

// Sends one head and reads until the connection ends, so it suits requests after which the server
// closes, and not event streams.
std::string request(std::uint16_t port, const std::string& head) {
  Client client(port);
  client.send(head);
  return client.read_all();
}

std::string get(std::uint16_t port, const std::string& path, const std::string& method = "GET") {
  return request(port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

std::string status_of(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

// An answer without a blank line gives an empty body.
std::string body_of(const std::string& answer) {
  const auto at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TAILBEACON_MONITOR_LOCAL", "1", 1);
    app.manage<state::Store>(state::no_aircraft_lookups());
    options.ports = {0};
    // Short times let a test see retries, a head timeout and alive events without a long wait. A
    // test that needs another value sets it before starting.
    options.retry_pause = 20ms;
    options.head_timeout = 400ms;
    options.alive_every = 300ms;
    options.settle = 50ms;
    options.lan_address = [] { return std::optional<std::string>("192.0.2.7"); };
  }

  void TearDown() override {
    // The monitor may be absent if a test ended before starting it, so this asks without demanding
    // it.
    if (auto* monitor = app.try_state<Monitor>()) {
      monitor->stop.set(std::nullopt);
      // The streams need the runtime to finish, so their counts must reach zero before it is
      // stopped.
      eventually([this] {
        auto m = view();
        return m.screens == 0 && m.overlays == 0;
      });
    }
    runtime.stop();
  }

  // Starts with the settings on and the two known secrets.
  void start(bool on, bool overlay) {
    // The store and the file are filled first, because start_monitor() reads both.
    secrets.kept[std::string(monitor_secret_key)] = kMonitor;
    secrets.kept[std::string(overlay_secret_key)] = kOverlay;
    std::ofstream(file()) << R"({"on":)" << (on ? "true" : "false") << R"(,"overlay":)"
                          << (overlay ? "true" : "false") << "}";
    start_monitor(app, MonitorSetup{file(), secrets, options});
  }
  // Starts the server and waits until it has a port. The check can't be an ASSERT, which needs a
  // function without a return value, so a failure gives port 0.
  std::uint16_t started(bool on = true, bool overlay = true) {
    start(on, overlay);
    EXPECT_TRUE(eventually([this] { return monitor().port.get().has_value(); }));
    return monitor().port.get().value_or(0);
  }

  fs::path file() const { return dir.path() / "monitor.json"; }
  Monitor& monitor() { return app.state<Monitor>(); }
  state::MonitorView view() { return app.state<state::Store>().snapshot().monitor; }
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    // Runs the coroutine on the strand, where the app's state belongs, and holds the test thread
    // until it is done.
    auto future = boost::asio::co_spawn(runtime.strand(), std::move(task), boost::asio::use_future);
    // There is no T to return when the coroutine hangs, so the program is ended and doesn't block
    // for good.
    if (future.wait_for(30s) != std::future_status::ready) std::abort();
    if constexpr (std::is_void_v<T>) {
      future.get();
    } else {
      return future.get();
    }
  }

  tbn::testing::TempDir dir;
  MemorySecrets secrets;
  // For the tests of a store that doesn't answer; it must have answered before the runtime goes.
  tbn::testing::HangingSecrets hanging;
  MonitorOptions options;
  tbn::testing::RecordingShell shell;
  Runtime runtime;
  // Built from shell and runtime, so it is declared after both and destroyed before them.
  app::App app{shell, runtime, real_clock()};
};

// ---------------------------------------------------------------------------------------------
// Settings, secrets and links

TEST_F(MonitorTest, FirstStartMakesAndSavesBothSecretsAndRunsNoServer) {
  // Neither a settings file nor a stored secret exists yet.
  start_monitor(app, MonitorSetup{file(), secrets, options});
  const std::string m = secrets.get(std::string(monitor_secret_key));
  const std::string o = secrets.get(std::string(overlay_secret_key));
  EXPECT_EQ(m.size(), 32u);
  EXPECT_EQ(m.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(m, o);
  EXPECT_EQ(monitor().monitor_secret.get(), m);
  // The secrets went to the store, so the file holds just the two switches.
  EXPECT_EQ(read_file(file()), R"({"on":false,"overlay":false})");
  EXPECT_EQ(monitor().listen.get(), Listen::Off);
  EXPECT_TRUE(state::same(view(), state::MonitorView{}));
}

// The upper-case secret is kept as it is, without a change of case. The overlay's token in the
// file has 31 digits, so a new one takes its place, and the rewritten file loses both the token
// and the unknown key.
TEST_F(MonitorTest, StoredSecretsAreKeptOnlyWhenTheyAreThirtyTwoHexDigits) {
  secrets.kept[std::string(monitor_secret_key)] = "0123456789ABCDEF0123456789ABCDEF";
  std::ofstream(file()) << R"({"on":false,"overlay_token":"0123456789abcdef0123456789abcde","extra":1})";
  start_monitor(app, MonitorSetup{file(), secrets, options});
  EXPECT_EQ(monitor().monitor_secret.get(), "0123456789ABCDEF0123456789ABCDEF");
  const std::string overlay = monitor().overlay_secret.get();
  EXPECT_TRUE(good_secret(overlay));
  EXPECT_NE(overlay, "0123456789abcdef0123456789abcde");
  EXPECT_EQ(secrets.get(std::string(overlay_secret_key)), overlay);
  EXPECT_EQ(read_file(file()), R"({"on":false,"overlay":false})");
}

TEST_F(MonitorTest, PlainTokensMoveToTheStoreAndStayInTheFileWhileTheStoreFails) {
  // The settings can also be written as a list, in the order on, token, overlay, overlay token.
  std::ofstream(file()) << R"([true,")" << kMonitor << R"(",false,")" << kOverlay << R"("])";
  secrets.failure = "no Secret Service";
  start_monitor(app, MonitorSetup{file(), secrets, options});
  EXPECT_EQ(monitor().monitor_secret.get(), kMonitor);
  // While the store refuses them, the secrets stay in the file; dropping them would lose the links
  // at the next start.
  EXPECT_EQ(read_file(file()), R"({"on":true,"token":")" + kMonitor +
                                   R"(","overlay":false,"overlay_token":")" + kOverlay + R"("})");
  secrets.failure.reset();
  // Saving again with a working store moves both secrets over and takes them out of the file.
  save_monitor(monitor());
  EXPECT_EQ(read_file(file()), R"({"on":true,"overlay":false})");
  EXPECT_EQ(secrets.get(std::string(overlay_secret_key)), kOverlay);
}

TEST_F(MonitorTest, CommandsAnswerWhileTheStoreDoesntAndItsSecretsComeAfter) {
  hanging.kept.kept[std::string(monitor_secret_key)] = kMonitor;
  hanging.kept.kept[std::string(overlay_secret_key)] = kOverlay;
  std::ofstream(file()) << R"({"on":true,"overlay":false})";
  // The store doesn't answer until answer() is called, so both commands below have to finish
  // without it.
  start_monitor_in_background(app, MonitorSetup{file(), hanging, options});
  run(set_overlay(app, true));
  // The flag picks the side: true gives the overlay a new link, false the monitor.
  run(new_monitor_link(app, true));
  // The values are copied now and judged after answer(). A check that ended the test in between
  // would leave the store waiting while the runtime is torn down.
  const bool asked = hanging.asked();
  const std::string overlay = monitor().overlay_secret.get();
  const std::string monitor_before = monitor().monitor_secret.get();
  const std::string file_before = read_file(file());
  hanging.answer();

  EXPECT_TRUE(asked);
  EXPECT_TRUE(good_secret(overlay));
  EXPECT_NE(overlay, kOverlay);
  EXPECT_EQ(monitor_before, "") << "no secret before the store answers";
  // The switch is saved at once, and the new secret isn't written to the file.
  EXPECT_EQ(file_before, R"({"on":true,"overlay":true})");
  ASSERT_TRUE(eventually([&] { return view().url.has_value(); }));
  EXPECT_EQ(monitor().monitor_secret.get(), kMonitor);
  EXPECT_EQ(monitor().overlay_secret.get(), overlay) << "the new link outlives the store's old secret";
  EXPECT_EQ(monitor().settings.get().overlay_secret, overlay);
  // The store held the old overlay secret, so it has to be overwritten with the new one after it
  // answers.
  EXPECT_TRUE(eventually([&] { return hanging.kept.get(std::string(overlay_secret_key)) == overlay; }));
  EXPECT_FALSE(view().error);
}

TEST_F(MonitorTest, ChangesWhileTheStoreDoesntAnswerHoldOneThreadOfThePoolAndTheLastSecretsAreStored) {
  std::ofstream(file()) << R"({"on":false,"overlay":false})";
  start_monitor_in_background(app, MonitorSetup{file(), hanging, options});
  // More changes than the pool has threads, each with a secret for the store.
  for (int i = 0; i < 12; ++i) run(new_monitor_link(app, i % 2 == 1));
  const bool asked = hanging.asked();
  // A trivial job that can finish only if the pool has a thread left for it.
  auto probe = boost::asio::co_spawn(runtime.strand(), runtime.blocking([] { return true; }),
                                     boost::asio::use_future);
  const bool pool_free = probe.wait_for(60s) == std::future_status::ready;
  hanging.answer();

  EXPECT_TRUE(asked);
  EXPECT_TRUE(pool_free) << "other work still runs on the blocking pool";
  const MonitorSettings last = monitor().settings.get();
  // The earlier secrets don't matter; what counts is that the store ends up with the newest of
  // each side.
  EXPECT_TRUE(eventually([&] {
    return hanging.kept.get(std::string(monitor_secret_key)) == last.monitor_secret &&
           hanging.kept.get(std::string(overlay_secret_key)) == last.overlay_secret;
  }));
}

TEST_F(MonitorTest, BrokenFileIsPutAsideAndTheDefaultsUsed) {
  // A key given twice makes the file unreadable, even though both values agree.
  std::ofstream(file()) << R"({"on":true,"on":true})";
  log::Capture capture;
  start_monitor(app, MonitorSetup{file(), secrets, options});
  EXPECT_TRUE(fs::exists(dir.path() / "monitor.bad.json"));
  // The broken text said true, so false shows that nothing was taken from it.
  EXPECT_FALSE(monitor().settings.get().on);
}

TEST_F(MonitorTest, OverlayAloneListensOnLoopbackWithItsLinkOnly) {
  ::unsetenv("TAILBEACON_MONITOR_LOCAL");
  // The variable set by SetUp() is gone here, so the loopback address follows from the overlay
  // being the one side that is on.
  const std::uint16_t port = started(false, true);
  EXPECT_EQ(monitor().listen.get(), Listen::Loopback);
  EXPECT_TRUE(eventually([&] { return view().overlayUrl.has_value(); }));
  const auto m = view();
  EXPECT_EQ(m.overlayUrl, "http://127.0.0.1:" + std::to_string(port) + "/" + kOverlay + "/");
  // The monitor is off, so it has no link, and that isn't an error.
  EXPECT_FALSE(m.url || m.error);
  EXPECT_TRUE(m.overlay);
  EXPECT_FALSE(m.on);
}

TEST_F(MonitorTest, MonitorWithTheLocalVariableLinksTheLoopbackAndTurningOnTheOverlayKeepsThePort) {
  const std::uint16_t port = started(true, false);
  EXPECT_EQ(monitor().listen.get(), Listen::Loopback);
  EXPECT_TRUE(eventually([&] { return view().url.has_value(); }));
  EXPECT_EQ(view().url, "http://127.0.0.1:" + std::to_string(port) + "/" + kMonitor + "/");
  EXPECT_FALSE(view().overlayUrl);
  run(set_overlay(app, true));
  // The server goes on listening where it was, so a monitor page that is already open keeps its
  // address.
  EXPECT_EQ(monitor().port.get(), port);
  EXPECT_EQ(view().overlayUrl, "http://127.0.0.1:" + std::to_string(port) + "/" + kOverlay + "/");
  EXPECT_EQ(read_file(file()), R"({"on":true,"overlay":true})");
  auto qr = monitor_qr(app);
  ASSERT_TRUE(qr);
  // The code is drawn from the link in the view, so scanning it leads to the same address.
  EXPECT_EQ(qr->path, qr_path(*view().url)->path);
  run(set_monitor(app, false));
  run(set_overlay(app, false));
  EXPECT_EQ(monitor().listen.get(), Listen::Off);
  // With both sides off nothing listens, and without a link there is no code to draw.
  EXPECT_FALSE(monitor().port.get());
  EXPECT_FALSE(monitor_qr(app));
  EXPECT_TRUE(state::same(view(), state::MonitorView{}));
}

TEST_F(MonitorTest, NewLinkWithoutAServerChangesOnlyTheSecret) {
  // With both sides off no port is opened, so the new secret can't show up in a link.
  start(false, false);
  run(new_monitor_link(app, false));
  const std::string secret = monitor().monitor_secret.get();
  EXPECT_NE(secret, kMonitor);
  EXPECT_EQ(monitor().settings.get().monitor_secret, secret);
  // The store gets it after the answer.
  EXPECT_TRUE(eventually([&] { return secrets.get(std::string(monitor_secret_key)) == secret; }));
  // The other side's secret has to stay as it was.
  EXPECT_EQ(monitor().overlay_secret.get(), kOverlay);
  EXPECT_FALSE(view().url || view().overlayUrl);
}

TEST_F(MonitorTest, TakenFirstPortIsTriedThreeTimesThenTheNext) {
  // The context is never run; the acceptor is there just to occupy a port for the length of the
  // test.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::address_v4::loopback(), 0});
  const std::uint16_t taken = holder.local_endpoint().port();
  // The second entry, 0, lets the system choose, so the start can succeed once the taken port has
  // been given up.
  options.ports = {taken, std::uint16_t{0}};
  const std::uint16_t port = started();
  EXPECT_NE(port, taken);
}

TEST_F(MonitorTest, NoFreePortSetsTheError) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::address_v4::loopback(), 0});
  // The one port on the list is taken, so there is nothing to fall back on.
  options.ports = {holder.local_endpoint().port()};
  log::Capture capture;
  start(true, false);
  ASSERT_TRUE(eventually([&] { return view().error.has_value(); }));
  EXPECT_TRUE(view().error->starts_with("Couldn't open a port for it: "));
  // The reason depends on the system, so it is cut out of the message and looked for in the log,
  // not spelled out.
  const std::string reason = view().error->substr(std::string("Couldn't open a port for it: ").size());
  EXPECT_TRUE(capture.contains("monitor: can't listen: " + reason));
  EXPECT_FALSE(monitor().port.get());
}

// ---------------------------------------------------------------------------------------------
// Answers

TEST_F(MonitorTest, RedirectsServesThePageAndAnswersHeadWithoutABody) {
  const std::uint16_t port = started();
  const std::string redirect = get(port, "/" + kMonitor);
  // The whole answer equals the head, so the redirect has no body.
  EXPECT_EQ(redirect,
            monitor_response_head(Reply{"301 Moved Permanently", kPlainText, "", "/" + kMonitor + "/"}));
  const std::string page = get(port, "/" + kMonitor + "/");
  // The asset table's names begin with a slash, while the route's file names don't.
  const std::string asset = *platform::AssetTable::embedded().get("/monitor.html");
  EXPECT_EQ(page,
            monitor_response_head(Reply{"200 OK", "text/html; charset=utf-8", asset, std::nullopt}) + asset);
  const std::string head = get(port, "/" + kMonitor + "/", "HEAD");
  // HEAD gets the same head as GET, with the page's full Content-Length, and then no body.
  EXPECT_EQ(head, monitor_response_head(Reply{"200 OK", "text/html; charset=utf-8", asset, std::nullopt}));
  EXPECT_EQ(status_of(get(port, "/" + kMonitor + "/index.html?x=1")), "HTTP/1.1 200 OK");
  EXPECT_EQ(status_of(get(port, "/" + kOverlay + "/overlay.js")), "HTTP/1.1 200 OK");
  EXPECT_EQ(status_of(get(port, "/" + kOverlay)), "HTTP/1.1 301 Moved Permanently");
  const std::string icon = get(port, "/" + kMonitor + "/icon.png");
  EXPECT_EQ(body_of(icon), monitor_icon());
  // These eight bytes are the signature that every PNG file begins with.
  EXPECT_TRUE(body_of(icon).starts_with("\x89PNG\r\n\x1a\n"));
}

TEST_F(MonitorTest, RefusesWrongSecretsUnsafePathsAndBadRequests) {
  const std::uint16_t port = started();
  std::string wrong = kMonitor;
  // Same length as the real secret, with one character that isn't a hex digit.
  wrong[5] = 'x';
  // All the paths below must get this same answer byte for byte, so a caller can't tell a wrong
  // secret from a missing file.
  const std::string empty_404 = monitor_response_head(Reply{"404 Not Found", kPlainText, "", std::nullopt});
  for (const std::string& path : std::vector<std::string>{
           "/" + wrong + "/", "/" + kMonitor.substr(1) + "/", "/" + kMonitor + "/%2e%2e/index.html",
           "/" + kMonitor + "//index.html", "/" + kMonitor + "/../index.html", "/" + kMonitor + "/no-such.js",
           "/" + kMonitor + "/shot/thumb/1", "/" + kMonitor + "/ask/aircraft_types",
           "/" + kOverlay + "/index.html", "//", "/"})
    EXPECT_EQ(get(port, path), empty_404) << path;
  const std::string empty_405 =
      monitor_response_head(Reply{"405 Method Not Allowed", kPlainText, "", std::nullopt});
  EXPECT_EQ(get(port, "/" + kMonitor + "/", "POST"), empty_405);
  // Methods are compared with their case, so "get" is refused like POST.
  EXPECT_EQ(get(port, "/" + kMonitor + "/", "get"), empty_405);
  const std::string empty_400 = monitor_response_head(Reply{"400 Bad Request", kPlainText, "", std::nullopt});
  // These heads are complete but their first line can't be parsed, so they get an answer, unlike
  // the heads that are dropped.
  for (std::string head : {"GET /\r\n\r\n", "GET / HTTP/2\r\n\r\n", "GET  / HTTP/1.1\r\n\r\n"})
    EXPECT_EQ(request(port, head), empty_400) << head;
  // Switched off, the monitor's secret is a wrong one too.
  run(set_monitor(app, false));
  // The overlay is still on, so the server is there to answer.
  EXPECT_EQ(get(port, "/" + kMonitor + "/"), empty_404);
}

TEST_F(MonitorTest, DropsHeadsThatAreSlowTooLongOrNotUtf8WithoutAnAnswer) {
  const std::uint16_t port = started();
  {
    Client slow(port);
    // The blank line is missing, so the head stays incomplete until the 400 ms set by the fixture
    // run out.
    slow.send("GET / HTTP/1.1\r\nHost: x\r\n");
    EXPECT_TRUE(slow.closed());
    EXPECT_EQ(slow.got(), "");
  }
  {
    Client lf(port);
    // The request line is good, but bare line feeds don't complete a head, so this too ends with
    // the timeout.
    lf.send("GET /" + kMonitor + "/ HTTP/1.1\n\n");
    EXPECT_TRUE(lf.closed());
    EXPECT_EQ(lf.got(), "");
  }
  {
    Client long_head(port);
    long_head.send("GET /" + kMonitor + "/ HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n");
    // Reads to the end and doesn't use closed(), because closing a socket with unread bytes can
    // reach the client as a reset and not as an end of file.
    EXPECT_EQ(long_head.read_all(), "");
  }
  // The byte C3 opens a two-byte UTF-8 character, and the space after it can't be the second byte.
  EXPECT_EQ(get(port, "/" + kMonitor + "/\xC3"), "");
  // A head of exactly the limit is still taken.
  const std::string start = "GET /" + kMonitor + " HTTP/1.1\r\nX: ";
  // The 4 leaves room for the closing "\r\n\r\n", so the head comes to exactly kMaxHead.
  const std::string exact = start + std::string(kMaxHead - start.size() - 4, 'a') + "\r\n\r\n";
  ASSERT_EQ(exact.size(), kMaxHead);
  EXPECT_EQ(status_of(request(port, exact)), "HTTP/1.1 301 Moved Permanently");
}

TEST_F(MonitorTest, ConnectionsThatSendNothingGiveTheirPlacesToNewerOnesOldestFirst) {
  // Longer than the test should take, so that a connection closed here was pushed out and didn't
  // time out.
  options.head_timeout = 60s;
  const std::uint16_t port = started();
  std::vector<std::unique_ptr<Client>> idle;
  // The order of connecting decides which ones lose their places, so the index in idle is also the
  // age.
  for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<Client>(port));
  // 32 places: the last eight took the first eight's.
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(idle[i]->closed()) << i;
    EXPECT_EQ(idle[i]->got(), "") << i;
  }
  // The secret's holder still gets in, in the ninth one's place.
  EXPECT_EQ(status_of(get(port, "/" + kMonitor)), "HTTP/1.1 301 Moved Permanently");
  EXPECT_TRUE(idle[8]->closed());
  // The rest kept theirs.
  for (int i : {9, 39}) {
    // Number 9 is now the oldest left and number 39 the newest, so both ends of the remaining
    // group are tried.
    idle[i]->send("GET /" + kMonitor + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(status_of(idle[i]->read_all()), "HTTP/1.1 301 Moved Permanently") << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Event streams

TEST_F(MonitorTest, MonitorStreamSendsTheStateAtOnceThenAliveAndCountsTheScreen) {
  const std::uint16_t port = started();
  Client stream(port);
  stream.send("GET /" + kMonitor + "/stream HTTP/1.1\r\n\r\n");
  // The alive event comes after the first data event, so the whole first state has been received
  // by now.
  ASSERT_TRUE(stream.read_until("event: alive\ndata: 1\n\n"));
  // A reference to the client's buffer, so it grows with every later read.
  const std::string& got = stream.got();
  EXPECT_TRUE(
      got.starts_with(event_stream_head() + "data: {\"code\":null,\"url\":null,\"server\":\"connecting\""));
  EXPECT_NE(got.find("\"noteHeard\":false,\"streamer\":"), std::string::npos);
  EXPECT_NE(got.find("\"parts\":{\"planes\":"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return view().screens == 1; }));
  const std::size_t seen = got.size();
  // Searching from the mark skips the first alive event and waits for the next one.
  ASSERT_TRUE(stream.read_until("event: alive", seen));
  // A change the monitor doesn't see sends no data; one it sees does, without the parts again.
  app.state<state::Store>().update(app, [](state::State& s) { s.viewers = 9; });
  app.state<state::Store>().update(app, [](state::State& s) { s.simName = "Sim"; });
  // Nothing has been read since the updates, so their event still lies after this position.
  const std::size_t before = stream.got().size();
  ASSERT_TRUE(stream.read_until("\"simName\":\"Sim\"", before));
  const std::string event = stream.got().substr(before);
  // The parts came with the first event and didn't change, so they must not be sent a second time.
  EXPECT_EQ(event.find("\"parts\":{\"planes\""), std::string::npos);
}

TEST_F(MonitorTest, OverlayStreamSendsItsRecord) {
  const std::uint16_t port = started();
  Client stream(port);
  stream.send("GET /" + kOverlay + "/stream HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(stream.read_until("event: alive"));
  // The overlay's stream carries its own record, which begins with "flight", and not the state
  // that the monitor gets.
  EXPECT_NE(stream.got().find(event_stream_head() + "data: {\"flight\":false,\"callsign\":null,"),
            std::string::npos);
  EXPECT_TRUE(eventually([&] { return view().overlays == 1; }));
}

TEST_F(MonitorTest, NinthMonitorStreamAndFifthOverlayStreamAreRefused) {
  const std::uint16_t port = started();
  std::vector<std::unique_ptr<Client>> streams;
  for (int i = 0; i < 8; ++i) {
    streams.push_back(std::make_unique<Client>(port));
    streams.back()->send("GET /" + kMonitor + "/stream HTTP/1.1\r\n\r\n");
    // Waiting for the first data makes sure that this stream has its place before the next one
    // asks.
    ASSERT_TRUE(streams.back()->read_until("data: {"));
  }
  // The overlay's streams have their own limit, so the eight already open for the monitor don't
  // use it up.
  for (int i = 0; i < 4; ++i) {
    streams.push_back(std::make_unique<Client>(port));
    streams.back()->send("GET /" + kOverlay + "/stream HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(streams.back()->read_until("data: {"));
  }
  const std::string refused =
      monitor_response_head(Reply{"503 Service Unavailable", kPlainText, "", std::nullopt});
  EXPECT_EQ(get(port, "/" + kMonitor + "/stream"), refused);
  EXPECT_EQ(get(port, "/" + kOverlay + "/stream"), refused);
  EXPECT_TRUE(eventually([&] { return view().screens == 8 && view().overlays == 4; }));
  // Destroying the client closes its socket, which is what frees the place.
  streams.front().reset();
  // The server notices the closing in its own time; a new stream that came before then could still
  // be refused.
  EXPECT_TRUE(eventually([&] { return view().screens == 7; }));
  Client next(port);
  next.send("GET /" + kMonitor + "/stream HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(next.read_until("data: {"));
}

TEST_F(MonitorTest, NewMonitorLinkEndsItsStreamsAndTheOldSecretStopsWorking) {
  const std::uint16_t port = started();
  Client monitor_stream(port);
  monitor_stream.send("GET /" + kMonitor + "/stream HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(monitor_stream.read_until("data: {"));
  Client overlay_stream(port);
  overlay_stream.send("GET /" + kOverlay + "/stream HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(overlay_stream.read_until("data: {"));
  run(new_monitor_link(app, false));
  // The text can't appear, so the call reads past whatever is still on its way and returns when
  // the connection ends.
  EXPECT_TRUE(monitor_stream.read_until("never comes") == false);
  EXPECT_TRUE(eventually([&] { return view().screens == 0; }));
  EXPECT_EQ(status_of(get(port, "/" + kMonitor + "/")), "HTTP/1.1 404 Not Found");
  const std::string secret = monitor().monitor_secret.get();
  // The link changes its secret and keeps its port.
  EXPECT_EQ(view().url, "http://127.0.0.1:" + std::to_string(port) + "/" + secret + "/");
  EXPECT_EQ(status_of(get(port, "/" + secret + "/")), "HTTP/1.1 200 OK");
  // The overlay's stream goes on.
  const std::size_t seen = overlay_stream.got().size();
  // An alive event beyond what had been read shows that this connection is still being served.
  EXPECT_TRUE(overlay_stream.read_until("event: alive", seen));
  EXPECT_EQ(view().overlays, 1u);
}

TEST_F(MonitorTest, SwitchingASideOffEndsItsStreamsAndStoppingEndsTheRest) {
  const std::uint16_t port = started();
  Client overlay_stream(port);
  overlay_stream.send("GET /" + kOverlay + "/stream HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(overlay_stream.read_until("data: {"));
  Client monitor_stream(port);
  monitor_stream.send("GET /" + kMonitor + "/stream HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(monitor_stream.read_until("data: {"));
  // The overlay goes first while the monitor stays on, so its stream must end without the server
  // stopping.
  run(set_overlay(app, false));
  EXPECT_FALSE(overlay_stream.read_until("never comes"));
  // The monitor still needs the server, so the port stays the same.
  EXPECT_EQ(monitor().port.get(), port);
  const std::size_t seen = monitor_stream.got().size();
  EXPECT_TRUE(monitor_stream.read_until("event: alive", seen));
  // This was the last side still on, so the server itself has to stop as well.
  run(set_monitor(app, false));
  EXPECT_FALSE(monitor_stream.read_until("never comes"));
  EXPECT_TRUE(eventually([&] { return view().screens == 0 && view().overlays == 0; }));
  // Polled with a new connection each time, since the listening socket may close a little after
  // the command returns.
  EXPECT_TRUE(eventually([&] { return !Client(port).connected(); }));
}

}  // namespace
}  // namespace tbn::monitor
