// The screenshot watcher: once a second, while a flight is under way, new pictures in the watched
// folders and on the clipboard become pending screenshots. Its memory lives on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/app.h"
#include "app/state.h"
#include "platform/clipboard.h"
#include "shots/picture.h"

namespace tbn::shots {

// The watcher's memory of one folder.
struct FolderWatch {
  std::chrono::steady_clock::time_point listed_at;
  std::chrono::seconds relist_every{10};
  std::unordered_set<std::string> known;  // picture files seen, taken or not
  // New picture files whose size hasn't yet been seen twice the same, in the order first seen.
  std::vector<std::pair<std::string, std::uint64_t>> waiting;
  std::optional<std::filesystem::file_time_type> modified;
  bool refused = false;  // inside the screenshots folder, or not a full path: never listed
};

// The picture files directly in a folder: regular files (no links) named as pictures. Empty when it
// can't be listed.
std::vector<std::string> list_picture_files(const std::filesystem::path& folder);

// Whether a folder lies inside the screenshots folder (or is it), both resolved: watching it would
// take the library's own pictures and thumbnails, each a new picture, without end.
bool inside_shots_folder(const std::filesystem::path& folder,
                         const std::optional<std::filesystem::path>& dir);

// A clipboard's picture decoded under the library's limits; why not, otherwise.
std::optional<picture::Image> decode_clipboard_picture(const platform::ClipboardBytes& bytes);

class Watcher {
 public:
  using Pause = std::function<void(std::chrono::milliseconds)>;
  // `pause` waits between clipboard reads; tests give one that doesn't.
  Watcher(app::App& app, std::shared_ptr<platform::Clipboard> clipboard, Pause pause);

  // One tick, without the second's sleep before it.
  void tick();

  // For the benchmark and tests: the files found in one folder's look now, taken or not.
  std::vector<std::string> look_at(const std::string& folder, const std::optional<std::filesystem::path>& dir,
                                   std::chrono::steady_clock::time_point now);

 private:
  void read_clipboard(const state::State& seen, bool on, double ignored_until);
  void look_at_folders(const state::State& seen, const std::vector<std::string>& folders,
                       const std::optional<std::filesystem::path>& dir);

  app::App& app_;
  std::shared_ptr<platform::Clipboard> clipboard_;
  Pause pause_;
  std::optional<std::string> last_flight_;
  std::uint32_t clipboard_seq_ = 0;
  std::unordered_map<std::string, FolderWatch> folder_watches_;
};

// Ends the watcher thread before the App goes: `stop()` waits for a look in progress (at most the
// clipboard's bounded wait longer) and no look starts after it.
class WatchStop {
 public:
  void stop();

 private:
  friend void watch_screenshots(app::App& app, WatchStop& stop);
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

// The watcher thread's body: a tick every second until `stop` is stopped.
void watch_screenshots(app::App& app, WatchStop& stop);

}  // namespace tbn::shots
