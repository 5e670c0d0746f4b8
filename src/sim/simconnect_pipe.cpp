#include "sim/simconnect_pipe.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tbn::simconnect {

namespace {

std::string error_text(int error) {
  return std::strerror(error);
}

}  // namespace

std::variant<Pipe, std::string> Pipe::open(const std::string& path, std::chrono::milliseconds wait) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return error_text(ENAMETOOLONG);
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return error_text(errno);
  // A listener whose queue is full would hold connect forever; so would a full socket a write.
  // (No time at all would mean no limit.)
  wait = std::max(wait, std::chrono::milliseconds(1));
  const timeval limit{static_cast<time_t>(wait.count() / 1000),
                      static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    const int error = errno;
    ::close(fd);
    return error_text(error);
  }
  return Pipe(fd);
}

std::string Pipe::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL: a pipe the simulator closed is an error to report, not a signal.
    const auto sent = ::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return error_text(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return {};
}

long Pipe::waiting(std::string& error) {
  int count = 0;
  if (::ioctl(fd_.get(), FIONREAD, &count) != 0) {
    error = error_text(errno);
    return -1;
  }
  if (count > 0) return count;
  // Nothing waits: tell a quiet pipe from one the other end closed.
  std::uint8_t probe = 0;
  const auto peeked = ::recv(fd_.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  if (peeked == 0) {
    error = "the pipe has been ended";
    return -1;
  }
  if (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    error = error_text(errno);
    return -1;
  }
  return peeked > 0 ? 1 : 0;
}

long Pipe::read(std::span<std::uint8_t> into, std::string& error) {
  const auto got = ::recv(fd_.get(), into.data(), into.size(), MSG_DONTWAIT);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    error = error_text(errno);
    return -1;
  }
  if (got == 0 && !into.empty()) {
    error = "the pipe has been ended";
    return -1;
  }
  return got;
}

}  // namespace tbn::simconnect
