/*
 * Exercises Runtime and the named threads from the test thread. Coroutines are started either
 * through run(), which turns them into a future whose value or exception the test reads, or
 * through spawn(), whose effect is seen in captured log lines or a promise. Blocking work must
 * leave the workers, then resume the awaiter on its own executor with the result or the exception.
 * Objects that a spawned coroutine refers to are declared before the Runtime, so that they outlive
 * it.
 */
#include "core/runtime.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/log.h"
#include "core/sync.h"
#include "core/threads.h"

namespace tbn {
namespace {

using namespace std::chrono_literals;
using boost::asio::awaitable;

// Only an upper bound against hangs; nothing here depends on how fast things run.
constexpr auto kHang = 60s;

// A hang ends the process instead of failing the test: T may have no value to return, and the
// suspended coroutine may still refer to the caller's locals. An exception from the task comes out
// of get().
template <class T, class Executor>
T run(const Executor& executor, awaitable<T> task) {
  auto future = boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future);
  if (future.wait_for(kHang) != std::future_status::ready) {
    std::fputs("task hung\n", stderr);
    std::abort();
  }
  return future.get();
}

// Polls, because the line is written by another thread at an unknown moment.
bool wait_for_log(const log::Capture& capture, std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + kHang;
  while (!capture.contains(text)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Having no default constructor, it makes blocking() carry a result without creating an empty T
// first.
struct NoDefault {
  explicit NoDefault(int v) : value(v) {}
  int value;
};

TEST(Runtime, BlockingRunsOffTheWorkersAndReturnsItsValue) {
  Runtime runtime(2, 2);
  auto task = [&]() -> awaitable<int> {
    const int value = co_await runtime.blocking([&] {
      EXPECT_FALSE(runtime.executor().running_in_this_thread());
      return 41;
    });
    EXPECT_TRUE(runtime.executor().running_in_this_thread());
    const NoDefault other = co_await runtime.blocking([] { return NoDefault(1); });
    co_await runtime.blocking([] {});
    co_return value + other.value;
  };
  EXPECT_EQ(run(runtime.strand(), task()), 42);
}

TEST(Runtime, BlockingResumesOnTheAwaitersStrand) {
  Runtime runtime;
  auto strand = runtime.strand();
  auto task = [&]() -> awaitable<bool> {
    co_await runtime.blocking([] { std::this_thread::yield(); });
    co_return strand.running_in_this_thread();
  };
  EXPECT_TRUE(run(strand, task()));
}

TEST(Runtime, BlockingRethrowsInTheAwaiter) {
  Runtime runtime;
  auto task = [&]() -> awaitable<std::string> {
    try {
      // The return type is spelled out because a body that only throws would be deduced as void.
      co_await runtime.blocking([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& error) {
      co_return error.what();
    }
    co_return "no exception";
  };
  EXPECT_EQ(run(runtime.strand(), task()), "disk gone");
}

TEST(Runtime, SpawnLogsAThrowingTaskAndKeepsRunning) {
  log::Capture capture;
  Runtime runtime(1);
  // This lambda captures nothing, so the coroutine doesn't mind that the closure is gone once the
  // statement ends.
  runtime.spawn([]() -> awaitable<void> {
    co_await sleep_for(0s);
    throw std::runtime_error("task exploded");
  }());
  ASSERT_TRUE(wait_for_log(capture, "task exploded"));
  std::promise<void> later;
  // Named, so that its captures outlive the coroutine.
  auto keep_going = [&]() -> awaitable<void> {
    later.set_value();
    co_return;
  };
  runtime.spawn(keep_going());
  EXPECT_EQ(later.get_future().wait_for(kHang), std::future_status::ready);
}

TEST(Runtime, SleepIsCancelledByTheWinningBranch) {
  Runtime runtime;
  auto task = []() -> awaitable<std::size_t> {
    // The || finishes after both branches have ended, so a 24h sleep that ignored cancellation
    // would hang here. Index 1 is the right operand.
    auto winner = co_await (sleep_for(24h) || sleep_for(0s));
    co_return winner.index();
  };
  EXPECT_EQ(run(runtime.strand(), task()), 1u);
}

TEST(Runtime, DestructorEndsWithTasksStillSuspended) {
  std::promise<void> started;
  // Declared outside the block, since the suspended coroutine reads its captures through the
  // closure until the runtime is gone.
  auto sleeper = [&]() -> awaitable<void> {
    started.set_value();
    co_await sleep_for(24h);
  };
  {
    Runtime runtime;
    runtime.spawn(sleeper());
    ASSERT_EQ(started.get_future().wait_for(kHang), std::future_status::ready);
  }
  SUCCEED();
}

// Names hold at most 15 bytes: the 18 of "screenshot-watcher" lose three, while é would fill bytes
// 15 and 16 and so goes as a whole, leaving 14.
TEST(NamedThread, NameIsSetAndCutAtACharacterBoundary) {
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"imports", "imports"},
      {"screenshot-watcher", "screenshot-watc"},
      {"abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"},  // é would straddle byte 15
  };
  for (const auto& c : cases) {
    std::promise<std::string> seen;
    spawn_named_thread(c.name, [&] { seen.set_value(current_thread_name()); });
    auto future = seen.get_future();
    // The thread refers to this iteration's promise, so the loop has to wait before going on.
    ASSERT_EQ(future.wait_for(kHang), std::future_status::ready);
    EXPECT_EQ(future.get(), c.expected);
  }
}

TEST(NamedThread, EscapingExceptionIsLogged) {
  log::Capture capture;
  spawn_named_thread("doomed", [] { throw std::runtime_error("watcher crashed"); });
  EXPECT_TRUE(wait_for_log(capture, "watcher crashed"));
}

}  // namespace
}  // namespace tbn
