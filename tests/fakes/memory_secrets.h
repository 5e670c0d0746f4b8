// A credential store in memory, shared by the threads of a test; `failure` makes it refuse.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secrets.h"

namespace tbn::testing {

// Keeps secrets in a map by key, with one mutex around each method so that several threads can
// share it. The fields are public for a test to set or inspect, and it should hold the mutex
// itself while other threads may be calling.
class MemorySecrets final : public platform::Secrets {
 public:
  std::optional<std::string> store(std::string_view key, std::string_view, std::string_view secret) override {
    std::lock_guard lock(mutex);
    // Counted before the refusal, so stores tells how many attempts were made, not how many
    // succeeded.
    ++stores;
    if (failure) return failure;
    kept[std::string(key)] = std::string(secret);
    return std::nullopt;
  }
  Found lookup(std::string_view key) override {
    std::lock_guard lock(mutex);
    // A refusal carries the failure text, while an absent key gives an empty Found with no error.
    if (failure) return {std::nullopt, failure};
    auto it = kept.find(std::string(key));
    if (it == kept.end()) return {};
    return {it->second, std::nullopt};
  }
  std::optional<std::string> remove(std::string_view key) override {
    std::lock_guard lock(mutex);
    kept.erase(std::string(key));
    return std::nullopt;
  }
  std::string get(const std::string& key) {
    std::lock_guard lock(mutex);
    return kept[key];
  }

  std::mutex mutex;
  std::map<std::string, std::string> kept;
  std::optional<std::string> failure;
  int stores = 0;
};

}  // namespace tbn::testing
