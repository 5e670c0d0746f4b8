// The client side of the Discord client's local IPC: finding its socket, the handshake that names
// the program by its application id, and SET_ACTIVITY. Each exchange runs on a worker thread of its
// own that the caller waits for at most the deadline, so a Discord that stops answering holds the
// presence loop up only that long.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/discord_frames.h"
#include "platform/unique_fd.h"

namespace tbn::discord {

// An open connection to Discord; closed when dropped.
class Pipe {
 public:
  explicit Pipe(int fd) : fd_(fd) {}
  int fd() const { return fd_.get(); }

 private:
  platform::UniqueFd fd_;
};

// Reads and writes a connected socket.
class SocketStream final : public ByteStream {
 public:
  explicit SocketStream(int fd) : fd_(fd) {}
  std::optional<IpcError> read_exact(char* out, std::size_t n) override;
  std::optional<IpcError> write_all(std::string_view bytes) override;

 private:
  int fd_;
};

// Where the Discord client listens, in the order tried: the first of $XDG_RUNTIME_DIR, $TMPDIR,
// $TMP, $TEMP (else /tmp), then the Flatpak's and the Snap's folders under $XDG_RUNTIME_DIR.
using Environment = std::function<std::optional<std::string>(const char* name)>;
std::vector<std::filesystem::path> socket_folders(const Environment& env);
std::vector<std::filesystem::path> socket_folders();

// Whether the process at the other end of a connected socket is the pilot's own user's: a socket
// in a shared folder may be someone else's, who would then read the pilot's flight.
bool peer_is_ours(int fd);

struct IpcSettings {
  std::string client_id;
  std::uint32_t pid = 0;
  std::chrono::steady_clock::duration deadline = std::chrono::seconds(5);
  std::function<std::vector<std::filesystem::path>()> folders = [] { return socket_folders(); };
  std::function<bool(int fd)> peer_check = peer_is_ours;
};

// Its handshake flag and nonce counter live as long as the longest of it and its workers.
class DiscordIpc {
 public:
  explicit DiscordIpc(IpcSettings settings);

  // The first socket that takes the handshake, or none; none at once while an earlier handshake
  // still hangs.
  std::optional<Pipe> connect_discord();
  // Sets the activity, or clears it with none. The pipe back when Discord answered, whatever it
  // answered; none when the connection is to be given up.
  std::optional<Pipe> send_activity(Pipe pipe, const std::optional<Json>& activity);

  bool handshake_pending() const;

  struct Counters {
    std::atomic<bool> handshake_pending{false};
    std::atomic<std::uint64_t> nonce{1};
  };

 private:
  std::optional<Pipe> try_socket(const std::filesystem::path& path, int index);

  IpcSettings settings_;
  std::shared_ptr<Counters> counters_ = std::make_shared<Counters>();
};

// The request's JSON: args (activity or null, and the pid), cmd and nonce.
Json activity_request(const std::optional<Json>& activity, std::uint32_t pid, std::uint64_t nonce);

}  // namespace tbn::discord
