// The monitor page's icon, a 256 x 256 RGBA PNG drawn by the program.
#pragma once

#include <string>

namespace tbn::monitor {

// The PNG's bytes; made once.
const std::string& monitor_icon();

}  // namespace tbn::monitor
