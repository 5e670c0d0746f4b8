/*
 * Finds Discord's Unix socket, shakes hands on it and sends activities, one request and one answer
 * at a time. connect_discord walks the folders and indices, and try_socket opens, checks and
 * greets each candidate; send_activity then uses the pipe it returned. Both requests go through
 * exchange, which lends the pipe to a detached worker and gets it back only if the answer comes in
 * time. The shared Counters outlive the DiscordIpc while a worker still needs them.
 */
#include "desktop/discord_ipc.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/log.h"

namespace tbn::discord {
namespace {

constexpr std::string_view kLog = "discord";
// Sockets are tried from discord-ipc-0 to discord-ipc-9 in each folder.
constexpr int kIndices = 10;

IpcError errno_error(int code) {
  return IpcError{std::system_category().message(code)};
}

// The one-shot channel between a worker and the caller waiting for it.
struct Reply {
  // Guards the members below, which the worker and the caller both touch. Whoever takes it first
  // at the deadline decides: either `result` is set and the caller takes the pipe, or `abandoned`
  // is set and the worker keeps it.
  std::mutex mutex;
  std::condition_variable done;
  bool abandoned = false;
  std::optional<Pipe> pipe;
  std::optional<FrameResult> result;
};

// What came back within the deadline: the pipe (none when the worker couldn't start) and the
// frame or failure. None when the deadline passed and the pipe stayed with the worker.
struct Exchanged {
  std::optional<Pipe> pipe;
  FrameResult result;
};

// Writes one frame and reads the answer on a worker of its own. Past the deadline the worker keeps
// the pipe and closes it once its read ends; with `shut_down` the read is ended at once, so a
// Discord that never answers leaves no worker behind.
std::optional<Exchanged> exchange(Pipe pipe, std::uint32_t opcode, Json payload,
                                  std::chrono::steady_clock::duration deadline, bool shut_down,
                                  std::function<void()> after_read) {
  // Shared, because either side may be the last to use it.
  auto reply = std::make_shared<Reply>();
  // Noted before the pipe moves into the worker, for the shutdown past the deadline.
  const int fd = pipe.fd();
  try {
    std::thread([reply, pipe = std::move(pipe), opcode, payload = std::move(payload), after_read]() mutable {
      SocketStream stream(pipe.fd());
      FrameResult result;
      if (auto error = write_frame(stream, opcode, payload)) {
        result.error = std::move(*error);
      } else {
        result = read_frame(stream);
      }
      // Runs before the result is handed over, so a caller that gets an answer already finds the
      // handshake flag cleared. In the other order connect_discord could see it still set and stop
      // its search.
      after_read();
      std::lock_guard lock(reply->mutex);
      if (reply->abandoned) return;
      reply->pipe = std::move(pipe);
      reply->result = std::move(result);
      reply->done.notify_one();
    }).detach();
  } catch (const std::system_error& e) {
    // No worker exists to do this, and a flag left set would block every later connection. The
    // pipe was moved into the thread's function and is closed along with it.
    after_read();
    return Exchanged{std::nullopt, {std::nullopt, IpcError{std::string("no worker: ") + e.what()}}};
  }
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::unique_lock lock(reply->mutex);
  // The predicate covers an answer that came before the wait began as well as spurious wakeups. An
  // answer that is there when the time runs out still counts.
  if (!reply->done.wait_until(lock, until, [&] { return reply->result.has_value(); })) {
    reply->abandoned = true;
    // The worker closes the socket only after it saw the flag, so the descriptor is still its own.
    if (shut_down) ::shutdown(fd, SHUT_RDWR);
    return std::nullopt;
  }
  return Exchanged{std::move(reply->pipe), std::move(*reply->result)};
}

}  // namespace

// A socket may deliver fewer bytes than asked for, so this goes on until `n` have arrived. An end
// of the connection before that is an error, even between two frames.
std::optional<IpcError> SocketStream::read_exact(char* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd_, out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    if (r == 0) return IpcError{"unexpected end of file"};
    got += static_cast<std::size_t>(r);
  }
  return std::nullopt;
}

std::optional<IpcError> SocketStream::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection Discord has closed would raise SIGPIPE, which
    // by default ends the program; this way it is an ordinary error. A partial send continues with
    // the rest.
    const ssize_t r = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(r));
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> socket_folders(const Environment& env) {
  std::vector<std::filesystem::path> folders;
  std::filesystem::path first = "/tmp";
  // A variable set to nothing is treated like an unset one, and the search goes on to the next.
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    auto value = env(name);
    if (value && !value->empty()) {
      first = *value;
      break;
    }
  }
  folders.push_back(first);
  // With XDG_RUNTIME_DIR at /run/user/1000 the list is that folder, its app/com.discordapp.Discord
  // and its snap.discord. If only TMPDIR is set, the list is that one folder.
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    folders.push_back(std::filesystem::path(*runtime) / "app" / "com.discordapp.Discord");
    folders.push_back(std::filesystem::path(*runtime) / "snap.discord");
  }
  return folders;
}

std::vector<std::filesystem::path> socket_folders() {
  return socket_folders([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

bool peer_is_ours(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel supplies these credentials, not the peer itself. If they can't be had, the socket
  // counts as someone else's.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
  return peer.uid == ::getuid();
}

Json activity_request(const std::optional<Json>& activity, std::uint32_t pid, std::uint64_t nonce) {
  // No activity becomes an explicit null, which is how Discord is told to clear it.
  return Json{{"args", {{"activity", activity.value_or(nullptr)}, {"pid", pid}}},
              {"cmd", "SET_ACTIVITY"},
              {"nonce", std::to_string(nonce)}};
}

DiscordIpc::DiscordIpc(IpcSettings settings) : settings_(std::move(settings)) {}

bool DiscordIpc::handshake_pending() const {
  return counters_->handshake_pending.load();
}

std::optional<Pipe> DiscordIpc::connect_discord() {
  for (const auto& folder : settings_.folders()) {
    for (int i = 0; i < kIndices; ++i) {
      // Asked before each socket, since the previous try may have run into its deadline. Going on
      // would leave one more waiting worker for each socket that doesn't answer.
      if (handshake_pending()) return std::nullopt;
      if (auto pipe = try_socket(folder / ("discord-ipc-" + std::to_string(i)), i)) return pipe;
    }
  }
  return std::nullopt;
}

std::optional<Pipe> DiscordIpc::try_socket(const std::filesystem::path& path, int index) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = path.string();
  // The path has to fit with its terminating zero; a longer one is skipped, not cut short.
  if (name.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
  // Not blocking, so that a socket nobody accepts on fails at once instead of waiting.
  Pipe pipe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (pipe.fd() < 0) return std::nullopt;
  if (::connect(pipe.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::nullopt;
  // The worker's reads count on blocking. On a socket left non-blocking, recv would fail at once
  // whenever the answer wasn't there yet.
  const int flags = ::fcntl(pipe.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(pipe.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::nullopt;
  // Comes before the first byte is sent, so a peer that fails the check learns nothing.
  if (!settings_.peer_check(pipe.fd())) return std::nullopt;

  // Set before the worker starts; set later, it could overwrite the worker's own clearing and stay
  // on for good.
  counters_->handshake_pending = true;
  Json hello{{"client_id", settings_.client_id}, {"v", 1}};
  // Past the deadline this socket isn't shut down: the worker waits on and the flag stays set
  // until its read ends. The callback holds the counters themselves, not this object, which may be
  // gone by then.
  auto outcome = exchange(std::move(pipe), Opcode::handshake, std::move(hello), settings_.deadline, false,
                          [counters = counters_] { counters->handshake_pending = false; });
  if (!outcome) {
    log::warn(kLog, "discord: pipe {} didn't answer the handshake (none's tried again till it has)", index);
    return std::nullopt;
  }
  if (!outcome->result.frame) {
    log::warn(kLog, "discord: the handshake failed: {}", outcome->result.error.text);
    return std::nullopt;
  }
  const Frame& answer = *outcome->result.frame;
  // Only a READY event makes the connection usable. With any other answer the pipe is dropped, and
  // so closed, on return.
  if (answer.opcode == Opcode::frame && string_member(answer.payload, "evt") == "READY" && outcome->pipe) {
    log::info(kLog, "discord: connected (pipe {})", index);
    return std::move(outcome->pipe);
  }
  log::warn(kLog, "discord: the handshake got {}: {}", answer.opcode,
            string_member(answer.payload, "message").value_or(""));
  return std::nullopt;
}

std::optional<Pipe> DiscordIpc::send_activity(Pipe pipe, const std::optional<Json>& activity) {
  const std::uint64_t nonce = counters_->nonce.fetch_add(1);
  // Here a late answer is of no use, so the socket is shut down at the deadline and the worker
  // ends. There is no flag to clear, hence the empty callback.
  auto outcome = exchange(std::move(pipe), Opcode::frame, activity_request(activity, settings_.pid, nonce),
                          settings_.deadline, true, [] {});
  if (!outcome) {
    log::info(kLog, "discord: no answer in {} s; trying again later",
              std::chrono::duration_cast<std::chrono::seconds>(settings_.deadline).count());
    return std::nullopt;
  }
  if (!outcome->result.frame) {
    log::info(kLog, "discord: gone ({})", outcome->result.error.text);
    return std::nullopt;
  }
  const Json& answer = outcome->result.frame->payload;
  // A refusal is only logged: the connection still works, so the pipe goes back to the caller. The
  // match on "evt" also proves that `answer` is an object, which the find below needs.
  if (string_member(answer, "evt") == "ERROR") {
    auto data = answer.find("data");
    auto said = data != answer.end() ? string_member(*data, "message") : std::nullopt;
    log::warn(kLog, "discord: {}", said.value_or("it said no"));
  }
  return std::move(outcome->pipe);
}

}  // namespace tbn::discord
