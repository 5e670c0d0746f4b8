// The async runtime: an io_context run by a few worker threads for coroutines, and a larger
// thread pool for blocking work (files, HTTP) that coroutines await.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tbn {

class Runtime {
 public:
  using Executor = boost::asio::io_context::executor_type;

  // 0 picks the defaults: 2 to 4 workers by the number of cores, 8 blocking threads.
  explicit Runtime(int workers = 0, int blocking_threads = 0);
  // Stops and joins every thread; tasks still suspended are destroyed with the io_context.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Stops both pools and, unless called from a worker, waits for their threads to finish.
  void stop();
  // stop(), then waits for the blocking jobs already running to end too: what may still reach
  // things the runtime's owner is about to destroy. Not from one of the runtime's own threads.
  void finish();

  Executor executor() { return io_.get_executor(); }
  boost::asio::io_context& io() { return io_; }
  // A fresh strand on the workers. A coroutine that cancels its own operations (`||` does) must
  // run on one: cancellation is only safe when the task never runs on two threads at once.
  boost::asio::strand<Executor> strand() { return boost::asio::make_strand(io_); }

  // Runs `task` detached on its own strand; an exception escaping it is logged.
  void spawn(boost::asio::awaitable<void> task);

  // Runs `f` on the blocking pool; the awaiting coroutine resumes on its own executor with the
  // result, or with the exception `f` threw.
  template <class F>
  auto blocking(F f) -> boost::asio::awaitable<std::invoke_result_t<F&>>;

  // Runs `job` on the blocking pool after every job handed to the same lane before it, one at a
  // time: work that must happen in the order it was asked for (a module's saves, its commands).
  template <class F>
  void in_order(std::string_view lane, F job) {
    boost::asio::post(lane_executor(lane), std::move(job));
  }

 private:
  using Lane = boost::asio::strand<boost::asio::thread_pool::executor_type>;
  Lane lane_executor(std::string_view lane);

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<Executor> work_;
  boost::asio::thread_pool pool_;
  std::vector<std::thread> workers_;
  std::mutex stop_mutex_;
  std::mutex lanes_mutex_;
  std::map<std::string, Lane, std::less<>> lanes_;
};

// A cancellable pause on the current coroutine's executor.
boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

template <class F>
auto Runtime::blocking(F f) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  using Signature = void(std::exception_ptr, std::optional<Value>);

  auto initiate = [this](auto handler, F f) {
    // Tracked, so an io_context run by its caller doesn't run out of work meanwhile.
    auto home = boost::asio::prefer(boost::asio::get_associated_executor(handler, io_.get_executor()),
                                    boost::asio::execution::outstanding_work.tracked);
    boost::asio::post(
        pool_, [f = std::move(f), handler = std::move(handler), home = std::move(home)]() mutable {
          std::exception_ptr error;
          std::optional<Value> value;
          try {
            if constexpr (std::is_void_v<R>) {
              f();
              value.emplace();
            } else {
              value.emplace(f());
            }
          } catch (...) {
            error = std::current_exception();
          }
          boost::asio::post(home, [handler = std::move(handler), error, value = std::move(value)]() mutable {
            std::move(handler)(error, std::move(value));
          });
        });
  };
  auto value = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, Signature>(
      std::move(initiate), boost::asio::use_awaitable, std::move(f));
  if constexpr (!std::is_void_v<R>) co_return std::move(*value);
}

}  // namespace tbn
