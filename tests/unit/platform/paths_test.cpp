/*
 * Checks how the data, log and runtime folders follow from environment variables, and when a
 * private runtime folder is reused or made afresh. Each case holds an Env while it calls the
 * functions, which changes the environment of the whole process, so cases can't run side by side
 * on threads. The fixture adds a temporary tree with a runtime folder and a temporary folder, so
 * that tests can see where a folder was made.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "build_settings.h"
#include "support/temp_dir.h"

namespace tbn::platform {
namespace {

namespace fs = std::filesystem;

// Sets or clears the variables for one test and puts the old values back after it.
class Env {
 public:
  // A null value clears the variable. The names are kept as pointers and must outlive the Env, as
  // string literals do. List each name once, or the second entry would save the first one's new
  // value as the old one.
  Env(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
      // The old value is copied into a string before set runs, because changing the variable may
      // invalidate what getenv returned.
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      set(name, value);
    }
  }
  ~Env() {
    for (const auto& [name, value] : saved_) set(name, value ? value->c_str() : nullptr);
  }

 private:
  static void set(const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// A relative or empty XDG value counts as unset, so the third row falls back to the folders under
// HOME. An empty HOME counts as none, so the last row has no data folder.
TEST(Paths, Table) {
  const fs::path app = build::app_id;
  const struct {
    const char* home;
    const char* data_home;
    const char* state_home;
    std::optional<fs::path> data;
    std::optional<fs::path> logs;  // none: without a home, below
  } cases[] = {
      {"/home/pilot", nullptr, nullptr, "/home/pilot/.local/share" / app,
       "/home/pilot/.local/state" / app / "logs"},
      {"/home/pilot", "/xdg/data", "/xdg/state", "/xdg/data" / app, "/xdg/state" / app / "logs"},
      {"/home/pilot", "relative/data", "", "/home/pilot/.local/share" / app,
       "/home/pilot/.local/state" / app / "logs"},
      {nullptr, "/xdg/data", "/xdg/state", "/xdg/data" / app, "/xdg/state" / app / "logs"},
      {nullptr, nullptr, nullptr, std::nullopt, std::nullopt},
      {"", "relative", nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "HOME=" << (c.home ? c.home : "(unset)")
                                      << " XDG_DATA_HOME=" << (c.data_home ? c.data_home : "(unset)")
                                      << " XDG_STATE_HOME=" << (c.state_home ? c.state_home : "(unset)"));
    const Env env{{"HOME", c.home}, {"XDG_DATA_HOME", c.data_home}, {"XDG_STATE_HOME", c.state_home}};
    EXPECT_EQ(data_dir(), c.data);
    if (c.logs) {
      EXPECT_EQ(log_dir(), *c.logs);
    }
  }
}

TEST(Paths, RuntimeDirOnlyWhenAbsolute) {
  {
    const Env env{{"XDG_RUNTIME_DIR", "/run/user/1000"}};
    EXPECT_EQ(runtime_dir(), fs::path("/run/user/1000"));
  }
  {
    const Env env{{"XDG_RUNTIME_DIR", "run"}};
    EXPECT_EQ(runtime_dir(), std::nullopt);
  }
  {
    const Env env{{"XDG_RUNTIME_DIR", nullptr}};
    EXPECT_EQ(runtime_dir(), std::nullopt);
  }
}

class PrivateRuntimeDir : public ::testing::Test {
 protected:
  PrivateRuntimeDir() {
    fs::create_directory(run);
    // Set outright, because the mode create_directory gives depends on the umask.
    fs::permissions(run, fs::perms::owner_all);
    fs::create_directory(temporary);
  }
  // A fresh folder of its own under the temporary folder, nobody else's to enter.
  void expect_fresh(const std::optional<fs::path>& dir) const {
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->parent_path(), temporary);
    EXPECT_TRUE(dir->filename().string().starts_with(std::string(build::app_id) + "-")) << *dir;
    // Checked apart from the permissions, because fs::status follows a link and would report on
    // its target.
    EXPECT_FALSE(fs::is_symlink(*dir));
    EXPECT_EQ(fs::status(*dir).permissions(), fs::perms::owner_all);
  }

  // Comes first because the paths below are built from it, and members are initialised in the
  // order they are declared.
  tbn::testing::TempDir root;
  const fs::path run = root.path() / "run";
  const fs::path temporary = root.path() / "tmp";
  const fs::path mine = run / build::app_id;
};

TEST_F(PrivateRuntimeDir, MadeInTheRuntimeFolderAndTakenAgain) {
  const Env env{{"XDG_RUNTIME_DIR", run.c_str()}, {"TMPDIR", temporary.c_str()}};
  EXPECT_EQ(private_runtime_dir(), mine);
  EXPECT_EQ(fs::status(mine).permissions(), fs::perms::owner_all);
  // The second call finds the folder made by the first, with its owner-only mode, and takes it
  // again.
  EXPECT_EQ(private_runtime_dir(), mine);
  EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(PrivateRuntimeDir, ALinkOrAFolderOthersMayEnterIsNeverTaken) {
  const fs::path elsewhere = root.path() / "elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all);
  // Each function puts something unacceptable where the private folder would go. The link's target
  // has owner-only permissions, so it is refused for being a link and not for its mode.
  const std::pair<const char*, void (*)(const fs::path&, const fs::path&)> cases[] = {
      {"a link", [](const fs::path& at, const fs::path& to) { fs::create_directory_symlink(to, at); }},
      {"open to others",
       [](const fs::path& at, const fs::path&) {
         fs::create_directory(at);
         fs::permissions(at, fs::perms(0755));
       }},
  };
  const Env env{{"XDG_RUNTIME_DIR", run.c_str()}, {"TMPDIR", temporary.c_str()}};
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    make(mine, elsewhere);
    expect_fresh(private_runtime_dir());
    // Removes the link itself and not its target. It would throw for a folder with something in
    // it, so it also shows that nothing was put there.
    fs::remove(mine);
  }
  // Nothing was written through the link either.
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(PrivateRuntimeDir, WithoutARuntimeFolderEachCallMakesAFreshOne) {
  // A relative runtime folder counts as none, so both calls fall back to TMPDIR.
  const Env env{{"XDG_RUNTIME_DIR", "relative"}, {"TMPDIR", temporary.c_str()}};
  const auto first = private_runtime_dir();
  const auto second = private_runtime_dir();
  expect_fresh(first);
  expect_fresh(second);
  EXPECT_NE(first, second);
}

// Without a home the logs go where nobody else could have put a folder or a link first.
TEST_F(PrivateRuntimeDir, LogsWithoutAHomeGoToThePrivateFolder) {
  {
    const Env env{{"HOME", nullptr},
                  {"XDG_STATE_HOME", nullptr},
                  {"XDG_RUNTIME_DIR", run.c_str()},
                  {"TMPDIR", temporary.c_str()}};
    // With a usable runtime folder the logs go into the same private folder that
    // private_runtime_dir returns.
    EXPECT_EQ(log_dir(), mine / "logs");
  }
  // Here nothing usable is left but TMPDIR: HOME is empty, the state folder is relative and the
  // runtime folder is unset.
  const Env env{{"HOME", ""},
                {"XDG_STATE_HOME", "relative"},
                {"XDG_RUNTIME_DIR", nullptr},
                {"TMPDIR", temporary.c_str()}};
  const fs::path logs = log_dir();
  EXPECT_EQ(logs.filename(), "logs");
  expect_fresh(logs.parent_path());
}

}  // namespace
}  // namespace tbn::platform
