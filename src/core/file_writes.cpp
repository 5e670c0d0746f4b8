/*
 * Numbers snapshots as they are taken and writes them one at a time, keeping the number and
 * outcome of the last write for each path.
 */
#include "core/file_writes.h"

#include <utility>

#include "core/files.h"

namespace tbn {
namespace {

std::mutex hook_mutex;
std::function<void(const std::filesystem::path&)> write_hook;

void before_writing(const std::filesystem::path& path) {
  // Copied out so that the hook runs unlocked: one that blocks doesn't hold up
  // set_file_writes_hook.
  std::function<void(const std::filesystem::path&)> hook;
  {
    const std::lock_guard lock(hook_mutex);
    hook = write_hook;
  }
  if (hook) hook(path);
}

}  // namespace

void set_file_writes_hook(std::function<void(const std::filesystem::path&)> hook) {
  const std::lock_guard lock(hook_mutex);
  write_hook = std::move(hook);
}

FileWrites::Snapshot FileWrites::take(std::filesystem::path path, std::string bytes) {
  return Snapshot{std::move(path), std::move(bytes), ++taken_};
}

std::error_code FileWrites::land(const Snapshot& snapshot) {
  before_writing(snapshot.path);
  const std::lock_guard lock(writing_);
  Landed& landed = landed_[snapshot.path];
  // With 5 landed, a late 4 writes nothing and gets 5's outcome, even an error. The same number
  // again is written again, so a snapshot can be retried.
  if (landed.number > snapshot.number) return landed.error;
  landed = Landed{snapshot.number, write_atomic(snapshot.path, snapshot.bytes)};
  return landed.error;
}

}  // namespace tbn
