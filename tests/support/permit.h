// Whether a notifier holds its permit, taken if so; the notifier is left as it was found otherwise.
#pragma once

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>

#include "core/sync.h"

namespace tbn::testing {

inline bool take_permit(Notifier& notifier) {
  boost::asio::io_context io;
  bool had = false;
  notifier.async_wait(boost::asio::bind_executor(io, [&had](boost::system::error_code) { had = true; }));
  io.poll();
  const bool result = had;
  if (!result) {
    // Ends the wait just queued.
    notifier.notify();
    io.restart();
    io.poll();
  }
  return result;
}

}  // namespace tbn::testing
