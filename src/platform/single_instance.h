// One running copy per user. The first launch holds a lock file and listens on a Unix socket beside
// it; a later launch finds the lock taken, hands its command line over the socket and ends.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/record.h"

namespace tbn::platform {

// A launch's command line (the program's path first) and the folder it was started from.
struct Launch {
  std::vector<std::string> args;
  std::string cwd;

  static constexpr auto describe() {
    return rec::record("Launch", rec::member("args", &Launch::args), rec::member("cwd", &Launch::cwd));
  }
};

class SingleInstance {
 public:
  enum class Role {
    first,        // this launch is the running copy
    handed_over,  // a running copy took this launch's command line
    unreachable,  // a copy holds the lock but didn't take the command line
  };

  struct Claim {
    Role role;
    // For the first launch: held for the life of the copy. Absent when the folder can't be used,
    // in which case the launch runs without the guard.
    std::unique_ptr<SingleInstance> guard;
  };

  // Claims the place of the running copy in `folder`, files named after `name`.
  static Claim claim(const std::filesystem::path& folder, std::string_view name, const Launch& launch);

  // $XDG_RUNTIME_DIR, or else a folder of this user's own (mode 0700) in the temporary folder;
  // none when no such folder can be had.
  static std::optional<std::filesystem::path> folder(std::string_view name);

  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // Stops listening, then removes the socket and the lock file.
  ~SingleInstance();

  // Starts taking later launches' command lines; `handler` runs on the listener's own thread.
  using Handler = std::function<void(Launch launch)>;
  void listen(Handler handler);

 private:
  SingleInstance(std::filesystem::path lock_path, int lock_fd, std::filesystem::path socket_path,
                 int listen_fd);
  void serve(const Handler& handler);

  std::filesystem::path lock_path_;
  int lock_fd_;
  std::filesystem::path socket_path_;
  int listen_fd_;
  int stop_fd_;
  std::thread listener_;
};

}  // namespace tbn::platform
