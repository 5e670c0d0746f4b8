/*
 * Resolves per-user folders from environment variables and adds the application id to them. Most
 * functions here only compute a path; private_runtime_dir also creates its folder, and log_dir
 * falls back to it when neither XDG_STATE_HOME nor HOME holds an absolute path.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "build_settings.h"

namespace tbn::platform {
namespace {

namespace fs = std::filesystem;

// The base-directory rules count a relative or empty value as unset; a relative HOME is refused
// for the same reason, so nothing lands in whatever folder the program was started from.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::optional<fs::path> base_dir(const char* variable, const fs::path& below_home) {
  if (auto dir = absolute_env(variable)) return dir;
  if (auto home = absolute_env("HOME")) return *home / below_home;
  return std::nullopt;
}

// lstat doesn't follow a symbolic link, so a link at this name fails the folder test. Mode 0700
// passes, 0750 doesn't.
bool ours_alone(const fs::path& dir) {
  struct stat info {};
  return ::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

}  // namespace

std::optional<fs::path> data_dir() {
  auto base = base_dir("XDG_DATA_HOME", fs::path(".local") / "share");
  if (!base) return std::nullopt;
  return *base / build::app_id;
}

fs::path log_dir() {
  if (auto base = base_dir("XDG_STATE_HOME", fs::path(".local") / "state"))
    return *base / build::app_id / "logs";
  if (auto own = private_runtime_dir()) return *own / "logs";
  return {};
}

std::optional<fs::path> runtime_dir() {
  return absolute_env("XDG_RUNTIME_DIR");
}

std::optional<fs::path> private_runtime_dir() {
  if (auto base = runtime_dir()) {
    const fs::path dir = *base / build::app_id;
    // EEXIST accepts a folder from an earlier run, and ours_alone then decides whether it may be
    // used. A refusal falls through to the temporary folder.
    if ((::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) && ours_alone(dir)) return dir;
  }
  std::error_code ec;
  const fs::path temporary = fs::temp_directory_path(ec);
  if (ec) return std::nullopt;
  std::string pattern = (temporary / (std::string(build::app_id) + "-XXXXXX")).string();
  // mkdtemp fills in the X's in place, so the pattern holds the folder's real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

}  // namespace tbn::platform
