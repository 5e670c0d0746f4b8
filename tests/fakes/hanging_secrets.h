// A credential store that answers nothing until the test lets it: each call waits for `answer`, then
// does what a MemorySecrets would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "fakes/memory_secrets.h"
#include "platform/secrets.h"

namespace tbn::testing {

class HangingSecrets final : public platform::Secrets {
 public:
  std::optional<std::string> store(std::string_view key, std::string_view label,
                                   std::string_view secret) override {
    hang();
    return kept.store(key, label, secret);
  }
  Found lookup(std::string_view key) override {
    hang();
    return kept.lookup(key);
  }
  std::optional<std::string> remove(std::string_view key) override {
    hang();
    return kept.remove(key);
  }

  // Every call waiting now and every later one answers.
  void answer() {
    {
      std::lock_guard lock(mutex_);
      answering_ = true;
    }
    changed_.notify_all();
  }
  // Whether a call has come, waiting for one at most `limit` (only a bound against hangs).
  bool asked(std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return calls_ > 0; });
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  MemorySecrets kept;

 private:
  void hang() {
    std::unique_lock lock(mutex_);
    ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return answering_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  bool answering_ = false;
};

}  // namespace tbn::testing
