/*
 * Points the user's launchers for this program at the chosen icon. update_shortcuts writes the
 * icon's files when it needs them and submits a Walk; ShortcutUpdater's thread then goes through
 * the folders with give_shortcuts_icon, which reads each launcher, compares the program it starts
 * and changes its Icon line alone. One thread runs at a time, and a newer walk replaces the one
 * still waiting. read_desktop_entry and with_icon must agree on which group and key count, or the
 * change would land on a line the reader passes over.
 */
#include "desktop/shortcuts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "core/files.h"
#include "core/log.h"
#include "desktop/appicon.h"

namespace tbn::appicon {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "appicon";
constexpr std::string_view kShortcutLog = "appicon::shortcuts";
constexpr std::string_view kGroup = "[Desktop Entry]";
// Far more than any launcher holds.
constexpr std::size_t kMostLauncherBytes = 1 << 20;

// Low byte first, whatever the machine's own order: 0x0102 goes out as 02 01.
void put_u16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

void put_u32(std::string& out, std::uint32_t v) {
  put_u16(out, v & 0xffff);
  put_u16(out, v >> 16);
}

// One line of a launcher: its bytes without the line break, and where the next one starts.
struct Line {
  std::string_view text;
  std::size_t next;
};

Line line_at(std::string_view text, std::size_t at) {
  const std::size_t end = text.find('\n', at);
  if (end == std::string_view::npos) return {text.substr(at), text.size()};
  std::string_view line = text.substr(at, end - at);
  // The carriage return is left out of `text` but not out of the file: with_icon copies it back
  // with what follows the line.
  if (line.ends_with('\r')) line.remove_suffix(1);
  return {line, end + 1};
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The key of a "key=value" line, or none for a comment, a header or a line without "=".
std::optional<std::string_view> key_of(std::string_view line) {
  if (line.empty() || line.front() == '#' || line.front() == '[') return std::nullopt;
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // A translated key keeps its brackets, so "Icon[de]" isn't taken for Icon.
  return trimmed(line.substr(0, eq));
}

std::string unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's':
        out += ' ';
        break;
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        // An unknown escape keeps its backslash, since exec_program has escapes of its own to undo
        // inside quotes.
        out += '\\';
        out += value[i];
    }
  }
  return out;
}

std::string escaped(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool is_launcher_name(const fs::path& path) {
  const std::string ext = path.extension().string();
  constexpr std::string_view kExt = ".desktop";
  if (ext.size() != kExt.size()) return false;
  // Only ASCII letters are folded, so the locale plays no part: "a.DESKTOP" passes. A file named
  // just ".desktop" has no extension for std::filesystem and fails above.
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExt[i]) return false;
  }
  return true;
}

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  // An empty or relative value counts as unset, and launcher_homes falls back to the home folder.
  if (value == nullptr || *value != '/') return std::nullopt;
  return fs::path(value);
}

fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  // A path that can't be resolved, such as one that doesn't exist, is compared as it's written.
  return ec ? path : canonical;
}

// The program a bare name starts, by the search path; none when no folder has it.
std::optional<fs::path> on_search_path(const std::string& name, std::string_view search_path) {
  std::size_t at = 0;
  while (at <= search_path.size()) {
    std::size_t end = search_path.find(':', at);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view folder = search_path.substr(at, end - at);
    // An empty entry, which a shell takes for the current folder, is passed over.
    if (!folder.empty()) {
      fs::path candidate = fs::path(folder) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    at = end + 1;
  }
  return std::nullopt;
}

struct OpenedLauncher {
  std::string text;
  struct stat info {};
};

// The launcher's bytes and its file's facts, read through a descriptor that never follows a link;
// none, after a warning, when it can't be read.
std::optional<OpenedLauncher> open_launcher(const fs::path& path) {
  // O_NONBLOCK keeps a named pipe from holding the open until a writer comes; the test after fstat
  // then turns it away as no regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) {
      log::warn(kShortcutLog, "appicon: {}: it's a symbolic link, so it's left as it is", path.string());
    } else {
      log::warn(kShortcutLog, "appicon: {}: {}", path.string(), std::strerror(errno));
    }
    return std::nullopt;
  }
  OpenedLauncher launcher;
  // Asked of the descriptor, not the path, so the facts are those of the file being read even if
  // the name is replaced meanwhile.
  bool ok = ::fstat(fd, &launcher.info) == 0 && S_ISREG(launcher.info.st_mode) &&
            static_cast<std::size_t>(launcher.info.st_size) <= kMostLauncherBytes;
  char buffer[16384];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    launcher.text.append(buffer, static_cast<std::size_t>(n));
    // Checked again here because the file can grow after fstat.
    ok = launcher.text.size() <= kMostLauncherBytes;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return launcher;
}

}  // namespace

std::string write_ico(std::span<const IcoImage> images) {
  std::string out;
  put_u16(out, 0);
  put_u16(out, 1);
  put_u16(out, static_cast<std::uint32_t>(images.size()));
  // Image data starts after the 6-byte header and 16 bytes for each entry: with two images the
  // first lies at 38, the second at 38 plus the first's length.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (const IcoImage& image : images) {
    // The side has one byte, and the format writes 256 as 0.
    const char side = image.size >= 256 ? 0 : static_cast<char>(image.size);
    out += side;
    out += side;
    out += '\0';
    out += '\0';
    put_u16(out, 1);
    put_u16(out, 32);
    put_u32(out, static_cast<std::uint32_t>(image.png.size()));
    put_u32(out, offset);
    offset += static_cast<std::uint32_t>(image.png.size());
  }
  // In the order of the entries, or their offsets would point at the wrong image.
  for (const IcoImage& image : images) out += image.png;
  return out;
}

std::optional<DesktopEntry> read_desktop_entry(std::string_view text) {
  std::optional<DesktopEntry> entry;
  bool inside = false;
  for (std::size_t at = 0; at < text.size();) {
    const Line line = line_at(text, at);
    at = line.next;
    if (line.text.starts_with('[')) {
      // Only the first such group counts; a later group, such as an action with its own Exec,
      // turns `inside` off.
      inside = line.text == kGroup && !entry;
      if (inside) entry.emplace();
      continue;
    }
    if (!inside) continue;
    const auto key = key_of(line.text);
    if (!key) continue;
    std::optional<std::string>* slot = *key == "Exec"   ? &entry->exec
                                       : *key == "Icon" ? &entry->icon
                                                        : nullptr;
    if (slot == nullptr || *slot) continue;
    // Cut at the first "=", so "Exec=env A=1 run" keeps "env A=1 run".
    const std::string_view value = line.text.substr(line.text.find('=') + 1);
    *slot = unescaped(trimmed(value));
  }
  return entry;
}

std::optional<std::string> exec_program(std::string_view exec) {
  std::size_t i = 0;
  while (i < exec.size() && exec[i] == ' ') ++i;
  if (i == exec.size()) return std::nullopt;
  std::string program;
  if (exec[i] != '"') {
    while (i < exec.size() && exec[i] != ' ') program += exec[i++];
    return program;
  }
  // Inside quotes spaces belong to the program, and a backslash gives the character after it:
  // "/opt/my app/run" %u yields /opt/my app/run.
  for (++i; i < exec.size(); ++i) {
    if (exec[i] == '"') return program.empty() ? std::nullopt : std::optional(program);
    if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
    program += exec[i];
  }
  return std::nullopt;  // the quote never closes
}

std::string with_icon(std::string_view text, std::string_view icon) {
  const std::string line = "Icon=" + escaped(icon);
  bool inside = false;
  bool seen_group = false;
  std::size_t header_end = std::string_view::npos;
  for (std::size_t at = 0; at < text.size();) {
    const Line l = line_at(text, at);
    const std::size_t start = at;
    at = l.next;
    if (l.text.starts_with('[')) {
      inside = l.text == kGroup && !seen_group;
      if (inside) {
        seen_group = true;
        header_end = l.next;
      }
      continue;
    }
    if (inside && key_of(l.text) == "Icon") {
      std::string out(text.substr(0, start));
      out += line;
      // Resumes right after the old text, so the line's own break, or its absence at the end, is
      // kept.
      out += text.substr(start + l.text.size());
      return out;
    }
  }
  // With no group there's nowhere to put an icon, and the text goes back unchanged.
  if (header_end == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, header_end));
  // The header may be the last line and lack a break; without one the icon would run into it.
  if (!out.ends_with('\n')) out += '\n';
  out += line;
  out += '\n';
  out += text.substr(header_end);
  return out;
}

LauncherHomes launcher_homes() {
  const std::optional<fs::path> home = env_path("HOME");
  LauncherHomes homes;
  homes.data_home = env_path("XDG_DATA_HOME");
  if (!homes.data_home && home) homes.data_home = *home / ".local" / "share";
  homes.config_home = env_path("XDG_CONFIG_HOME");
  if (!homes.config_home && home) homes.config_home = *home / ".config";
  homes.desktop = env_path("XDG_DESKTOP_DIR");
  if (!homes.desktop && home) homes.desktop = *home / "Desktop";
  return homes;
}

std::vector<fs::path> shortcut_folders(const LauncherHomes& homes) {
  std::vector<fs::path> folders;
  if (homes.data_home) {
    const fs::path applications = *homes.data_home / "applications";
    std::error_code ec;
    for (fs::directory_iterator it(applications, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      std::error_code kind;
      // One level down only, and linked folders are left out. A missing folder gives no
      // subfolders.
      if (it->is_directory(kind) && !it->is_symlink(kind)) folders.push_back(it->path());
    }
    folders.push_back(applications);
  }
  if (homes.config_home) folders.push_back(*homes.config_home / "autostart");
  if (homes.desktop) folders.push_back(*homes.desktop);
  return folders;
}

bool same_program(const std::string& launcher_program, const fs::path& program,
                  std::string_view search_path) {
  std::optional<fs::path> path;
  // A slash makes it a path; a bare name is looked up. Both sides are resolved, so a link in
  // /usr/bin matches the program it points to. A launcher that starts through env names env, and
  // doesn't match.
  if (launcher_program.find('/') != std::string::npos) {
    path = fs::path(launcher_program);
  } else {
    path = on_search_path(launcher_program, search_path);
  }
  return path && resolved(*path) == resolved(program);
}

std::size_t give_shortcuts_icon(const std::vector<fs::path>& folders, const fs::path& program,
                                std::string_view icon, std::string_view search_path) {
  const fs::path own = resolved(program);
  const uid_t me = ::geteuid();
  std::size_t changed = 0;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path& path = it->path();
      if (!is_launcher_name(path)) continue;
      std::error_code kind;
      if (it->is_directory(kind)) continue;
      auto launcher = open_launcher(path);
      if (!launcher) continue;
      const auto entry = read_desktop_entry(launcher->text);
      if (!entry || !entry->exec) continue;
      const auto launched = exec_program(*entry->exec);
      if (!launched || !same_program(*launched, own, search_path)) continue;
      // Before the owner test, so another user's launcher that has the icon already draws no
      // warning.
      if (entry->icon == icon) continue;
      if (launcher->info.st_uid != me) {
        log::warn(kShortcutLog, "appicon: {}: it belongs to another user, so it's left as it is",
                  path.string());
        continue;
      }
      const std::string text = with_icon(launcher->text, icon);
      // The old permission bits are handed over for the new file, the executable ones among them.
      if (const std::error_code error = write_replacing(path, text, launcher->info.st_mode & 07777)) {
        log::warn(kShortcutLog, "appicon: {}: {}", path.string(), error.message());
        continue;
      }
      ++changed;
    }
  }
  return changed;
}

ShortcutUpdater::~ShortcutUpdater() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    // A waiting walk is dropped, one under way is finished. The lock ends before the join because
    // run takes it to leave.
    latest_.reset();
  }
  if (thread_.joinable()) thread_.join();
}

void ShortcutUpdater::submit(Walk walk) {
  std::lock_guard lock(mutex_);
  if (ending_) return;
  latest_ = std::move(walk);
  // The running thread will find it: run clears `running_` under the same lock that shows it
  // nothing waits.
  if (running_) return;
  // The thread before has said it is done; what is left of it takes no lock.
  if (thread_.joinable()) thread_.join();
  running_ = true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    // Cleared so that wait_idle doesn't wait for a thread that never started and the next submit
    // tries again.
    running_ = false;
    latest_.reset();
    log::warn(kLog, "appicon: the shortcuts keep their icons: {}", e.what());
  }
}

void ShortcutUpdater::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_; });
}

void ShortcutUpdater::run() {
  for (;;) {
    Walk walk;
    {
      std::lock_guard lock(mutex_);
      if (!latest_) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      walk = std::move(*latest_);
      // Moving from the value leaves the optional filled; without the reset the thread would go
      // round again.
      latest_.reset();
    }
    const std::size_t n = give_shortcuts_icon(walk.folders, walk.program, walk.icon, walk.search_path);
    if (n > 0) log::info(kLog, "appicon: {} shortcut(s) given the {} icon", n, walk.id);
  }
}

void update_shortcuts(app::App& app, const AppIconSetup& setup, std::string_view id) {
  if (!setup.program) return;
  std::string icon = setup.own_icon_name;
  if (id != kClassic) {
    if (!setup.icon_folder) return;
    const IconRow* row = icon_by_id(id, setup.table);
    if (row == nullptr) return;
    const fs::path ico = *setup.icon_folder / (std::string(id) + ".ico");
    const fs::path png = *setup.icon_folder / (std::string(id) + ".png");
    const IcoImage images[] = {{32, row->png32}, {64, row->png64}};
    std::error_code error = write_atomic(ico, write_ico(images));
    // Picked before the PNG is tried, so the warning names the file that failed.
    const fs::path& failed = error ? ico : png;
    if (!error) error = write_atomic(png, row->png64);
    if (error) {
      log::warn(kLog, "appicon: can't write {}: {}", failed.string(), error.message());
      return;
    }
    // Set only once both files are written, so no launcher is pointed at a picture that couldn't
    // be.
    icon = png.string();
  }
  app.manage<ShortcutUpdater>().submit(
      Walk{setup.launcher_folders, *setup.program, std::move(icon), std::string(id), setup.search_path});
}

}  // namespace tbn::appicon
