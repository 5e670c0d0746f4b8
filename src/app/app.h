// The application handle that commands, tasks and start functions share: the shell, the runtime,
// the clock and the managed states, each created once and looked up by its type.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/runtime.h"
#include "platform/shell.h"

namespace tbn::app {

class App {
 public:
  App(platform::Shell& shell, Runtime& runtime, const Clock& clock)
      : shell_(shell), runtime_(runtime), clock_(clock) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // A state may lean on those made before it, and a thread it waits for in its destructor may still
  // look them up: so they end one at a time, newest first, each out of reach once it is going.
  ~App() {
    for (;;) {
      std::shared_ptr<void> going;
      {
        std::lock_guard lock(mutex_);
        if (made_.empty()) break;
        auto it = states_.find(made_.back());
        made_.pop_back();
        going = std::move(it->second);
        states_.erase(it);
      }
      going.reset();
    }
  }

  platform::Shell& shell() const { return shell_; }
  Runtime& runtime() const { return runtime_; }
  const Clock& clock() const { return clock_; }

  // Registers a managed state; a second registration of the same type keeps the first.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    std::lock_guard lock(mutex_);
    auto& slot = states_[std::type_index(typeid(T))];
    if (!slot) {
      slot = std::make_shared<T>(std::forward<Args>(args)...);
      made_.emplace_back(typeid(T));
    }
    return *std::static_pointer_cast<T>(slot);
  }

  template <class T>
  T* try_state() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  template <class T>
  T& state() const {
    if (T* t = try_state<T>()) return *t;
    throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
  }

 private:
  platform::Shell& shell_;
  Runtime& runtime_;
  const Clock& clock_;
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<std::type_index> made_;  // in the order they were made
};

}  // namespace tbn::app
