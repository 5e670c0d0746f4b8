/*
 * Tests the coroutine primitives Notifier, Watch, AsyncMutex and Semaphore on a real Runtime.
 * Waiting coroutines run on its workers, while the test thread wakes, cancels or releases them and
 * reads the outcome through futures. A wait that should complete gets a long limit, and one that
 * should stay pending is raced against a short sleep and then cancelled. Those cancelled waits
 * matter beyond their own check, because later steps rely on them having left the queue without
 * taking a wake-up or a permit. The primitives are declared before the Runtime, so that suspended
 * coroutines never outlive what they refer to.
 */
#include "core/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

#include "core/runtime.h"

namespace tbn {
namespace {

using namespace std::chrono_literals;
using boost::asio::awaitable;

// Only an upper bound against hangs; nothing here depends on how fast things run.
constexpr auto kHang = 60s;
// How long a wait that must not complete is given; a shorter real wait can't fail a test.
constexpr auto kBrief = 20ms;

// Aborts on a hang, because returning would destroy locals that the suspended coroutine still
// refers to.
template <class T>
void expect_ready(std::future<T>& future) {
  if (future.wait_for(kHang) != std::future_status::ready) {
    std::fputs("task hung\n", stderr);
    std::abort();
  }
}

template <class T, class Executor>
T run(const Executor& executor, awaitable<T> task) {
  auto future = boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future);
  expect_ready(future);
  return future.get();
}

// Index 0 means the task finished first. When the sleep wins, the task is cancelled and has ended
// before this returns, so a timed-out wait is no longer queued.
awaitable<bool> completes_within(awaitable<void> task, std::chrono::steady_clock::duration limit) {
  auto winner = co_await (std::move(task) || sleep_for(limit));
  co_return winner.index() == 0;
}

// The count goes up before done is notified, so a test that has waited for done reads the new
// value.
awaitable<void> wake_and_count(Notifier& notifier, std::atomic<int>& woken, Notifier& done) {
  co_await notifier.wait();
  ++woken;
  done.notify();
}

// Three notifies with nobody waiting leave a single permit: the first wait takes it at once, the
// second finds none and times out.
TEST(Notifier, KeepsAtMostOnePermit) {
  Notifier notifier;
  Runtime runtime;
  notifier.notify();
  notifier.notify();
  notifier.notify();
  EXPECT_TRUE(run(runtime.strand(), completes_within(notifier.wait(), kHang)));
  EXPECT_FALSE(run(runtime.strand(), completes_within(notifier.wait(), kBrief)));
}

TEST(Notifier, NotifyWakesExactlyOneOfTwoWaiters) {
  Notifier notifier, done;
  std::atomic<int> woken{0};
  Runtime runtime;
  runtime.spawn(wake_and_count(notifier, woken, done));
  runtime.spawn(wake_and_count(notifier, woken, done));
  // May land before either waiter has queued; it is then kept as a permit for the first one to
  // arrive, so one wakes in both orders.
  notifier.notify();
  run(runtime.strand(), done.wait());
  // A second woken waiter would have notified done again, and this wait would complete.
  EXPECT_FALSE(run(runtime.strand(), completes_within(done.wait(), kBrief)));
  EXPECT_EQ(woken, 1);

  notifier.notify();
  run(runtime.strand(), done.wait());
  EXPECT_EQ(woken, 2);
}

// A wait given up in the middle of the queue leaves the waits around it as they were.
TEST(Notifier, WaiterCancelledBetweenOthersLeavesThemWaiting) {
  Notifier notifier, done;
  std::atomic<int> woken{0};
  Runtime runtime;
  runtime.spawn(wake_and_count(notifier, woken, done));
  boost::asio::cancellation_signal signal;
  // The slot ties this one wait to the signal, so that it can be cancelled without touching its
  // neighbours.
  auto middle = boost::asio::co_spawn(runtime.strand(), notifier.wait(),
                                      boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
  runtime.spawn(wake_and_count(notifier, woken, done));
  // Each waiter is queued before the next is spawned: all three go through one strand in order.
  EXPECT_FALSE(run(runtime.strand(), completes_within(done.wait(), kBrief)));
  // Posted to the strand because a signal must not be emitted while its coroutine may be running
  // on another thread. Terminal is the cancellation type that a coroutine started by co_spawn
  // answers to by default.
  boost::asio::post(runtime.strand(), [&] { signal.emit(boost::asio::cancellation_type::terminal); });
  expect_ready(middle);
  EXPECT_THROW(middle.get(), boost::system::system_error);
  // Each notify has to reach one of the two remaining waiters: woken goes to 1, then 2. A notify
  // spent on the cancelled wait would leave done.wait() hanging.
  for (int i = 1; i <= 2; ++i) {
    notifier.notify();
    run(runtime.strand(), done.wait());
    EXPECT_EQ(woken, i);
  }
}

TEST(WaitFor, ReportsNotifyOrTimeOutAndLosesNoLaterNotify) {
  Notifier notifier;
  Runtime runtime;
  // With no notify the limit runs out and the answer is false. The abandoned wait must not swallow
  // the notify that follows.
  EXPECT_FALSE(run(runtime.strand(), wait_for(notifier, 1ms)));

  // Whether the notify lands before or during the wait, it is reported once.
  auto waiting = boost::asio::co_spawn(runtime.strand(), wait_for(notifier, kHang), boost::asio::use_future);
  notifier.notify();
  expect_ready(waiting);
  EXPECT_TRUE(waiting.get());
  // The notify was used up by the wait above and is not also kept as a permit.
  EXPECT_FALSE(run(runtime.strand(), wait_for(notifier, 1ms)));

  notifier.notify();
  EXPECT_TRUE(run(runtime.strand(), wait_for(notifier, kHang)));
}

awaitable<void> notify_on_change(Watch::Subscriber& subscriber, Notifier& done) {
  co_await subscriber.changed();
  done.notify();
}

// One bump reaches both subscribers, unlike a notify, which wakes one waiter. It may come before
// the waits begin, as changed() also completes when the version has already moved past what the
// subscriber has seen.
TEST(Watch, BumpWakesEverySubscriber) {
  Watch watch;
  Notifier first_done, second_done;
  auto first = watch.subscribe();
  auto second = watch.subscribe();
  Runtime runtime;
  runtime.spawn(notify_on_change(first, first_done));
  runtime.spawn(notify_on_change(second, second_done));
  watch.bump();
  // The two waits may be made in either order, since each notifier keeps its permit until it is
  // asked.
  run(runtime.strand(), first_done.wait());
  run(runtime.strand(), second_done.wait());
  EXPECT_EQ(first.seen(), 1u);
  EXPECT_EQ(second.seen(), 1u);
}

TEST(Watch, BumpsWhileNobodyWaitsCountAsOneChange) {
  Watch watch;
  auto subscriber = watch.subscribe();
  Runtime runtime;
  watch.bump();
  watch.bump();
  watch.bump();
  EXPECT_EQ(watch.version(), 3u);
  // changed() brings seen() to the current version, here straight from 0 to 3, so the next call
  // has nothing left to report.
  EXPECT_TRUE(run(runtime.strand(), completes_within(subscriber.changed(), kHang)));
  EXPECT_EQ(subscriber.seen(), 3u);
  EXPECT_FALSE(run(runtime.strand(), completes_within(subscriber.changed(), kBrief)));

  // A new subscriber starts from the present version and isn't told of the three earlier bumps.
  auto late = watch.subscribe();
  EXPECT_FALSE(run(runtime.strand(), completes_within(late.changed(), kBrief)));

  // The cancelled waits above left nothing behind that would swallow the next bump.
  watch.bump();
  EXPECT_TRUE(run(runtime.strand(), completes_within(subscriber.changed(), kHang)));
  EXPECT_TRUE(run(runtime.strand(), completes_within(late.changed(), kHang)));
}

// Reads the counter, gives up the thread, then writes back the value plus one. If two tasks were
// ever inside together, both could write the same number and an increment would be lost. The guard
// is released at the end of each round, so the tasks compete again every time.
awaitable<void> contend(AsyncMutex& mutex, int& counter, std::atomic<int>& inside,
                        std::atomic<bool>& overlap) {
  for (int i = 0; i < 100; ++i) {
    auto guard = co_await mutex.lock();
    if (inside.fetch_add(1) != 0) overlap = true;
    const int seen = counter;
    // Give other workers a chance to barge in while the lock is held.
    co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    counter = seen + 1;
    inside.fetch_sub(1);
  }
}

TEST(AsyncMutex, ExcludesAcrossWorkerThreads) {
  AsyncMutex mutex;
  int counter = 0;
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  Runtime runtime(4);
  std::vector<std::future<void>> tasks;
  for (int i = 0; i < 16; ++i) {
    // Spawned on the plain executor, not on a strand: a strand would keep the tasks from running
    // in parallel, and the mutex would have less to prove.
    tasks.push_back(boost::asio::co_spawn(runtime.executor(), contend(mutex, counter, inside, overlap),
                                          boost::asio::use_future));
  }
  for (auto& task : tasks) {
    expect_ready(task);
    task.get();
  }
  EXPECT_FALSE(overlap);
  // 16 tasks of 100 rounds each; a lost update would leave less than 1600.
  EXPECT_EQ(counter, 1600);
  EXPECT_TRUE(mutex.try_lock());
}

// The vector has no lock of its own; it is written while the mutex is held.
awaitable<void> lock_and_record(AsyncMutex& mutex, std::vector<int>& order, int id) {
  auto guard = co_await mutex.lock();
  order.push_back(id);
}

// Does no work of its own: waiting for it shows that the handlers queued before it have run.
awaitable<void> nothing() {
  co_return;
}

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrder) {
  AsyncMutex mutex;
  std::vector<int> order;
  Runtime runtime(1);
  // Held from the start, so that the lockers below have to queue up instead of passing straight
  // through.
  auto held = mutex.try_lock();
  ASSERT_TRUE(held);
  EXPECT_FALSE(mutex.try_lock());
  std::vector<std::future<void>> tasks;
  for (int id = 0; id < 5; ++id) {
    tasks.push_back(boost::asio::co_spawn(runtime.executor(), lock_and_record(mutex, order, id),
                                          boost::asio::use_future));
  }
  // One worker runs handlers in order, so every locker is queued once this has run.
  run(runtime.executor(), nothing());
  // Lets the first waiter in; as each guard goes out of scope the next one follows, which yields 0
  // to 4 in order.
  held.reset();
  for (auto& task : tasks) {
    expect_ready(task);
    task.get();
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(mutex.try_lock());
}

TEST(Semaphore, PermitsAreCountedAndMovedNotCopied) {
  Semaphore semaphore(2);
  auto first = semaphore.try_acquire();
  auto second = semaphore.try_acquire();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(semaphore.try_acquire());

  Semaphore::Permit moved = std::move(*first);
  // The permit has moved out, so destroying the empty shell gives nothing back and both permits
  // are still taken.
  first.reset();
  EXPECT_FALSE(semaphore.try_acquire());
  // Assigning an empty permit releases the one held before. That frees exactly one: the third
  // acquire succeeds and a fourth fails.
  moved = Semaphore::Permit();
  auto third = semaphore.try_acquire();
  EXPECT_TRUE(third);
  EXPECT_FALSE(semaphore.try_acquire());
}

// Notifies only once the permit is held, so whoever waits for acquired knows the holder has got
// past acquire().
awaitable<void> hold_forever(Semaphore& semaphore, Notifier& acquired) {
  auto permit = co_await semaphore.acquire();
  acquired.notify();
  co_await sleep_for(24h);
}

TEST(Semaphore, CancelledHolderGivesItsPermitBack) {
  Semaphore semaphore(1);
  Notifier acquired;
  Runtime runtime;
  // Waking the right branch ends the race and cancels the holder in its sleep, which destroys its
  // permit. As || waits for both branches to end, the permit is back when run() returns.
  auto race = [&]() -> awaitable<void> { co_await (hold_forever(semaphore, acquired) || acquired.wait()); };
  run(runtime.strand(), race());
  EXPECT_TRUE(semaphore.try_acquire());
}

// The permit is dropped again on return, so got is the lasting sign that it was obtained.
awaitable<void> take(Semaphore& semaphore, std::atomic<bool>& got) {
  auto permit = co_await semaphore.acquire();
  got = true;
}

TEST(Semaphore, CancelledWaiterTakesNoPermit) {
  Semaphore semaphore(1);
  std::atomic<bool> cancelled_got{false}, next_got{false};
  Runtime runtime;
  // Keeps a handler holding a strand of the runtime, so it must go first.
  boost::asio::cancellation_signal signal;
  auto strand = runtime.strand();
  // Takes the only permit, so both coroutines below have to wait.
  auto held = semaphore.try_acquire();
  auto cancelled =
      boost::asio::co_spawn(strand, take(semaphore, cancelled_got),
                            boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
  auto next = boost::asio::co_spawn(strand, take(semaphore, next_got), boost::asio::use_future);
  // Queued behind both waiters' first steps on the strand, so the first one is already waiting.
  boost::asio::post(strand, [&] { signal.emit(boost::asio::cancellation_type::terminal); });
  expect_ready(cancelled);
  try {
    cancelled.get();
    ADD_FAILURE() << "the cancelled waiter completed";
  } catch (const boost::system::system_error& error) {
    EXPECT_EQ(error.code(), boost::asio::error::operation_aborted);
  }

  // The permit has to pass over the cancelled waiter to the next one in the queue.
  held.reset();
  expect_ready(next);
  next.get();
  EXPECT_FALSE(cancelled_got);
  EXPECT_TRUE(next_got);
  // The second waiter released its permit on finishing; had the cancelled one been given it, this
  // would fail.
  EXPECT_TRUE(semaphore.try_acquire());
}

}  // namespace
}  // namespace tbn
