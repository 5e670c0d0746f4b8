// Program-wide logging: one logger per module ("tailbeacon::<module>"), all sharing the same outputs.
// Logging works before init (standard output only), so tests and tools can log without set-up.
#pragma once

#include <spdlog/spdlog.h>

#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tbn::log {

// Adds the rotating file "tailbeacon.log" in `log_dir` (made when missing) to standard output.
// When the folder or file can't be made, logging stays on standard output and says so once.
// Calling it again moves the file output to the new folder.
void init(const std::filesystem::path& log_dir);

// The logger "tailbeacon::<module>"; created on first use and kept for the life of the process.
spdlog::logger& target(std::string_view module);

// Texts are logged as they are, never read as a format.
void info(std::string_view module, std::string_view text);
void warn(std::string_view module, std::string_view text);
void error(std::string_view module, std::string_view text);

template <typename... Args>
void info(std::string_view module, fmt::format_string<Args...> format, Args&&... args) {
  target(module).info(format, std::forward<Args>(args)...);
}

template <typename... Args>
void warn(std::string_view module, fmt::format_string<Args...> format, Args&&... args) {
  target(module).warn(format, std::forward<Args>(args)...);
}

template <typename... Args>
void error(std::string_view module, fmt::format_string<Args...> format, Args&&... args) {
  target(module).error(format, std::forward<Args>(args)...);
}

// The exception's message, then ": " and each nested cause whose text isn't already in what
// came before, so a wrapper that repeats its cause doesn't print it twice.
std::string error_chain(const std::exception& error);

struct Record {
  spdlog::level::level_enum level;
  std::string target;
  std::string text;
};

// For tests: while alive, keeps a copy of every record that any logger writes.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Record> records() const;
  // Whether some record's text contains `text`.
  bool contains(std::string_view text) const;

  struct Buffer;

 private:
  std::shared_ptr<Buffer> buffer_;
};

}  // namespace tbn::log
