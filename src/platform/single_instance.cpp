/*
 * Makes one launch of a program the running copy and passes the command lines of later ones to it.
 * claim() tries for an exclusive lock on a file; the winner binds a Unix socket beside it, while a
 * loser connects there, sends its Launch as text and waits for a short reply, trying again until a
 * deadline. Connections wait in the socket's queue until listen() starts the thread that runs
 * serve(). The destructor wakes that thread through an eventfd and joins it before closing any
 * descriptor.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace tbn::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A running copy that holds the lock is given this long to start listening.
constexpr auto kHandOverPatience = 5s;
constexpr auto kRetryPause = 50ms;
constexpr int kIoTimeoutSeconds = 2;
// A command line is short; anything longer is not one of ours.
constexpr std::size_t kMessageLimit = 1 << 20;
constexpr std::string_view kReceived = "ok\n";

std::string last_error() {
  return std::strerror(errno);
}

// The path must fit with its terminating zero: sun_path has 108 bytes on Linux, so 107 characters
// pass and 108 give nullopt.
std::optional<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The limit applies to each send or recv call; one that runs into it fails, and write_all or
// read_all reports that. It keeps a silent peer from holding up serve(), which takes connections
// one at a time.
void set_timeouts(int fd) {
  timeval timeout{kIoTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, a peer that
    // has gone would raise SIGPIPE and could end the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything up to the peer's end of writing, or nullopt on a failure or an oversized message.
std::optional<std::string> read_all(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Tested after each chunk, so at most 4096 bytes beyond the limit are held; exactly 1048576
    // bytes still pass.
    if (bytes.size() > kMessageLimit) return std::nullopt;
  }
}

bool hand_over(const sockaddr_un& address, const Launch& launch) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return false;
  set_timeouts(fd.get());
  if (!write_all(fd.get(), rec::to_text(launch))) return false;
  ::shutdown(fd.get(), SHUT_WR);
  // The shutdown lets the listener's read_all see the end of the message. A listener that can't
  // read or parse it closes without replying, so the text here is empty and the hand-over fails.
  auto reply = read_all(fd.get());
  return reply && *reply == kReceived;
}

// Device and inode together identify a file. A name that no longer exists counts as different too,
// which sends claim() round again.
bool same_file(int fd, const fs::path& path) {
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

SingleInstance::SingleInstance(fs::path lock_path, int lock_fd, fs::path socket_path, int listen_fd)
    : lock_path_(std::move(lock_path)),
      lock_fd_(lock_fd),
      socket_path_(std::move(socket_path)),
      listen_fd_(listen_fd),
      stop_fd_(::eventfd(0, EFD_CLOEXEC)) {}

SingleInstance::~SingleInstance() {
  if (listener_.joinable()) {
    // Makes stop_fd_ readable, which ends serve()'s untimed poll. The join waits for a handler
    // still running, so the guard must not be destroyed from inside the handler.
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(stop_fd_, &one, sizeof one);
    listener_.join();
  }
  if (stop_fd_ >= 0) ::close(stop_fd_);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  // Removed while still locked; a launch that opened the old file notices it is no longer the
  // named one and tries again.
  ::unlink(lock_path_.c_str());
  ::close(lock_fd_);
}

SingleInstance::Claim SingleInstance::claim(const fs::path& folder, std::string_view name,
                                            const Launch& launch) {
  const fs::path lock_path = folder / (std::string(name) + ".lock");
  const fs::path socket_path = folder / (std::string(name) + ".sock");
  const auto address = socket_address(socket_path);
  if (!address) {
    log::warn("shell", "single instance: the socket path {} is too long, so other launches aren't noticed",
              socket_path.string());
    return {Role::first, nullptr};
  }

  const auto give_up_at = std::chrono::steady_clock::now() + kHandOverPatience;
  for (;;) {
    UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
      log::warn("shell", "single instance: can't open {} ({}), so other launches aren't noticed",
                lock_path.string(), last_error());
      return {Role::first, nullptr};
    }
    // The kernel drops the lock when its holder's process ends, so a crashed copy doesn't block
    // the next launch.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // If the old copy unlinked the file after our open, our lock is on a nameless file; another
      // launch could lock a new file of that name and there would be two first copies.
      if (!same_file(lock.get(), lock_path)) continue;
      // Whatever socket is there was left by a copy that ended without removing it.
      ::unlink(socket_path.c_str());
      UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (listener.get() < 0 ||
          ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
          ::listen(listener.get(), 8) != 0) {
        log::warn("shell", "single instance: can't listen on {} ({}), so other launches aren't noticed",
                  socket_path.string(), last_error());
        // This guard holds the lock without a socket: later launches can't connect and end as
        // unreachable once their patience runs out.
        return {Role::first,
                std::unique_ptr<SingleInstance>(new SingleInstance(lock_path, lock.release(), {}, -1))};
      }
      return {Role::first, std::unique_ptr<SingleInstance>(new SingleInstance(
                               lock_path, lock.release(), socket_path, listener.release()))};
    }
    if (hand_over(*address, launch)) return {Role::handed_over, nullptr};
    // Tested after the attempt, so there is at least one try, and the last may start shortly after
    // the five seconds.
    if (std::chrono::steady_clock::now() >= give_up_at) return {Role::unreachable, nullptr};
    std::this_thread::sleep_for(kRetryPause);
  }
}

std::optional<fs::path> SingleInstance::folder(std::string_view name) {
  if (auto dir = runtime_dir()) return dir;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return std::nullopt;
  const fs::path dir = base / (std::string(name) + "-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  // Anyone may make folders in the temporary folder: use it only when it is ours alone.
  struct stat info {};
  // lstat doesn't follow symbolic links, so a link to a folder is refused. The mask rejects group
  // and other permissions: 0750 & 077 is 050, while 0700 gives 0.
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return dir;
}

void SingleInstance::listen(Handler handler) {
  // Does nothing for a guard that holds only the lock, or when a listener already runs; the new
  // handler is then dropped.
  if (listen_fd_ < 0 || stop_fd_ < 0 || listener_.joinable()) return;
  listener_ = std::thread([this, handler = std::move(handler)] {
    ::pthread_setname_np(::pthread_self(), "single-instance");
    serve(handler);
  });
}

void SingleInstance::serve(const Handler& handler) {
  for (;;) {
    pollfd watched[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log::warn("shell", "single instance: stopped listening: {}", last_error());
      return;
    }
    if (watched[1].revents != 0) return;
    if (watched[0].revents == 0) continue;
    UniqueFd peer(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0) continue;
    set_timeouts(peer.get());
    auto message = read_all(peer.get());
    if (!message) {
      log::warn("shell", "single instance: a later launch's command line couldn't be read");
      continue;
    }
    Launch launch;
    try {
      launch = rec::read_text<Launch>(*message);
    } catch (const rec::Error& e) {
      log::warn("shell", "single instance: a later launch's command line wasn't understood: {}", e.what());
      continue;
    }
    write_all(peer.get(), kReceived);
    handler(std::move(launch));
  }
}

}  // namespace tbn::platform
