// The simulator's SimConnect pipe. On this system a Unix-domain socket stands in for the named
// pipe: it is opened by path, written synchronously, and read only as far as bytes already wait.
// Connecting and writing give up after a set time, so a simulator that never takes its
// connection, or stops reading, can't hold the thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "platform/unique_fd.h"

namespace tbn::simconnect {

class Pipe {
 public:
  // The pipe at `path`, or the system's error text; a connect or a write that would block longer
  // than `wait` fails.
  static std::variant<Pipe, std::string> open(const std::string& path, std::chrono::milliseconds wait);

  // Every byte out, or the system's error text.
  std::string write_all(std::span<const std::uint8_t> bytes);
  // How many bytes wait, without reading them; -1 with `error` set when the pipe broke.
  long waiting(std::string& error);
  // Reads at most `into.size()` bytes; never waits. -1 with `error` set on failure.
  long read(std::span<std::uint8_t> into, std::string& error);

 private:
  explicit Pipe(int fd) : fd_(fd) {}
  platform::UniqueFd fd_;
};

}  // namespace tbn::simconnect
