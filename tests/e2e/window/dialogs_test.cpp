// The file dialogs in their real windows on a desktop with a window manager, opened from the main
// window's page and used with real keys: a path typed as fast as a tool types reaches the dialog
// whole, with nothing from GTK on standard error.
#include "platform/dialogs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program/startup.h"
#include "shots/picture.h"
#include "support/temp_dir.h"
#include "window/desktop.h"

// Last: Xlib's macros would clash with the names above.
#include "window/x_desktop.h"

namespace {

using namespace tbn;
using namespace tbn::testing;

platform::GtkShell* the_shell = nullptr;
Folders* the_folders = nullptr;

// Standard error goes to a file for as long as this lives, then back where it went.
class StandardErrorKept {
 public:
  explicit StandardErrorKept(const std::filesystem::path& file) : file_(file), saved_(::dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int to = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (to >= 0) {
      ::dup2(to, STDERR_FILENO);
      ::close(to);
    }
  }
  ~StandardErrorKept() { put_back(); }
  StandardErrorKept(const StandardErrorKept&) = delete;
  StandardErrorKept& operator=(const StandardErrorKept&) = delete;

  // Puts standard error back and gives what was written meanwhile.
  std::string put_back() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    return read_file(file_);
  }

 private:
  std::filesystem::path file_;
  int saved_;
};

bool xdotool(const std::vector<std::string>& args) {
  return tbn::testing::xdotool(args, *the_folders);
}

constexpr const char* kTitle = "^Import flights$";

// Asks the main window's page to pick a file to import, keeping the answer in window.__picked.
bool ask_to_pick() {
  return evaluate(*the_shell, "main", R"JS(
    window.__picked = window.__TAILBEACON__.core.invoke("import_pick", { folder: false })
      .then((value) => ({ value }), (error) => ({ error: String(error) }));
    return true;)JS")
      .ok;
}

// The dialog's window, found by its title and made active by the window manager. Keys typed after
// this come through the X server's own input (given with the search they'd go as sent events, which
// GTK ignores).
bool dialog_active() {
  if (!eventually([] { return xdotool({"search", "--onlyvisible", "--name", kTitle}); })) return false;
  return xdotool({"search", "--onlyvisible", "--name", kTitle, "windowactivate", "--sync"});
}

bool dialog_gone() {
  return eventually([] { return !xdotool({"search", "--onlyvisible", "--name", kTitle}); });
}

class FileDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(wait_for_page_at(*the_shell, "main", "index.html")); }
};

// Typed as fast as a tool types: the "/" puts up the dialog's location entry, and the keys right
// after it must reach it whole, with nothing for GTK to complain of.
TEST_F(FileDialog, APathTypedAtOnceReachesItWholeAndGtkSaysNothing) {
  TempDir folder;
  const std::filesystem::path file = folder.path() / "flights.csv";
  std::ofstream(file) << "date,from,to\n";
  StandardErrorKept kept(folder.path() / "stderr.txt");
  ASSERT_TRUE(ask_to_pick());
  ASSERT_TRUE(dialog_active());
  ASSERT_TRUE(xdotool({"type", file.string()}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  // The dialog takes the path and closes; a path with keys lost would leave it open on an error.
  EXPECT_TRUE(dialog_gone());
  const Evaluation picked = evaluate(*the_shell, "main", "return await window.__picked;");
  EXPECT_TRUE(picked.ok) << picked.text;
  EXPECT_NE(picked.value(), nlohmann::json({{"value", nullptr}})) << "the file was picked";
  const std::string said = kept.put_back();
  EXPECT_EQ(said.find("gtk_widget_event"), std::string::npos) << said;
  EXPECT_EQ(said.find("Gtk-CRITICAL"), std::string::npos) << said;
}

}  // namespace

int main(int argc, char** argv) {
  return run_tests_on_desktop(argc, argv, [](DesktopProgram program) {
    the_shell = &program.shell;
    the_folders = &program.beside;
    // The program's file dialogs, as its start gives them to the commands.
    if (auto dialogs = program.shell.dialogs())
      program.app.manage<platform::DialogHost>(platform::DialogHost{std::move(dialogs)});
  });
}
