/*
 * Finds new screenshots during a flight, on the clipboard and in the watched folders, and passes
 * them to take_new_shot. watch_screenshots runs a Watcher on its thread and calls tick about once
 * a second. A tick first checks whether the flight changed, then copies the settings out of Shots
 * and looks at the clipboard and the folders. What was there before is recorded as a baseline and
 * not taken. WatchStop's mutex is held during each look, which is how the program's end waits for
 * one.
 */
#include "shots/watcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/threads.h"
#include "shots/keep.h"
#include "shots/shots.h"

namespace tbn::shots {
namespace fs = std::filesystem;
using std::chrono::steady_clock;

namespace {

// Up to four reads with a pause after each failed one, about 480 ms in all, for a picture that
// can't be read at once. A change that holds no picture costs the same.
constexpr int kClipboardReads = 4;
constexpr std::chrono::milliseconds kClipboardRetry{120};

// None when the time can't be read; look_at then lists the folder at every look.
std::optional<fs::file_time_type> modified_time(const fs::path& folder) {
  std::error_code ec;
  const auto time = fs::last_write_time(folder, ec);
  if (ec) return std::nullopt;
  return time;
}

// The file's own size, never through a link; 0 when it can't be read.
std::uint64_t file_size_of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// Compares whole components, so /a/shots2 is not within /a/shots though its text begins the same.
// A folder is within itself.
bool within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

// Looks at this folder only, not those below it. An error ends the listing and what was found so
// far is returned.
std::vector<std::string> list_picture_files(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The entry's own type from the listing: a link or a FIFO put where a picture was is no file.
    std::error_code type_error;
    if (!it->is_regular_file(type_error) || it->is_symlink(type_error)) continue;
    if (is_picture_file(it->path())) files.push_back(it->path().string());
  }
  return files;
}

// Both paths are resolved first, so a link or ".." leading into the library is recognised. The
// answer is false when either can't be resolved.
bool inside_shots_folder(const fs::path& folder, const std::optional<fs::path>& dir) {
  if (!dir) return false;
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path b = fs::weakly_canonical(*dir, ec);
  if (ec) return false;
  return within(a, b);
}

std::optional<picture::Image> decode_clipboard_picture(const platform::ClipboardBytes& bytes) {
  const auto format = picture::format_of_bytes(bytes.bytes);
  if (!format) return std::nullopt;
  try {
    picture::Image image = picture::decode(bytes.bytes, *format, kDecodingLimits);
    std::uint64_t need = 0;
    // The pixels must cover width × height × channels, for example 1920 × 1080 × 3 = 6,220,800
    // bytes. The checked multiplication keeps huge sizes from wrapping round to a small need that
    // would pass.
    if (__builtin_mul_overflow(std::uint64_t{image.width}, std::uint64_t{image.height}, &need) ||
        __builtin_mul_overflow(need, std::uint64_t{image.channels}, &need) || image.pixels.size() < need)
      return std::nullopt;
    return image;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Watcher::Watcher(app::App& app, std::shared_ptr<platform::Clipboard> clipboard, Pause pause)
    : app_(app), clipboard_(std::move(clipboard)), pause_(std::move(pause)) {
  // What is on the clipboard at the start counts as already seen.
  if (clipboard_) clipboard_seq_ = clipboard_->sequence();
}

// A tick that finds the flight started, ended or replaced only resets the baselines and publishes;
// taking begins with a later tick.
void Watcher::tick() {
  state::Store& store = app_.state<state::Store>();
  std::optional<std::string> flight = store.read([](const state::State& s) { return flight_of(s); });
  Shots& shots = app_.state<Shots>();
  if (flight != last_flight_) {
    folder_watches_.clear();
    if (clipboard_) clipboard_seq_ = clipboard_->sequence();
    {
      std::lock_guard lock(shots.mutex);
      shots.watching = flight.has_value();
    }
    publish_shots(app_);
    // Set last, so if publishing throws, the next tick sees the change again and repeats it.
    last_flight_ = std::move(flight);
    return;
  }
  if (!flight) return;
  // The whole State only during a flight: at rest a tick is only this look at the flight.
  const state::State seen = store.snapshot();
  std::vector<std::string> folders;
  bool clipboard_on = false;
  double ignored_until = 0;
  std::optional<fs::path> dir;
  {
    // Copied out so the lock isn't held during the slow clipboard and disk work.
    std::lock_guard lock(shots.mutex);
    folders = shots.folders;
    clipboard_on = shots.clipboard;
    ignored_until = shots.clipboard_ignored_until;
    dir = shots.dir;
  }
  read_clipboard(seen, clipboard_on, ignored_until);
  look_at_folders(seen, folders, dir);
}

void Watcher::read_clipboard(const state::State& seen, bool on, double ignored_until) {
  if (!clipboard_) return;
  const std::uint32_t seq = clipboard_->sequence();
  if (seq == clipboard_seq_) return;
  // Marked as seen before the checks below, so a copy made while the clipboard was off or ignored
  // isn't taken once that ends.
  clipboard_seq_ = seq;
  const double now = std::max(0.0, app_.clock().now_unix_seconds());
  if (!on || !(now > ignored_until)) return;
  for (int read = 0; read < kClipboardReads; ++read) {
    auto got = clipboard_->read_picture();
    if (auto* bytes = std::get_if<platform::ClipboardBytes>(&got)) {
      if (auto image = decode_clipboard_picture(*bytes)) {
        take_new_shot(app_, shot_picture::Decoded{std::move(*image)}, Source::clipboard, seen);
        return;
      }
    }
    pause_(kClipboardRetry);
  }
}

// Returns the files that have finished arriving. The first look lists the folder as known and
// returns nothing. Later, a new file waits until two looks in a row find the same size above zero:
// sizes 0, 4000, 4000 return it at the third.
std::vector<std::string> Watcher::look_at(const std::string& folder, const std::optional<fs::path>& dir,
                                          steady_clock::time_point now) {
  std::vector<std::string> found;
  auto it = folder_watches_.find(folder);
  if (it == folder_watches_.end()) {
    FolderWatch watch;
    const fs::path path(folder);
    // Decided once and remembered until the watch is dropped, so a refused folder isn't resolved
    // again at each look.
    watch.refused = !path.is_absolute() || inside_shots_folder(path, dir);
    if (!watch.refused) {
      for (std::string& file : list_picture_files(path)) watch.known.insert(std::move(file));
      watch.modified = modified_time(path);
    }
    watch.listed_at = now;
    folder_watches_.emplace(folder, std::move(watch));
    return found;
  }
  FolderWatch& watch = it->second;
  if (watch.refused) return found;
  // Read before the listing, so a file that lands while listing shows as a changed time at the
  // next look.
  const auto modified = modified_time(folder);
  // Listing is skipped only if nothing suggests a change. Waiting files prevent that, since a file
  // growing doesn't alter its folder's time, and relist_every catches what the time didn't show.
  if (watch.modified && watch.modified == modified && watch.waiting.empty() &&
      now - watch.listed_at < watch.relist_every)
    return found;
  watch.modified = modified;
  watch.listed_at = now;
  for (std::string& file : list_picture_files(folder)) {
    if (watch.known.contains(file)) continue;
    const std::uint64_t size = file_size_of(file);
    auto waiting = std::find_if(watch.waiting.begin(), watch.waiting.end(),
                                [&](const auto& w) { return w.first == file; });
    if (waiting == watch.waiting.end()) {
      watch.waiting.emplace_back(file, size);
      continue;
    }
    const std::uint64_t before = std::exchange(waiting->second, size);
    if (size != 0 && size == before) {
      watch.waiting.erase(waiting);
      // Known before it is handed out, so each file is returned once even if taking it fails.
      watch.known.insert(file);
      found.push_back(std::move(file));
    }
  }
  return found;
}

void Watcher::look_at_folders(const state::State& seen, const std::vector<std::string>& folders,
                              const std::optional<fs::path>& dir) {
  // A folder no longer watched loses its baseline; if it is added again, the files then in it
  // count as known.
  std::erase_if(folder_watches_, [&folders](const auto& entry) {
    return std::find(folders.begin(), folders.end(), entry.first) == folders.end();
  });
  for (const std::string& folder : folders) {
    for (std::string& file : look_at(folder, dir, app_.clock().mono_now()))
      take_new_shot(app_, shot_picture::File{std::move(file)}, Source::folder, seen);
  }
}

// Taking the mutex waits for a look in progress. It must not be called from within a look, which
// would wait for itself.
void WatchStop::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

void watch_screenshots(app::App& app, WatchStop& stop) {
  // Each look runs under the stop's lock, so the program's end waits for it rather than freeing
  // the App under it.
  std::unique_lock lock(stop.mutex_);
  // The stop may come before this thread first runs; the App is then not touched at all.
  if (stop.stopped_) return;
  Watcher watcher(app, app.shell().clipboard(),
                  [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); });
  // The wait gives up the lock while it sleeps, which is when stop can get in, and holds it again
  // for the look.
  while (!stop.wake_.wait_for(lock, std::chrono::seconds(1), [&stop] { return stop.stopped_; })) {
    try {
      watcher.tick();
    } catch (const std::exception& e) {
      // An error ends only this look; the next one comes a second later.
      log::warn(kLog, "screenshots: the watcher's look broke off: {}", e.what());
    }
  }
}

}  // namespace tbn::shots
