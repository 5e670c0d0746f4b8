// The chosen icon on the pilot's launchers: the .desktop files of this program in the pilot's own
// application, autostart and desktop folders get an Icon= line naming the icon's picture (or, for
// "classic", the program's own icon name). One worker walks the folders, always for the latest
// choice; nothing but the Icon= line of the program's own launchers is ever changed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tbn::app {
class App;
}

namespace tbn::appicon {

struct IcoImage {
  std::uint32_t size;
  std::string_view png;
};
// An icon file: its header, one directory entry per image, then the PNG bytes as they are.
std::string write_ico(std::span<const IcoImage> images);

// What the walk reads of a launcher's [Desktop Entry] group, with the values' escapes undone.
struct DesktopEntry {
  std::optional<std::string> exec;
  std::optional<std::string> icon;
};
// None when the text has no [Desktop Entry] group.
std::optional<DesktopEntry> read_desktop_entry(std::string_view text);
// The program an Exec= value starts: its first argument unquoted; none when there is none.
std::optional<std::string> exec_program(std::string_view exec);
// The text with its [Desktop Entry] group's Icon= line naming `icon` (one added after the group's
// header when it has none); every other byte stays as it was.
std::string with_icon(std::string_view text, std::string_view icon);

// Where the pilot's launchers are: the folders from the environment, or none.
struct LauncherHomes {
  std::optional<std::filesystem::path> data_home;    // $XDG_DATA_HOME, else ~/.local/share
  std::optional<std::filesystem::path> config_home;  // $XDG_CONFIG_HOME, else ~/.config
  std::optional<std::filesystem::path> desktop;      // $XDG_DESKTOP_DIR, else ~/Desktop
};
LauncherHomes launcher_homes();
// The folders searched, each one level deep: the applications folder's direct sub-folders, the
// applications folder, autostart, the desktop.
std::vector<std::filesystem::path> shortcut_folders(const LauncherHomes& homes);

// Whether a launcher's program, a path or a name looked up in `search_path` ($PATH's form), is the
// file `program` once links are resolved; names compare exactly.
bool same_program(const std::string& launcher_program, const std::filesystem::path& program,
                  std::string_view search_path);

// Gives the program's launchers in `folders` the Icon= value `icon`; answers how many changed.
// A launcher that is a symbolic link or another user's file is left with a warning.
std::size_t give_shortcuts_icon(const std::vector<std::filesystem::path>& folders,
                                const std::filesystem::path& program, std::string_view icon,
                                std::string_view search_path);

// One walk over the launchers.
struct Walk {
  std::vector<std::filesystem::path> folders;
  std::filesystem::path program;
  std::string icon;  // the Icon= value
  std::string id;    // for the log
  std::string search_path;
};

// Runs the walks one at a time on one thread; a walk handed in while another waits replaces it, so
// the last choice is the one the launchers end with.
class ShortcutUpdater {
 public:
  ShortcutUpdater() = default;
  ~ShortcutUpdater();
  ShortcutUpdater(const ShortcutUpdater&) = delete;
  ShortcutUpdater& operator=(const ShortcutUpdater&) = delete;

  void submit(Walk walk);
  // Until no walk waits or runs.
  void wait_idle();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable idle_;
  std::optional<Walk> latest_;
  bool running_ = false;
  bool ending_ = false;
  std::thread thread_;
};

struct AppIconSetup;

// Writes icons/<id>.ico and icons/<id>.png (64 px, which Icon= names) in the setup's icon folder
// for an icon other than classic, then hands the walk to the app's ShortcutUpdater.
void update_shortcuts(app::App& app, const AppIconSetup& setup, std::string_view id);

}  // namespace tbn::appicon
