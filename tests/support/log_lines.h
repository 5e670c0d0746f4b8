// What one module logs while a test runs, down to debug lines.
#pragma once

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace tbn::testing {

// Adds a ring buffer to a module's logger while the object lives: the constructor saves the
// logger's level before lowering it, and the destructor takes the sink out and restores that
// level. The buffer keeps the last 200 messages, so lines() and has() no longer see older ones.
class LogLines {
 public:
  explicit LogLines(std::string_view module)
      : module_(module), sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(200)) {
    // Keeps the message text alone, so has() can't match a time, level or logger name.
    sink_->set_pattern("%v");
    auto& logger = log::target(module_);
    level_ = logger.level();
    logger.set_level(spdlog::level::debug);
    logger.sinks().push_back(sink_);
  }
  ~LogLines() {
    auto& logger = log::target(module_);
    auto& sinks = logger.sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger.set_level(level_);
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> lines() const { return sink_->last_formatted(); }
  bool has(std::string_view part) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
  }

 private:
  std::string module_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum level_;
};

}  // namespace tbn::testing
