/*
 * Starts OS threads that carry a name and log whatever their body throws, reads the calling
 * thread's name back, and ends the process at once. The detached start is the joinable one let go,
 * so both treat names and exceptions alike.
 */
#include "core/threads.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "core/log.h"

namespace tbn {

namespace {

constexpr std::size_t kNameBytes = 15;

std::string os_name(std::string name) {
  if (name.size() <= kNameBytes) return name;
  // name[size] is the first byte dropped. While it is a continuation byte the cut would split a
  // character, so it moves back: 14 ASCII bytes and a two-byte character keep 14 bytes.
  std::size_t size = kNameBytes;
  while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) --size;
  name.resize(size);
  return name;
}

}  // namespace

void spawn_named_thread(std::string name, std::function<void()> body) {
  start_named_thread(std::move(name), std::move(body)).detach();
}

std::thread start_named_thread(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)] {
    pthread_setname_np(pthread_self(), os_name(name).c_str());
    try {
      body();
    } catch (const std::exception& error) {
      log::warn("runtime", "thread {} failed: {}", name, log::error_chain(error));
    } catch (...) {
      log::warn("runtime", "thread {} failed with an unknown exception", name);
    }
  });
}

std::string current_thread_name() {
  char name[kNameBytes + 1] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

void end_process(int code) {
  // Not fflush(nullptr): that would wait on standard input, which a reader thread may hold.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace tbn
