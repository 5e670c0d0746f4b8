// Coroutine primitives usable from any thread: a one-permit notifier, a watch (change channel),
// an async mutex and a counting semaphore. Every wait is a real async operation: it completes by
// posting to the waiter's executor and honours per-operation cancellation, so it can lose a race
// under `||` cleanly (a cancelled wait completes with operation_aborted and takes nothing).
#pragma once

#include <atomic>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tbn {

// So that `co_await (a || b)` and `(a && b)` work in our code without further using-declarations.
using boost::asio::experimental::awaitable_operators::operator||;
using boost::asio::experimental::awaitable_operators::operator&&;

namespace detail {

using WaitSignature = void(boost::system::error_code);

struct Waiter {
  std::uint64_t id = 0;
  boost::asio::any_completion_handler<WaitSignature> handler;
  boost::asio::any_io_executor executor;
};

template <class Handler>
Waiter make_waiter(Handler handler) {
  boost::asio::any_io_executor executor =
      boost::asio::get_associated_executor(handler, boost::asio::system_executor());
  return {0, std::move(handler), std::move(executor)};
}

// Suspended operations in arrival order. The owner keeps its own state under mutex().
class WaitQueue {
 public:
  WaitQueue() = default;
  ~WaitQueue();
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;

  std::mutex& mutex() { return mutex_; }

  // With `lock` holding mutex(): completes the waiter at once when `ready`, else queues it and
  // hooks its cancellation slot. Releases the lock either way.
  void wait(std::unique_lock<std::mutex> lock, bool ready, Waiter waiter);
  // With mutex() held; complete the result after releasing it.
  std::optional<Waiter> pop();
  std::list<Waiter> take_all();

  // Posts the completion to the waiter's executor.
  static void complete(Waiter waiter, boost::system::error_code error = {});

 private:
  void cancel(std::uint64_t id);

  std::mutex mutex_;
  // A list, so that a waiter leaving from the middle moves no other: Boost 1.81's move assignment
  // of any_completion_handler recurses without end.
  std::list<Waiter> waiters_;
  std::uint64_t next_id_ = 0;
};

// Permits handed out in FIFO order; at most `limit` are kept while nobody waits.
class PermitQueue {
 public:
  PermitQueue(std::size_t permits, std::size_t limit) : permits_(permits), limit_(limit) {}

  template <class Token>
  auto async_acquire(Token&& token) {
    return boost::asio::async_initiate<Token, WaitSignature>(
        [this](auto handler) { start(make_waiter(std::move(handler))); }, token);
  }
  bool try_acquire();
  void release();

 private:
  void start(Waiter waiter);

  WaitQueue queue_;
  std::size_t permits_;
  std::size_t limit_;
};

}  // namespace detail

// Holds at most one permit: notify() wakes one waiter, or leaves the permit for the next wait().
class Notifier {
 public:
  void notify() { permits_.release(); }
  boost::asio::awaitable<void> wait();

  template <class Token>
  auto async_wait(Token&& token) {
    return permits_.async_acquire(std::forward<Token>(token));
  }

 private:
  detail::PermitQueue permits_{0, 1};
};

// A version counter: bump() wakes every subscriber waiting for a change. Bumps made while a
// subscriber isn't waiting count as one change for it.
class Watch {
 public:
  class Subscriber {
   public:
    // Completes once the version differs from the one last seen, then marks it seen.
    boost::asio::awaitable<void> changed();
    std::uint64_t seen() const { return seen_; }

   private:
    friend class Watch;
    Subscriber(Watch& watch, std::uint64_t seen) : watch_(&watch), seen_(seen) {}

    Watch* watch_;
    std::uint64_t seen_;
  };

  void bump();
  std::uint64_t version() const { return version_.load(); }
  Subscriber subscribe() { return Subscriber(*this, version()); }

  // Completes when the version is no longer `seen`.
  template <class Token>
  auto async_wait_change(std::uint64_t seen, Token&& token) {
    return boost::asio::async_initiate<Token, detail::WaitSignature>(
        [this, seen](auto handler) { start(seen, detail::make_waiter(std::move(handler))); }, token);
  }

 private:
  void start(std::uint64_t seen, detail::Waiter waiter);

  detail::WaitQueue queue_;
  std::atomic<std::uint64_t> version_{0};
};

// FIFO-fair mutex for coroutines; the lock is held for the life of the Guard.
class AsyncMutex {
 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    ~Guard();
    bool owns_lock() const { return mutex_ != nullptr; }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}

    AsyncMutex* mutex_ = nullptr;
  };

  boost::asio::awaitable<Guard> lock();
  std::optional<Guard> try_lock();

 private:
  detail::PermitQueue permits_{1, 1};
};

// One async lock per key, made the first time the key is asked for and kept for the life of the
// map. The map's own mutex is held only for the look-up, never while a lock is awaited.
class KeyedLocks {
 public:
  std::shared_ptr<AsyncMutex> lock_for(std::string_view key);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<AsyncMutex>, std::less<>> locks_;
};

// Counting semaphore for coroutines, FIFO-fair. A cancelled waiter takes no permit.
class Semaphore {
 public:
  // Gives its permit back when destroyed, also when the coroutine frame holding it is destroyed.
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept : semaphore_(std::exchange(other.semaphore_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept;
    ~Permit();
    explicit operator bool() const { return semaphore_ != nullptr; }

   private:
    friend class Semaphore;
    explicit Permit(Semaphore* semaphore) : semaphore_(semaphore) {}

    Semaphore* semaphore_ = nullptr;
  };

  explicit Semaphore(std::size_t permits) : permits_(permits, SIZE_MAX) {}

  boost::asio::awaitable<Permit> acquire();
  std::optional<Permit> try_acquire();

 private:
  detail::PermitQueue permits_;
};

// True when notified within `timeout`, false when the time ran out first. A notification that
// arrives as the timer fires is reported rather than lost.
boost::asio::awaitable<bool> wait_for(Notifier& notifier, std::chrono::steady_clock::duration timeout);

}  // namespace tbn
