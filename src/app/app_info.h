// The program's version and channel, as `build_info` answers it and as a diagnostics report's "app".
#pragma once

#include <string>

#include "core/record.h"

namespace tbn::app {

struct AppInfo {
  std::string version;
  std::string channel;

  static constexpr auto describe() {
    return rec::record("AppInfo", rec::member("version", &AppInfo::version),
                       rec::member("channel", &AppInfo::channel));
  }
};

}  // namespace tbn::app
