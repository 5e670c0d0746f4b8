// Runs a coroutine on the runtime's strand and waits for what it gives.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>

#include "core/runtime.h"

namespace tbn::testing {

// The wait is only an upper bound against hangs.
template <class T>
T run_task(Runtime& runtime, boost::asio::awaitable<T> task) {
  auto kept = [](boost::asio::awaitable<T> t) -> boost::asio::awaitable<std::optional<T>> {
    co_return co_await std::move(t);
  };
  auto future = boost::asio::co_spawn(runtime.strand(), kept(std::move(task)), boost::asio::use_future);
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) std::abort();
  return std::move(*future.get());
}

}  // namespace tbn::testing
