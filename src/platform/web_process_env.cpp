#include "platform/web_process_env.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace tbn::platform {

namespace {

// Written before any thread starts, read after.
std::vector<std::string>& ours() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

void set_for_web_processes(const char* name, const char* value) {
  if (std::getenv(name) != nullptr) return;
  if (setenv(name, value, 0) == 0) ours().emplace_back(name);
}

std::vector<std::string> programs_environment() {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(ours().begin(), ours().end(), name) == ours().end()) out.emplace_back(text);
  }
  return out;
}

}  // namespace tbn::platform
