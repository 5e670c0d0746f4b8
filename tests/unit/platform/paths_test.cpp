#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "build_settings.h"

namespace tbn::platform {
namespace {

namespace fs = std::filesystem;

// Sets or clears the variables for one test and puts the old values back after it.
class Env {
 public:
  Env(std::initializer_list<std::pair<const char*, const char*>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name);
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

TEST(Paths, Table) {
  const fs::path app = build::app_id;
  const struct {
    const char* home;
    const char* data_home;
    const char* state_home;
    std::optional<fs::path> data;
    fs::path logs;
  } cases[] = {
      {"/home/pilot", nullptr, nullptr, "/home/pilot/.local/share" / app,
       "/home/pilot/.local/state" / app / "logs"},
      {"/home/pilot", "/xdg/data", "/xdg/state", "/xdg/data" / app, "/xdg/state" / app / "logs"},
      {"/home/pilot", "relative/data", "", "/home/pilot/.local/share" / app,
       "/home/pilot/.local/state" / app / "logs"},
      {nullptr, "/xdg/data", "/xdg/state", "/xdg/data" / app, "/xdg/state" / app / "logs"},
      {nullptr, nullptr, nullptr, std::nullopt, fs::temp_directory_path() / app / "logs"},
      {"", "relative", nullptr, std::nullopt, fs::temp_directory_path() / app / "logs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "HOME=" << (c.home ? c.home : "(unset)")
                                    << " XDG_DATA_HOME=" << (c.data_home ? c.data_home : "(unset)")
                                    << " XDG_STATE_HOME=" << (c.state_home ? c.state_home : "(unset)"));
    const Env env{{"HOME", c.home}, {"XDG_DATA_HOME", c.data_home}, {"XDG_STATE_HOME", c.state_home}};
    EXPECT_EQ(data_dir(), c.data);
    EXPECT_EQ(log_dir(), c.logs);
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

}  // namespace
}  // namespace tbn::platform
