/*
 * Scans one folder for SimConnect pipe entries and another, laid out like /proc, for running
 * simulators. Both scans compare names in ASCII lower case. An error part-way ends a scan, which
 * then returns what it had found.
 */
#include "platform/pipes.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

#include "core/text.h"

namespace tbn::platform {

namespace {

// Changes only A to Z, whatever the locale; other bytes, such as those of UTF-8 sequences, stay as
// they are.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

std::vector<std::string> list_simconnect_pipes(const std::filesystem::path& pipe_folder) {
  std::vector<std::string> pipes;
  std::error_code error;
  std::filesystem::directory_iterator it(pipe_folder, error);
  if (error) return pipes;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (ascii_lower(name).ends_with("simconnect")) pipes.push_back(it->path().string());
  }
  // Directory order is unspecified, so sorting keeps the result repeatable.
  std::sort(pipes.begin(), pipes.end());
  return pipes;
}

SimProcesses sim_process_flags(const std::filesystem::path& proc) {
  SimProcesses flags;
  std::error_code error;
  std::filesystem::directory_iterator it(proc, error);
  if (error) return flags;
  for (; it != std::filesystem::directory_iterator() && !(flags.fsx && flags.prepar3d); it.increment(error)) {
    if (error) break;
    if (!text::all_digits(it->path().filename().string())) continue;
    std::ifstream comm(it->path() / "comm");
    std::string name;
    // A process can end between the listing and this read; it is then skipped.
    if (!std::getline(comm, name)) continue;
    name = ascii_lower(name);
    if (name == "fsx.exe") flags.fsx = true;
    if (name == "prepar3d.exe") flags.prepar3d = true;
  }
  return flags;
}

}  // namespace tbn::platform
