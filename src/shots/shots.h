// The screenshot library: its records and files, the Shots state behind one lock, the "shots"
// section of the State, and the operations other modules call on the library.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/state.h"
#include "core/file_writes.h"
#include "core/record.h"

namespace tbn::shots {

inline constexpr std::string_view kLog = "screenshots";

enum class Source { clipboard, folder, import };

// As the log lines write it: "Clipboard", "Folder", "Import".
std::string_view source_word(Source source);

struct Shot {
  std::string id;
  double t = 0;
  Source source = Source::clipboard;
  std::string file;
  std::optional<std::string> name;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> flight;
  std::optional<double> lat;
  std::optional<double> lon;
  std::optional<double> alt;
  bool counted = false;
  std::optional<std::string> batch;

  static constexpr auto describe() {
    using namespace rec;
    return record("Shot", member("id", &Shot::id), member("t", &Shot::t), member("source", &Shot::source),
                  member("file", &Shot::file), member("name", &Shot::name), member("width", &Shot::width),
                  member("height", &Shot::height), member("flight", &Shot::flight), member("lat", &Shot::lat),
                  member("lon", &Shot::lon), member("alt", &Shot::alt),
                  member("counted", &Shot::counted, defaulted | skip), member("batch", &Shot::batch, skip));
  }
};

struct Index {
  std::vector<Shot> pending;
  std::vector<Shot> library;
  static constexpr auto describe() {
    using namespace rec;
    return record("Index", member("pending", &Index::pending, defaulted),
                  member("library", &Index::library, defaulted));
  }
};

struct Settings {
  bool clipboard = true;
  std::vector<std::string> folders;
  static constexpr auto describe() {
    using namespace rec;
    return record("Settings", member("clipboard", &Settings::clipboard, defaulted),
                  member("folders", &Settings::folders, defaulted));
  }
};

// A picture's pixels as 8-bit RGB, and its size: the same picture taken twice has the same one.
struct Fingerprint {
  std::uint64_t hash = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  auto operator<=>(const Fingerprint&) const = default;
};

struct Taken {
  double t = 0;
  std::string id;
};

struct Shots {
  explicit Shots(const Clock& c) : clock(c) {}

  const Clock& clock;
  std::mutex mutex;
  FileWrites writes;
  std::vector<std::string> folders;
  bool clipboard = true;
  std::vector<Shot> pending;
  std::vector<Shot> library;
  std::vector<std::string> suggested;
  std::optional<std::filesystem::path> dir;            // the screenshots folder
  std::optional<std::filesystem::path> settings_file;  // screenshots.json
  std::map<Fingerprint, Taken> recent;
  double clipboard_ignored_until = 0;
  std::uint64_t last_id = 0;
  bool watching = false;
  // index.json was read whole at start: a picture file no record names is then nobody's.
  bool index_read = false;
};

// Reads in a stored index: a null time makes the record unreadable, as a missing one does.
inline constexpr rec::ReadOptions kShotReading{.null_real_is_nan = false};

// Whether the path's extension, its ASCII letters made lower case, is png, jpg, jpeg, bmp or webp.
bool is_picture_file(const std::filesystem::path& path);
// The file of a screenshot of the kind "pending", "library" or "thumb"; none when the state has no
// folder or the record's id or file could reach outside it. Never touches the disk.
std::optional<std::filesystem::path> shot_file_path(const Shots& shots, std::string_view kind,
                                                    const Shot& shot);

// Both take the file with the state's lock held, release the lock and write it; a failure is logged
// and otherwise ignored.
void save_shot_index(Shots& shots, std::unique_lock<std::mutex>& lock);
void save_shot_settings(Shots& shots, std::unique_lock<std::mutex>& lock);

// The stored files, as start-up reads them: missing gives the defaults quietly, unreadable is put
// aside (logged) before anything can write over it.
Index read_shot_index(const std::optional<std::filesystem::path>& dir);
Settings read_shot_settings(const std::optional<std::filesystem::path>& file,
                            const std::vector<std::string>& suggested);

// Reads both files into a new Shots, saves the settings and publishes. Returns the state.
Shots& manage_shots(app::App& app, std::optional<std::filesystem::path> data_dir,
                    std::vector<std::string> suggested);
// The Pictures folder's "Screenshots" and the Videos folder's "Captures", where each is a folder.
std::vector<std::string> suggested_folders();
// Reads the files, serves the pictures' scheme and starts the watcher thread.
void start_screenshots(app::App& app);
// The program's end: waits for the watcher's look in progress; nothing of it reaches the App after.
void stop_screenshots(app::App& app);

// The settings' changes, each saved with the lock held and published after it.
void add_shot_folder_now(app::App& app, const std::string& folder);
void remove_shot_folder(app::App& app, const std::string& folder);
void set_shot_clipboard(app::App& app, bool on);
// The clipboard's changes in the next 3 seconds are the program's own copies, not screenshots.
void ignore_clipboard(app::App& app);

state::ShotsView shots_view(Shots& shots);
// Releases Shots before it touches the Store; "shots" goes out on every call.
void publish_shots(app::App& app);

Index shots_index(app::App& app);
Index shots_for_monitor(app::App& app);

struct LibraryPicture {
  std::string bytes;
  std::string_view content_type;
};
// "image/jpeg", "image/webp", "image/bmp", else "image/png", by the extension without regard to case.
std::string_view picture_content_type(const std::filesystem::path& path);
std::optional<LibraryPicture> read_library_picture(app::App& app, std::string_view kind, std::string_view id);

// The first record of that id in the list; null when none.
const Shot* find_shot(const std::vector<Shot>& list, std::string_view id);
// By time, newest first (the floats' total order), equal times keeping their order.
void sort_newest_first(std::vector<Shot>& list);
void add_to_library(Shots& shots, std::vector<Shot> added);
std::uint64_t drop_batch_shots(Shots& shots, std::string_view batch, const std::vector<std::string>& ids);
std::uint64_t relink_shots(Shots& shots, std::string_view from, std::string_view to);

void register_shots_commands(app::Commands& commands);

}  // namespace tbn::shots

namespace tbn::rec {

// Written as its text; also read from a one-key object holding null, {"folder":null}.
template <>
struct Codec<shots::Source> {
  static std::string expecting() { return "variant identifier"; }
  static void write(Writer& w, shots::Source v);
  static void read(Reader& r, shots::Source& v);
};

}  // namespace tbn::rec
