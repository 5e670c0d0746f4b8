/*
 * Checks how a chosen icon gets into the program's launchers, from single pieces up to the whole
 * update. The pieces are writing an .ico, reading and editing desktop entry text, and listing
 * launcher folders. The walk joins them: it goes through the folders, keeps the launchers whose
 * Exec leads to the program and rewrites their Icon line. The update writes the icon files first,
 * then walks, and runs in the background, so its test waits for it to go idle before looking.
 */
#include "desktop/shortcuts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "core/runtime.h"
#include "desktop/appicon.h"
#include "fakes/recording_shell.h"
#include "support/temp_dir.h"

namespace tbn::appicon {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mode is set after writing, so the process's umask has no say in it.
void write_file(const fs::path& path, const std::string& text, fs::perms mode = fs::perms(0644)) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, mode);
}

// Mixes line endings and adds a comment, a translated name and a second group with its own Icon,
// so that an edit which tidies the file or touches the wrong line shows up in a byte comparison.
std::string launcher(const std::string& exec, const std::string& more = "") {
  return "# made by hand\n[Desktop Entry]\r\nType=Application\nName=Tailbeacon\nExec=" + exec +
         " --fly\nIcon=old-icon\nName[de]=Tailbeacon\n" + more + "\n[Desktop Action Log]\nIcon=keep-me\n";
}

// The directory takes 6 bytes plus 16 for each image, so with two images the first PNG starts at 6
// + 32 = 38 and the second at 38 + 100 = 138. Numbers are little-endian: 300 is 0x012c, written 2c
// 01.
TEST(Ico, LaysOutTwoPngImagesAfterTheirDirectory) {
  const std::string png32(100, 'a'), png64(300, 'b');
  const IcoImage images[] = {{32, png32}, {64, png64}};
  const std::string ico = write_ico(images);
  const unsigned char head[] = {0x00, 0x00, 0x01, 0x00, 0x02, 0x00,
                                // 32 x 32, no palette, 1 plane, 32 bits, 100 bytes at 38
                                0x20, 0x20, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 100, 0, 0, 0, 38, 0, 0, 0,
                                // 64 x 64, 300 bytes at 138
                                0x40, 0x40, 0x00, 0x00, 0x01, 0x00, 0x20, 0x00, 0x2c, 0x01, 0, 0, 138, 0, 0,
                                0};
  ASSERT_EQ(ico.size(), 38u + 100 + 300);
  EXPECT_EQ(ico.substr(0, 38), std::string(reinterpret_cast<const char*>(head), sizeof head));
  EXPECT_EQ(ico.substr(38, 100), png32);
  EXPECT_EQ(ico.substr(138), png64);
  const std::string big(1, 'c');
  const IcoImage huge[] = {{256, big}};
  // Bytes 6 and 7 are the first image's width and height, one byte each, which can't hold 256.
  EXPECT_EQ(write_ico(huge).substr(6, 2), std::string("\0\0", 2)) << "256 and over is written as 0";
}

// Keys count just inside the [Desktop Entry] group, the first of two equal keys wins, and a
// translated key such as Icon[de] doesn't stand in for the plain one. Text without the group gives
// no entry at all, which differs from an entry whose fields are empty.
TEST(DesktopEntry, ReadsTheEntryGroupsExecAndIconWithEscapesUndone) {
  struct Case {
    std::string text;
    std::optional<std::string> exec, icon;
    bool entry = true;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nExec=tb\nIcon=x\n", "tb", "x"},
      {"[Desktop Entry]\r\nExec = /opt/t b\\s2 %u\r\nIcon=a\\\\b\r\n", "/opt/t b 2 %u", "a\\b"},
      {"[Desktop Entry]\nName=x\n", std::nullopt, std::nullopt},
      {"[Other]\nExec=tb\n[Desktop Entry]\nIcon=y\n", std::nullopt, "y"},
      {"[Desktop Entry]\nExec=first\nExec=second\nIcon[de]=z\n", "first", std::nullopt},
      {"[Desktop Entry]\n# Exec=no\n[Desktop Action x]\nExec=no\n", std::nullopt, std::nullopt},
      {"Exec=tb\n", std::nullopt, std::nullopt, false},
      {"", std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const auto entry = read_desktop_entry(c.text);
    ASSERT_EQ(entry.has_value(), c.entry) << c.text;
    if (!entry) continue;
    EXPECT_EQ(entry->exec, c.exec) << c.text;
    EXPECT_EQ(entry->icon, c.icon) << c.text;
  }
}

// Inside quotes, spaces belong to the name and a backslash before a quote or backslash is dropped.
// A quote that never closes or an empty name gives nothing, so such a launcher can't be matched to
// a program.
TEST(DesktopEntry, TheProgramIsTheExecsFirstArgumentUnquoted) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"tailbeacon", "tailbeacon"},
      {"  /usr/bin/tailbeacon --x %u", "/usr/bin/tailbeacon"},
      {R"("/opt/Tail Beacon/tailbeacon" %f)", "/opt/Tail Beacon/tailbeacon"},
      {R"("/opt/a\"b\\c" x)", "/opt/a\"b\\c"},
      {R"("/opt/never closed)", std::nullopt},
      {R"("" x)", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [exec, program] : cases) EXPECT_EQ(exec_program(exec), program) << exec;
}

// An existing Icon line is replaced with its own line ending kept; without one, the new line goes
// straight after the group's header, ahead of the other keys. Backslashes and newlines in the name
// are escaped, so the value can't spill into a line of its own.
TEST(DesktopEntry, OnlyTheEntryGroupsIconLineChanges) {
  struct Case {
    std::string text, icon, out;
  };
  const Case cases[] = {
      {"[Desktop Entry]\nExec=tb\nIcon=old\nName=T\n", "/p/night.png",
       "[Desktop Entry]\nExec=tb\nIcon=/p/night.png\nName=T\n"},
      {"[Desktop Entry]\r\nIcon = old\r\nX=1", "new", "[Desktop Entry]\r\nIcon=new\r\nX=1"},
      {"[Desktop Entry]\nExec=tb\n[Desktop Action a]\nIcon=keep\n", "new",
       "[Desktop Entry]\nIcon=new\nExec=tb\n[Desktop Action a]\nIcon=keep\n"},
      {"[Desktop Entry]", "new", "[Desktop Entry]\nIcon=new\n"},
      {"[Desktop Entry]\nIcon[fr]=old\nIcon=old", "a\\b\nc",
       "[Desktop Entry]\nIcon[fr]=old\nIcon=a\\\\b\\nc"},
      {"no group\n", "new", "no group\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_icon(c.text, c.icon), c.out) << c.text;
  // Reading the result back must give the name as it was passed in, which ties the escaping here
  // to the unescaping in read_desktop_entry.
  for (const Case& c : cases) {
    const auto entry = read_desktop_entry(c.out);
    if (entry) {
      EXPECT_EQ(entry->icon, c.icon) << "read back: " << c.out;
    }
  }
}

// Sub-folders are listed one level down, so `deeper` is left out, and a plain file among them is
// passed over. The autostart and desktop folders are listed though they don't exist here, so
// whoever walks the list must cope with missing ones. A home that isn't set adds nothing.
TEST(Folders, AreTheApplicationsSubFoldersThenApplicationsAutostartAndTheDesktop) {
  testing::TempDir home;
  fs::create_directories(home.path() / "data/applications/games/deeper");
  write_file(home.path() / "data/applications/file.desktop", "");
  const LauncherHomes homes{home.path() / "data", home.path() / "config", home.path() / "Desk"};
  EXPECT_EQ(shortcut_folders(homes),
            (std::vector<fs::path>{home.path() / "data/applications/games", home.path() / "data/applications",
                                   home.path() / "config/autostart", home.path() / "Desk"}));
  EXPECT_EQ(shortcut_folders({std::nullopt, std::nullopt, home.path()}), std::vector<fs::path>{home.path()});
}

// The program can be reached by its path, through a link in bin, or by name along a search path
// whose first folder doesn't exist. A second executable stands for any other program.
class Launchers : public ::testing::Test {
 protected:
  Launchers() {
    program = root() / "opt/tailbeacon/tailbeacon";
    write_file(program, "#!/bin/sh\n", fs::perms(0755));
    fs::create_directories(root() / "bin");
    fs::create_symlink(program, root() / "bin/tailbeacon");
    other = root() / "bin/other";
    write_file(other, "#!/bin/sh\n", fs::perms(0755));
    search = (root() / "nowhere").string() + ":" + (root() / "bin").string();
    folders = shortcut_folders({root() / "data", root() / "config", root() / "Desktop"});
  }
  fs::path root() const { return dir.path(); }
  std::size_t walk(std::string_view icon) {
    // Listed afresh on each walk, since sub-folders such as games are made by the tests after the
    // constructor has run.
    folders = shortcut_folders({root() / "data", root() / "config", root() / "Desktop"});
    return give_shortcuts_icon(folders, program, icon, search);
  }

  testing::TempDir dir;
  fs::path program, other;
  std::string search;
  std::vector<fs::path> folders;
};

// A launcher is matched by the file its Exec resolves to, not by its text, so the bare name and
// the link both count. The ending is compared without regard to case, but a path is not. Launchers
// that don't match are passed over without a log line.
TEST_F(Launchers, OnlyTheProgramsOwnLaunchersChangeKeepingEveryOtherByteAndTheirMode) {
  struct Made {
    std::string where, exec;
    bool ours;
  };
  const Made made[] = {
      {"data/applications/tailbeacon.desktop", program.string(), true},
      {"data/applications/games/by-name.DESKTOP", "tailbeacon", true},
      {"config/autostart/through-link.desktop", (root() / "bin/tailbeacon").string(), true},
      {"Desktop/quoted.desktop", "\"" + program.string() + "\"", true},
      {"Desktop/other.desktop", other.string(), false},
      {"Desktop/other-case.desktop", (root() / "opt/tailbeacon/TailBeacon").string(), false},
      {"Desktop/missing.desktop", "not-on-the-path", false},
      {"data/applications/games/deeper/too-deep.desktop", program.string(), false},
      {"Desktop/notes.txt", program.string(), false},
  };
  // 0640 differs from write_file's usual 0644, so a rewritten file that got a default mode would
  // be noticed.
  for (const Made& m : made) write_file(root() / m.where, launcher(m.exec), fs::perms(0640));
  log::Capture logs;
  EXPECT_EQ(walk("/icons/night.png"), 4u);
  for (const Made& m : made) {
    const fs::path path = root() / m.where;
    const std::string expected = m.ours ? with_icon(launcher(m.exec), "/icons/night.png") : launcher(m.exec);
    EXPECT_EQ(read_file(path), expected) << m.where;
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640)) << m.where;
  }
  EXPECT_TRUE(logs.records().empty());
  EXPECT_EQ(walk("/icons/night.png"), 0u) << "already showing it";
  EXPECT_EQ(walk("com.quillmarsh.tailbeacon"), 4u);
  // Compared with an edit of the first text, which shows that a second change replaces the Icon
  // line and doesn't add another.
  EXPECT_EQ(read_file(root() / "data/applications/tailbeacon.desktop"),
            with_icon(launcher(program.string()), "com.quillmarsh.tailbeacon"));
  for (const auto& entry : fs::recursive_directory_iterator(root()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("."))
        << "no hidden file left: " << entry.path();
}

// Both files would match by their Exec, so it is the link and the owner that hold them back. The
// link's target must stay untouched as well as the link itself.
TEST_F(Launchers, ALinkedLauncherOrAnotherUsersIsLeftWithAWarning) {
  const fs::path real = root() / "elsewhere/tailbeacon.desktop";
  write_file(real, launcher(program.string()));
  fs::create_directories(root() / "Desktop");
  fs::create_symlink(real, root() / "Desktop/linked.desktop");
  const fs::path theirs = root() / "data/applications/theirs.desktop";
  write_file(theirs, launcher(program.string()));
  // Giving a file away takes root. For another user the chown isn't tried, the file stays their
  // own, and the walk changes two launchers instead of one.
  const bool can_give_away = ::geteuid() == 0 && ::chown(theirs.c_str(), 4242, 4242) == 0;
  const fs::path mine = root() / "data/applications/mine.desktop";
  write_file(mine, launcher(program.string()));

  log::Capture logs;
  EXPECT_EQ(walk("/icons/night.png"), can_give_away ? 1u : 2u);
  EXPECT_EQ(read_file(real), launcher(program.string()));
  EXPECT_TRUE(fs::is_symlink(root() / "Desktop/linked.desktop"));
  EXPECT_TRUE(logs.contains("appicon: " + (root() / "Desktop/linked.desktop").string() +
                            ": it's a symbolic link, so it's left as it is"));
  if (can_give_away) {
    EXPECT_EQ(read_file(theirs), launcher(program.string()));
    EXPECT_TRUE(
        logs.contains("appicon: " + theirs.string() + ": it belongs to another user, so it's left as it is"));
  }
  for (const auto& r : logs.records())
    if (r.text.find("symbolic") != std::string::npos) {
      EXPECT_EQ(r.target, "tailbeacon::appicon::shortcuts");
    }
}

// Checks the whole update: the launcher gets the path of the PNG, while the .ico beside it holds
// the 32 and 64 px images.
TEST_F(Launchers, TheUpdateWritesTheIconFilesAndTheLastOfManyQuickChoicesWins) {
  const fs::path mine = root() / "data/applications/mine.desktop";
  write_file(mine, launcher("tailbeacon"));
  testing::RecordingShell shell;
  Runtime runtime(1, 1);
  FakeClock clock;
  app::App app(shell, runtime, clock);
  AppIconSetup setup;
  setup.icon_folder = root() / "local/icons";
  setup.program = program;
  setup.launcher_folders = folders;
  setup.search_path = search;
  setup.own_icon_name = "com.quillmarsh.tailbeacon";

  log::Capture logs;
  const char* choices[] = {"night", "sunset", "classic", "retro", "snow", "night", "classic", "sunny"};
  // The calls come faster than the work need finish, and whatever happens to the earlier ones, the
  // state at the end must be that of the last id.
  for (const char* id : choices) update_shortcuts(app, setup, id);
  app.state<ShortcutUpdater>().wait_idle();
  const fs::path png = root() / "local/icons/sunny.png";
  EXPECT_EQ(read_file(mine), with_icon(launcher("tailbeacon"), png.string()));
  EXPECT_EQ(read_file(png), icon_by_id("sunny")->png64);
  const std::string ico = read_file(root() / "local/icons/sunny.ico");
  EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\2\0", 6));
  EXPECT_EQ(ico.size(), 38 + icon_by_id("sunny")->png32.size() + icon_by_id("sunny")->png64.size());
  EXPECT_FALSE(fs::exists(root() / "local/icons/classic.ico"));
  EXPECT_TRUE(logs.contains("appicon: 1 shortcut(s) given the sunny icon"));

  // A plain file where a folder is needed makes the icon folder impossible to create, even for
  // root, which a folder without write permission would not.
  const fs::path blocked = root() / "blocked";
  write_file(blocked, "");
  setup.icon_folder = blocked / "icons";
  update_shortcuts(app, setup, "night");
  app.state<ShortcutUpdater>().wait_idle();
  EXPECT_TRUE(logs.contains("appicon: can't write " + (blocked / "icons/night.ico").string() + ": "));
  // The launcher still names the sunny PNG: pointing it at a file that was not written would leave
  // it with no icon.
  EXPECT_EQ(read_file(mine), with_icon(launcher("tailbeacon"), png.string())) << "no walk without the file";
}

}  // namespace
}  // namespace tbn::appicon
