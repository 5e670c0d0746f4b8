/*
 * Routes each module's logger through one process-wide hub. A record goes from the logger to a
 * distributing sink, which hands it to the console, to the live captures and, once init has opened
 * one, to a rotating file. The hub's mutex guards the logger map and the current file, while the
 * capture sink and each capture buffer have mutexes of their own. A Capture attaches its buffer
 * when it is made and detaches it when it is destroyed.
 */
#include "core/log.h"

#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

namespace tbn::log {

// Owned jointly by a Capture and the sink. It has its own mutex because a test may read the
// records while other threads are logging.
struct Capture::Buffer {
  mutable std::mutex mutex;
  std::vector<Record> records;
};

namespace {

constexpr std::size_t kFileBytes = 4'000'000;
constexpr std::size_t kFilesKept = 3;
constexpr const char* kFileName = "tailbeacon.log";
// The marks %^ and %$ enclose what a colour console paints, here the level.
constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S][%n][%^%l%$] %v";

// Hands every record to the live captures.
class CaptureSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    // The message only refers to its texts, so they are copied into owned strings before the
    // record outlives the call.
    Record record{msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                  std::string(msg.payload.data(), msg.payload.size())};
    // The locks are taken in one order, the sink's and then the buffer's. Readers of a buffer take
    // only the second, so the two can't deadlock.
    const std::lock_guard lock(mutex_);
    for (const auto& buffer : buffers_) {
      const std::lock_guard buffer_lock(buffer->mutex);
      buffer->records.push_back(record);
    }
  }
  // Captured records stay in memory as plain fields, so there is nothing to flush or to format.
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  void attach(std::shared_ptr<Capture::Buffer> buffer) {
    const std::lock_guard lock(mutex_);
    buffers_.push_back(std::move(buffer));
  }

  void detach(const std::shared_ptr<Capture::Buffer>& buffer) {
    const std::lock_guard lock(mutex_);
    buffers_.erase(std::remove(buffers_.begin(), buffers_.end(), buffer), buffers_.end());
  }

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Capture::Buffer>> buffers_;
};

// Every logger writes to one distributing sink, so a file added by init reaches the loggers made
// before it as well.
struct Hub {
  // The thread-safe kind, because init adds and removes sinks while other threads may be logging.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> outputs = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<CaptureSink> captures = std::make_shared<CaptureSink>();
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::sink> file;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;

  Hub() {
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
    console->set_pattern(kPattern);
    outputs->add_sink(console);
    outputs->add_sink(captures);
  }
};

// Never destroyed: detached threads and static destructors may still log while the process ends.
Hub& hub() {
  static Hub* const instance = new Hub;
  return *instance;
}

std::shared_ptr<spdlog::sinks::sink> open_file(const std::filesystem::path& log_dir) {
  std::error_code ec;
  std::filesystem::create_directories(log_dir, ec);
  if (ec) {
    warn("log", "log: couldn't make the log folder {}: {}; logging to standard output only", log_dir.string(),
         ec.message());
    return nullptr;
  }
  try {
    auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((log_dir / kFileName).string(),
                                                                       kFileBytes, kFilesKept);
    file->set_pattern(kPattern);
    return file;
  } catch (const spdlog::spdlog_ex& e) {
    warn("log", "log: couldn't open the log file in {}: {}; logging to standard output only",
         log_dir.string(), e.what());
    return nullptr;
  }
}

// Walks down the nested exceptions, passing the same text along, so a cause is compared with the
// whole chain so far. "load failed" around "no such file" gives "load failed: no such file"; a
// wrapper that already says both stays as it is.
void add_causes(const std::exception& error, std::string& text) {
  try {
    // Returns without throwing when nothing is nested, which ends the recursion.
    std::rethrow_if_nested(error);
  } catch (const std::exception& cause) {
    const std::string_view cause_text = cause.what();
    if (text.find(cause_text) == std::string::npos) {
      if (!text.empty()) text += ": ";
      text += cause_text;
    }
    add_causes(cause, text);
  } catch (...) {
    // A cause that isn't a std::exception has no text to add.
  }
}

}  // namespace

void init(const std::filesystem::path& log_dir) {
  Hub& h = hub();
  // Opened before the lock is taken: a failure in open_file logs through target, which locks the
  // same mutex, and that mutex can't be locked twice by one thread.
  auto file = open_file(log_dir);
  const std::lock_guard lock(h.mutex);
  // The earlier file is dropped even when the new one couldn't be opened, so records never keep
  // going to the old folder.
  if (h.file) h.outputs->remove_sink(h.file);
  h.file = std::move(file);
  if (h.file) h.outputs->add_sink(h.file);
}

spdlog::logger& target(std::string_view module) {
  Hub& h = hub();
  std::string name = "tailbeacon::";
  name += module;
  // Held over both the search and the insertion, so that two threads asking for a new module get
  // the same logger. Entries are never erased, which keeps the returned reference valid.
  const std::lock_guard lock(h.mutex);
  auto found = h.loggers.find(name);
  if (found == h.loggers.end()) {
    auto logger = std::make_shared<spdlog::logger>(name, h.outputs);
    logger->set_level(spdlog::level::info);
    // Few records, and the ones before a crash matter most: write each one out at once.
    logger->flush_on(spdlog::level::info);
    found = h.loggers.emplace(std::move(name), std::move(logger)).first;
  }
  return *found->second;
}

void info(std::string_view module, std::string_view text) {
  target(module).info(text);
}
void warn(std::string_view module, std::string_view text) {
  target(module).warn(text);
}
void error(std::string_view module, std::string_view text) {
  target(module).error(text);
}

std::string error_chain(const std::exception& error) {
  std::string text = error.what();
  add_causes(error, text);
  return text;
}

Capture::Capture() : buffer_(std::make_shared<Buffer>()) {
  hub().captures->attach(buffer_);
}

Capture::~Capture() {
  // The sink's log holds the same lock as detach, so once this returns no record is still being
  // added to the buffer.
  hub().captures->detach(buffer_);
}

std::vector<Record> Capture::records() const {
  // The records are copied under the lock, so the caller can go through them while logging
  // continues.
  const std::lock_guard lock(buffer_->mutex);
  return buffer_->records;
}

bool Capture::contains(std::string_view text) const {
  const std::lock_guard lock(buffer_->mutex);
  return std::any_of(buffer_->records.begin(), buffer_->records.end(),
                     [&](const Record& record) { return record.text.find(text) != std::string::npos; });
}

}  // namespace tbn::log
