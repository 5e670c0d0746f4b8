// The one answer to a command call, from whichever thread gives it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "platform/shell.h"

namespace tbn::testing {

struct Answered {
  bool ok = false;
  std::string text;
  // A refusal whose text is a JSON value rather than a sentence.
  bool value = false;
};

class AnswerBox {
 public:
  platform::Answer answer() {
    return platform::Answer([this](platform::Verdict verdict, std::string text) {
      const std::lock_guard lock(mutex_);
      answered_ = Answered{verdict == platform::Verdict::resolved, std::move(text),
                           verdict == platform::Verdict::refused_with_value};
      given_.notify_all();
    });
  }
  std::optional<Answered> now() const {
    const std::lock_guard lock(mutex_);
    return answered_;
  }
  // Waits for the answer; the wait is only an upper bound against hangs.
  std::optional<Answered> wait() const {
    std::unique_lock lock(mutex_);
    given_.wait_for(lock, std::chrono::seconds(60), [this] { return answered_.has_value(); });
    return answered_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable given_;
  std::optional<Answered> answered_;
};

}  // namespace tbn::testing
