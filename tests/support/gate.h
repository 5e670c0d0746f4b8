// Holds whoever passes until it is opened: a test keeps a worker at a point of its choosing.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace tbn::testing {

class Gate {
 public:
  // Waits while the gate is shut; `arriving` runs for the first to find it shut.
  void pass(const std::function<void()>& arriving = {}) {
    std::unique_lock lock(mutex_);
    if (open_) return;
    if (!reached_ && arriving) arriving();
    reached_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_until_reached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return reached_; });
  }
  bool shut() {
    const std::lock_guard lock(mutex_);
    return !open_;
  }
  void open() {
    const std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

}  // namespace tbn::testing
