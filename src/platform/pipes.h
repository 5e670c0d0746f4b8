// Where simulators' SimConnect pipes are found and which simulators run. On this system a folder
// stands in for the pipe namespace and the process list comes from /proc.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tbn::platform {

// The folder's entries whose name, lower-cased, ends in "simconnect", as full paths in ascending
// byte order; empty when the folder can't be read.
std::vector<std::string> list_simconnect_pipes(const std::filesystem::path& pipe_folder);

struct SimProcesses {
  bool fsx = false;
  bool prepar3d = false;
};
// Whether "fsx.exe" or "prepar3d.exe" runs (any case), from each process's name under `proc`.
SimProcesses sim_process_flags(const std::filesystem::path& proc = "/proc");

}  // namespace tbn::platform
