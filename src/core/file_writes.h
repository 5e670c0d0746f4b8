// A module's files written from snapshots: the bytes are taken under the module's lock and written
// once it is released, so that nothing waiting on that lock (the synchronous commands, on the GUI
// thread) waits on the disk. Snapshots are numbered as they are taken, in the order of the module's
// changes; one never lands over a later one of the same file.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace tbn {

class FileWrites {
 public:
  struct Snapshot {
    std::filesystem::path path;
    std::string bytes;
    std::uint64_t number = 0;
  };

  // With the module's lock held.
  Snapshot take(std::filesystem::path path, std::string bytes);
  // With the module's lock released: write_atomic's outcome, or, when a later snapshot of the file
  // is in place already, that one's.
  std::error_code land(const Snapshot& snapshot);

 private:
  struct Landed {
    std::uint64_t number = 0;
    std::error_code error;
  };

  std::atomic<std::uint64_t> taken_{0};
  // Held across a write: only writers wait on it.
  std::mutex writing_;
  std::map<std::filesystem::path, Landed> landed_;
};

// Runs before every write of every module's FileWrites, with the file's path; the test harness holds
// the writers with it (--hold-writes). The program sets none.
void set_file_writes_hook(std::function<void(const std::filesystem::path&)> hook);

}  // namespace tbn
