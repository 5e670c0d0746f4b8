// What the desktop's own tool finds in the test's keyring under a key.
#pragma once

#include <cstdio>
#include <string>

namespace tbn::testing {

inline std::string keyring_secret(const std::string& key) {
  const std::string command = "secret-tool lookup key '" + key + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(secret-tool didn't start)";
  std::string out;
  char chunk[256];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
  ::pclose(pipe);
  return out;
}

}  // namespace tbn::testing
