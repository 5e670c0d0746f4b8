// Plays a simulator at the far end of the pipe that sends the input over and over, without end,
// and drives the program's own client through its wait for the Open answer and, when an answer
// came, its first reads into a session's state. The wait must end on its clock whatever comes,
// and nothing may keep more than its bound: run with -malloc_limit_mb=4 (no single allocation
// past the largest message and one read) and a low -rss_limit_mb.
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <variant>

#include "core/log.h"
#include "sim/simconnect_decode.h"
#include "sim/simconnect_wire.h"
#include "sim/simconnect_wire_client.h"

namespace {

using namespace tbn::simconnect;
using namespace std::chrono_literals;

const std::string& pipe_path() {
  static const std::string path = [] {
    for (const char* module : {"sim", "simlog", "simconnect_wire"})
      tbn::log::target(module).set_level(spdlog::level::off);
    char folder[] = "/tmp/tbn-fuzz-open-XXXXXX";
    if (::mkdtemp(folder) == nullptr) __builtin_trap();
    return std::string(folder) + "/pipe";
  }();
  return path;
}

// The simulator's end: it takes the client's connection when it first gets the chance, then
// writes the input round and round, as much as the pipe takes at each turn.
class EndlessPeer {
 public:
  EndlessPeer(std::span<const std::uint8_t> script, std::size_t per_turn)
      : script_(script), per_turn_(per_turn) {
    ::unlink(pipe_path().c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, pipe_path().data(), pipe_path().size());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 1) != 0)
      __builtin_trap();
  }
  ~EndlessPeer() {
    if (client_ >= 0) ::close(client_);
    ::close(listener_);
  }

  void turn(std::size_t budget) {
    if (client_ < 0) client_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
    if (client_ < 0 || script_.empty()) return;
    while (budget > 0) {
      const std::size_t piece = std::min(budget, script_.size() - at_);
      const auto sent = ::send(client_, script_.data() + at_, piece, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent <= 0) return;
      budget -= static_cast<std::size_t>(sent);
      at_ = (at_ + static_cast<std::size_t>(sent)) % script_.size();
    }
  }
  std::size_t per_turn() const { return per_turn_; }

 private:
  std::span<const std::uint8_t> script_;
  std::size_t per_turn_;
  std::size_t at_ = 0;
  int listener_ = -1;
  int client_ = -1;
};

void check_bounds(const SessionState& state) {
  if (state.texts.size() > 64 + kMostDatumIds || state.other_numbers.size() > kMostDatumIds ||
      state.fuel_history.size() > kMostHistory || state.clock_history.size() > kMostHistory ||
      state.logged_exceptions.size() > 100)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets how much the peer sends each time the client looks at its clock.
  EndlessPeer peer(std::span(data + 1, size - 1), 16 * (1 + std::size_t{data[0]}));
  auto at = std::chrono::steady_clock::time_point{};
  const ConnectTiming timing{[&] {
                               peer.turn(peer.per_turn());
                               return at += 2ms;
                             },
                             [&](std::chrono::milliseconds pause) {
                               peer.turn(16 * 1024);
                               at += pause;
                             },
                             5s};
  auto opened = open_wire_client(pipe_path(), timing);
  if (at - std::chrono::steady_clock::time_point{} > 6s) __builtin_trap();
  auto* client = std::get_if<WireOpened>(&opened);
  if (client == nullptr) return 0;

  std::size_t kept = 0;
  for (const auto& message : client->messages) kept += message.size();
  if (kept > wire::kOpenWaitKept + wire::kLargestMessage) __builtin_trap();
  SessionState state;
  auto now = std::chrono::steady_clock::time_point{} + 1000s;
  for (const auto& message : client->messages) tbn::simlog::take_message(state, message, now);
  client->messages.clear();
  for (int turn = 0; turn < 64; ++turn) {
    peer.turn(16 * 1024);
    while (const auto message = client->client->next_dispatch()) {
      now += 1ms;
      tbn::simlog::take_message(state, *message, now);
    }
    check_bounds(state);
  }
  return 0;
}
