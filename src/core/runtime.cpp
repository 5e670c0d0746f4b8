/*
 * Starts the threads that drive coroutines and blocking jobs, and brings them down again.
 * Coroutines run on the io_context's workers, each spawned task on a strand of its own, while
 * blocking jobs go to the thread pool. Stopping comes before joining, and the pool's threads are
 * joined apart from the workers.
 */
#include "core/runtime.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/log.h"

namespace tbn {

namespace {

constexpr int kBlockingThreads = 8;

int default_workers() {
  // hardware_concurrency() may answer 0 when it can't tell; the clamp makes that 2. Six cores give
  // 3, sixteen give 4.
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores / 2, 2, 4);
}

}  // namespace

Runtime::Runtime(int workers, int blocking_threads)
    : work_(io_.get_executor()), pool_(blocking_threads > 0 ? blocking_threads : kBlockingThreads) {
  const int count = workers > 0 ? workers : default_workers();
  workers_.reserve(count);
  for (int i = 0; i < count; ++i) workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  stop();
  pool_.join();
}

void Runtime::stop() {
  // Makes run() return although the work guard still holds; without it the joins below would wait
  // forever.
  io_.stop();
  pool_.stop();
  const std::lock_guard lock(stop_mutex_);
  for (auto& worker : workers_) {
    // A worker stopping the runtime can't join itself; the destructor, run elsewhere, will.
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id()) worker.join();
  }
}

void Runtime::finish() {
  stop();
  pool_.join();
}

void Runtime::spawn(boost::asio::awaitable<void> task) {
  boost::asio::co_spawn(strand(), std::move(task), [](std::exception_ptr failure) {
    if (!failure) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      log::warn("runtime", "task failed: {}", log::error_chain(error));
    } catch (...) {
      log::warn("runtime", "task failed with an unknown exception");
    }
  });
}

// Calls with the same name get copies of one strand, which is what keeps that lane's jobs in
// order.
Runtime::Lane Runtime::lane_executor(std::string_view lane) {
  const std::lock_guard lock(lanes_mutex_);
  auto it = lanes_.find(lane);
  if (it == lanes_.end()) it = lanes_.emplace(std::string(lane), boost::asio::make_strand(pool_)).first;
  return it->second;
}

boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

}  // namespace tbn
