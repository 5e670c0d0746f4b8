// What the desktop's own tool finds in the test's keyring under a key.
#pragma once

#include <cstdio>
#include <string>

namespace tbn::testing {

// What a shell command writes to its standard output.
inline std::string command_output(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(" + command + " didn't start)";
  std::string out;
  char chunk[256];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

inline std::string keyring_secret(const std::string& key) {
  return command_output("secret-tool lookup key '" + key + "'");
}

}  // namespace tbn::testing
