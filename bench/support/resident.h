// Resident memory of this process, for benchmarks that hold a peak to a share of what they read.
#pragma once

#include <malloc.h>

#include <fstream>
#include <string>
#include <string_view>

namespace tbn::bench {

// A figure of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), 0 when it isn't there.
inline long status_kib(std::string_view key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  }
  return 0;
}

// Resident memory now, with the allocator's free pages given back, and the peak restarted from it.
inline long idle_kib() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmRSS:");
}

}  // namespace tbn::bench
