// A poller's waits driven by hand: every wait it asks for, and a release that ends one. The pause
// it gives holds the poller until release(); a cancelled wait takes no release.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "core/sync.h"

namespace tbn::testing {

template <class Duration>
class HandTimer {
 public:
  std::function<boost::asio::awaitable<void>(Duration)> pause() {
    return [this](Duration wait) { return hold(wait); };
  }
  // Waits (with a generous bound against hangs) until `count` waits were asked for.
  std::vector<Duration> waits(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(60), [&] { return waits_.size() >= count; });
    return waits_;
  }
  void release() { release_.notify(); }

 private:
  boost::asio::awaitable<void> hold(Duration wait) {
    {
      const std::lock_guard lock(mutex_);
      waits_.push_back(wait);
    }
    changed_.notify_all();
    co_await release_.wait();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Duration> waits_;
  Notifier release_;
};

}  // namespace tbn::testing
