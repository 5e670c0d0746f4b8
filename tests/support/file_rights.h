// Files and folders the pilot's account may not use, as ones left by another user or by a run as
// root. Root may use anything, so the calling thread works as nobody while a guard lives; the
// folders above must let nobody through.
#pragma once

#include <sys/fsuid.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace tbn::testing {

class AsNobody {
 public:
  AsNobody() {
    if (::geteuid() == 0) ::setfsuid(kNobody);
  }
  ~AsNobody() {
    if (::geteuid() == 0) ::setfsuid(0);
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
};

// A file without the right to read it.
class NoReadRight {
 public:
  explicit NoReadRight(std::filesystem::path file) : file_(std::move(file)) {
    std::filesystem::permissions(file_, std::filesystem::perms::none);
    nobody_.emplace();
  }
  ~NoReadRight() {
    nobody_.reset();
    std::error_code ec;
    std::filesystem::permissions(file_, std::filesystem::perms(0644), ec);
  }
  NoReadRight(const NoReadRight&) = delete;
  NoReadRight& operator=(const NoReadRight&) = delete;

 private:
  std::filesystem::path file_;
  std::optional<AsNobody> nobody_;
};

}  // namespace tbn::testing
