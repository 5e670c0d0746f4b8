// A copy of the fixture trees that stand for /proc and /sys (tests/fixtures/proc, sys, machine), in a
// temporary folder, so that a test can move the system on between two readings.
//
// The program is process 100 with two WebKit helpers (101, 102); 103 is a helper of another
// program and 104 a helper that claims to be older than the program. later() moves the clock on
// 30 s: the network helper 102 has gone, 105 started since the last reading and 106 is met for the
// first time although it is older than that.
#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/machine_facts.h"
#include "temp_dir.h"

namespace tbn::testing {

inline std::filesystem::path fixture_folder() {
  std::filesystem::path source = __FILE__;
  if (source.is_relative()) source = std::filesystem::read_symlink("/proc/self/exe").parent_path() / source;
  return source.parent_path().parent_path() / "fixtures";
}

class SystemTree {
 public:
  static constexpr std::int32_t kProgram = 100;

  SystemTree() {
    namespace fs = std::filesystem;
    const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    fs::copy(fixture_folder() / "proc" / "first", proc(), options);
    fs::copy(fixture_folder() / "sys", sys(), options);
  }
  std::filesystem::path proc() const { return folder_.path() / "proc"; }
  std::filesystem::path sys() const { return folder_.path() / "sys"; }
  platform::SystemRoots roots() const { return {proc(), sys()}; }
  platform::MachineRoots machine() const {
    return {roots(), fixture_folder() / "machine" / "os-release", {fixture_folder() / "machine" / "pci.ids"}};
  }
  void later() {
    namespace fs = std::filesystem;
    fs::remove_all(proc() / "102");
    fs::copy(fixture_folder() / "proc" / "later", proc(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }

 private:
  TempDir folder_;
};

}  // namespace tbn::testing
