/*
 * Keeps the list of pending and library screenshots in memory, mirrors it to index.json and
 * screenshots.json, and tells the pages when it changes. manage_shots fills one Shots at start.
 * After that an operation locks its mutex, changes it and hands the lock to a save function, which
 * releases it before writing. Publishing comes last with the lock free, because shots_view locks
 * the same non-recursive mutex. Picture paths are built from records by shot_file_path, so the
 * checks on stored names sit in one place.
 */
#include "shots/shots.h"

#include <algorithm>
#include <array>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <set>
#include <utility>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "core/threads.h"
#include "platform/dialogs.h"
#include "platform/known_folders.h"
#include "platform/paths.h"
#include "shots/picture.h"
#include "shots/review.h"
#include "shots/scheme.h"
#include "shots/watcher.h"

namespace tbn::rec {
namespace {
// The order must follow the Source enum, since a value is turned into its text and back by
// position: "folder" is at 1 and Source::folder is 1.
constexpr std::array<std::string_view, 3> kSourceNames = {"clipboard", "folder", "import"};

shots::Source source_named(Reader& r, const std::string& name) {
  for (std::size_t i = 0; i < kSourceNames.size(); ++i)
    if (kSourceNames[i] == name) return static_cast<shots::Source>(i);
  // Nothing is returned after this, so fail must not come back; the reader below relies on that
  // too when a key is missing.
  r.fail("unknown variant `" + name + "`, expected one of `clipboard`, `folder`, `import`");
}
}  // namespace

void Codec<shots::Source>::write(Writer& w, shots::Source v) {
  w.string(kSourceNames[static_cast<std::size_t>(v)]);
}

// Text goes straight to source_named. An object must have exactly one key, whose value is null:
// {"import":null} gives Source::import, while {} and {"import":null,"folder":null} are refused.
void Codec<shots::Source>::read(Reader& r, shots::Source& v) {
  if (r.peek() == '"') {
    v = source_named(r, r.read_string(expecting()));
    return;
  }
  if (r.peek() != '{') r.invalid_type(expecting());
  r.begin_object();
  std::optional<std::string> key = r.next_key();
  if (!key) r.fail("invalid length 0, expected one variant");
  v = source_named(r, *key);
  if (!r.take_null()) r.invalid_type("unit variant");
  if (r.next_key()) r.fail("invalid length 2, expected one variant");
}

}  // namespace tbn::rec

namespace tbn::shots {
namespace fs = std::filesystem;

namespace {

// A name must stay a single component below its folder. Any ".." is refused, even inside a name
// such as "a..b.png".
bool safe_name(std::string_view name) {
  // The length is given because the last character is a NUL, where a plain literal would be cut
  // short.
  constexpr std::string_view kReaching("/:\\\0", 4);
  return !name.empty() && name.find("..") == std::string_view::npos &&
         name.find_first_of(kReaching) == std::string_view::npos;
}

}  // namespace

std::string_view source_word(Source source) {
  switch (source) {
    case Source::clipboard:
      return "Clipboard";
    case Source::folder:
      return "Folder";
    case Source::import:
      return "Import";
  }
  return "Import";
}

// A size above 1 rules out both no extension and a lone dot, as in "shot.". A file named just
// ".png" has no extension by the path rules, so it is no picture either.
bool is_picture_file(const fs::path& path) {
  const std::string extension = path.extension().string();
  return extension.size() > 1 && text::is_utf8(extension) &&
         picture::format_of_extension(extension.substr(1));
}

// With id "a1" and file "a1.png", "thumb" gives thumbs/a1.jpg and "library" gives library/a1.png.
// Thumbnails are named by id and are JPEG whatever the picture's format. Any other kind becomes a
// folder name unchecked here, so callers pass only kinds they know.
std::optional<fs::path> shot_file_path(const Shots& shots, std::string_view kind, const Shot& shot) {
  if (!shots.dir || !safe_name(shot.id) || !safe_name(shot.file) || !is_picture_file(shot.file))
    return std::nullopt;
  if (kind == "thumb") return *shots.dir / "thumbs" / (shot.id + ".jpg");
  return *shots.dir / kind / shot.file;
}

namespace {

void warn_unsaved(std::error_code error, std::string_view what) {
  if (error) log::warn(kLog, "screenshots: can't save the {}: {}", what, error.message());
}

// The snapshot is taken while the lock is still held, so snapshots follow the order of the changes
// they contain. Only the slow landing on disk happens without it.
void save_shot_file(Shots& shots, std::unique_lock<std::mutex>& lock, const fs::path& path, std::string text,
                    std::string_view what) {
  const FileWrites::Snapshot snapshot = shots.writes.take(path, std::move(text));
  lock.unlock();
  warn_unsaved(shots.writes.land(snapshot), what);
}

}  // namespace

// The lock is free on return in every case, even when there is no folder to save to. Callers must
// not touch the lists afterwards without locking again.
void save_shot_index(Shots& shots, std::unique_lock<std::mutex>& lock) {
  if (!shots.dir) {
    lock.unlock();
    return;
  }
  // The lists are written directly from the state, which spares copying them into an Index. The
  // two keys must stay those of Index::describe, which reads the file back.
  std::string text;
  text.reserve(128);
  rec::Writer w(text);
  w.begin_object();
  w.plain_key("pending");
  rec::write(w, shots.pending);
  w.plain_key("library");
  rec::write(w, shots.library);
  w.end_object();
  save_shot_file(shots, lock, *shots.dir / "index.json", std::move(text), "index");
}

void save_shot_settings(Shots& shots, std::unique_lock<std::mutex>& lock) {
  if (!shots.settings_file) {
    lock.unlock();
    return;
  }
  save_shot_file(shots, lock, *shots.settings_file,
                 rec::to_text(Settings{shots.clipboard, shots.folders}, rec::Style::compact), "settings");
}

Index read_shot_index(const std::optional<fs::path>& dir) {
  if (!dir) return {};
  return load_json<Index>(*dir / "index.json", kShotReading).value_or(Index{});
}

// The suggested folders are watched only when no settings could be read. A stored empty list stays
// empty, so folders the user removed don't return at the next start.
Settings read_shot_settings(const std::optional<fs::path>& file, const std::vector<std::string>& suggested) {
  if (file) {
    if (auto settings = load_json<Settings>(*file, kShotReading)) return *settings;
  }
  return Settings{true, suggested};
}

// The files are read before the state exists, and the lock is taken only to move the results in.
Shots& manage_shots(app::App& app, std::optional<fs::path> data_dir, std::vector<std::string> suggested) {
  std::optional<fs::path> dir;
  std::optional<fs::path> settings_file;
  if (data_dir) {
    dir = *data_dir / "screenshots";
    settings_file = *data_dir / "screenshots.json";
  }
  Settings settings = read_shot_settings(settings_file, suggested);
  // Kept optional so that an index that is missing or unreadable can be told from one that was
  // read and is empty; index_read records the difference.
  std::optional<Index> loaded;
  if (dir) loaded = load_json<Index>(*dir / "index.json", kShotReading);
  const bool index_read = loaded.has_value();
  Index index = std::move(loaded).value_or(Index{});
  Shots& shots = app.manage<Shots>(app.clock());
  {
    std::lock_guard lock(shots.mutex);
    shots.dir = std::move(dir);
    shots.settings_file = settings_file;
    // Copied, not moved: the same settings are saved again below.
    shots.folders = settings.folders;
    shots.clipboard = settings.clipboard;
    shots.pending = std::move(index.pending);
    shots.library = std::move(index.library);
    shots.suggested = std::move(suggested);
    shots.index_read = index_read;
  }
  // Written at once; nothing else writes it before the start is over.
  if (settings_file) warn_unsaved(save_json(*settings_file, settings), "settings");
  publish_shots(app);
  return shots;
}

std::vector<std::string> suggested_folders() {
  std::vector<std::string> suggested;
  auto add = [&suggested](const std::optional<fs::path>& known, const char* sub) {
    if (!known) return;
    const fs::path folder = *known / sub;
    std::error_code ec;
    // symlink_status doesn't follow links, so a link to a folder isn't suggested. An error gives a
    // type other than directory and is skipped the same way.
    if (fs::symlink_status(folder, ec).type() == fs::file_type::directory)
      suggested.push_back(folder.string());
  };
  add(platform::user_pictures_folder(), "Screenshots");
  add(platform::user_videos_folder(), "Captures");
  return suggested;
}

namespace {

// Shared with the watcher thread, which may still be leaving its wait when the App goes.
struct ScreenshotWatch {
  std::shared_ptr<WatchStop> stop = std::make_shared<WatchStop>();
};

}  // namespace

// The state comes first because the scheme's answers and the watcher look it up in the App. If the
// thread can't start, the library still works and only new screenshots go unnoticed.
void start_screenshots(app::App& app) {
  manage_shots(app, platform::data_dir(), suggested_folders());
  serve_shot_scheme(app);
  auto stop = app.manage<ScreenshotWatch>().stop;
  try {
    spawn_named_thread("screenshots", [&app, stop] { watch_screenshots(app, *stop); });
  } catch (const std::exception& e) {
    log::warn(kLog, "screenshots: the watcher can't start: {}", e.what());
  }
}

// Does nothing when the watch was never set up, so it can be called after a start that didn't get
// that far.
void stop_screenshots(app::App& app) {
  if (auto* watch = app.try_state<ScreenshotWatch>()) watch->stop->stop();
}

// Folders are compared as exact text. One already in the list is not added or saved again, but the
// state is still published.
void add_shot_folder_now(app::App& app, const std::string& folder) {
  Shots& shots = app.state<Shots>();
  {
    std::unique_lock lock(shots.mutex);
    if (std::find(shots.folders.begin(), shots.folders.end(), folder) == shots.folders.end()) {
      shots.folders.push_back(folder);
      save_shot_settings(shots, lock);
    }
  }
  publish_shots(app);
}

// Saves and publishes even when the folder wasn't in the list.
void remove_shot_folder(app::App& app, const std::string& folder) {
  Shots& shots = app.state<Shots>();
  {
    std::unique_lock lock(shots.mutex);
    std::erase(shots.folders, folder);
    save_shot_settings(shots, lock);
  }
  publish_shots(app);
}

// The watcher copies this switch at each look during a flight, so a change takes effect at its
// next one.
void set_shot_clipboard(app::App& app, bool on) {
  Shots& shots = app.state<Shots>();
  {
    std::unique_lock lock(shots.mutex);
    shots.clipboard = on;
    save_shot_settings(shots, lock);
  }
  publish_shots(app);
}

void ignore_clipboard(app::App& app) {
  Shots& shots = app.state<Shots>();
  const double now = app.clock().now_unix_seconds();
  std::lock_guard lock(shots.mutex);
  // At 1000 the window lasts to 1003, and the watcher takes changes only when its time is past
  // that. A clock at or below zero counts as 0 here and in the watcher, so the window is still 3
  // seconds long.
  shots.clipboard_ignored_until = now > 0 ? now + 3.0 : 3.0;
}

// Takes the lock itself, so the caller must not hold it. A suggested folder already being watched
// is left out: with A and B suggested and A watched, only B is offered.
state::ShotsView shots_view(Shots& shots) {
  std::lock_guard lock(shots.mutex);
  state::ShotsView view;
  view.pending = shots.pending.size();
  view.library = shots.library.size();
  view.watching = shots.watching;
  view.clipboard = shots.clipboard;
  view.folders = shots.folders;
  for (const std::string& folder : shots.suggested)
    if (std::find(shots.folders.begin(), shots.folders.end(), folder) == shots.folders.end())
      view.suggested.push_back(folder);
  return view;
}

// The event carries null, not the lists; the counts travel in the State and the records are had
// through shots_index.
void publish_shots(app::App& app) {
  state::ShotsView view = shots_view(app.state<Shots>());
  app.state<state::Store>().update(app, [&view](state::State& s) { s.shots = std::move(view); });
  app.shell().emit_all("shots", "null");
}

Index shots_index(app::App& app) {
  Shots& shots = app.state<Shots>();
  std::lock_guard lock(shots.mutex);
  return Index{shots.pending, shots.library};
}

// Leaves the pending list empty, so only pictures already in the library are shown.
Index shots_for_monitor(app::App& app) {
  Shots& shots = app.state<Shots>();
  std::lock_guard lock(shots.mutex);
  return Index{{}, shots.library};
}

std::string_view picture_content_type(const fs::path& path) {
  const std::string extension = picture::lower_ascii(path.extension().string());
  if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
  if (extension == ".webp") return "image/webp";
  if (extension == ".bmp") return "image/bmp";
  // For a file that passed shot_file_path only png is left at this point.
  return "image/png";
}

// The path is worked out under the lock, because the iterator is good only while the list can't
// change. The file is read after it, so a picture deleted in between simply gives none.
std::optional<LibraryPicture> read_library_picture(app::App& app, std::string_view kind,
                                                   std::string_view id) {
  if (kind != "thumb" && kind != "library") return std::nullopt;
  Shots& shots = app.state<Shots>();
  std::optional<fs::path> path;
  {
    std::lock_guard lock(shots.mutex);
    auto it =
        std::find_if(shots.library.begin(), shots.library.end(), [&](const Shot& s) { return s.id == id; });
    if (it == shots.library.end()) return std::nullopt;
    path = shot_file_path(shots, kind, *it);
  }
  if (!path) return std::nullopt;
  std::optional<std::string> bytes = read_file_quietly(*path);
  if (!bytes) return std::nullopt;
  return LibraryPicture{std::move(*bytes), picture_content_type(*path)};
}

// The pointer goes into the caller's list and is good only until that list changes; for the shared
// lists, keep the lock while using it.
const Shot* find_shot(const std::vector<Shot>& list, std::string_view id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Shot& s) { return s.id == id; });
  return it == list.end() ? nullptr : &*it;
}

void sort_newest_first(std::vector<Shot>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Shot& a, const Shot& b) {
    // A plain > would break the sort's ordering rules if a time were NaN; the total order gives
    // NaN a place too.
    return std::strong_order(a.t, b.t) == std::strong_ordering::greater;
  });
}

// New records go in at the end before the stable sort, so among equal times those already in the
// library stay ahead. An empty list returns early and writes nothing.
void add_to_library(Shots& shots, std::vector<Shot> added) {
  if (added.empty()) return;
  std::unique_lock lock(shots.mutex);
  shots.library.insert(shots.library.end(), std::make_move_iterator(added.begin()),
                       std::make_move_iterator(added.end()));
  sort_newest_first(shots.library);
  save_shot_index(shots, lock);
}

// A record goes only if it was imported, its id is asked for and its batch is this one or not
// recorded. One from batch "b2" stays when "b1" is dropped, even if its id is listed. The result
// counts records removed, so unknown or repeated ids add nothing.
std::uint64_t drop_batch_shots(Shots& shots, std::string_view batch, const std::vector<std::string>& ids) {
  const std::set<std::string, std::less<>> wanted(ids.begin(), ids.end());
  std::unique_lock lock(shots.mutex);
  std::vector<Shot> kept;
  std::vector<Shot> removed;
  // Each record is moved out, leaving the library full of emptied ones until kept replaces it; the
  // lock must cover the whole stretch.
  for (Shot& shot : shots.library) {
    const bool goes =
        shot.source == Source::import && wanted.contains(shot.id) && (!shot.batch || *shot.batch == batch);
    (goes ? removed : kept).push_back(std::move(shot));
  }
  shots.library = std::move(kept);
  for (const Shot& shot : removed) {
    for (std::string_view kind : {"library", "thumb"}) {
      std::error_code ignored;
      // A file that is already gone or can't be deleted doesn't stop the record from being
      // dropped.
      if (auto path = shot_file_path(shots, kind, shot)) fs::remove(*path, ignored);
    }
  }
  if (!removed.empty()) save_shot_index(shots, lock);
  return removed.size();
}

// Moves screenshots from one flight to another in both lists, and saves only if at least one
// matched.
std::uint64_t relink_shots(Shots& shots, std::string_view from, std::string_view to) {
  std::unique_lock lock(shots.mutex);
  std::uint64_t count = 0;
  for (std::vector<Shot>* list : {&shots.pending, &shots.library}) {
    for (Shot& shot : *list) {
      if (shot.flight && *shot.flight == from) {
        shot.flight = std::string(to);
        ++count;
      }
    }
  }
  if (count != 0) {
    save_shot_index(shots, lock);
    log::info(kLog, "screenshots: {} from {}, which wasn't kept, are {}'s now", count, from, to);
  }
  return count;
}

namespace {

// A given path is used only when it is one of the suggested folders; anything else leads to the
// dialog. Closing the dialog without a choice leaves the answer a success with nothing added.
boost::asio::awaitable<app::Result<>> add_shot_folder(app::App& app, app::CallingWindow window,
                                                      std::optional<std::string> path) {
  app::Result<> answer;
  std::optional<std::string> chosen;
  std::optional<fs::path> dir;
  Shots& shots = app.state<Shots>();
  {
    // Held only for this block: the lock must not stay taken across the co_await below, where the
    // dialog may be open for long.
    std::lock_guard lock(shots.mutex);
    if (path && std::find(shots.suggested.begin(), shots.suggested.end(), *path) != shots.suggested.end())
      chosen = *path;
    dir = shots.dir;
  }
  auto* host = app.try_state<platform::DialogHost>();
  if (!chosen && (!host || !host->dialogs)) {
    answer = app::Failure("There's no file dialog here");
  } else if (!chosen) {
    platform::OpenDialog request;
    request.window = std::move(window.label);
    request.title = "Watch a folder for screenshots";
    request.mode = platform::PickMode::Folder;
    // This copy keeps the dialogs alive while the coroutine waits.
    const std::shared_ptr<platform::Dialogs> dialogs = host->dialogs;
    const platform::DialogAnswer picked = co_await dialogs->pick_files(std::move(request));
    if (picked.error) {
      answer = app::Failure(*picked.error);
    } else if (!picked.paths.empty()) {
      chosen = picked.paths.front().string();
    }
  }
  if (chosen) {
    // Resolving the paths and saving the settings both touch the disk, so they run through
    // state::blocking. The folder and dir are copied in for that.
    auto work = [&app, folder = *chosen, dir]() -> app::Result<> {
      // Watching the library's own folder would take each kept picture as a new screenshot.
      if (inside_shots_folder(folder, dir))
        return app::Failure("that folder is where the screenshots are kept: pick another one");
      add_shot_folder_now(app, folder);
      return {};
    };
    answer = co_await state::blocking(app, std::move(work));
  }
  co_return answer;
}

}  // namespace

// The commands that save settings are registered as blocking because they write a file; the plain
// sync ones only touch memory.
void register_shots_commands(app::Commands& commands) {
  using app::App;
  commands.sync("shots", [](App& app) { return shots_index(app); });
  commands.async("add_shot_folder", {"path"}, &add_shot_folder);
  commands.sync_blocking("remove_shot_folder", {"path"},
                         [](App& app, std::string path) { remove_shot_folder(app, path); });
  commands.sync_blocking("set_shot_clipboard", {"on"},
                         [](App& app, bool on) { set_shot_clipboard(app, on); });
  commands.sync("ignore_clipboard", [](App& app) { ignore_clipboard(app); });
  register_review_commands(commands);
}

}  // namespace tbn::shots
