// How long a test waits for something before it counts as hung.
#pragma once

#include <chrono>

namespace tbn::testing {

// Only an upper bound against hangs; nothing here depends on how fast things run.
inline constexpr auto kHang = std::chrono::seconds(60);

}  // namespace tbn::testing
