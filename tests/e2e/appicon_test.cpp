// The application icon through the harness, in a home of its own: the icon files, the pilot's
// launchers given the chosen icon (only the program's own, byte for byte otherwise), and the start
// with the icon kept.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/build_paths.h"
#include "support/process.h"

namespace {

using namespace tbn::testing;

// The text has two Icon lines on purpose: the one in the main section may change, while the one in
// the action section must survive. The comment and the blank line help to show that the rest is
// left byte for byte.
std::string launcher(const std::string& exec) {
  return "[Desktop Entry]\nType=Application\nName=Launcher\nExec=" + exec +
         " %U\nIcon=old-icon\nComment=kept as it is\n\n[Desktop Action Log]\nIcon=keep-me\n";
}

// Builds the expected text by swapping the one line that may change. The old line has to be
// present, as replace() throws when find() has found nothing.
std::string with_line(std::string text, const std::string& icon) {
  const std::string old = "Icon=old-icon\n";
  text.replace(text.find(old), old.size(), "Icon=" + icon + "\n");
  return text;
}

// The mode is set after writing and in full, so the umask of the test run has no influence on it.
void write_file(const fs::path& path, const std::string& text, fs::perms mode) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

// The search moves on by one character after each hit, so overlapping hits would count separately.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Whether the log comes to hold `text` `times` times.
bool logged(const Folders& folders, const std::string& text, std::size_t times = 1) {
  // Polls every 20 ms because the shortcut walk goes on after the command has been answered. The
  // log is checked before the clock, so a text that is already there succeeds at once.
  const auto give_up_at = std::chrono::steady_clock::now() + kHang;
  while (count(read_file(folders.log_file()), text) < times) {
    if (std::chrono::steady_clock::now() > give_up_at) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Runs the harness twice over the same home: first to choose an icon, then to see the kept choice
// applied at start and undone by classic.
TEST(AppIconThroughTheHarness, TheChosenIconReachesOnlyTheProgramsOwnLauncherAndClassicPointsItBack) {
  Folders folders;
  const fs::path applications = folders.home() / ".local/share/applications";
  const fs::path ours = applications / "tailbeacon.desktop";
  const fs::path other = applications / "other.desktop";
  const fs::path target = folders.home() / "elsewhere/tailbeacon.desktop";
  const fs::path linked = folders.home() / "Desktop/linked.desktop";
  // 0640 is not the usual mode for a new file, so a rewrite that forgot to carry the mode over
  // would show.
  write_file(ours, launcher(harness_path()), fs::perms(0640));
  write_file(other, launcher("/usr/bin/true"), fs::perms(0644));
  // This launcher also starts the harness, so its Exec line would qualify it. Being reached
  // through a link on the desktop is what must keep it from being changed.
  write_file(target, launcher(harness_path()), fs::perms(0644));
  fs::create_directories(linked.parent_path());
  fs::create_symlink(target, linked);
  const fs::path icons = folders.data() / "icons";

  {
    Process harness({harness_path()}, folders);
    // The null answer says that the choice was taken, not that the launchers are done, so the log
    // line is awaited before quitting.
    EXPECT_TRUE(ask(harness, "set_app_icon", {{"id", "night"}}).at("answer").is_null());
    ASSERT_TRUE(logged(folders, "appicon: 1 shortcut(s) given the night icon"));
    harness.send(R"({"quit":true})");
    EXPECT_EQ(harness.wait(), 0);
  }
  const std::string ico = read_file(icons / "night.ico");
  // An ICO file opens with a 6-byte header and 16 bytes per image. Two images make 6 + 2 * 16 =
  // 38, so anything longer holds image data too.
  ASSERT_GT(ico.size(), 38u);
  // The length is given because the text contains zero bytes, which would otherwise end it at
  // once. The fields are little-endian: reserved 0, type 1 for an icon, and 2 images.
  EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\2\0", 6));
  EXPECT_EQ(read_file(icons / "night.png").substr(1, 3), "PNG");
  // The launcher points at the PNG by its full path, not at the ICO beside it.
  EXPECT_EQ(read_file(ours), with_line(launcher(harness_path()), (icons / "night.png").string()));
  EXPECT_EQ(fs::status(ours).permissions(), fs::perms(0640));
  EXPECT_EQ(read_file(other), launcher("/usr/bin/true"));
  EXPECT_EQ(read_file(target), launcher(harness_path()));
  EXPECT_TRUE(fs::is_symlink(linked));
  const std::string log = read_file(folders.log_file());
  EXPECT_NE(log.find("appicon: " + linked.string() + ": it's a symbolic link, so it's left as it is"),
            std::string::npos);
  EXPECT_EQ(read_file(folders.data() / "icon.json"), R"({"id":"night"})");

  // The next start writes the icon file again and finds nothing to change.
  fs::remove(icons / "night.ico");
  {
    Process harness({harness_path()}, folders);
    // Once the state has been answered the icon file must already be back, so it is checked
    // without waiting.
    ASSERT_TRUE(state_of(harness));
    EXPECT_TRUE(fs::exists(icons / "night.ico"));
    // The walks run one after another, so classic's line comes after the start's walk is done.
    EXPECT_TRUE(ask(harness, "set_app_icon", {{"id", "classic"}}).at("answer").is_null());
    ASSERT_TRUE(logged(folders, "appicon: 1 shortcut(s) given the classic icon"));
    harness.send(R"({"quit":true})");
    EXPECT_EQ(harness.wait(), 0);
  }
  // The one line comes from the first run. A second would mean that the start had rewritten a
  // launcher that was already right.
  EXPECT_EQ(count(read_file(folders.log_file()), "shortcut(s) given the night icon"), 1u)
      << "the start's walk changed nothing";
  // Classic is set by an icon name instead of a path, so no classic.ico is written. The original
  // "old-icon" is not brought back either.
  EXPECT_EQ(read_file(ours), with_line(launcher(harness_path()), "com.quillmarsh.tailbeacon"));
  EXPECT_EQ(fs::status(ours).permissions(), fs::perms(0640));
  EXPECT_FALSE(fs::exists(icons / "classic.ico"));
  EXPECT_EQ(read_file(folders.data() / "icon.json"), R"({"id":"classic"})");
}

}  // namespace
