/*
 * Lets coroutines wait for permits, version changes and locks without blocking a thread. A wait
 * becomes a Waiter that either completes at once or joins a WaitQueue, and leaves it by being
 * popped, taken with all the others, or cancelled. PermitQueue adds a permit count to that queue,
 * and the notifier, the async mutex and the semaphore are built on it; Watch pairs the queue with
 * a version number. State and queue change under the queue's one mutex, and completions are posted
 * after it is released.
 */
#include "core/sync.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>

#include "core/runtime.h"

namespace tbn {

namespace detail {

WaitQueue::~WaitQueue() {
  // The slots may outlive us; their handlers must not reach back into a dead queue.
  for (auto& waiter : waiters_) {
    if (auto slot = waiter.handler.get_cancellation_slot(); slot.is_connected()) slot.clear();
  }
}

// The caller decides `ready` under the same lock it passes in, so no release or bump can slip
// between that check and the queueing and leave the waiter asleep.
void WaitQueue::wait(std::unique_lock<std::mutex> lock, bool ready, Waiter waiter) {
  if (ready) {
    lock.unlock();
    complete(std::move(waiter));
    return;
  }
  waiter.id = next_id_++;
  // Hooked under the lock, so no completion can clear the slot before this returns.
  if (auto slot = waiter.handler.get_cancellation_slot(); slot.is_connected()) {
    // The slot keeps the id, not a pointer to the waiter, since the waiter may have left the queue
    // by the time a cancellation comes.
    slot.assign([this, id = waiter.id](boost::asio::cancellation_type type) {
      if (type != boost::asio::cancellation_type::none) cancel(id);
    });
  }
  waiters_.push_back(std::move(waiter));
}

std::optional<Waiter> WaitQueue::pop() {
  if (waiters_.empty()) return std::nullopt;
  Waiter waiter = std::move(waiters_.front());
  waiters_.pop_front();
  return waiter;
}

std::list<Waiter> WaitQueue::take_all() {
  return std::exchange(waiters_, {});
}

// Posting instead of calling keeps the waiter's code off the stack of whoever released or bumped.
// The slot is cleared before the handler runs, so a later cancellation can't reach this finished
// wait.
void WaitQueue::complete(Waiter waiter, boost::system::error_code error) {
  boost::asio::post(waiter.executor, [handler = std::move(waiter.handler), error]() mutable {
    if (auto slot = handler.get_cancellation_slot(); slot.is_connected()) slot.clear();
    std::move(handler)(error);
  });
}

void WaitQueue::cancel(std::uint64_t id) {
  std::unique_lock lock(mutex_);
  const auto it =
      std::find_if(waiters_.begin(), waiters_.end(), [id](const Waiter& w) { return w.id == id; });
  // Already handed what it waited for: the completion is on its way.
  if (it == waiters_.end()) return;
  // Whoever takes the waiter out of the list under the lock completes it, so a cancellation racing
  // with a release completes it once.
  Waiter waiter = std::move(*it);
  waiters_.erase(it);
  lock.unlock();
  complete(std::move(waiter), boost::asio::error::operation_aborted);
}

bool PermitQueue::try_acquire() {
  const std::lock_guard lock(queue_.mutex());
  if (permits_ == 0) return false;
  --permits_;
  return true;
}

// With someone waiting, the permit passes straight to the first in line and permits_ stays as it
// is, so try_acquire() can't overtake the queue. With nobody waiting, a permit beyond the limit is
// dropped: with a limit of 1, two releases in a row leave one permit.
void PermitQueue::release() {
  std::unique_lock lock(queue_.mutex());
  if (auto waiter = queue_.pop()) {
    lock.unlock();
    WaitQueue::complete(std::move(*waiter));
  } else if (permits_ < limit_) {
    ++permits_;
  }
}

void PermitQueue::start(Waiter waiter) {
  std::unique_lock lock(queue_.mutex());
  const bool ready = permits_ > 0;
  if (ready) --permits_;
  queue_.wait(std::move(lock), ready, std::move(waiter));
}

}  // namespace detail

boost::asio::awaitable<void> Notifier::wait() {
  return async_wait(boost::asio::use_awaitable);
}

boost::asio::awaitable<void> Watch::Subscriber::changed() {
  co_await watch_->async_wait_change(seen_, boost::asio::use_awaitable);
  // Read after waking: whatever the caller reads next already includes every bump counted here.
  seen_ = watch_->version();
}

void Watch::bump() {
  std::unique_lock lock(queue_.mutex());
  ++version_;
  // The whole list is taken under the lock, so a subscriber that waits again while the others are
  // being woken joins a new queue and waits for the next bump.
  auto waiters = queue_.take_all();
  lock.unlock();
  for (auto& waiter : waiters) detail::WaitQueue::complete(std::move(waiter));
}

void Watch::start(std::uint64_t seen, detail::Waiter waiter) {
  std::unique_lock lock(queue_.mutex());
  const bool ready = version_.load() != seen;
  queue_.wait(std::move(lock), ready, std::move(waiter));
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The lock held so far is given up before the other one is taken over; the moved-from guard is
    // left empty, so its destructor releases nothing.
    if (mutex_ != nullptr) mutex_->permits_.release();
    mutex_ = std::exchange(other.mutex_, nullptr);
  }
  return *this;
}

AsyncMutex::Guard::~Guard() {
  if (mutex_ != nullptr) mutex_->permits_.release();
}

boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  // A cancelled wait throws here, before a Guard exists, so there is no permit to give back.
  co_await permits_.async_acquire(boost::asio::use_awaitable);
  co_return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  if (!permits_.try_acquire()) return std::nullopt;
  return Guard(this);
}

Semaphore::Permit& Semaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    if (semaphore_ != nullptr) semaphore_->permits_.release();
    semaphore_ = std::exchange(other.semaphore_, nullptr);
  }
  return *this;
}

Semaphore::Permit::~Permit() {
  if (semaphore_ != nullptr) semaphore_->permits_.release();
}

boost::asio::awaitable<Semaphore::Permit> Semaphore::acquire() {
  co_await permits_.async_acquire(boost::asio::use_awaitable);
  co_return Permit(this);
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
  if (!permits_.try_acquire()) return std::nullopt;
  return Permit(this);
}

namespace {

boost::asio::awaitable<void> take_notification(Notifier& notifier, bool& taken) {
  co_await notifier.wait();
  taken = true;
}

}  // namespace

boost::asio::awaitable<bool> wait_for(Notifier& notifier, std::chrono::steady_clock::duration timeout) {
  // `||` waits for the losing branch to finish too, so `taken` is final afterwards.
  bool taken = false;
  co_await (take_notification(notifier, taken) || sleep_for(timeout));
  co_return taken;
}

// The shared pointer lets a caller keep its lock even after the map is gone.
std::shared_ptr<AsyncMutex> KeyedLocks::lock_for(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto found = locks_.find(key);
  if (found == locks_.end()) found = locks_.emplace(std::string(key), std::make_shared<AsyncMutex>()).first;
  return found->second;
}

}  // namespace tbn
