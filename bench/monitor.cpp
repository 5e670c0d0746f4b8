// The monitor server under load on loopback: ordinary requests one after another (the rate is the
// items per second), and the connection limit: 32 connections held, the 33rd closed at once and the
// server still answering after it. Counters report the open descriptors and the resident memory
// grown over the run, which should both stay at 0 (memory within the allocator's slack).
#include "link/monitor.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/loopback.h"
#include "app/app.h"
#include "app/state.h"
#include "core/clock.h"
#include "core/runtime.h"
#include "platform/secrets.h"
#include "platform/shell.h"
#include "support/null_shell.h"

namespace {

using namespace tbn;
using namespace std::chrono_literals;

const std::string kSecret = "0123456789abcdef0123456789abcdef";

class KnownSecrets final : public platform::Secrets {
 public:
  std::optional<std::string> store(std::string_view, std::string_view, std::string_view) override {
    return std::nullopt;
  }
  Found lookup(std::string_view) override { return {kSecret, std::nullopt}; }
  std::optional<std::string> remove(std::string_view) override { return std::nullopt; }
};

// The program's monitor on loopback, on a free port.
struct Server {
  Server() {
    ::setenv("TAILBEACON_MONITOR_LOCAL", "1", 1);
    app.manage<state::Store>(state::no_aircraft_lookups());
    monitor::MonitorOptions options = monitor::default_monitor_options();
    options.ports = {0};
    options.head_timeout = 60s;
    options.lan_address = {};
    monitor::start_monitor(app, monitor::MonitorSetup{std::nullopt, secrets, options});
    run(monitor::set_monitor(app, true));
    while (!app.state<monitor::Monitor>().port.get()) std::this_thread::sleep_for(1ms);
    port = *app.state<monitor::Monitor>().port.get();
  }
  ~Server() {
    app.state<monitor::Monitor>().stop.set(std::nullopt);
    std::this_thread::sleep_for(50ms);
    runtime.stop();
  }
  void run(boost::asio::awaitable<void> task) {
    auto done = boost::asio::co_spawn(runtime.strand(), std::move(task), boost::asio::use_future);
    done.get();
  }

  bench::NullShell shell;
  KnownSecrets secrets;
  Runtime runtime;
  app::App app{shell, runtime, real_clock()};
  std::uint16_t port = 0;
};

using tbn::testing::connect_loopback;

// Sends the request and reads the answer to the end; the answer's length, or -1.
long exchange(int fd, const std::string& request) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return -1;
  long total = 0;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0) return -1;
    if (n == 0) return total;
    total += n;
  }
}

long open_descriptors() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

void BM_MonitorRequests(benchmark::State& state) {
  Server server;
  const std::string target = state.range(0) == 0 ? "/" + kSecret : "/" + kSecret + "/";
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // Warm up the allocator and the asset cache before measuring growth.
  for (int i = 0; i < 200; ++i) {
    const int fd = connect_loopback(server.port);
    exchange(fd, request);
    ::close(fd);
  }
  const long fds_before = open_descriptors();
  const long rss_before = resident_kb();
  long bytes = 0;
  for (auto _ : state) {
    const int fd = connect_loopback(server.port);
    const long got = fd < 0 ? -1 : exchange(fd, request);
    if (fd >= 0) ::close(fd);
    if (got <= 0) {
      state.SkipWithError("a request went unanswered");
      break;
    }
    bytes += got;
  }
  std::this_thread::sleep_for(100ms);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
  state.counters["fd_growth"] = static_cast<double>(open_descriptors() - fds_before);
  state.counters["rss_growth_kb"] = static_cast<double>(resident_kb() - rss_before);
}
// 0: the redirect (headers only); 1: the monitor page.
BENCHMARK(BM_MonitorRequests)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_MonitorConnectionLimit(benchmark::State& state) {
  Server server;
  const std::string request = "GET /" + kSecret + " HTTP/1.1\r\n\r\n";
  const long fds_before = open_descriptors();
  long refused = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The last round's connections are let go by the server once it reads their end.
    std::this_thread::sleep_for(50ms);
    state.ResumeTiming();
    std::vector<int> held;
    for (int i = 0; i < 32; ++i) held.push_back(connect_loopback(server.port));
    // Each of the 32 is accepted before the 33rd, so the 33rd finds no permit.
    const int extra = connect_loopback(server.port);
    char byte = 0;
    if (extra >= 0 && ::recv(extra, &byte, 1, 0) == 0) ++refused;
    ::close(extra);
    // A held one is still served, and once it's answered a new connection is too.
    if (exchange(held.front(), request) <= 0) state.SkipWithError("a held connection went unanswered");
    for (int fd : held) ::close(fd);
    long answered = -1;
    for (int attempt = 0; attempt < 100 && answered <= 0; ++attempt) {
      const int fd = connect_loopback(server.port);
      answered = exchange(fd, request);
      ::close(fd);
    }
    if (answered <= 0) state.SkipWithError("the server stopped answering after the limit");
  }
  std::this_thread::sleep_for(100ms);
  state.counters["refused"] =
      benchmark::Counter(static_cast<double>(refused), benchmark::Counter::kAvgIterations);
  state.counters["fd_growth"] = static_cast<double>(open_descriptors() - fds_before);
}
BENCHMARK(BM_MonitorConnectionLimit)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
