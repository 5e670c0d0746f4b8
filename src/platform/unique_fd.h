// A file descriptor closed when its one owner ends.
#pragma once

#include <unistd.h>

#include <utility>

namespace tbn::platform {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  // The caller must close what it gets; the -1 left behind keeps the destructor from closing it
  // too.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor held so far, then owns `fd`; any negative value means none is held.
  void reset(int fd = -1) noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace tbn::platform
