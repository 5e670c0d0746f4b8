// Settings for the program's own WebKit processes, which start with the program's environment.
#pragma once

#include <string>
#include <vector>

namespace tbn::platform {

// Sets `name` to `value` in the environment unless it is set already (a value the user set stays),
// and keeps it out of what programs_environment() gives. Call before any thread starts.
void set_for_web_processes(const char* name, const char* value);

// What the program sets for itself and its WebKit processes, first thing in main() before any
// thread starts: two malloc arenas each, and the web process painting on its main thread. The
// benchmarks' copies of the program call it too, so that they measure what pilots run.
void lighten_processes();

// The environment for a program started for the pilot (the browser): the program's own, less what
// set_for_web_processes set. "NAME=value" entries.
std::vector<std::string> programs_environment();

}  // namespace tbn::platform
